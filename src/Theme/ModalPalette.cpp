/*
 * Gives the modal boxes their colours: some roles pass straight through to DOSTheme, the others
 * pick from a three-colour row by the current theme. Nothing is cached, so a theme change shows at
 * the next call.
 */
#include "Theme/ModalPalette.h"

#include "Theme/ColorTheme.h"

namespace ModalPalette {

namespace {
struct Rgb {
    double r, g, b;
};
// Columns: retro, dark, light.
QColor byTheme(const Rgb (&row)[3])
{
    // The enum value is the column index, so each row must keep the order of ColorTheme.
    const Rgb &c = row[int(DOSTheme::currentTheme())];
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}
} // namespace

// The roles the window's theme already has.
QColor boxBackground() { return DOSTheme::background(); }
QColor accent() { return DOSTheme::accent(); }
QColor rule() { return DOSTheme::frame(); }
QColor bodyText() { return DOSTheme::foreground(); }
QColor dimText() { return DOSTheme::dim(); }
QColor buttonText() { return DOSTheme::title(); }
QColor selectionBackground() { return DOSTheme::cursor(); }

QColor destructiveText()
{
    static constexpr Rgb row[3] = {{1, 0.45, 0.45}, {1, 0.45, 0.45}, {1, 0.45, 0.45}};
    return byTheme(row);
}

QColor focusedButtonText()
{
    // Retro and dark reuse their pane background as text on a white button; light turns this round
    // with white text on dark blue.
    static constexpr Rgb row[3] = {{0, 0, 0.5}, {0.08, 0.08, 0.09}, {1, 1, 1}};
    return byTheme(row);
}

QColor focusedButtonBackground()
{
    static constexpr Rgb row[3] = {{1, 1, 1}, {1, 1, 1}, {0.12, 0.20, 0.42}};
    return byTheme(row);
}

QColor selectedEntryText()
{
    static constexpr Rgb row[3] = {{1, 1, 1}, {1, 1, 1}, {0.08, 0.08, 0.10}};
    return byTheme(row);
}

} // namespace ModalPalette
