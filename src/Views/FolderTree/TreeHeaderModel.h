// What the title bar of a pane in tree mode shows and offers: "TREE", the cursor folder's path,
// the sort label, the hidden-files badge, "[T]", "FILTER" and the tag count; and the one menu
// item, which copies the cursor folder's path.
#pragma once

#include "Models/PaneMode.h"
#include "Views/FilerHeaderModel.h"

#include <optional>

class AppState;

namespace TreeHeaderModel {
// The tree's cursor folder; none when the pane has no tree.
std::optional<QString> cursorFolder(const AppState &state, PaneSide side);
QList<HeaderPiece> pieces(const AppState &state, PaneSide side);
QList<MenuEntry> titleMenuEntries(AppState &state, PaneSide side);
} // namespace TreeHeaderModel
