#include "Features/Editor/Editor.h"

#include "Features/Viewer/Viewer.h"
#include "Models/AppState.h"
#include "Models/DosDialogChoices.h"
#include "Models/KeyRoute.h"
#include "Models/Paths.h"
#include "Services/PathDisplay.h"
#include "Services/TextFileEncoding.h"

namespace {
// The limit of the editor as the large-file offer names it.
const QString largeFileLimitText = QStringLiteral("256.0 KB");
} // namespace

Editor::Editor(AppState &state)
    : Feature(state)
{
}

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

void Editor::setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side)
{
    state().pane(side).editorSnapshot = snapshot;
}

PaneEditorSnapshot Editor::captureEditorSnapshot() const { return {}; }

std::optional<QString> Editor::editorHeaderPath() const
{
    const Viewer &viewer = state().viewer();
    if (viewer.viewerFromFTP && viewer.ftpEditSite && !viewer.ftpEditPath.isEmpty()) {
        FTPDirectoryLocation site = *viewer.ftpEditSite;
        site.path = FTPDirectoryLocation::normalizePath(viewer.ftpEditPath);
        return site.displayPath();
    }
    return editorURL;
}

DualEditorFace Editor::editorFace(PaneSide side) const
{
    const auto &parked = state().pane(side).editorSnapshot.get();
    if (state().layoutMode == LayoutMode::dualFiler && state().dualContent(side) == DualPaneContent::editor &&
        liveBufferSide && *liveBufferSide != side && parked)
        return parked->face;
    return {editorURL, editorText, isDirty, editorHeaderPath()};
}

bool Editor::editorBlocksDifferentFile(const QString &, const EditorFollowUp &) { return false; }

bool Editor::editorSessionIsDirty() const
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const auto &snapshot = state().pane(side).editorSnapshot.get();
        if (snapshot && snapshot->face.isDirty)
            return true;
    }
    return false;
}

std::optional<PaneSide> Editor::editorHostSide() const
{
    if (state().layoutMode != LayoutMode::dualFiler)
        return state().rightMode == RightPaneMode::editor ? std::optional(PaneSide::right) : std::nullopt;
    return state().dualHostOf(DualPaneContent::editor);
}

void Editor::enterEditorMode() {}
void Editor::openEditor(const QString &) {}
void Editor::requestExitEditorToViewer() {}
bool Editor::insertEditorGlyph(const QString &) { return false; }
void Editor::saveEditor() {}
void Editor::saveDirtyEditorsThenQuit() {}
void Editor::confirmLargeFileOpenExternal() {}
void Editor::confirmSaveAndExitEditorToViewer() {}
void Editor::discardAndExitEditorToViewer() {}
void Editor::cancelExitEditorToViewer()
{
    // The editor stays open and dirty; a preview the user said no to is not offered again for
    // the same entry.
    if (pendingEditorFollowUp && pendingEditorFollowUp->kind == EditorFollowUp::Kind::previewSelection) {
        const auto entry = state().focusedSelectionEntry();
        declinedPreviewSelection = entry ? std::optional(Paths::standardized(entry->url)) : std::nullopt;
    }
    pendingExitEditorToViewer = false;
    pendingEditorFollowUp = std::nullopt;
}
bool Editor::canPickSaveEncoding() const { return false; }
void Editor::beginEncodingPicker() {}

void Editor::chooseSaveEncoding(const QString &raw)
{
    if (!TextFileEncodings::fromRaw(raw))
        return;
    textEncodingLabel = raw;
    isEncodingPickerOpen = false;
}

std::optional<bool> Editor::handleKey(const KeyRoute &key)
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    if (editorHostSide() != focused)
        return std::nullopt;
    if (s.isIMEComposing())
        return false;
    if (key.code == KeyCode::escape) {
        requestExitEditorToViewer();
        return true;
    }
    if (key.code == KeyCode::tab) {
        s.setFocusedSide(s.layoutMode == LayoutMode::dualFiler ? other(focused) : PaneSide::left);
        return true;
    }
    if (s.handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    // F3 confirms everywhere else; in the text it is the key that makes a new line.
    if (key.code == KeyCode::f3 && s.keyboardContext() && s.keyboardContext()->insertLineBreak())
        return true;
    if (const auto action = s.directoryShortcutAction(key.event)) {
        using Kind = AppState::DirectoryShortcutAction::Kind;
        if (action->kind == Kind::insertGlyph)
            return insertEditorGlyph(action->glyph);
        if (action->kind == Kind::consume)
            return true;
    }
    return false; // typed into the text
}

std::optional<DosDialog> Editor::largeFileQuestion() const
{
    if (!pendingLargeEditURL->has_value())
        return std::nullopt;
    const QString size = textFileByteSize >= 1 ? TextSizeLimits::formatBytes(textFileByteSize)
                                               : largeFileLimitText + QLatin1Char('+');
    return DosDialog{QStringLiteral("LARGE FILE"),
                     state().localized(QStringLiteral("dialog.large_file")).arg(size, largeFileLimitText),
                     DosDialogChoices::largeFileChoice(), state().localized(QStringLiteral("hint.select"))};
}

std::optional<DosDialog> Editor::exitEditorQuestion() const
{
    if (!pendingExitEditorToViewer)
        return std::nullopt;
    return DosDialog{QStringLiteral("SAVE"), state().localized(QStringLiteral("dialog.save_ask")),
                     DosDialogChoices::saveChoice(), state().localized(QStringLiteral("hint.select"))};
}

std::optional<DosDialog> Editor::encodingQuestion() const
{
    if (!isEncodingPickerOpen)
        return std::nullopt;
    return DosDialog{QStringLiteral("SAVE ENCODING"), state().localized(QStringLiteral("dialog.encoding")),
                     DosDialogChoices::encodingChoice(), state().localized(QStringLiteral("hint.decide"))};
}
