// The viewer panes of the two-pane layout: the live pane draws the live fields, the other viewer
// pane the snapshot it took when it lost them; opening, focusing and dismissing move the live
// buffer between them.
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "Features/Gallery/Gallery.h"
#include "State/AppState.h"

// Hands out a copy, so changing the returned value leaves the pane alone; a change has to go back
// through setViewerSnapshot.
std::optional<PaneViewerSnapshot> Viewer::viewerSnapshot(PaneSide side) const
{
    return state().pane(side).viewerSnapshot.get();
}

void Viewer::setViewerSnapshot(const std::optional<PaneViewerSnapshot> &snapshot, PaneSide side)
{
    state().pane(side).viewerSnapshot = snapshot;
}

// Without the snapshots, the active side and the load owner, both panes fall back to the live
// fields, and a load result still on its way finds no held pane to land in.
void Viewer::clearViewerSnapshots()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        setViewerSnapshot(std::nullopt, side);
    activePreviewSide.reset();
    previewLoadOwner.reset();
}

// Copies the live fields of both the viewer and the editor, and so describes whichever pane's file
// they hold at that moment. Callers must take it before anything overwrites those fields.
PaneViewerSnapshot Viewer::capturePreviewSnapshot() const
{
    const Editor &editor = state().editor();
    PaneViewerSnapshot s;
    s.editorURL = editor.editorURL;
    s.editorText = editor.editorText;
    s.viewerKind = viewerKind;
    s.textEncodingLabel = editor.textEncodingLabel;
    s.viewerFromZip = viewerFromZip;
    s.viewerFromFTP = viewerFromFTP;
    s.viewerZipArchive = viewerZipArchive;
    s.viewerZipEntry = viewerZipEntry;
    s.animatedFrameIndex = animatedFrameIndex;
    s.animatedPreviewInfo = animatedPreviewInfo;
    s.isTextPreviewTruncated = isTextPreviewTruncated;
    s.textFileByteSize = editor.textFileByteSize;
    s.isExtractedTextPreview = isExtractedTextPreview;
    s.isViewerLoading = isViewerLoading;
    s.viewerSkipReason = viewerSkipReason;
    s.ftpEditSite = ftpEditSite;
    s.ftpEditPath = ftpEditPath;
    // Stored as a finished value because it is computed from the live editor, which will hold
    // another file by the time the snapshot is drawn. For the same reason restorePreviewSnapshot
    // has nothing to copy it back into.
    s.headerPath = editor.editorHeaderPath();
    return s;
}

// The counterpart of capturePreviewSnapshot: a field added to one must be added to the other, or
// it will keep the other pane's value after a focus change. With no snapshot held, the live fields
// stay as they are.
void Viewer::restorePreviewSnapshot(PaneSide side)
{
    const auto held = viewerSnapshot(side);
    if (!held)
        return;
    Editor &editor = state().editor();
    editor.editorURL = held->editorURL;
    editor.editorText = held->editorText;
    viewerKind = held->viewerKind;
    editor.textEncodingLabel = held->textEncodingLabel;
    viewerFromZip = held->viewerFromZip;
    viewerFromFTP = held->viewerFromFTP;
    viewerZipArchive = held->viewerZipArchive;
    viewerZipEntry = held->viewerZipEntry;
    animatedFrameIndex = held->animatedFrameIndex;
    animatedPreviewInfo = held->animatedPreviewInfo;
    isTextPreviewTruncated = held->isTextPreviewTruncated;
    editor.textFileByteSize = held->textFileByteSize;
    isExtractedTextPreview = held->isExtractedTextPreview;
    isViewerLoading = held->isViewerLoading;
    viewerSkipReason = held->viewerSkipReason;
    ftpEditSite = held->ftpEditSite;
    ftpEditPath = held->ftpEditPath;
    // A viewer's content is never unsaved editor text.
    editor.isDirty = false;
}

// Answers only for a pane whose file is not in the live fields. With viewers on both sides and the
// right one active, left yields its snapshot and right yields nothing, unless an editor on the
// left holds the live buffer.
std::optional<PaneViewerSnapshot> Viewer::inactiveViewerSnapshot(PaneSide side) const
{
    const AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler || s.dualContent(side) != DualPaneContent::viewer)
        return std::nullopt;
    // Frozen while the other viewer is the live one, and also while the other pane's editor
    // holds the live fields: they are that editor's text then, not this pane's file.
    const auto &live = s.editor().liveBufferSide;
    if (activePreviewSide != other(side) && !(live && *live != side))
        return std::nullopt;
    return viewerSnapshot(side);
}

// The values are matched by position, so their order must follow the members of DualViewerFace.
DualViewerFace Viewer::liveViewerFace() const
{
    const Editor &editor = state().editor();
    return {editor.editorURL,     editor.editorText,      viewerKind,         editor.editorHeaderPath(),
            viewerFromZip,        viewerZipArchive,       animatedPreviewInfo, animatedFrameIndex,
            isTextPreviewTruncated, editor.textFileByteSize, viewerSkipReason};
}

// A frozen pane without a stored snapshot also ends up with the live face.
DualViewerFace Viewer::viewerFace(PaneSide side) const
{
    if (const auto held = inactiveViewerSnapshot(side))
        return held->face();
    return liveViewerFace();
}

