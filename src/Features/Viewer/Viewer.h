// The viewer: what a pane shows of a file (text, image, animation, PDF, video, icon), the saved
// viewer faces of the two-pane layout, the always-preview mode and the keys of the viewer.
//
// The live viewer is one set of fields shared with the editor (its file, text, encoding label,
// byte size and dirty flag live in Editor); in the two-pane layout only the pane named by the
// editor's liveBufferSide works on them, the other viewer pane draws its snapshot.
#pragma once

#include "Features/Feature.h"
#include "Models/FTPDirectoryLocation.h"
#include "Models/FileEntry.h"
#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"
#include "Platform/JobRuntime.h"
#include "Services/Preview/PreviewViewKind.h"
#include "Services/Text/TextPreviewLoadResult.h"

#include <array>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

struct KeyRoute;
class ViewerScrollSurface;

class Viewer : public Feature {
    Q_OBJECT
public:
    explicit Viewer(AppState &state);

    using LoadResult = FileSystemService::TextPreviewLoadResult;

    // ------------------------------------------------------------ The live viewer
    Published<ViewerContentKind> viewerKind{this, ViewerContentKind::none};
    Published<bool> isTextPreviewTruncated{this, false};
    Published<bool> isExtractedTextPreview{this, false};
    // A download for the viewer is running (the FTP fetch sets it).
    Published<bool> isViewerLoading{this, false};
    // A sentence shown instead of content.
    Published<std::optional<QString>> viewerSkipReason{this};
    Published<bool> viewerFromZip{this, false};
    Published<std::optional<QString>> viewerZipArchive{this};
    Published<std::optional<QString>> viewerZipEntry{this};
    Published<bool> viewerFromFTP{this, false};
    Published<std::optional<AnimatedImageInfo>> animatedPreviewInfo{this};
    Published<int> animatedFrameIndex{this, 0};
    Published<QString> viewerMediaLabel{this};

    std::optional<FTPDirectoryLocation> ftpEditSite;
    QString ftpEditPath;
    // The remote file shown is a cached copy the automatic preview took without asking the server:
    // an edit of it fetches the server's copy first, so an older copy never goes back over it.
    bool ftpCopyUnchecked = false;
    // Raised to drop an FTP fetch for the viewer that is still on its way.
    int ftpPreviewToken = 0;

    // The running text load (stopped through its source), the generation it started under (a
    // result of another generation is dropped) and, in the two-pane layout, the pane that
    // started it (a result that arrives after that pane lost the live buffer goes to its
    // snapshot).
    std::optional<std::stop_source> previewLoadTask;
    int previewLoadGeneration = 0;
    std::optional<PaneSide> previewLoadOwner;

    std::optional<PaneSide> activePreviewSide;
    // The file-and-viewer layout was entered from the two-pane layout to show the viewer.
    bool returnToDualFilerOnViewerEsc = false;

    // ------------------------------------------------------------ Opening
    void openViewer(const FileEntry &entry);
    // The dispatch by kind for a local file; the archive arguments are never given.
    void openViewerForFile(const QString &fileURL, const std::optional<QString> &zipArchive = std::nullopt,
                           const std::optional<QString> &zipEntry = std::nullopt);
    // Before a new file is shown: the focused pane takes the live viewer (its other face kept
    // in the two-pane layout) and owns the load; a running load is dropped.
    void claimForNewLoad();
    void presentPreview(const QString &url);
    void presentPreviewSkipped(const QString &url, const QString &reason);
    void presentIconPreview(const QString &url);
    void clearViewerPreview();
    // Members the program took out of an archive (a folder's path, ending in "/", takes what lies
    // below it): a live viewer that shows one, its text, its icon or a picture read from it, is
    // emptied, as it is when its file goes to the Trash.
    void dropArchiveMembers(const QString &archive, const QStringList &entryPaths);
    void cancelPreviewLoad();
    void revealViewer();
    void ensureViewerLayout();
    bool isCurrentPreview(const FileEntry &entry) const;

    // ------------------------------------------------------------ Text loading
    // Reads at most this much of a text file for the viewer, within loadTimeoutSeconds.
    static constexpr qint64 previewByteLimit = 65536;
    static constexpr int loadTimeoutSeconds = 3;

    void beginTextPreviewLoad(const QString &fileURL);
    void beginExtractedTextPreviewLoad(const QString &fileURL);
    void applyTextPreviewLoadResult(const LoadResult &result, const QString &expectedURL, int generation);
    std::optional<PaneSide> heldPreviewLoadOwner(const QString &expectedURL) const;
    void applyHeldTextPreview(const LoadResult &result, const QString &expectedURL, PaneSide owner);
    // The text of an archive member, read and decoded by the archive feature's load.
    void applyZipTextPreviewLoadResult(const LoadResult &result, const QString &expectedURL, const QString &archive,
                                       const QString &entryPath, int generation);
    // The text as the viewer shows it: the body text of an HTML document, any other text as is.
    static QString displayText(const QString &text, const QString &fileName);

    // ------------------------------------------------------------ Faces of the two-pane layout
    std::optional<PaneViewerSnapshot> viewerSnapshot(PaneSide side) const;
    void setViewerSnapshot(const std::optional<PaneViewerSnapshot> &snapshot, PaneSide side);
    void clearViewerSnapshots();
    PaneViewerSnapshot capturePreviewSnapshot() const;
    void restorePreviewSnapshot(PaneSide side);
    std::optional<PaneViewerSnapshot> inactiveViewerSnapshot(PaneSide side) const;
    DualViewerFace liveViewerFace() const;
    // What a viewer pane draws: its snapshot while the other pane holds the live buffer.
    DualViewerFace viewerFace(PaneSide side) const;
    void retainInactiveDualViewer();
    void presentDualViewer(PaneSide side);
    void syncDualPreviewToFocus();
    bool dismissDualViewer();
    bool dismissViewerOpenedFromDualFiler();
    // The pane that shows the viewer, if any.
    std::optional<PaneSide> viewerHostSide() const;

