// The editor panes of the two-pane layout: the pane that owns the live buffer edits the live
// fields; the other editor pane keeps its file, text and unsaved flag in its snapshot, draws
// that read-only and takes the live buffer back when it gets the focus.
#include "Features/Editor/Editor.h"

#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"

std::optional<PaneEditorSnapshot> Editor::editorSnapshot(PaneSide side) const
{
    return state().pane(side).editorSnapshot.get();
}

void Editor::setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side)
{
    state().pane(side).editorSnapshot = snapshot;
}

// Reads the live fields without changing them and is the counterpart of restoreEditorSnapshot: a
// field carried by one has to be carried by the other, or it would keep the other pane's value
// after a switch.
PaneEditorSnapshot Editor::captureEditorSnapshot() const
{
    const Viewer &viewer = state().viewer();
    PaneEditorSnapshot s;
    // The header path is worked out now, because it depends on viewer fields that describe another
    // file once the other pane goes live.
    s.face = {editorURL, editorText, isDirty, editorHeaderPath()};
    s.textEncodingLabel = textEncodingLabel;
    s.viewerFromZip = viewer.viewerFromZip;
    s.viewerFromFTP = viewer.viewerFromFTP;
    s.viewerZipArchive = viewer.viewerZipArchive;
    s.viewerZipEntry = viewer.viewerZipEntry;
    s.textFileByteSize = textFileByteSize;
    s.ftpEditSite = viewer.ftpEditSite;
    s.ftpEditPath = viewer.ftpEditPath;
    return s;
}

// Overwrites the live fields without looking at isDirty, so text still wanted has to be parked
// first. With no snapshot for the side, the live fields stay as they are.
void Editor::restoreEditorSnapshot(PaneSide side)
{
    const std::optional<PaneEditorSnapshot> held = editorSnapshot(side);
    if (!held)
        return;
    Viewer &viewer = state().viewer();
    editorURL = held->face.url;
    editorText = held->face.text;
    isDirty = held->face.isDirty;
    textEncodingLabel = held->textEncodingLabel;
    viewer.viewerFromZip = held->viewerFromZip;
    viewer.viewerFromFTP = held->viewerFromFTP;
    viewer.viewerZipArchive = held->viewerZipArchive;
    viewer.viewerZipEntry = held->viewerZipEntry;
    textFileByteSize = held->textFileByteSize;
    viewer.ftpEditSite = held->ftpEditSite;
    viewer.ftpEditPath = held->ftpEditPath;
    // The snapshot doesn't carry these: they are set to what a fully loaded text has. Left over
    // from an image or a truncated preview, they would make liveBufferRefusal turn down a save.
    viewer.viewerKind = ViewerContentKind::text;
    viewer.isExtractedTextPreview = false;
    viewer.isViewerLoading = false;
    viewer.viewerSkipReason = std::nullopt;
    viewer.isTextPreviewTruncated = false;
    viewer.animatedPreviewInfo = std::nullopt;
    viewer.animatedFrameIndex = 0;
    // The pane edits the live fields from now on; a copy left behind would go stale with the
    // next edit and then count as unsaved text that no longer exists.
    setEditorSnapshot(std::nullopt, side);
}

// Loads nothing: the live fields must already hold the text to edit, as openEditor fills them
// before it calls showEditor.
void Editor::presentDualEditor(PaneSide side)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    Pane &pane = s.pane(side);
    switch (s.dualContent(side)) {
    case DualPaneContent::gallery:
    case DualPaneContent::search:
    // leaveDualEditorPane reads this to know what to bring back.
    case DualPaneContent::filer: pane.editorUnder = s.dualContent(side); break;
    case DualPaneContent::viewer:
        // The editor takes the viewer's place and remembers what the viewer covered.
        pane.editorUnder = pane.viewerUnder == DualPaneContent::search || pane.viewerUnder == DualPaneContent::gallery
                               ? pane.viewerUnder
                               : DualPaneContent::filer;
        pane.viewerUnder = DualPaneContent::filer;
        viewer.setViewerSnapshot(std::nullopt, side);
        if (viewer.activePreviewSide == side)
            viewer.activePreviewSide.reset();
        break;
    // What lies under the editor stays as remembered: search, then one file, then another opened
    // in the same pane still leads back to search.
    case DualPaneContent::editor: break;
    }
    setEditorSnapshot(std::nullopt, side);
    s.setDualContent(DualPaneContent::editor, side);
    activeEditorSide = side;
    liveBufferSide = side;
    s.syncDualModeFlag();
    s.setFocusedSide(side);
    focusEditor();
}

