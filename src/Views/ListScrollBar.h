// The thin scroll bar of the pane lists, in the frame colour of the theme.
#pragma once

#include "Theme/ColorTheme.h"

#include <optional>

class QAbstractScrollArea;
class QScrollBar;

namespace ListScrollBar {
// Styles the bar for the current theme unless `styledTheme` says it already is; remembers it.
void applyStyle(QScrollBar *bar, std::optional<ColorTheme> &styledTheme);
// Sets up a pane list: no frame, a vertical bar only when needed, and never the keyboard focus
// (keys reach the panes through the key routing, never through a focused list).
void setUpPaneList(QAbstractScrollArea &list);
} // namespace ListScrollBar
