// The look of the small controls drawn on a preview (the frame badge's step buttons, a movie's
// play button): the bright colour on the accent colour, never the style's black, which does not
// show on the dark panes.
#pragma once

#include <QPalette>

namespace PreviewControls {
// The base palette with the controls' text and button colours of the current theme.
QPalette palette(QPalette base);
} // namespace PreviewControls
