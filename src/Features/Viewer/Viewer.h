// The viewer: what a pane shows of a file (text, image, animation, PDF, video, icon), the saved
// viewer faces of the two-pane layout, the always-preview mode and the keys of the viewer.
#pragma once

#include "Features/Feature.h"
#include "Models/FileEntry.h"
#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"

#include <optional>

struct KeyRoute;

class Viewer : public Feature {
    Q_OBJECT
public:
    explicit Viewer(AppState &state);

    std::optional<PaneSide> activePreviewSide;
    std::optional<PaneSide> previewLoadOwner;
    bool returnToDualFilerOnViewerEsc = false;
    Published<QString> viewerMediaLabel{this};

    void syncDualPreviewToFocus();
    void refreshAlwaysPreview();
    void clearViewerSnapshots();
    // Empties what the viewer and the editor show: the file, its size, its media line.
    void clearViewerPreview();
    void openViewer(const FileEntry &entry);
    void openViewerForFile(const QString &fileURL, const std::optional<QString> &zipArchive,
                           const std::optional<QString> &zipEntry);
    void setViewerSnapshot(const std::optional<PaneViewerSnapshot> &snapshot, PaneSide side);
    PaneViewerSnapshot capturePreviewSnapshot() const;
    // The pane that shows the viewer, if any.
    std::optional<PaneSide> viewerHostSide() const;
    enum class ViewerScrollAction { consumed, passThrough, notViewerKey };
    ViewerScrollAction handleViewerScrollKey(uint16_t keyCode);
    void scrollViewerByPage(int direction);
    bool dismissDualViewer();
    bool dismissViewerOpenedFromDualFiler();
    bool viewerIgnoresDirectoryShortcut() const;
    void toggleAlwaysPreviewMode();
    bool viewerIsPDF() const;
    bool viewerUsesQuickLook() const;
    QString viewerMediaInfoKey() const;
    void refreshViewerMediaInfo();
    // The media information is computed for the previewed file; only a new file asks again.
    void followMediaKey();

    // The keys of the viewer while its pane has the focus; none when it does not.
    std::optional<bool> handleKey(const KeyRoute &key);

private:
    QString m_mediaKey;
};