    // ------------------------------------------------------------ Modes, keys, media
    void refreshAlwaysPreview();
    enum class ViewerScrollAction { consumed, passThrough, notViewerKey };
    ViewerScrollAction handleViewerScrollKey(uint16_t keyCode);
    void scrollViewerByPage(int direction);
    void scrollViewerByLine(int direction);
    void scrollViewerToEdge(bool start);
    bool viewerIgnoresDirectoryShortcut() const;
    // The view of a pane that the scroll keys move while the pane hosts the viewer; the pane's
    // view sets it and takes it back (a later view of the same pane may have replaced it).
    void setScrollSurface(PaneSide side, ViewerScrollSurface *surface);
    void removeScrollSurface(PaneSide side, const ViewerScrollSurface *surface);
    ViewerScrollSurface *scrollSurface(PaneSide side) const;
    // The surface of the pane that hosts the viewer; none without one.
    ViewerScrollSurface *hostScrollSurface() const;
    void toggleAlwaysPreviewMode();
    bool viewerIsPDF() const;
    bool viewerUsesQuickLook() const;
    QString viewerMediaInfoKey() const;
    void refreshViewerMediaInfo();
    // The media information is computed for the previewed file; only a new file asks again.
    void followMediaKey();

    // ------------------------------------------------------------ Animated images
    // Steps the frame of the live animation with wrap-around, when the focused pane hosts the
    // viewer and it shows an animation of at least two frames; false when it did nothing. While
    // the viewer still finds out whether its picture is an animation, the step is kept and taken
    // once the frame count is known.
    bool advanceAnimatedFrame(int step);
    // Keys are kept while the viewer finds out whether the live picture is an animation: an arrow
    // then may step a frame or scroll, and every scroll key after it waits behind it. Once the
    // answer comes they are made in the order they were pressed.
    bool holdsKeys() const;
    // Tests: called on the worker of each animation probe before it reads the file.
    static void gateAnimationProbesForTesting(std::function<void()> gate);
    // A pane's view decoded the frames of the file it shows: a count other than the announced one
    // is written into that pane's own face (the live state when the pane holds the live viewer,
    // else the pane's saved viewer), never into another pane's.
    void correctAnimatedFrameCount(PaneSide side, const QString &url, int decodedCount, const QString &formatLabel);

    // The keys of the viewer while its pane has the focus; none when it does not.
    std::optional<bool> handleKey(const KeyRoute &key);

private:
    void beginPreviewLoad(const QString &fileURL, bool extracted);
    // The preview and skipped states; a load's result shows them without revealing the viewer,
    // which was revealed when the load started (the user may have left it since).
    void showPreview(const QString &url, bool reveal);
    void showSkipped(const QString &url, const QString &reason, bool reveal);
    void applyLoadedText(const LoadResult &result, const QString &fileName);
    void showViewerOnTheRight();
    void finishExtractedLoad(const LoadResult &result, const QString &fileURL, const QString &expectedURL,
                             int generation);
    // Writes a finished load into the owner's snapshot: a skip reason, a generic preview or text.
    void storeHeldSnapshot(PaneSide owner, const std::function<void(PaneViewerSnapshot &)> &change);
    std::optional<QString> skipReasonFor(const LoadResult &result) const;
    // Clears the origins and flags that presentIconPreview and clearViewerPreview both reset, and
    // shows the viewer in the file-and-viewer layout.
    void resetOriginsAndFlags();
    // The icon or skipped state: kind unsupported, with or without a reason.
    void showUnsupported(const QString &url, const std::optional<QString> &reason);
    void writeUnsupported(const QString &url, const std::optional<QString> &reason);
    // Finds out in the background whether the previewed file is an animated image.
    void probeAnimation(const QString &url);
    // The live viewer still shows the file whose animation probe runs.
    bool probedFileIsLive() const;
    // A scroll key's move; kept in order while the probe runs.
    struct ScrollMove {
        enum class Kind { line, page, start, end };
        Kind kind;
        int direction;
    };
    // Makes the move in the host pane's view, or keeps it behind a key kept before it.
    void makeScrollMove(const ScrollMove &move);
    // The frame step of a live animation of two frames or more; false when there is none.
    bool stepAnimatedFrame(int step);
    void applyProbedAnimation(const QString &url, std::optional<PaneSide> owner, int generation,
                              const AnimatedImageInfo &info);
    // The remote file under the cursor of an FTP pane, from the file cache only; else the notice.
    void showFTPAlwaysPreview(const FTPDirectoryLocation &site);
    // The viewer shows the notice that a remote file is not previewed.
    void showFTPPreviewUnavailable();
    // The preview view of the file of a media key: as read from the disk once known.
    PreviewViewKind previewViewOf(const QString &key) const;

    QString m_mediaKey;
    CancelToken m_mediaJob;
    // Which preview view draws the file of the media key, as read from the disk; the name's
    // guess until then.
    QString m_previewViewKey;
    PreviewViewKind m_previewView = PreviewViewKind::generic;
    CancelToken m_animationProbe;
    std::optional<QString> m_animationProbeURL; // the file whose probe runs
    int m_animationProbeGeneration = 0;
    std::vector<ScrollMove> m_keptMoves; // pressed for that file before it was known to be an animation or none
    std::array<ViewerScrollSurface *, 2> m_scrollSurfaces{};
};