// Must run before the live fields receive the focused pane's new file, since they may still hold
// the opposite pane's. If the focused side is already the active one, the opposite snapshot is
// left untouched; capturing then would overwrite it with the focused pane's file.
void Viewer::retainInactiveDualViewer()
{
    const AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler)
        return;
    const PaneSide focused = s.focusedSide();
    const PaneSide opposite = other(focused);
    if (s.dualContent(opposite) != DualPaneContent::viewer)
        return;
    // The other viewer keeps showing what it shows now.
    if (!activePreviewSide || *activePreviewSide == opposite)
        setViewerSnapshot(capturePreviewSnapshot(), opposite);
    activePreviewSide = focused;
}

// Records what the viewer covers, so that dismissDualViewer can bring it back, then makes the pane
// the active viewer and the holder of the live buffer.
void Viewer::presentDualViewer(PaneSide side)
{
    AppState &s = state();
    Editor &editor = s.editor();
    Pane &pane = s.pane(side);
    // Reads the old content, so it has to come before setDualContent.
    switch (s.dualContent(side)) {
    case DualPaneContent::filer:
    case DualPaneContent::gallery:
    case DualPaneContent::search: pane.viewerUnder = s.dualContent(side); break;
    case DualPaneContent::viewer: break; // keeps what it covered the first time
    case DualPaneContent::editor:
        // An editor is not returned to; the viewer inherits what the editor covered. For a
        // gallery, then an editor, then the viewer, viewerUnder becomes gallery and editorUnder
        // goes back to filer.
        pane.viewerUnder = pane.editorUnder == DualPaneContent::gallery || pane.editorUnder == DualPaneContent::search
                               ? pane.editorUnder
                               : DualPaneContent::filer;
        pane.editorUnder = DualPaneContent::filer;
        pane.editorSnapshot = std::nullopt;
        if (editor.activeEditorSide == side)
            editor.activeEditorSide.reset();
        break;
    }
    s.setDualContent(DualPaneContent::viewer, side);
    activePreviewSide = side;
    editor.liveBufferSide = side;
    s.syncDualModeFlag();
    s.setFocusedSide(side);
}

// Makes the live fields follow the focus. A focused pane showing neither an editor nor a viewer
// leaves them with their present holder.
void Viewer::syncDualPreviewToFocus()
{
    AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler)
        return;
    const PaneSide focused = s.focusedSide();
    // An editor pane claims the buffer through the editor's own snapshot rules.
    if (s.dualContent(focused) == DualPaneContent::editor) {
        s.editor().syncDualEditorToFocus();
        return;
    }
    if (s.dualContent(focused) != DualPaneContent::viewer)
        return;
    auto &live = s.editor().liveBufferSide;
    // An unset side also differs from focused, so a buffer nobody holds is claimed here too.
    if (live != focused) {
        // Parking comes first, while the live fields and liveBufferSide still belong to the
        // previous holder; the restore below overwrites them.
        s.parkLiveBufferIfNeeded(focused);
        live = focused;
        restorePreviewSnapshot(focused);
    }
    activePreviewSide = focused;
}

// Returns false, with nothing changed, unless the focused pane of the two-pane layout shows the
// viewer.
bool Viewer::dismissDualViewer()
{
    AppState &s = state();
    const PaneSide side = s.focusedSide();
    if (s.layoutMode != LayoutMode::dualFiler || s.dualContent(side) != DualPaneContent::viewer)
        return false;
    Pane &pane = s.pane(side);
    const DualPaneContent back = pane.viewerUnder == DualPaneContent::gallery || pane.viewerUnder == DualPaneContent::search
                                     ? pane.viewerUnder
                                     : DualPaneContent::filer;
    s.setDualContent(back, side);
    if (back == DualPaneContent::gallery && s.gallery().isGallery(side)) {
        s.gallery().rebuildGalleries();
        s.gallery().syncGalleryHighlight(side);
    }
    pane.viewerUnder = DualPaneContent::filer;
    setViewerSnapshot(std::nullopt, side);
    // If this stayed set, inactiveViewerSnapshot would go on treating a viewer in the other pane
    // as frozen.
    if (activePreviewSide == side)
        activePreviewSide.reset();

    s.editor().handOverLiveBuffer(side);
    s.syncDualModeFlag();
    s.setFocusedSide(side);
    return true;
}

// Applies only to a viewer that replaced the two-pane layout, as noted by ensureViewerLayout. True
// means the key was used, not that the layout has already changed.
bool Viewer::dismissViewerOpenedFromDualFiler()
{
    AppState &s = state();
    if (!returnToDualFilerOnViewerEsc || s.layoutMode != LayoutMode::filerViewer || s.rightMode != RightPaneMode::viewer)
        return false;
    ++ftpPreviewToken;
    cancelPreviewLoad();
    // Like every layout switch, it asks first while editor text is unsaved.
    s.requestLayoutMode(LayoutMode::dualFiler);
    return true;
}

// Outside the two-pane layout only the right pane can host the viewer.
std::optional<PaneSide> Viewer::viewerHostSide() const
{
    if (state().layoutMode != LayoutMode::dualFiler)
        return state().rightMode == RightPaneMode::viewer ? std::optional(PaneSide::right) : std::nullopt;
    return state().dualHostOf(DualPaneContent::viewer);
}
