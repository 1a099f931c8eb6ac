// The three colour themes, the process-wide current theme, and the palette, font and character
// cell every view draws with. Presentation values only: read and written on the main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <optional>

enum class ColorTheme { retro, dark, light };

namespace ColorThemes {
inline constexpr ColorTheme all[] = {ColorTheme::retro, ColorTheme::dark, ColorTheme::light};
QString rawValue(ColorTheme theme);
// Exact, case-sensitive match of a raw value.
std::optional<ColorTheme> fromRaw(const QString &raw);
// The theme stored under "colorTheme": exactly "dark" or "light", anything else retro.
ColorTheme loadStored();
bool isLight(ColorTheme theme);
} // namespace ColorThemes

namespace DOSTheme {
// The process-wide current theme (retro until set); the only input of every theme colour.
ColorTheme currentTheme();
void setCurrentTheme(ColorTheme theme);

double currentFontSize();
void setCurrentFontSize(double size);
const QList<double> &fontSizeChoices();

// The fixed-pitch font at the current size: "Monaco", then "DejaVu Sans Mono", then "IPAGothic".
// Its size is in logical pixels, the unit of every width and margin the views lay out.
QFont font();
QFont font(double size);
// Width of one character cell of font(); the size × 0.6 when the font reports none.
double monoCharacterWidth();

QColor background();
QColor foreground();
QColor accent();
QColor title();
QColor dim();
QColor cursor();
QColor frame();
} // namespace DOSTheme
