// The thin scroll bar of the pane lists, in the frame colour of the theme.
#pragma once

#include "Theme/ColorTheme.h"

#include <optional>

class QScrollBar;

namespace ListScrollBar {
// Styles the bar for the current theme unless `styledTheme` says it already is; remembers it.
void applyStyle(QScrollBar *bar, std::optional<ColorTheme> &styledTheme);
} // namespace ListScrollBar
