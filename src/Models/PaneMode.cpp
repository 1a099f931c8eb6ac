/*
 * Turns the pane and layout enumerations into text and back. The two mode readers search by
 * rawValue, so each mode's spelling stands in one place; text that matches exactly none, an empty
 * string included, gives nullopt.
 */
#include "Models/PaneMode.h"

// These literals repeat those of rawValue(PaneSide) in the header; the two must change together.
std::optional<PaneSide> paneSideFromRaw(const QString &raw)
{
    if (raw == QLatin1String("left"))
        return PaneSide::left;
    if (raw == QLatin1String("right"))
        return PaneSide::right;
    return std::nullopt;
}

QString rawValue(LayoutMode mode)
{
    switch (mode) {
    case LayoutMode::filerViewer: return QStringLiteral("filerViewer");
    case LayoutMode::dualFiler: return QStringLiteral("dualFiler");
    case LayoutMode::filerGallery: return QStringLiteral("filerGallery");
    }
    return {};
}

std::optional<LayoutMode> layoutModeFromRaw(const QString &raw)
{
    // A new mode must join this list as well as the switch, or its text reads back as nullopt.
    for (LayoutMode m : {LayoutMode::filerViewer, LayoutMode::dualFiler, LayoutMode::filerGallery})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

QString rawValue(RightPaneMode mode)
{
    switch (mode) {
    case RightPaneMode::filer: return QStringLiteral("filer");
    case RightPaneMode::viewer: return QStringLiteral("viewer");
    case RightPaneMode::editor: return QStringLiteral("editor");
    case RightPaneMode::gallery: return QStringLiteral("gallery");
    }
    return {};
}

std::optional<RightPaneMode> rightPaneModeFromRaw(const QString &raw)
{
    for (RightPaneMode m : {RightPaneMode::filer, RightPaneMode::viewer, RightPaneMode::editor, RightPaneMode::gallery})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}
