// A press on an item of a pane (a list row or a gallery cell) that may become a drag out: where
// it began, on which item, and whether it may still start one (a double click never does).
#pragma once

#include <QPoint>
#include <optional>

class QMouseEvent;

class FilerDragGesture {
public:
    void press(const QPoint &at, int index, bool mayDrag);
    void cancel();
    // The pressed item, once, when a move with the left button went far enough from the press.
    std::optional<int> dragStart(const QMouseEvent &event);

private:
    std::optional<QPoint> m_origin;
    int m_index = -1;
    bool m_mayDrag = false;
};
