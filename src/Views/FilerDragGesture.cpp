#include "Views/FilerDragGesture.h"

#include <QMouseEvent>

namespace {
// Farther than this (squared, in pixels) from the press, a move is a drag.
constexpr int dragDistanceSquared = 16;
} // namespace

void FilerDragGesture::press(const QPoint &at, int index, bool mayDrag)
{
    m_origin = at;
    m_index = index;
    m_mayDrag = mayDrag;
}

void FilerDragGesture::cancel()
{
    m_origin.reset();
}

std::optional<int> FilerDragGesture::dragStart(const QMouseEvent &event)
{
    if (!(event.buttons() & Qt::LeftButton) || !m_mayDrag || !m_origin)
        return std::nullopt;
    const QPoint delta = event.position().toPoint() - *m_origin;
    if (delta.x() * delta.x() + delta.y() * delta.y() <= dragDistanceSquared)
        return std::nullopt;
    m_mayDrag = false;
    return m_index;
}
