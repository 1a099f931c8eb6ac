// Menus in the colours of the theme: the menu bar as a cursor-coloured band, every pop-up menu
// (the bar's and the context menus) as a framed box in the pane colours.
#pragma once

#include <QString>

namespace DosMenuStyle {
// A style sheet for a menu bar and the menus it opens, or for a single pop-up menu.
QString styleSheet();
} // namespace DosMenuStyle
