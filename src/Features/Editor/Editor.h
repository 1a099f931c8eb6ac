// The text editor: the live buffer and its file, the saved editor faces of the two-pane
// layout, saving in an encoding, leaving the editor and the questions it asks.
//
// The editor has no buffer of its own: it edits the live fields the viewer shows (file, text,
// encoding label, byte size and dirty flag live here, the kind and origin in Viewer). In the
// two-pane layout only the pane named by liveBufferSide works on them; another editor pane
// keeps its text in its snapshot.
#pragma once

#include "Features/Feature.h"
#include "Models/DosDialog.h"
#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"
#include "Services/Text/TextFileEncoding.h"

#include <QList>
#include <QSet>
#include <functional>
#include <optional>

struct KeyRoute;

class Editor : public Feature {
    Q_OBJECT
public:
    explicit Editor(AppState &state);

    // A file of this many bytes or more is not loaded into the editor; it is offered to another
    // application instead.
    static constexpr qint64 editorByteLimit = 262144;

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
    // Raised whenever the live editor's text should take the keyboard.
    Published<int> editorFocusNonce{this, 0};

    // ------------------------------------------------------------ Opening and typing
    void enterEditorMode();
    // Opens a local file in the editor.
    void openEditor(const QString &url);
    void commitEditorMode(bool loadingFullFile);
    // In the two-pane layout: moves the focus to the other pane when that pane edits the file.
    bool focusEditorAlreadyShowing(const QString &url);
    void offerExternalEditForLargeFile(const QString &url);
    void confirmLargeFileOpenExternal();
    // An edit the user made in the live editor's text.
    void updateEditorText(const QString &text);
    // Types "/" or "~" into the editor's text, which the file-pane shortcuts would take.
    bool insertEditorGlyph(const QString &glyph);
    // The path the viewer's and editor's header shows for the live buffer: the remote form of a
    // file opened from an FTP server, else the file's own path.
    std::optional<QString> editorHeaderPath() const;

    // ------------------------------------------------------------ Saving
    void saveEditor();
    // The encoding a save writes: the buffer's label, UTF-8 when it names none.
    TextFileEncoding saveEncoding() const;
    bool canPickSaveEncoding() const;
    void beginEncodingPicker();
    // A choice of the SAVE ENCODING question.
    void chooseSaveEncoding(const QString &raw);
    // Tells the user, once per run for each kept file, that a save of `file` did not finish and
    // its new text is kept beside it as `kept` (a path): said when the file is opened again.
    void tellKeptNewText(const QString &file, const QString &kept);

    // ------------------------------------------------------------ Leaving
    void requestExitEditorToViewer();
    // True when unsaved editor text must be resolved before another file is shown; the editor
    // then asks and carries out the follow-up itself.
    bool editorBlocksDifferentFile(const QString &url, const EditorFollowUp &followUp);
    // True (and the question is open) when a remote file or archive member must not replace the
    // focused pane's unsaved editor text; the caller then does nothing more.
    bool dualViewerNeedsEditorConfirm();
    void confirmSaveAndExitEditorToViewer();
    void discardAndExitEditorToViewer();
    void cancelExitEditorToViewer();
    void continueAfterEditorPrompt();
    void applyExitEditorToViewer();

    // ------------------------------------------------------------ Editor panes of the two-pane layout
    std::optional<PaneEditorSnapshot> editorSnapshot(PaneSide side) const;
    void setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side);
    PaneEditorSnapshot captureEditorSnapshot() const;
    void restoreEditorSnapshot(PaneSide side);
    void presentDualEditor(PaneSide side);
    void resetDualEditorHolds();
    // The pane that shows the editor, if any.
    std::optional<PaneSide> editorHostSide() const;
    bool editorPaneIsLive(PaneSide side) const;
    bool focusedEditorOwnsLiveBuffer() const;
    // What an editor pane draws: its parked buffer while the other pane holds the live one.
    DualEditorFace editorFace(PaneSide side) const;
    // The snapshot of an editor pane whose buffer is parked while the other pane holds the live one.
    std::optional<PaneEditorSnapshot> inactiveEditorSnapshot(PaneSide side) const;
    // The pane closing its viewer or editor held the live buffer: the other pane's editor or
    // viewer takes it over; with neither, no pane holds it.
    void handOverLiveBuffer(PaneSide closing);
    // The focused pane shows the editor: it takes the live buffer over (the editor's half of the
    // viewer's syncDualPreviewToFocus).
    void syncDualEditorToFocus();

    // ------------------------------------------------------------ Quitting
    // One buffer to write before quitting.
    struct EditorQuitSave {
        QString text;
        QString url;
        TextFileEncoding encoding = TextFileEncoding::utf8;
        bool fromFTP = false;
        std::optional<FTPDirectoryLocation> site;
        QString remotePath;
    };
    bool editorSessionIsDirty() const;
    void saveDirtyEditorsThenQuit();
    // Writes (and uploads) the jobs one after the other; done(false) at the first failure.
    void saveEditorQuitJobs(QList<EditorQuitSave> jobs, std::function<void(bool)> done);

    // ------------------------------------------------------------ Keys and questions
    // The keys of the editor while its pane has the focus; none when it does not.
    std::optional<bool> handleKey(const KeyRoute &key);

    std::optional<DosDialog> largeFileQuestion() const;
    std::optional<DosDialog> exitEditorQuestion() const;
    std::optional<DosDialog> encodingQuestion() const;

private:
    // The last step of opening: the editor shown in the current layout, its text focused.
    void showEditor();
    // Gives the keyboard to the editor of the pane that shows it.
    void focusEditor();
    // The live buffer belongs to an editor (not to a viewer pane).
    bool liveBufferIsEditors() const;
    // Why the live buffer must not be written over its file; none when it may.
    std::optional<QString> liveBufferRefusal() const;
    // Writes the live buffer in its encoding; a failure is reported and gives false.
    bool writeLiveBuffer();
    // Uploads the local copy of a remote file after its save, with the transfer panel; done is
    // called on the main thread with the outcome (false without a stored password).
    void uploadEditedCopy(const FTPDirectoryLocation &site, const QString &remotePath, const QString &local,
                          std::function<void(bool)> done);
    void leaveDualEditorPane(PaneSide side);

    // The kept texts told of in this run, by path, size and change time.
    QSet<QString> m_toldKeptTexts;
};
