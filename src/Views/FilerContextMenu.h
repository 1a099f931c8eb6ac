// The context menus of a file list: the menu of a row and the menu of the empty area below
// the rows. The menus are entry lists; their actions act on the focused pane and its targets,
// which the click has already prepared.
#pragma once

#include "Models/PaneMode.h"
#include "Views/CallbackMenu.h"
#include "Views/FilerRowRules.h"

#include <QList>

class AppState;
struct FileEntry;

namespace FilerContextMenu {

using RowFacts = FilerRowRules::RowFacts;

// The row menu from the facts; the actions call the state's operations.
QList<MenuEntry> row(AppState &state, const RowFacts &facts);
QList<MenuEntry> row(AppState &state, PaneSide side, const FileEntry &entry);
QList<MenuEntry> empty(AppState &state, PaneSide side);

} // namespace FilerContextMenu
