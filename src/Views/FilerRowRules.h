// How one row of a file list looks: the cursor bar or drop tint behind it, the tag mark, the
// name in its colour and the size and date columns; and when the list scrolls to keep the
// cursor row in view. Column widths come from the character cell, never from measuring rows.
#pragma once

#include "Models/PaneMode.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <optional>

class QScrollBar;

class AppState;
struct FileEntry;

namespace FilerRowRules {

inline constexpr int horizontalPadding = 8;
inline constexpr int verticalPadding = 2;
inline constexpr int cellSpacing = 8;
// Space above the first row and below the last.
inline constexpr int listPadding = 2;

enum class Fill { none, dropHover, cursor, cursorUnfocused };

struct Cells {
    QString tagMark; // "*" or a space
    QString name;
    QString size;
    QString date;
    QColor nameColor;
    Fill fill = Fill::none;
};

bool isHighlighted(const AppState &state, PaneSide side, const FileEntry &entry, int index);
QString tagMark(const AppState &state, PaneSide side, const FileEntry &entry);
Fill fill(const AppState &state, PaneSide side, const FileEntry &entry, int index);
std::optional<QColor> fillColor(Fill fill);
// The colour of a name in the current theme: archives, localized folders, folders, unreadable,
// writable and read-only files each have their own.
QColor nameColor(const FileEntry &entry, bool localized, bool showAllExtensions);
Cells cells(const AppState &state, PaneSide side, const FileEntry &entry, int index);

// A folder row (and the parent row) takes dropped files, except on FTP panes; a package only
// while all extensions are shown.
bool acceptsDrop(const AppState &state, PaneSide side, const FileEntry &entry);

// What the row menu needs to know of the pane and the row.
struct RowFacts {
    PaneSide side = PaneSide::left;
    bool local = false;             // the pane shows a local folder
    bool inArchive = false;         // the pane shows a folder inside an archive
    bool readOnlyArchive = false;   // ... of a format that cannot be changed
    bool moveBlocked = false;       // FTP rules forbid moving out of the pane
    bool diskImage = false;         // the row is a disk image in a local pane
    bool archiveEntry = false;      // the row is an archive file
    bool folder = false;
    bool package = false;
    bool parent = false;
    bool insideArchive = false;     // the row is a member of an archive
    bool extensionsShown = false;
    bool applicationBundle = false;
    bool documentPackage = false;
    bool canTagMouseSelection = false;
    bool paneHasTags = false;
};

// The facts of a row and its pane: the rules of archives, disk images and FTP decided here,
// so the menu only builds entries from them.
RowFacts rowFacts(const AppState &state, PaneSide side, const FileEntry &entry);
// The size and date columns, in pixels, for the current font.
double sizeColumnWidth();
double dateColumnWidth();

// Where a row's name, size and date go inside its padding. The name is the last to give up its
// room: a row too narrow for it to keep nameMinimumCharacters beside both columns leaves out
// the date, then the size too (an empty rectangle), and the name takes what they leave.
inline constexpr int nameMinimumCharacters = 8;
struct Columns {
    QRect name;
    QRect size;
    QRect date;
};
Columns columns(const QRect &inner);

} // namespace FilerRowRules

namespace FilerScrolling {
// Whether a row (top and bottom relative to the viewport's top) lies inside the viewport.
bool rowIsFullyVisible(double top, double bottom, double viewportHeight);
// The scroll offset that brings the row into view, or none when it is visible already: its top
// at the viewport's top for the first row, its centre at the viewport's centre otherwise.
std::optional<double> offsetToReveal(int index, double rowTop, double rowHeight, double viewportHeight,
                                     double currentOffset, double maximumOffset);
// A list of equal rows with FilerRowRules::listPadding above the first, scrolled to `offset`:
// the viewport rectangle of a row, the row under a viewport y (-1 where there is none), and the
// scroll bar's range and steps for the whole list.
QRect rowRect(int index, int rowHeight, int offset, int width);
int rowAt(int y, int rowHeight, int offset, int count);
void setScrollRange(QScrollBar *bar, int count, int rowHeight, int viewportHeight);
} // namespace FilerScrolling
