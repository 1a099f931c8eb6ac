// How one row of the search results looks: the tag mark and title in the row's colour, the
// size and date columns and the cursor bar; and the texts of the empty list and the footer.
#pragma once

#include <QColor>
#include <QString>

class AppState;
struct FolderSearchHit;

namespace FileSearchRows {

struct Cells {
    QString text; // the tag mark ("*" or a space) and the title
    QString size; // "<DIR>" for a plain folder
    QString date;
    QColor color;
    bool selected = false;
};

Cells cells(const AppState &state, const FolderSearchHit &hit, int index);

// What the list shows in place of rows: the failure, "none found", or nothing.
QString emptyText(const AppState &state);
// The status at the right of the footer: searching, the count of a finished search, or nothing.
QString statusText(const AppState &state);

} // namespace FileSearchRows
