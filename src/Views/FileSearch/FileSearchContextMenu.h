// The context menu of a row of the search results. Its actions take no hit: they work from the
// result cursor, which the right click has just put on the row (copy, move and delete also
// from the tagged hits).
#pragma once

#include "Views/CallbackMenu.h"

#include <QList>

class AppState;
struct FolderSearchHit;

namespace FileSearchContextMenu {
QList<MenuEntry> row(AppState &state, const FolderSearchHit &hit);
} // namespace FileSearchContextMenu
