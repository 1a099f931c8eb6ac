// The DOS-style title bar of every pane: the bar colour by focus and layout, the ink of a
// piece of title text by its role, and the inverse block a focused pane draws behind its
// accent and title pieces. All colours follow the current theme.
#pragma once

#include "Models/PaneMode.h"

#include <QColor>
#include <optional>

struct PaneTitleRole {
    // stateMark: a colour that tells a state (the FTP connection's dot) and so keeps it in a
    // focused bar too, where every other piece takes the bar's ink.
    enum class Kind { accent, title, foreground, other, stateMark };
    Kind kind = Kind::foreground;
    QColor color; // for other and stateMark

    static PaneTitleRole accent() { return {Kind::accent, {}}; }
    static PaneTitleRole title() { return {Kind::title, {}}; }
    static PaneTitleRole foreground() { return {Kind::foreground, {}}; }
    static PaneTitleRole other(const QColor &c) { return {Kind::other, c}; }
    static PaneTitleRole stateMark(const QColor &c) { return {Kind::stateMark, c}; }
};

namespace PaneTitleStyle {
// The text colour of a piece of title text.
QColor ink(const PaneTitleRole &role, bool active);
// The background of the inverse block behind the text; none when no block is drawn.
std::optional<QColor> inverseBlock(const PaneTitleRole &role, bool active);

// Paddings of an inverse block in pixels: the inner ones widen the block around the text, the
// outer (negative) ones let it reach into the bar's own padding.
struct BlockInsets {
    double innerHorizontal = 0;
    double innerVertical = 0;
    double outerHorizontal = 0;
    double outerVertical = 0;
};
BlockInsets blockInsets(int sideCharacters, double characterWidth);
} // namespace PaneTitleStyle

namespace DOSPaneHeader {
inline constexpr int horizontalPadding = 8;
inline constexpr int verticalPadding = 4;
// Bar fill; none (clear) for an unfocused pane outside the two-pane layout.
std::optional<QColor> barColor(bool active, LayoutMode layout);
// A one-point rule at the bottom edge of an unfocused bar outside the two-pane layout.
bool showsBottomRule(bool active, LayoutMode layout);
} // namespace DOSPaneHeader

namespace PaneHeaderColors {
QColor hiddenFilesBadge();
QColor ftpConnected();
QColor ftpNotConnected();
} // namespace PaneHeaderColors
