// Dragging files out of a pane (the file list or the gallery): the files as URLs, the icon of
// the pressed item's type told by its kind and name (the drag never waits on the disk), and the
// end of the drag handed back to the state on the next turn.
#pragma once

#include <QStringList>

class AppState;
class QWidget;

namespace FilerDragOut {
// Runs the drag to its end. Whatever the receiver answers, a "move" included, the files are left
// alone here: a receiver that moves them does so itself.
void start(QWidget *source, AppState &state, const QStringList &paths, bool pressedFolder);
} // namespace FilerDragOut