// Parked texts are dropped without asking, unsaved ones included; the live fields and isDirty are
// left alone.
void Editor::resetDualEditorHolds()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        Pane &pane = state().pane(side);
        pane.editorUnder = DualPaneContent::filer;
        pane.editorSnapshot = std::nullopt;
    }
    activeEditorSide.reset();
    liveBufferSide.reset();
}

std::optional<PaneSide> Editor::editorHostSide() const
{
    if (state().layoutMode != LayoutMode::dualFiler)
        return state().rightMode == RightPaneMode::editor ? std::optional(PaneSide::right) : std::nullopt;
    return state().dualHostOf(DualPaneContent::editor);
}

// While liveBufferSide is empty, an editor pane on either side counts as live. Outside the
// two-pane layout the answer is true whatever the side shows.
bool Editor::editorPaneIsLive(PaneSide side) const
{
    if (state().layoutMode != LayoutMode::dualFiler)
        return true;
    return state().dualContent(side) == DualPaneContent::editor && (!liveBufferSide || *liveBufferSide == side);
}

// Doesn't test the layout itself; its callers do so first.
bool Editor::focusedEditorOwnsLiveBuffer() const
{
    const PaneSide focused = state().focusedSide();
    return state().dualContent(focused) == DualPaneContent::editor && (!liveBufferSide || *liveBufferSide == focused);
}

std::optional<PaneEditorSnapshot> Editor::inactiveEditorSnapshot(PaneSide side) const
{
    const AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler || s.dualContent(side) != DualPaneContent::editor || !liveBufferSide ||
        *liveBufferSide == side)
        return std::nullopt;
    return editorSnapshot(side);
}

DualEditorFace Editor::editorFace(PaneSide side) const
{
    if (const auto parked = inactiveEditorSnapshot(side))
        return parked->face;
    return {editorURL, editorText, isDirty, editorHeaderPath()};
}

void Editor::syncDualEditorToFocus()
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    if (liveBufferSide == focused) {
        activeEditorSide = focused;
        return;
    }
    // Parking comes before the restore, which would otherwise overwrite the text of the pane
    // losing the buffer.
    s.parkLiveBufferIfNeeded(focused);
    liveBufferSide = focused;
    restoreEditorSnapshot(focused);
    activeEditorSide = focused;
    editorFocusNonce = editorFocusNonce + 1;
}

// The closing pane's text is not parked here, so any question over unsaved changes must be settled
// before. A pane that doesn't own the buffer closes without touching it.
void Editor::handOverLiveBuffer(PaneSide closing)
{
    if (liveBufferSide != closing)
        return;
    AppState &s = state();
    Viewer &viewer = s.viewer();
    const PaneSide opposite = other(closing);
    switch (s.dualContent(opposite)) {
    case DualPaneContent::editor:
        restoreEditorSnapshot(opposite);
        activeEditorSide = opposite;
        liveBufferSide = opposite;
        return;
    case DualPaneContent::viewer:
        viewer.restorePreviewSnapshot(opposite);
        viewer.activePreviewSide = opposite;
        // The owner may be a viewer pane, which is why liveBufferIsEditors also checks the owner's
        // content.
        liveBufferSide = opposite;
        return;
    default:
        // The live fields keep their text but belong to no pane; discardAndExitEditorToViewer
        // recognises this by the empty liveBufferSide and clears the preview.
        liveBufferSide.reset();
        viewer.activePreviewSide.reset();
        return;
    }
}
