// The frame every pane view draws around itself: four points of padding in the theme
// background, then a one-point frame, then the pane's own area.
#pragma once

#include <QRect>

class QPainter;

namespace DosPaneChrome {
inline constexpr int padding = 4;
inline constexpr int frameWidth = 1;
// The margin between a pane's outer edge and its content.
inline constexpr int inset = padding + frameWidth;

// Fills the padding, draws the frame and fills the content area with the theme background.
void paint(QPainter &painter, const QRect &outer);
QRect contentRect(const QRect &outer);
} // namespace DosPaneChrome
