// Loading the text the viewer shows, in the background with a size limit and a deadline, and
// applying a result only while it is still wanted: to the live viewer, or to the snapshot of the
// pane that asked for it when that pane lost the live buffer meanwhile. A result never changes
// the layout or which pane shows the viewer: the viewer was shown when the load started.
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "Models/Paths.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Text/TextPreviewLoading.h"
#include "State/AppState.h"

namespace {
using Kind = FileSystemService::TextPreviewLoadResult::Kind;

// Only url is standardized here; expected must already be. An unset url equals nothing.
bool standardizedEquals(const std::optional<QString> &url, const QString &expected)
{
    return url && Paths::standardized(*url) == expected;
}
} // namespace

void Viewer::beginTextPreviewLoad(const QString &fileURL)
{
    beginPreviewLoad(fileURL, false);
}

void Viewer::beginExtractedTextPreviewLoad(const QString &fileURL)
{
    beginPreviewLoad(fileURL, true);
}

// Empties the live fields under the new path and shows the viewer at once; the text follows when
// the background load ends. The path and generation captured here later decide whether the result
// is still wanted.
void Viewer::beginPreviewLoad(const QString &fileURL, bool extracted)
{
    // Must come before the generation is read, because it raises it; read earlier, the number
    // would be out of date and the load's own result would be dropped.
    cancelPreviewLoad();
    const int generation = previewLoadGeneration;
    const QString expected = Paths::standardized(fileURL);
    Editor &editor = state().editor();
    editor.editorURL = fileURL;
    editor.editorText = QString();
    editor.textEncodingLabel = QString();
    viewerKind = ViewerContentKind::text;
    animatedPreviewInfo = std::nullopt;
    animatedFrameIndex = 0;
    editor.isDirty = false;
    isTextPreviewTruncated = false;
    editor.textFileByteSize = 0;
    // Set at the start, since applyLoadedText does not touch it when the text arrives.
    isExtractedTextPreview = extracted;
    isViewerLoading = false;
    viewerSkipReason = std::nullopt;
    // The only place where this load shows the viewer; its result arrives without revealing
    // anything.
    revealViewer();

    // Copies of a stop_source share one stop state, so cancelPreviewLoad can stop this load
    // through the stored copy.
    std::stop_source stop;
    previewLoadTask = stop;
    // Only plain text gets the byte limit; extraction is bounded by the deadline alone.
    QFuture<LoadResult> load =
        extracted ? FileSystemService::loadExtractedPreview(fileURL, loadTimeoutSeconds, stop.get_token())
                  : FileSystemService::loadTextPreview(fileURL, previewByteLimit, loadTimeoutSeconds, stop.get_token());
    // Bound to this object: a result that arrives after the state is gone is dropped.
    load.then(this, [this, fileURL, expected, generation, extracted](const LoadResult &result) {
        if (extracted)
            finishExtractedLoad(result, fileURL, expected, generation);
        else
            applyTextPreviewLoadResult(result, expected, generation);
    });
}

// A document that cannot be read as text is still worth a generic preview, so these two failures
// are not shown as skip reasons. Loaded, timed out and cancelled results take the usual way.
void Viewer::finishExtractedLoad(const LoadResult &result, const QString &fileURL, const QString &expectedURL,
                                 int generation)
{
    if (result.kind != Kind::ioFailed && result.kind != Kind::decodeFailed) {
        applyTextPreviewLoadResult(result, expectedURL, generation);
        return;
    }
    // No text: the document is shown by the generic preview instead, wherever it was asked for.
    if (generation != previewLoadGeneration)
        return;
    // The asking pane has lost the live fields, so the preview state is written into its snapshot,
    // field by field as showPreview does for the live viewer.
    if (const auto owner = heldPreviewLoadOwner(expectedURL)) {
        storeHeldSnapshot(*owner, [&](PaneViewerSnapshot &held) {
            held.editorURL = fileURL;
            held.editorText.clear();
            held.textEncodingLabel.clear();
            held.viewerKind = ViewerContentKind::preview;
            held.viewerFromZip = false;
            held.viewerSkipReason = std::nullopt;
            held.isViewerLoading = false;
            held.animatedPreviewInfo = std::nullopt;
            held.animatedFrameIndex = 0;
            held.isTextPreviewTruncated = false;
            held.textFileByteSize = 0;
            held.isExtractedTextPreview = false;
            held.headerPath = fileURL;
        });
        previewLoadOwner = std::nullopt;
        return;
    }
    // The generation alone is not enough: restorePreviewSnapshot can put another file into the
    // live fields without raising it.
    if (!standardizedEquals(state().editor().editorURL, expectedURL))
        return;
    isViewerLoading = false;
    // The task is finished, so it is dropped before showPreview, which would otherwise ask it to
    // stop.
    previewLoadTask.reset();
    showPreview(fileURL, false);
}

// Gives no reason for a cancelled result, just as for a loaded one. Callers must sort out
// cancelled results first, or they would be applied as loaded text.
std::optional<QString> Viewer::skipReasonFor(const LoadResult &result) const
{
    switch (result.kind) {
    case Kind::timedOut: return state().localized(QStringLiteral("preview.timeout")).arg(loadTimeoutSeconds);
    case Kind::ioFailed: return state().localized(QStringLiteral("preview.open_failed"));
    case Kind::decodeFailed: return state().localized(QStringLiteral("preview.encoding_unknown"));
    case Kind::loaded:
    case Kind::cancelled: break;
    }
    return std::nullopt;
}

