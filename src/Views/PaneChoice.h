// Which view a pane of the window shows for the layout and the pane's content, and the
// identity under which it is kept: a new identity means a new view.
#pragma once

#include "Models/PaneMode.h"

#include <QString>

class AppState;

enum class PaneViewKind { filer, tree, gallery, search, viewerEditor };

namespace PaneChoice {
PaneViewKind kind(const AppState &state, PaneSide side);
// A view lives as long as its kind: the folder tree's follows its revisions itself, keeping
// where its columns are scrolled.
QString identity(const AppState &state, PaneSide side);
} // namespace PaneChoice
