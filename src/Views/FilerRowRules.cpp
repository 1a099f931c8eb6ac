/*
 * Turns the pane state and one file entry into what a list row draws and what its menu may offer,
 * and does the scroll arithmetic for lists of equal rows. cells() gathers the mark, texts, colour
 * and fill for painting, and rowFacts() the flags for the menu; both read AppState afresh and keep
 * nothing between calls. In FilerScrolling, rowRect(), rowAt() and setScrollRange() share one
 * layout, the list padding plus index times row height, so a change to one has to be made in the
 * others.
 */
#include "Views/FilerRowRules.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace FilerRowRules {

// A mouse selection, while there is one, replaces the cursor: the index then no longer counts and
// several rows can be highlighted at once.
bool isHighlighted(const AppState &state, PaneSide side, const FileEntry &entry, int index)
{
    const QSet<QString> &selected = state.mouseSelection(side);
    if (selected.isEmpty())
        return !state.isFilerCursorHidden(side) && index == state.selection(side);
    if (entry.isParent)
        return false;
    // Archive members are looked up by tag key, other entries by standardized path, so the
    // selection set has to be filled with the same two forms of key or the row stays unlit.
    return selected.contains(entry.isInsideZip() ? AppState::tagKey(entry) : Paths::standardized(entry.url));
}

QString tagMark(const AppState &state, PaneSide side, const FileEntry &entry)
{
    // Folders and the parent row get the blank even if their key were in the tag set.
    if (entry.isParent || entry.isDirectory)
        return QStringLiteral(" ");
    return state.tags(side).contains(AppState::tagKey(entry)) ? QStringLiteral("*") : QStringLiteral(" ");
}

Fill fill(const AppState &state, PaneSide side, const FileEntry &entry, int index)
{
    // The drop target is tested first, so a hovered folder shows the drop tint even when the
    // cursor is on it.
    if (state.fileOperations().filerDropTargetSide.get() == side && state.fileOperations().filerDropTargetPath.get() == entry.url)
        return Fill::dropHover;
    if (isHighlighted(state, side, entry, index))
        return state.focusedSide() == side ? Fill::cursor : Fill::cursorUnfocused;
    return Fill::none;
}

std::optional<QColor> fillColor(Fill fill)
{
    QColor c;
    switch (fill) {
    case Fill::none: return std::nullopt;
    case Fill::dropHover:
        c = DOSTheme::accent();
        c.setAlphaF(0.35f);
        return c;
    case Fill::cursor: return DOSTheme::cursor();
    case Fill::cursorUnfocused:
        c = DOSTheme::cursor();
        c.setAlphaF(0.35f);
        return c;
    }
    return std::nullopt;
}

QColor nameColor(const FileEntry &entry, bool localized, bool showAllExtensions)
{
    // A package counts as a folder only while all extensions are shown; otherwise it is coloured
    // like a file.
    const bool folderLike = entry.isParent || (entry.isDirectory && !entry.isPackage) || (entry.isPackage && showAllExtensions);
    const bool localizedFolder = folderLike && !entry.isParent && localized && entry.localizedName != entry.name;

    int row;
    // The first match wins: an unreadable folder takes row 5, not the unreadable-file row 6, and
    // write permission matters only for readable files. A readable file that cannot be written
    // ends at row 8.
    if (entry.isZipArchive)
        row = entry.isReadable ? 0 : 1;
    else if (localizedFolder)
        row = entry.isReadable ? 2 : 3;
    else if (folderLike)
        row = entry.isReadable ? 4 : 5;
    else if (!entry.isReadable)
        row = 6;
    else
        row = entry.isWritable ? 7 : 8;

    struct Rgb { double r, g, b; };
    static const Rgb table[9][3] = {
        {{1.00, 0.92, 0.25}, {1.00, 0.88, 0.30}, {0.62, 0.38, 0.00}},
        {{0.75, 0.55, 0.10}, {0.70, 0.50, 0.15}, {0.50, 0.32, 0.08}},
        {{0.55, 0.92, 0.55}, {0.50, 0.90, 0.55}, {0.08, 0.45, 0.22}},
        {{0.35, 0.65, 0.40}, {0.30, 0.55, 0.35}, {0.22, 0.38, 0.24}},
        {{0.55, 0.95, 1.00}, {0.45, 0.85, 1.00}, {0.00, 0.40, 0.68}},
        {{0.40, 0.55, 1.00}, {0.35, 0.50, 0.90}, {0.28, 0.38, 0.62}},
        {{1.00, 0.40, 0.40}, {1.00, 0.40, 0.40}, {0.72, 0.12, 0.12}},
        {{1.00, 1.00, 1.00}, {1.00, 1.00, 1.00}, {0.05, 0.05, 0.08}},
        {{0.85, 0.55, 1.00}, {0.80, 0.55, 1.00}, {0.42, 0.18, 0.55}},
    };
    // The theme's enum value is the column index, so the table needs one column per theme, in enum
    // order; a fourth theme would read past the row.
    const Rgb &c = table[row][int(DOSTheme::currentTheme())];
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}

Cells cells(const AppState &state, PaneSide side, const FileEntry &entry, int index)
{
    const bool localized = state.showLocalizedNames();
    const bool all = state.showAllFileExtensions();
    Cells c;
    c.tagMark = tagMark(state, side, entry);
    c.name = VisibleText::line(entry.listDisplayName(localized, all));
    c.size = entry.sizeLabel(all);
    c.date = entry.modificationDate ? FileEntry::formatDate(*entry.modificationDate) : QString();
    c.nameColor = nameColor(entry, localized, all);
    c.fill = fill(state, side, entry, index);
    return c;
}

