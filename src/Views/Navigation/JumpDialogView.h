// The jump dialog ("JUMP") and the pair dialog ("PAIR"): the bookmarks on the focused pane's
// volume, or the stored pane pairs, numbered, with a filter.
#pragma once

class AppState;
class DosListBox;
class QWidget;

namespace JumpDialogView {
DosListBox *makeJumpDialog(AppState &state, QWidget *parent);
DosListBox *makePairDialog(AppState &state, QWidget *parent);
} // namespace JumpDialogView
