// What the title bar of a file pane shows and offers: its pieces of text in order, the tag
// badge rule, and the title menu with the paths it copies and the folder it opens.
#pragma once

#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"
#include "Views/CallbackMenu.h"
#include "Views/PaneTitleStyle.h"

#include <QList>
#include <QString>
#include <optional>

class AppState;

struct HeaderPiece {
    enum class Kind { title, path, sortLabel, hiddenFiles, count, filter, tagCount, ftpDot, treeMark };
    Kind kind;
    QString text;
    PaneTitleRole role;
    int sideCharacters = 0;
};

namespace FilerHeaderModel {
// "FTP" for an FTP folder, otherwise "FILER".
QString title(const AppState &state, PaneSide side);
QString sortLabel(FilerSortMode mode);
// The pieces of the bar, left to right; the path takes the room the others leave.
QList<HeaderPiece> pieces(const AppState &state, PaneSide side, int count);
bool tagCountVisible(const AppState &state, PaneSide side);

QString displayPath(const AppState &state, PaneSide side);
QString copyPath(const AppState &state, PaneSide side);
QList<MenuEntry> titleMenuEntries(AppState &state, PaneSide side);
} // namespace FilerHeaderModel
