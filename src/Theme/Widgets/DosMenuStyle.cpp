/*
 * Builds a menu style sheet from the colours of the current theme at the time of the call, so a
 * theme change needs a new sheet.
 */
#include "Theme/Widgets/DosMenuStyle.h"

#include "Theme/ColorTheme.h"

namespace DosMenuStyle {

QString styleSheet()
{
    const bool retro = DOSTheme::currentTheme() == ColorTheme::retro;
    // Retro alone takes black on the cursor-coloured band; the same pair marks the selected pop-up
    // item.
    const QString barText = retro ? QStringLiteral("#000000") : DOSTheme::foreground().name();
    // %3 and %4 swap roles: the foreground fills the selected bar item, the background fills the
    // pop-up.
    return QStringLiteral("QMenuBar { background: %1; color: %2; }"
                          "QMenuBar::item { background: transparent; padding: 2px 10px; }"
                          "QMenuBar::item:selected { background: %3; color: %4; }"
                          "QMenu { background: %4; color: %3; border: 1px solid %5; }"
                          "QMenu::item { padding: 3px 18px 3px 12px; }"
                          "QMenu::item:selected { background: %1; color: %2; }"
                          "QMenu::item:disabled { color: %6; }"
                          "QMenu::separator { height: 1px; background: %5; margin: 3px 6px; }")
        .arg(DOSTheme::cursor().name(), barText, DOSTheme::foreground().name(), DOSTheme::background().name(),
             DOSTheme::frame().name(), DOSTheme::dim().name());
}

} // namespace DosMenuStyle