// fileName serves only to choose how the text is displayed; the path in the live fields is left as
// it is.
void Viewer::applyLoadedText(const LoadResult &result, const QString &fileName)
{
    Editor &editor = state().editor();
    editor.textFileByteSize = result.fileSize;
    editor.editorText = displayText(result.text, fileName);
    editor.textEncodingLabel = result.encodingLabel;
    // Compares the size of the file, not the length of the text: a file of exactly
    // previewByteLimit bytes counts as complete, one byte more as truncated.
    isTextPreviewTruncated = result.fileSize > previewByteLimit;
    viewerKind = ViewerContentKind::text;
    viewerSkipReason = std::nullopt;
}

// Checks in order whether the load is still the latest, whether its pane now lives in a snapshot,
// and whether the live viewer still names its file. A result that fails the first or last check is
// dropped.
void Viewer::applyTextPreviewLoadResult(const LoadResult &result, const QString &expectedURL, int generation)
{
    if (generation != previewLoadGeneration)
        return;
    // Passed on before the checks below, so the editor hears of it even when the result itself is
    // not shown.
    if (!result.keptNewText.isEmpty())
        state().editor().tellKeptNewText(expectedURL, result.keptNewText);
    if (const auto owner = heldPreviewLoadOwner(expectedURL)) {
        applyHeldTextPreview(result, expectedURL, *owner);
        return;
    }
    if (!standardizedEquals(state().editor().editorURL, expectedURL) || result.kind == Kind::cancelled)
        return;
    isViewerLoading = false;
    previewLoadTask.reset();
    if (const auto reason = skipReasonFor(result)) {
        showSkipped(expectedURL, *reason, false);
        return;
    }
    applyLoadedText(result, Paths::lastComponent(expectedURL));
}

// Names the pane whose snapshot should take the result, or nothing if the live fields should. Say
// left starts a load and right then takes the live buffer: left is returned as long as its
// snapshot still names the file. If left gets the buffer back first, nothing is returned.
std::optional<PaneSide> Viewer::heldPreviewLoadOwner(const QString &expectedURL) const
{
    const AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler || !previewLoadOwner)
        return std::nullopt;
    const PaneSide owner = *previewLoadOwner;
    // The pane that started the load still holds the live fields: the result goes there.
    if (s.editor().liveBufferSide == owner)
        return std::nullopt;
    // The pane may have been given another file since, or its snapshot cleared; the result must
    // not be written over that.
    const auto held = viewerSnapshot(owner);
    if (!held || !standardizedEquals(held->editorURL, expectedURL))
        return std::nullopt;
    return owner;
}

void Viewer::applyHeldTextPreview(const LoadResult &result, const QString &expectedURL, PaneSide owner)
{
    if (!viewerSnapshot(owner) || result.kind == Kind::cancelled)
        return;
    if (const auto reason = skipReasonFor(result)) {
        // showSkipped looks up the same owner again, writes the reason to its snapshot and clears
        // previewLoadOwner itself.
        showSkipped(expectedURL, *reason, false);
        return;
    }
    storeHeldSnapshot(owner, [&](PaneViewerSnapshot &held) {
        held.isViewerLoading = false;
        held.textFileByteSize = result.fileSize;
        held.editorText = displayText(result.text, Paths::lastComponent(expectedURL));
        held.textEncodingLabel = result.encodingLabel;
        held.isTextPreviewTruncated = result.fileSize > previewByteLimit;
        held.viewerKind = ViewerContentKind::text;
        held.viewerSkipReason = std::nullopt;
    });
    // Cleared only after the snapshot is stored, because the owner is what marks the pane as
    // waiting.
    previewLoadOwner = std::nullopt;
}

// Like applyTextPreviewLoadResult, but the live viewer must also still show the same entry of the
// same archive.
void Viewer::applyZipTextPreviewLoadResult(const LoadResult &result, const QString &expectedURL,
                                           const QString &archive, const QString &entryPath, int generation)
{
    if (generation != previewLoadGeneration)
        return;
    if (const auto owner = heldPreviewLoadOwner(expectedURL)) {
        applyHeldTextPreview(result, expectedURL, *owner);
        return;
    }
    if (!standardizedEquals(state().editor().editorURL, expectedURL))
        return;
    if (!viewerFromZip || viewerZipArchive.get() != archive || viewerZipEntry.get() != entryPath ||
        result.kind == Kind::cancelled)
        return;
    isViewerLoading = false;
    previewLoadTask.reset();
    // Handled before skipReasonFor, which would turn this failure into a skip reason shown in the
    // viewer.
    if (result.kind == Kind::ioFailed) {
        // The viewer keeps its empty text; the failure is the archive's to tell.
        state().reportError(QStringLiteral("Cannot read archive entry"));
        return;
    }
    if (const auto reason = skipReasonFor(result)) {
        showSkipped(expectedURL, *reason, false);
        viewerFromZip = true;
        viewerZipArchive = archive;
        viewerZipEntry = entryPath;
        return;
    }
    // Takes the name from the entry, so docs/index.html is treated as index.html and shown as the
    // plain text of its body.
    applyLoadedText(result, Paths::lastComponent(entryPath));
}

// HTML is reduced to the plain text of its body; other text passes through unchanged.
QString Viewer::displayText(const QString &text, const QString &fileName)
{
    const QString ext = FilePreviewSupport::extensionOf(fileName);
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return FilePreviewSupport::htmlBodyPlainText(text);
    return text;
}

// Changes a copy and stores it whole, so fields that change does not touch keep the pane's own
// values. The live fields serve only as a fallback when the pane holds no snapshot.
void Viewer::storeHeldSnapshot(PaneSide owner, const std::function<void(PaneViewerSnapshot &)> &change)
{
    PaneViewerSnapshot held = viewerSnapshot(owner).value_or(capturePreviewSnapshot());
    change(held);
    setViewerSnapshot(held, owner);
}
