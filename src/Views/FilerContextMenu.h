// The context menus of a file list: the menu of a row and the menu of the empty area below
// the rows. The menus are entry lists; their actions act on the focused pane and its targets,
// which the click has already prepared.
#pragma once

#include "Models/PaneMode.h"
#include "Views/CallbackMenu.h"

#include <QList>

class AppState;
struct FileEntry;

namespace FilerContextMenu {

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

RowFacts rowFacts(const AppState &state, PaneSide side, const FileEntry &entry);
// The row menu from the facts; the actions call the state's operations.
QList<MenuEntry> row(AppState &state, const RowFacts &facts);
QList<MenuEntry> row(AppState &state, PaneSide side, const FileEntry &entry);
QList<MenuEntry> empty(AppState &state, PaneSide side);

} // namespace FilerContextMenu
