// What the viewer and the editor of a pane show while the pane does not hold the live one.
#pragma once

#include "Models/FTPDirectoryLocation.h"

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
// A viewer snapshot is the whole live viewer state of its pane.
struct PaneViewerSnapshot {
    std::optional<QString> editorURL;
    QString editorText;
    ViewerContentKind viewerKind = ViewerContentKind::none;
    QString textEncodingLabel;
    bool viewerFromZip = false;
    bool viewerFromFTP = false;
    std::optional<QString> viewerZipArchive;
    std::optional<QString> viewerZipEntry;
    int animatedFrameIndex = 0;
    std::optional<AnimatedImageInfo> animatedPreviewInfo;
    bool isTextPreviewTruncated = false;
    qint64 textFileByteSize = 0;
    bool isExtractedTextPreview = false;
    bool isViewerLoading = false;
    std::optional<QString> viewerSkipReason;
    std::optional<FTPDirectoryLocation> ftpEditSite;
    QString ftpEditPath;
    std::optional<QString> headerPath;
    bool operator==(const PaneViewerSnapshot &) const = default;

    DualViewerFace face() const;
};

// An editor snapshot is the parked editor of its pane: what it draws (file, text, unsaved flag,
// header path) and what a save of it needs (encoding and origin).
struct PaneEditorSnapshot {
    DualEditorFace face;
    QString textEncodingLabel = {};
    bool viewerFromZip = false;
    bool viewerFromFTP = false;
    std::optional<QString> viewerZipArchive = {};
    std::optional<QString> viewerZipEntry = {};
    qint64 textFileByteSize = 0;
    std::optional<FTPDirectoryLocation> ftpEditSite = {};
    QString ftpEditPath = {};
    bool operator==(const PaneEditorSnapshot &) const = default;
};

inline DualViewerFace PaneViewerSnapshot::face() const
{
    return {editorURL,           editorText,         viewerKind,         headerPath,
            viewerFromZip,       viewerZipArchive,   animatedPreviewInfo, animatedFrameIndex,
            isTextPreviewTruncated, textFileByteSize, viewerSkipReason};
}
