// What the viewer and the editor of a pane show while the pane does not hold the live one.
#pragma once

#include <QString>
#include <optional>

enum class ViewerContentKind { none, text, preview, folder, unsupported };

struct AnimatedImageInfo {
    int frameCount = 0;
    QString formatLabel;
    bool operator==(const AnimatedImageInfo &) const = default;
};

struct DualViewerFace {
    std::optional<QString> url;
    QString text;
    ViewerContentKind kind = ViewerContentKind::none;
    std::optional<QString> headerPath;
    bool fromZip = false;
    std::optional<QString> zipArchive;
    std::optional<AnimatedImageInfo> animatedInfo;
    int animatedFrame = 0;
    bool truncated = false;
    qint64 byteSize = 0;
    std::optional<QString> skipReason;
    bool operator==(const DualViewerFace &) const = default;
};

struct DualEditorFace {
    std::optional<QString> url;
    QString text;
    bool isDirty = false;
    std::optional<QString> headerPath;
    bool operator==(const DualEditorFace &) const = default;
};

// The saved viewer and editor states a pane keeps while another pane holds the live buffer.
struct PaneViewerSnapshot {
    DualViewerFace face;
    bool operator==(const PaneViewerSnapshot &) const = default;
};

struct PaneEditorSnapshot {
    DualEditorFace face;
    bool operator==(const PaneEditorSnapshot &) const = default;
};
