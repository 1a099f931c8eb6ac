#include "Views/FilerRowRules.h"

#include "Models/AppState.h"
#include "Models/Paths.h"
#include "Services/PathDisplay.h"
#include "Theme/ColorTheme.h"

#include <algorithm>

namespace FilerRowRules {

bool isHighlighted(const AppState &state, PaneSide side, const FileEntry &entry, int index)
{
    const QSet<QString> &selected = state.mouseSelection(side);
    if (selected.isEmpty())
        return !state.isFilerCursorHidden(side) && index == state.selection(side);
    if (entry.isParent)
        return false;
    return selected.contains(entry.isInsideZip() ? AppState::tagKey(entry) : Paths::standardized(entry.url));
}

QString tagMark(const AppState &state, PaneSide side, const FileEntry &entry)
{
    if (entry.isParent || entry.isDirectory)
        return QStringLiteral(" ");
    return state.tags(side).contains(AppState::tagKey(entry)) ? QStringLiteral("*") : QStringLiteral(" ");
}

Fill fill(const AppState &state, PaneSide side, const FileEntry &entry, int index)
{
    if (state.filerDropTargetSide.get() == side && state.filerDropTargetPath.get() == entry.url)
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

Cells cells(const AppState &state, PaneSide side, const FileEntry &entry, int index)
{
    const bool localized = state.showLocalizedNames();
    const bool all = state.showAllFileExtensions();
    Cells c;
    c.tagMark = tagMark(state, side, entry);
    c.name = VisibleText::line(entry.listDisplayName(localized, all));
    c.size = entry.sizeLabel(all);
    c.date = entry.modificationDate ? FileEntry::formatDate(*entry.modificationDate) : QString();
    c.nameColor = entry.filerNameColor(localized, all);
    c.fill = fill(state, side, entry, index);
    return c;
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

} // namespace FilerRowRules

namespace FilerScrolling {

bool rowIsFullyVisible(double top, double bottom, double viewportHeight)
{
    if (viewportHeight <= 1)
        return false;
    if (top < -1)
        return false;
    return bottom <= viewportHeight + 1;
}

std::optional<double> offsetToReveal(int index, double rowTop, double rowHeight, double viewportHeight,
                                     double currentOffset, double maximumOffset)
{
    if (rowIsFullyVisible(rowTop - currentOffset, rowTop + rowHeight - currentOffset, viewportHeight))
        return std::nullopt;
    const double wanted = index == 0 ? rowTop : rowTop + rowHeight / 2 - viewportHeight / 2;
    return std::clamp(wanted, 0.0, std::max(0.0, maximumOffset));
}

} // namespace FilerScrolling
