// How one row of the search results looks: the tag mark and title in the row's colour, the
// size and date columns and the cursor bar; and the texts of the empty list and the footer.
#pragma once

#include <QColor>
#include <QString>

class AppState;
class QFont;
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

// The footer's hint and status as they fit side by side in `width` pixels with `gap` between.
// Where both do not fit whole, the status keeps at least half the width (its count comes first
// and is never cut) and the hint the rest, each cut at its end with an ellipsis.
struct FooterTexts {
    QString hint;
    QString status;
    int statusWidth = 0; // what the status takes at the right
};
FooterTexts footerTexts(const QFont &font, int width, int gap, const QString &hint, const QString &status);

} // namespace FileSearchRows
