/*
 * Chooses the colours and insets of the pane title bars from the theme, the focus and the layout.
 * The ink, the block and the bar colour depend on each other: a focused bar is white with black
 * ink and coloured blocks in the dark themes, but dark blue with white ink and no blocks in the
 * light one. Changing one of them alone can make the text unreadable.
 */
#include "Views/PaneTitleStyle.h"

#include "Theme/ColorTheme.h"

namespace {
bool lightTheme() { return ColorThemes::isLight(DOSTheme::currentTheme()); }

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
} // namespace

namespace PaneTitleStyle {

QColor ink(const PaneTitleRole &role, bool active)
{
    // Tested before the focus, so that a state colour survives in a focused bar.
    if (role.kind == PaneTitleRole::Kind::stateMark)
        return role.color;
    if (active)
        return lightTheme() ? QColor(Qt::white) : QColor(Qt::black);
    switch (role.kind) {
    case PaneTitleRole::Kind::accent: return DOSTheme::accent();
    case PaneTitleRole::Kind::title: return DOSTheme::title();
    case PaneTitleRole::Kind::foreground: return DOSTheme::foreground();
    case PaneTitleRole::Kind::other:
    case PaneTitleRole::Kind::stateMark: return role.color;
    }
    return DOSTheme::foreground();
}

std::optional<QColor> inverseBlock(const PaneTitleRole &role, bool active)
{
    if (!active || lightTheme())
        return std::nullopt;
    if (role.kind == PaneTitleRole::Kind::accent)
        return DOSTheme::accent();
    if (role.kind == PaneTitleRole::Kind::title)
        return DOSTheme::title();
    return std::nullopt;
}

BlockInsets blockInsets(int sideCharacters, double characterWidth)
{
    BlockInsets insets;
    // With two side characters 8 wide, the block grows by 16 on each side, and the outer inset of
    // -8 takes half of that from the bar's padding. Without side characters it grows by 3 and
    // stays inside its slot.
    insets.innerHorizontal = sideCharacters > 0 ? characterWidth * sideCharacters : 3;
    insets.innerVertical = 4;
    insets.outerHorizontal = sideCharacters > 0 ? -DOSPaneHeader::horizontalPadding : 0;
    insets.outerVertical = -DOSPaneHeader::verticalPadding;
    return insets;
}

} // namespace PaneTitleStyle

namespace DOSPaneHeader {

std::optional<QColor> barColor(bool active, LayoutMode layout)
{
    if (active)
        return lightTheme() ? rgb(0.12, 0.2, 0.42) : QColor(Qt::white);
    if (layout == LayoutMode::dualFiler) {
        switch (DOSTheme::currentTheme()) {
        case ColorTheme::retro: return rgb(0.42, 0.42, 0.48);
        case ColorTheme::dark: return rgb(0.32, 0.32, 0.34);
        case ColorTheme::light: return rgb(0.78, 0.78, 0.8);
        }
    }
    return std::nullopt;
}

bool showsBottomRule(bool active, LayoutMode layout)
{
    // True exactly where barColor gives no fill, so an unfilled bar still has an edge.
    return !active && layout != LayoutMode::dualFiler;
}

} // namespace DOSPaneHeader

namespace PaneHeaderColors {

QColor hiddenFilesBadge()
{
    switch (DOSTheme::currentTheme()) {
    case ColorTheme::retro: return rgb(0.45, 0.85, 1);
    case ColorTheme::dark: return rgb(0.45, 0.8, 1);
    case ColorTheme::light: return rgb(0.15, 0.4, 0.65);
    }
    // Repeats the retro colour for a theme value outside the cases above.
    return rgb(0.45, 0.85, 1);
}

QColor ftpConnected() { return rgb(0.12, 0.62, 0.22); }
QColor ftpNotConnected() { return rgb(0.86, 0.16, 0.16); }

} // namespace PaneHeaderColors