RowFacts rowFacts(const AppState &state, PaneSide side, const FileEntry &entry)
{
    const FilerLocation &location = state.location(side);
    RowFacts f;
    f.side = side;
    f.local = location.isDirectory();
    f.inArchive = location.isZip();
    f.readOnlyArchive = Archives::isReadOnlyArchiveFolder(location);
    f.moveBlocked = state.ftp().ftpBlocksMove(side);
    // Disk images and application bundles are looked for only in local panes, so f.local has to be
    // set before these lines use it.
    f.diskImage = f.local && FilePreviewSupport::isDiskImage(entry.name, entry.url);
    f.archiveEntry = entry.isZipArchive;
    f.folder = entry.isDirectory;
    f.package = entry.isPackage;
    f.parent = entry.isParent;
    f.insideArchive = entry.isInsideZip();
    f.extensionsShown = state.showAllFileExtensions();
    f.applicationBundle = f.package && f.local && FileSystemService::isApplicationBundle(entry.url);
    // Linux has no document packages: no folder opens as a single document.
    f.documentPackage = false;
    f.canTagMouseSelection = state.canTagMouseSelection(entry, side);
    f.paneHasTags = !state.tags(side).isEmpty();
    return f;
}

bool acceptsDrop(const AppState &state, PaneSide side, const FileEntry &entry)
{
    const bool folder = entry.isParent || (entry.isDirectory && (!entry.isPackage || state.showAllFileExtensions()));
    return folder && !state.location(side).isFTP();
}

// The columns were laid out as 5.6 and 8.6 times the point size of a font whose cell is 0.6
// of its size: about nine and fourteen characters, the widths of "1023.9K" and "yy-MM-dd HH:mm".
double sizeColumnWidth() { return DOSTheme::monoCharacterWidth() * 5.6 / 0.6; }
double dateColumnWidth() { return DOSTheme::monoCharacterWidth() * 8.6 / 0.6; }

// Works from the right edge inwards. With an 8 pixel character the size column is 75 wide, the
// date 115 and the name minimum 64, so both columns need 270 pixels and the size alone 147. At a
// width of 200 the date is left out, the size starts at 125 and the name gets 117.
Columns columns(const QRect &inner)
{
    const int sizeWidth = int(std::ceil(sizeColumnWidth()));
    const int dateWidth = int(std::ceil(dateColumnWidth()));
    const int nameMinimum = int(std::ceil(nameMinimumCharacters * DOSTheme::monoCharacterWidth()));
    const bool withDate = inner.width() >= nameMinimum + 2 * cellSpacing + sizeWidth + dateWidth;
    const bool withSize = inner.width() >= nameMinimum + cellSpacing + sizeWidth;
    Columns c;
    // QRect::right() is the last pixel inside the rectangle; one more gives the exclusive edge the
    // widths are subtracted from.
    int right = inner.right() + 1;
    if (withDate) {
        c.date = QRect(right - dateWidth, inner.top(), dateWidth, inner.height());
        right = c.date.left() - cellSpacing;
    }
    if (withSize) {
        c.size = QRect(right - sizeWidth, inner.top(), sizeWidth, inner.height());
        right = c.size.left() - cellSpacing;
    }
    c.name = QRect(inner.left(), inner.top(), std::max(0, right - inner.left()), inner.height());
    return c;
}

} // namespace FilerRowRules

namespace FilerScrolling {

// One pixel of overhang at either edge still counts as visible, which absorbs rounding. A viewport
// of a pixel or less shows no row at all.
bool rowIsFullyVisible(double top, double bottom, double viewportHeight)
{
    if (viewportHeight <= 1)
        return false;
    if (top < -1)
        return false;
    return bottom <= viewportHeight + 1;
}

// rowTop is measured in the whole list, not in the viewport. For a row at 202 of height 20, a
// viewport of 100 and offset 0, the bottom at 222 is out of view, so the result is 202 + 10 - 50 =
// 162, if the maximum allows it.
std::optional<double> offsetToReveal(int index, double rowTop, double rowHeight, double viewportHeight,
                                     double currentOffset, double maximumOffset)
{
    if (rowIsFullyVisible(rowTop - currentOffset, rowTop + rowHeight - currentOffset, viewportHeight))
        return std::nullopt;
    const double wanted = index == 0 ? rowTop : rowTop + rowHeight / 2 - viewportHeight / 2;
    // std::clamp needs its upper bound not below the lower one, so a negative maximum is raised to
    // zero first.
    return std::clamp(wanted, 0.0, std::max(0.0, maximumOffset));
}

QRect rowRect(int index, int rowHeight, int offset, int width)
{
    return {0, FilerRowRules::listPadding + index * rowHeight - offset, width, rowHeight};
}

// The inverse of rowRect(): with rows of 20 and offset 10, row 3 starts at y 52, and 52 + 10 - 2 =
// 60 leads back to 3. The row height must not be zero.
int rowAt(int y, int rowHeight, int offset, int count)
{
    const int inList = y + offset - FilerRowRules::listPadding;
    // Tested before the division, because integer division rounds towards zero and would turn the
    // padding above the list into row 0.
    if (inList < 0)
        return -1;
    const int index = inList / rowHeight;
    return index < count ? index : -1;
}

// Ten rows of 20 make 204 pixels with the padding at both ends; a viewport of 100 then scrolls
// from 0 to 104. A list that fits gets the range 0 to 0, which also brings the bar's value back to
// 0.
void setScrollRange(QScrollBar *bar, int count, int rowHeight, int viewportHeight)
{
    const int content = 2 * FilerRowRules::listPadding + count * rowHeight;
    bar->setRange(0, std::max(0, content - viewportHeight));
    bar->setPageStep(viewportHeight);
    bar->setSingleStep(rowHeight);
}

} // namespace FilerScrolling
