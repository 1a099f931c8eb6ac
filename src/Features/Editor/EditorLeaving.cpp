// Leaving the editor: the save-or-discard question over unsaved text, the request it holds back
// until the answer (another file to open or view, the next preview) and the way back to the
// viewer or to what the pane showed before its editor.
#include "Features/Editor/Editor.h"

#include "Features/Gallery/Gallery.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"

namespace {
bool isHtml(const QString &url)
{
    const QString ext = FilePreviewSupport::extensionOf(Paths::lastComponent(url));
    return ext == QLatin1String("html") || ext == QLatin1String("htm");
}
} // namespace

void Editor::requestExitEditorToViewer()
{
    AppState &s = state();
    if (s.rightMode != RightPaneMode::editor)
        return;
    if (isDirty) {
        pendingExitEditorToViewer = true;
        s.dosDialogActionIndex = 0;
        return;
    }
    applyExitEditorToViewer();
}

bool Editor::editorBlocksDifferentFile(const QString &url, const EditorFollowUp &followUp)
{
    AppState &s = state();
    if (!isDirty)
        return false;
    const bool shown = s.layoutMode == LayoutMode::dualFiler ? focusedEditorOwnsLiveBuffer()
                                                             : s.rightMode == RightPaneMode::editor;
    if (!shown)
        return false;
    if (editorURL->has_value() && Paths::standardized(*editorURL.get()) == Paths::standardized(url))
        return false;
    if (!pendingExitEditorToViewer) {
        pendingEditorFollowUp = followUp;
        pendingExitEditorToViewer = true;
        s.dosDialogActionIndex = 0;
    }
    return true;
}

bool Editor::dualViewerNeedsEditorConfirm()
{
    if (state().layoutMode != LayoutMode::dualFiler || !isDirty || !focusedEditorOwnsLiveBuffer())
        return false;
    requestExitEditorToViewer();
    return true;
}

void Editor::confirmSaveAndExitEditorToViewer()
{
    AppState &s = state();
    if (!pendingExitEditorToViewer || s.rightMode != RightPaneMode::editor)
        return;
    const auto giveUp = [this] {
        pendingExitEditorToViewer = false;
        pendingEditorFollowUp.reset();
    };
    const Viewer &viewer = s.viewer();
    if (!editorURL->has_value() && !viewer.viewerFromZip) {
        pendingExitEditorToViewer = false;
        continueAfterEditorPrompt();
        return;
    }
    if (const auto refusal = liveBufferRefusal()) {
        giveUp();
        s.reportError(*refusal);
        return;
    }
    if (!writeLiveBuffer()) {
        giveUp(); // the editor stays open with its unsaved text
        return;
    }
    if (!viewer.viewerFromFTP) {
        isDirty = false;
        s.refreshAllFilers(false);
        pendingExitEditorToViewer = false;
        continueAfterEditorPrompt();
        return;
    }
    if (!viewer.ftpEditSite || viewer.ftpEditPath.isEmpty()) {
        giveUp();
        return;
    }
    // The question stays marked open while the upload runs; the transfer panel holds the keys.
    uploadEditedCopy(*viewer.ftpEditSite, viewer.ftpEditPath, *editorURL.get(), [this, giveUp](bool uploaded) {
        if (!uploaded) {
            giveUp();
            return;
        }
        isDirty = false;
        pendingExitEditorToViewer = false;
        continueAfterEditorPrompt();
    });
}

void Editor::discardAndExitEditorToViewer()
{
    AppState &s = state();
    if (!pendingExitEditorToViewer)
        return;
    pendingExitEditorToViewer = false;
    isDirty = false;
    if (pendingEditorFollowUp) {
        continueAfterEditorPrompt();
        return;
    }
    if (s.layoutMode != LayoutMode::dualFiler && editorURL->has_value()) {
        // The viewer reads the file from disk again: the changes are gone. A remote file's copy
        // stays the remote file's, or a later edit of it would never be uploaded.
        Viewer &viewer = s.viewer();
        const bool fromFTP = viewer.viewerFromFTP;
        viewer.openViewerForFile(*editorURL.get());
        viewer.viewerFromFTP = fromFTP;
        s.setFocusedSide(PaneSide::left);
        return;
    }
    applyExitEditorToViewer();
    // When no other pane took the live buffer over, it still holds the discarded text, which the
    // viewer would show (and the editor take up again) as if it were the file's. Nothing shows
    // it now, so it goes: the next look at the file reads it from disk.
    if (s.layoutMode == LayoutMode::dualFiler && !liveBufferSide)
        s.viewer().clearViewerPreview();
}

void Editor::cancelExitEditorToViewer()
{
    AppState &s = state();
    if (pendingEditorFollowUp && pendingEditorFollowUp->kind == EditorFollowUp::Kind::previewSelection) {
        const std::optional<FileEntry> entry = s.focusedSelectionEntry();
        declinedPreviewSelection =
            entry && entry->url.startsWith(QLatin1Char('/')) ? std::optional(Paths::standardized(entry->url)) : std::nullopt;
    }
    pendingExitEditorToViewer = false;
    pendingEditorFollowUp.reset();
}

void Editor::continueAfterEditorPrompt()
{
    const std::optional<EditorFollowUp> followUp = std::exchange(pendingEditorFollowUp, std::nullopt);
    if (!followUp) {
        applyExitEditorToViewer();
        return;
    }
    switch (followUp->kind) {
    case EditorFollowUp::Kind::openEditor: openEditor(followUp->url); return;
    case EditorFollowUp::Kind::openViewer: state().viewer().openViewerForFile(followUp->url); return;
    case EditorFollowUp::Kind::previewSelection:
        declinedPreviewSelection.reset();
        applyExitEditorToViewer();
        state().viewer().refreshAlwaysPreview();
        return;
    }
}

void Editor::applyExitEditorToViewer()
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    // The viewer shows an HTML file's body text, as its own loading does.
    if (editorURL->has_value() && isHtml(*editorURL.get())) {
        editorText = FilePreviewSupport::htmlBodyPlainText(editorText);
        viewer.isTextPreviewTruncated = false;
    }
    const PaneSide focused = s.focusedSide();
    if (s.layoutMode == LayoutMode::dualFiler && s.dualContent(focused) == DualPaneContent::editor) {
        leaveDualEditorPane(focused);
        return;
    }
    s.rightMode = RightPaneMode::viewer;
    s.setFocusedSide(PaneSide::left);
}

void Editor::leaveDualEditorPane(PaneSide side)
{
    AppState &s = state();
    Pane &pane = s.pane(side);
    const DualPaneContent back = pane.editorUnder == DualPaneContent::search || pane.editorUnder == DualPaneContent::gallery
                                     ? pane.editorUnder
                                     : DualPaneContent::filer;
    s.setDualContent(back, side);
    if (back == DualPaneContent::gallery && s.gallery().isGallery(side)) {
        s.gallery().setGalleryItems(s.gallery().collectGalleryItems(side), side);
        s.gallery().syncGalleryHighlight(side);
    }
    pane.editorUnder = DualPaneContent::filer;
    setEditorSnapshot(std::nullopt, side);
    if (activeEditorSide == side)
        activeEditorSide.reset();

    handOverLiveBuffer(side);
    s.syncDualModeFlag();
    s.setFocusedSide(side);
}
