// The status line's text for the previewed file: the size and camera of a photo or video, read on
// a worker for the file in the viewer (a result for a file no longer shown is dropped), and
// whether the preview is a PDF or the generic preview, which the line names when there is no
// media text.
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "Models/Paths.h"
#include "Services/Preview/MediaPreviewInfo.h"
#include "State/AppState.h"

namespace {
struct MediaFacts {
    QString label;
    PreviewViewKind view = PreviewViewKind::generic;
};
} // namespace

QString Viewer::viewerMediaInfoKey() const
{
    const AppState &s = state();
    const auto &url = s.editor().editorURL.get();
    if (s.rightMode != RightPaneMode::viewer || viewerKind != ViewerContentKind::preview || !url)
        return {};
    return *url;
}

void Viewer::followMediaKey()
{
    const QString key = viewerMediaInfoKey();
    if (key == m_mediaKey)
        return;
    m_mediaKey = key;
    refreshViewerMediaInfo();
}

void Viewer::refreshViewerMediaInfo()
{
    m_mediaJob.cancel();
    const QString key = viewerMediaInfoKey();
    // The label of the file shown before never stands beside this one, not even while it loads.
    if (!viewerMediaLabel->isEmpty())
        viewerMediaLabel = QString();
    if (key.isEmpty())
        return;
    const QString name = Paths::lastComponent(key);
    m_previewViewKey = key;
    m_previewView = previewViewKind(name, std::nullopt);
    m_mediaJob = Jobs::run<MediaFacts>(
        this, JobLane::mayHang,
        [key, name](const CancelToken &) {
            return MediaFacts{MediaPreviewInfo::label(key), previewViewKind(name, key)};
        },
        [this, key](JobResult<MediaFacts> result) {
            if (!result.ok() || viewerMediaInfoKey() != key)
                return;
            m_previewView = result.value().view;
            if (viewerMediaLabel.get() != result.value().label)
                viewerMediaLabel = result.value().label;
            markChanged();
        });
}

bool Viewer::viewerIsPDF() const
{
    const QString key = viewerMediaInfoKey();
    if (key.isEmpty() || state().layoutMode != LayoutMode::filerViewer)
        return false;
    return previewViewOf(key) == PreviewViewKind::pdf;
}

bool Viewer::viewerUsesQuickLook() const
{
    const QString key = viewerMediaInfoKey();
    if (key.isEmpty() || state().layoutMode != LayoutMode::filerViewer || animatedPreviewInfo->has_value())
        return false;
    return previewViewOf(key) == PreviewViewKind::generic;
}

PreviewViewKind Viewer::previewViewOf(const QString &key) const
{
    return key == m_previewViewKey ? m_previewView : previewViewKind(Paths::lastComponent(key), std::nullopt);
}
