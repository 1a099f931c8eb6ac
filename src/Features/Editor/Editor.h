// The text editor: the live buffer and its file, the saved editor faces of the two-pane
// layout, saving in an encoding, leaving the editor and the questions it asks.
#pragma once

#include "Features/Feature.h"
#include "Models/DosDialog.h"
#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"

#include <optional>

struct KeyRoute;

class Editor : public Feature {
    Q_OBJECT
public:
    explicit Editor(AppState &state);

    std::optional<PaneSide> activeEditorSide;
    std::optional<PaneSide> liveBufferSide;
    std::optional<EditorFollowUp> pendingEditorFollowUp;
    // The standardized path of the entry whose preview the user declined at the leave-the-editor
    // question; the always-preview mode does not ask again for it.
    std::optional<QString> declinedPreviewSelection;

    Published<std::optional<QString>> pendingLargeEditURL{this};
    Published<qint64> textFileByteSize{this, 0};
    Published<bool> pendingExitEditorToViewer{this, false};
    Published<bool> isEncodingPickerOpen{this, false};
    Published<QString> textEncodingLabel{this};
    Published<bool> isDirty{this, false};
    Published<std::optional<QString>> editorURL{this};
    // The live buffer: the text the viewer shows and the editor edits.
    Published<QString> editorText{this};

    // The path the viewer's and editor's header shows for the live buffer: the remote form of a
    // file opened from an FTP server, else the file's own path.
    std::optional<QString> editorHeaderPath() const;
    // What an editor pane draws: its parked buffer while the other pane holds the live one.
    DualEditorFace editorFace(PaneSide side) const;
    // True when unsaved editor text must be resolved before another file is shown; the editor
    // then asks and carries out the follow-up itself.
    bool editorBlocksDifferentFile(const QString &url, const EditorFollowUp &followUp);

    void resetDualEditorHolds();
    void setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side);
    PaneEditorSnapshot captureEditorSnapshot() const;
    bool editorSessionIsDirty() const;
    // The pane that shows the editor, if any.
    std::optional<PaneSide> editorHostSide() const;
    void enterEditorMode();
    // Opens the file in the editor.
    void openEditor(const QString &url);
    void requestExitEditorToViewer();
    bool insertEditorGlyph(const QString &glyph);
    void saveEditor();
    void saveDirtyEditorsThenQuit();
    void confirmLargeFileOpenExternal();
    void confirmSaveAndExitEditorToViewer();
    void discardAndExitEditorToViewer();
    void cancelExitEditorToViewer();
    bool canPickSaveEncoding() const;
    void beginEncodingPicker();
    // A choice of the SAVE ENCODING question.
    void chooseSaveEncoding(const QString &raw);

    // The keys of the editor while its pane has the focus; none when it does not.
    std::optional<bool> handleKey(const KeyRoute &key);

    std::optional<DosDialog> largeFileQuestion() const;
    std::optional<DosDialog> exitEditorQuestion() const;
    std::optional<DosDialog> encodingQuestion() const;
};
