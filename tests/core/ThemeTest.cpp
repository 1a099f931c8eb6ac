/*
 * Checks how a stored theme name is read back, which colours each theme gives and how the font
 * follows the current size. Theme, size and settings are shared by the whole process, so each test
 * first creates a ThemeGuard. The colour functions take no theme argument: they answer for
 * whichever theme was set last.
 */
#include "Platform/SettingsStore.h"
#include "Theme/ColorTheme.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace {
// The member initialisers read the values at construction, so a guard must exist before the first
// change. The stored key is removed at the end, not restored.
struct ThemeGuard {
    ColorTheme theme = DOSTheme::currentTheme();
    double size = DOSTheme::currentFontSize();
    ~ThemeGuard()
    {
        DOSTheme::setCurrentTheme(theme);
        DOSTheme::setCurrentFontSize(size);
        SettingsStore::shared().remove("colorTheme");
    }
};

// Red, green and blue need a tolerance because QColor keeps channels as integers, so 0.55 comes
// back slightly off; full opacity comes back as exactly 1.0.
void expectRgb(const QColor &c, double r, double g, double b, const std::string &label)
{
    EXPECT_NEAR(c.redF(), r, 1e-3) << label;
    EXPECT_NEAR(c.greenF(), g, 1e-3) << label;
    EXPECT_NEAR(c.blueF(), b, 1e-3) << label;
    EXPECT_EQ(c.alphaF(), 1.0) << label;
}
} // namespace

TEST(ColorTheme, StoredThemeIsCaseSensitive)
{
    ThemeGuard guard;
    const std::pair<const char *, ColorTheme> rows[] = {
        {"dark", ColorTheme::dark}, {"light", ColorTheme::light}, {"Dark", ColorTheme::retro},
        {"LIGHT", ColorTheme::retro}, {"retro", ColorTheme::retro}, {"", ColorTheme::retro},
    };
    for (const auto &[stored, theme] : rows) {
        SettingsStore::shared().set("colorTheme", QString(stored));
        EXPECT_EQ(ColorThemes::loadStored(), theme) << stored;
    }
    // A value that is no theme name, here a number, falls back to retro just as a missing key
    // does.
    SettingsStore::shared().set("colorTheme", 3);
    EXPECT_EQ(ColorThemes::loadStored(), ColorTheme::retro);
    SettingsStore::shared().remove("colorTheme");
    EXPECT_EQ(ColorThemes::loadStored(), ColorTheme::retro);
    EXPECT_FALSE(ColorThemes::fromRaw("Retro"));
}

TEST(ColorTheme, Palette)
{
    ThemeGuard guard;
    struct Row {
        const char *name;
        QColor (*colour)();
        // Indexed by the integer value of ColorTheme, then by channel, so the columns must follow
        // the order of the enumerators.
        double rgb[3][3];
    };
    const Row rows[] = {
        {"background", DOSTheme::background, {{0, 0, 0.5}, {0.08, 0.08, 0.09}, {0.97, 0.97, 0.98}}},
        {"foreground", DOSTheme::foreground, {{0.85, 0.85, 0.95}, {0.9, 0.9, 0.92}, {0.1, 0.1, 0.12}}},
        {"accent", DOSTheme::accent, {{1, 1, 0.55}, {1, 0.86, 0.35}, {0, 0.32, 0.72}}},
        {"title", DOSTheme::title, {{0.55, 0.95, 1}, {0.45, 0.85, 1}, {0, 0.4, 0.68}}},
        {"dim", DOSTheme::dim, {{0.55, 0.55, 0.75}, {0.55, 0.55, 0.58}, {0.42, 0.45, 0.5}}},
        {"cursor", DOSTheme::cursor, {{0, 0.55, 0.55}, {0.16, 0.34, 0.42}, {0.74, 0.86, 0.98}}},
        {"frame", DOSTheme::frame, {{0.55, 0.55, 0.85}, {0.32, 0.32, 0.36}, {0.72, 0.76, 0.82}}},
    };
    for (ColorTheme theme : ColorThemes::all) {
        DOSTheme::setCurrentTheme(theme);
        for (const Row &r : rows) {
            const double *c = r.rgb[int(theme)];
            expectRgb(r.colour(), c[0], c[1], c[2], std::string(r.name) + "/" + ColorThemes::rawValue(theme).toStdString());
        }
    }
    EXPECT_TRUE(ColorThemes::isLight(ColorTheme::light));
    EXPECT_FALSE(ColorThemes::isLight(ColorTheme::retro));
}

TEST(DOSTheme, FontAndCell)
{
    ThemeGuard guard;
    EXPECT_EQ(DOSTheme::fontSizeChoices(), (QList<double>{11, 12, 13, 14, 16, 18}));
    DOSTheme::setCurrentFontSize(18);
    const QFont f = DOSTheme::font();
    EXPECT_EQ(f.pixelSize(), 18);
    EXPECT_TRUE(QFontInfo(f).fixedPitch()) << QFontInfo(f).family().toStdString();
    const double wide = DOSTheme::monoCharacterWidth();
    // The width at 18 is already taken, so the comparison fails if the width does not follow the
    // current size.
    DOSTheme::setCurrentFontSize(11);
    EXPECT_GT(wide, DOSTheme::monoCharacterWidth());
    EXPECT_GT(DOSTheme::monoCharacterWidth(), 0);
}
