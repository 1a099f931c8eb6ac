#include "Theme/ColorTheme.h"

#include "Platform/SettingsStore.h"

#include <QFontMetricsF>

namespace ColorThemes {

QString rawValue(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::retro: return QStringLiteral("retro");
    case ColorTheme::dark: return QStringLiteral("dark");
    case ColorTheme::light: return QStringLiteral("light");
    }
    return {};
}

std::optional<ColorTheme> fromRaw(const QString &raw)
{
    for (ColorTheme t : all)
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

ColorTheme loadStored()
{
    const QString stored = SettingsStore::shared().string(QStringLiteral("colorTheme")).value_or(QString());
    if (stored == QLatin1String("dark"))
        return ColorTheme::dark;
    if (stored == QLatin1String("light"))
        return ColorTheme::light;
    return ColorTheme::retro;
}

bool isLight(ColorTheme theme) { return theme == ColorTheme::light; }

} // namespace ColorThemes

namespace DOSTheme {

namespace {
ColorTheme g_theme = ColorTheme::retro;
double g_fontSize = 13;

struct Rgb { double r, g, b; };
// Rows: background, foreground, accent, title, dim, cursor, frame; columns: retro, dark, light.
constexpr Rgb palette[7][3] = {
    {{0, 0, 0.5}, {0.08, 0.08, 0.09}, {0.97, 0.97, 0.98}},
    {{0.85, 0.85, 0.95}, {0.9, 0.9, 0.92}, {0.1, 0.1, 0.12}},
    {{1, 1, 0.55}, {1, 0.86, 0.35}, {0, 0.32, 0.72}},
    {{0.55, 0.95, 1}, {0.45, 0.85, 1}, {0, 0.4, 0.68}},
    {{0.55, 0.55, 0.75}, {0.55, 0.55, 0.58}, {0.42, 0.45, 0.5}},
    {{0, 0.55, 0.55}, {0.16, 0.34, 0.42}, {0.74, 0.86, 0.98}},
    {{0.55, 0.55, 0.85}, {0.32, 0.32, 0.36}, {0.72, 0.76, 0.82}},
};

QColor paletteColor(int row)
{
    const Rgb &c = palette[row][int(g_theme)];
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}
} // namespace

ColorTheme currentTheme() { return g_theme; }
void setCurrentTheme(ColorTheme theme) { g_theme = theme; }

double currentFontSize() { return g_fontSize; }
void setCurrentFontSize(double size) { g_fontSize = size; }

const QList<double> &fontSizeChoices()
{
    static const QList<double> choices{11, 12, 13, 14, 16, 18};
    return choices;
}

QFont font(double size)
{
    QFont f;
    f.setFamilies({QStringLiteral("Monaco"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("IPAGothic")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // The size counts in the same units as every width and margin of the views (logical
    // pixels), not in typographic points: at 96 dpi a point size would draw a third larger than
    // the columns and boxes laid out for it.
    f.setPixelSize(qMax(1, qRound(size)));
    return f;
}

QFont font() { return font(g_fontSize); }

double monoCharacterWidth()
{
    // Measured once per size: views ask for it on every paint.
    static double measuredSize = -1;
    static double measuredWidth = 0;
    if (measuredSize != g_fontSize) {
        measuredSize = g_fontSize;
        measuredWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
    }
    return measuredWidth > 0 ? measuredWidth : g_fontSize * 0.6;
}

QColor background() { return paletteColor(0); }
QColor foreground() { return paletteColor(1); }
QColor accent() { return paletteColor(2); }
QColor title() { return paletteColor(3); }
QColor dim() { return paletteColor(4); }
QColor cursor() { return paletteColor(5); }
QColor frame() { return paletteColor(6); }

} // namespace DOSTheme
