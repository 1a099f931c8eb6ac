// The small enumerations that say which pane and what the window and each pane show.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

enum class PaneSide { left, right };

inline PaneSide other(PaneSide side) { return side == PaneSide::left ? PaneSide::right : PaneSide::left; }
inline QString rawValue(PaneSide side) { return side == PaneSide::left ? QStringLiteral("left") : QStringLiteral("right"); }
std::optional<PaneSide> paneSideFromRaw(const QString &raw);
inline size_t qHash(PaneSide side, size_t seed = 0) { return qHash(rawValue(side), seed); }

enum class LayoutMode { filerViewer, dualFiler, filerGallery };
QString rawValue(LayoutMode mode);
std::optional<LayoutMode> layoutModeFromRaw(const QString &raw);

enum class RightPaneMode { filer, viewer, editor, gallery };
QString rawValue(RightPaneMode mode);
std::optional<RightPaneMode> rightPaneModeFromRaw(const QString &raw);

enum class DualPaneContent { filer, gallery, search, viewer, editor };

enum class CreateItemKind { folder, file };

// What the editor does once its unsaved-text question has been answered.
struct EditorFollowUp {
    enum class Kind { openEditor, openViewer, previewSelection };
    Kind kind = Kind::previewSelection;
    QString url; // for openEditor and openViewer

    static EditorFollowUp openEditor(const QString &url) { return {Kind::openEditor, url}; }
    static EditorFollowUp openViewer(const QString &url) { return {Kind::openViewer, url}; }
    static EditorFollowUp previewSelection() { return {Kind::previewSelection, {}}; }
};
