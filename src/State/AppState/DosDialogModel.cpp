// The DOS dialog: the one list of questions in their precedence, the dialog of the first that
// asks, and the answers that go to the question on screen.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/DosDialogChoices.h"
#include "Models/DosDialogKeys.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Text/TextFileEncoding.h"

#include <QCoreApplication>
#include <QMetaMethod>

// One question of the dialog: what it shows while it asks, and what its answers do.
struct DialogQuestion {
    std::optional<DosDialog> (*dialog)(const AppState &);
    // The positive answer ("ok", "yes", "save", Return on them).
    void (*confirm)(AppState &, bool applyToAll);
    // The negative answer ("no", "abort", Esc).
    void (*cancel)(AppState &);
    // A button of the question's own; false when the id is not one of them.
    bool (*press)(AppState &, const QString &id, bool applyToAll) = nullptr;
    // Pending without a dialog of its own (a copy asking for a name in its prompt, an FTP copy
    // being prepared): no question below it is shown meanwhile.
    bool (*holds)(const AppState &) = nullptr;
};

namespace {

void nothing(AppState &, bool) {}

// The quit question asks to save editor text (before it asks about unsent remote copies).
bool quitAsksToSaveText(const AppState &s)
{
    return s.editor().editorSessionIsDirty() && !s.quitDiscardsEditorText;
}

// "Save" or "OK" of the quit question.
void confirmQuit(AppState &s, bool)
{
    const bool unsaved = quitAsksToSaveText(s);
    s.pendingQuit = false;
    if (unsaved)
        s.editor().saveDirtyEditorsThenQuit();
    else
        s.ftp().uploadPendingFTPThenQuit();
}

// A report: its text under the title, read and put away with OK.
std::optional<DosDialog> report(const AppState &s, const char *title, const std::optional<QString> &message)
{
    if (!message)
        return std::nullopt;
    return DosDialog{QString::fromLatin1(title), *message, DosDialogChoices::okOnly(), s.localized(QStringLiteral("hint.select"))};
}

const DialogQuestion questions[] = {
    // A failure report stands above every question.
    {[](const AppState &s) { return report(s, "ERROR", s.errorMessage.get()); },
     [](AppState &s, bool) { s.errorMessage = std::nullopt; }, [](AppState &s) { s.errorMessage = std::nullopt; }},
    // A note of an operation that completed, once any failure has been read.
    {[](const AppState &s) { return report(s, "NOTE", s.noteMessage.get()); },
     [](AppState &s, bool) { s.noteMessage = std::nullopt; }, [](AppState &s) { s.noteMessage = std::nullopt; }},
    // Copy or move of a drop.
    {[](const AppState &s) { return s.fileOperations().dragChoiceQuestion(); }, nothing,
     [](AppState &s) { s.fileOperations().pendingDragChoice = std::nullopt; },
     [](AppState &s, const QString &id, bool) {
         if (id != QLatin1String("drag_copy") && id != QLatin1String("drag_move"))
             return false;
         s.fileOperations().confirmDragChoice(id == QLatin1String("drag_copy") ? CopyMoveKind::copy : CopyMoveKind::move);
         return true;
     }},
    // A local copy or move: its confirmation and its conflicts.
    {[](const AppState &s) { return s.fileOperations().copyMoveQuestion(); },
     [](AppState &s, bool applyToAll) {
         FileOperations &ops = s.fileOperations();
         ops.confirmPendingCopyMove(ops.hasCopyMoveConflict() && applyToAll);
     },
     [](AppState &s) { s.fileOperations().cancelPendingCopyMove(); },
     [](AppState &s, const QString &id, bool applyToAll) {
         if (id == QLatin1String("overwrite"))
             s.fileOperations().confirmPendingCopyMove(applyToAll);
         else if (id == QLatin1String("skip"))
             s.fileOperations().skipPendingCopyMoveConflict(applyToAll);
         else
             return false;
         return true;
     },
     [](const AppState &s) { return s.fileOperations().pendingCopyMove->has_value(); }},
    // A copy to, from or between FTP folders.
    {[](const AppState &s) { return s.ftp().copyQuestion(); },
     [](AppState &s, bool) { s.ftp().confirmPendingFTPCopy(); }, [](AppState &s) { s.ftp().cancelPendingFTPCopy(); },
     [](AppState &s, const QString &id, bool applyToAll) {
         if (id == QLatin1String("overwrite"))
             s.ftp().confirmFTPCopyOverwrite(applyToAll);
         else if (id == QLatin1String("skip"))
             s.ftp().skipFTPCopyConflict(applyToAll);
         else
             return false;
         return true;
     },
     [](const AppState &s) { return s.ftp().pendingFTPCopy->has_value(); }},
    // Delete.
    {[](const AppState &s) { return s.fileOperations().deleteQuestion(); },
     [](AppState &s, bool) { s.fileOperations().confirmPendingDelete(); },
     [](AppState &s) { s.fileOperations().pendingDelete = std::nullopt; }},
    // A file too large for the editor.
    {[](const AppState &s) { return s.editor().largeFileQuestion(); },
     [](AppState &s, bool) { s.editor().confirmLargeFileOpenExternal(); },
     [](AppState &s) { s.editor().pendingLargeEditURL = std::nullopt; },
     [](AppState &s, const QString &id, bool) {
         if (id != QLatin1String("open_with"))
             return false;
         s.editor().confirmLargeFileOpenExternal();
         return true;
     }},
    // A layout switch while the editor is shown.
    {[](const AppState &s) -> std::optional<DosDialog> {
         if (!s.pendingLayoutMode->has_value())
             return std::nullopt;
         return DosDialog{QStringLiteral("LEAVE EDITOR"),
                          s.editor().editorSessionIsDirty()
                              ? QStringLiteral("EDITOR has unsaved changes.\nSwitch layout anyway?")
                              : QStringLiteral("Leave EDITOR and switch layout?"),
                          DosDialogChoices::switchLayoutChoice(), s.localized(QStringLiteral("hint.select"))};
     },
     [](AppState &s, bool) {
         const LayoutMode mode = *s.pendingLayoutMode.get();
         s.pendingLayoutMode = std::nullopt;
         s.applyLayoutMode(mode);
     },
     [](AppState &s) { s.pendingLayoutMode = std::nullopt; }},
    // Leaving the editor with unsaved text.
    {[](const AppState &s) { return s.editor().exitEditorQuestion(); },
     [](AppState &s, bool) { s.editor().confirmSaveAndExitEditorToViewer(); },
     [](AppState &s) { s.editor().cancelExitEditorToViewer(); },
     [](AppState &s, const QString &id, bool) {
         if (id != QLatin1String("discard"))
             return false;
         s.editor().discardAndExitEditorToViewer();
         return true;
     }},
    // Going to a bookmark, the startup folder or a pane pair.
    {[](const AppState &s) { return s.navigation().folderActionQuestion(); },
     [](AppState &s, bool) { s.navigation().confirmPendingFolderAction(); },
     [](AppState &s) { s.navigation().pendingFolderAction = std::nullopt; }},
    // Launching an application; a launch under way cannot be answered.
    {[](const AppState &s) { return s.navigation().appLaunchQuestion(); },
     [](AppState &s, bool) {
         if (s.navigation().pendingAppLaunch.get()->stage == PendingAppLaunch::Stage::confirm)
             s.navigation().confirmAppLaunch();
     },
     [](AppState &s) {
         if (s.navigation().pendingAppLaunch.get()->stage == PendingAppLaunch::Stage::confirm)
             s.navigation().cancelAppLaunch();
     }},
    // A remote file's copy that was saved but never reached the server: upload it now?
    {[](const AppState &s) { return s.ftp().reuploadQuestion(); }, [](AppState &s, bool) { s.ftp().confirmFTPReupload(); },
     [](AppState &s) { s.ftp().pendingFTPReupload = std::nullopt; }},
    // Quitting, with the save question when the editor holds unsaved text, and the upload
    // question when saved copies of remote files never reached their servers.
    {[](const AppState &s) -> std::optional<DosDialog> {
         if (!s.pendingQuit)
             return std::nullopt;
         const QString select = s.localized(QStringLiteral("hint.select"));
         if (quitAsksToSaveText(s))
             return DosDialog{QStringLiteral("SAVE"), s.localized(QStringLiteral("dialog.save_ask")),
                              DosDialogChoices::saveChoice(), select};
         if (const auto &waiting = s.ftp().pendingFTPUploads(); !waiting.isEmpty()) {
             QStringList names;
             for (const auto &pending : waiting)
                 names << VisibleText::line(pending.displayPath());
             return DosDialog{QStringLiteral("UPLOAD"),
                              s.localized(QStringLiteral("ftp.quit_pending_upload")).arg(names.join(QLatin1Char('\n'))),
                              DosDialogChoices::saveChoice(), select};
         }
         return DosDialog{QStringLiteral("QUIT"), s.localized(QStringLiteral("dialog.quit")),
                          DosDialogChoices::destructiveOkCancel(), select};
     },
     confirmQuit,
     [](AppState &s) { s.pendingQuit = false; },
     [](AppState &s, const QString &id, bool) {
         if (id != QLatin1String("discard"))
             return false;
         // Not saving the text says nothing about the remote copies waiting for their upload:
         // the question goes on to them. The text stays marked unsaved until the quit happens.
         if (quitAsksToSaveText(s) && !s.ftp().pendingFTPUploads().isEmpty()) {
             s.quitDiscardsEditorText = true;
             s.dosDialogActionIndex = 0;
             return true;
         }
         s.pendingQuit = false;
         s.editor().isDirty = false;
         s.quitConfirmed();
         return true;
     }},
    // The encoding the editor saves in.
    {[](const AppState &s) { return s.editor().encodingQuestion(); }, nothing,
     [](AppState &s) { s.editor().isEncodingPickerOpen = false; },
     [](AppState &s, const QString &id, bool) {
         if (!id.startsWith(QLatin1String("enc:")))
             return false;
         s.editor().chooseSaveEncoding(id.mid(4));
         return true;
     }},
};

} // namespace

// ---------------------------------------------------------------- button rows

namespace DosDialogChoices {

using Action = DosDialogAction;

const QList<Action> &okOnly()
{
    static const QList<Action> list{{"ok", "OK", false}};
    return list;
}
const QList<Action> &okCancel()
{
    static const QList<Action> list{{"yes", "OK", false}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &destructiveOkCancel()
{
    static const QList<Action> list{{"yes", "OK", true}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &dragChoice()
{
    static const QList<Action> list{{"drag_copy", "Copy", false}, {"drag_move", "Move", false}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &conflictChoice()
{
    static const QList<Action> list{{"overwrite", "Overwrite", true}, {"skip", "Skip", false}, {"abort", "Abort", false}};
    return list;
}
const QList<Action> &largeFileChoice()
{
    static const QList<Action> list{{"open_with", "Open With", false}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &switchLayoutChoice()
{
    static const QList<Action> list{{"yes", "Switch", true}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &saveChoice()
{
    static const QList<Action> list{{"save", "Save", false}, {"discard", "Don't Save", true}};
    return list;
}
QList<Action> encodingChoice()
{
    QList<Action> list;
    for (TextFileEncoding encoding : TextFileEncodings::all) {
        const QString raw = TextFileEncodings::rawValue(encoding);
        list.append({QStringLiteral("enc:") + raw, raw, false});
    }
    return list;
}

} // namespace DosDialogChoices

// ---------------------------------------------------------------- derivation

QStringList AppState::lastComponents(const QStringList &paths)
{
    QStringList names;
    names.reserve(paths.size());
    for (const QString &path : paths)
        names << VisibleText::line(Paths::lastComponent(path));
    return names;
}

QString AppState::fromToList(const QString &from, const std::optional<QString> &to, const QStringList &names)
{
    // A name with a line break must not split the message: each shown name is one line.
    QStringList lines{QStringLiteral("From: ") + from};
    if (to)
        lines << QStringLiteral("To: ") + VisibleText::line(*to);
    lines << QString();
    for (const QString &name : names.mid(0, 8))
        lines << VisibleText::line(name);
    if (names.size() > 8)
        lines << QStringLiteral("\u2026 (%1 items)").arg(names.size());
    return lines.join(QLatin1Char('\n'));
}

const DialogQuestion *AppState::activeQuestion() const
{
    if (isTransferring())
        return nullptr;
    for (const DialogQuestion &question : questions)
        if ((question.holds && question.holds(*this)) || question.dialog(*this))
            return &question;
    return nullptr;
}

std::optional<DosDialog> AppState::activeDosDialog() const
{
    const DialogQuestion *question = activeQuestion();
    return question ? question->dialog(*this) : std::nullopt;
}

bool AppState::hasActiveDosDialog() const
{
    return activeDosDialog().has_value();
}

// ---------------------------------------------------------------- keys and answers

bool AppState::handleDosDialogKey(const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld)
{
    const auto dialog = activeDosDialog();
    if (!dialog)
        return false;
    if (!dialog->actions.isEmpty())
        dosDialogActionIndex = std::clamp(dosDialogActionIndex.get(), 0, int(dialog->actions.size()) - 1);

    const DosDialogKeyEffect effect = DosDialogKeys::effect(*dialog, character, keyCode, shiftHeld);
    switch (effect.kind) {
    case DosDialogKeyEffect::Kind::none:
        break;
    case DosDialogKeyEffect::Kind::moveFocus:
        moveDosDialogFocus(effect.step, effect.alongColumn);
        break;
    case DosDialogKeyEffect::Kind::press:
        if (effect.buttonIndex >= 0)
            dosDialogActionIndex = effect.buttonIndex;
        activateDosDialogFocusedAction(effect.applyToAll);
        break;
    case DosDialogKeyEffect::Kind::cancel:
    case DosDialogKeyEffect::Kind::abort:
        dismissDosDialogCancel();
        break;
    }
    return true;
}

void AppState::moveDosDialogFocus(int step, bool alongColumn)
{
    const auto dialog = activeDosDialog();
    if (!dialog || dialog->actions.isEmpty())
        return;
    dosDialogActionIndex = dialog->movedFocus(dosDialogActionIndex, step, alongColumn);
}

void AppState::activateDosDialogFocusedAction(bool applyToAll)
{
    const DialogQuestion *question = activeQuestion();
    const auto dialog = question ? question->dialog(*this) : std::nullopt;
    if (!dialog)
        return;
    const int index = dosDialogActionIndex;
    if (index < 0 || index >= dialog->actions.size())
        return;
    const QString id = dialog->actions[index].id;
    if (id == QLatin1String("no") || id == QLatin1String("abort"))
        question->cancel(*this);
    else if (!question->press || !question->press(*this, id, applyToAll))
        question->confirm(*this, applyToAll);
}

void AppState::confirmDosDialog(bool applyToAll)
{
    if (const DialogQuestion *question = activeQuestion(); question && question->dialog(*this))
        question->confirm(*this, applyToAll);
}

void AppState::dismissDosDialogCancel()
{
    if (const DialogQuestion *question = activeQuestion(); question && question->dialog(*this))
        question->cancel(*this);
}

// ---------------------------------------------------------------- quitting

void AppState::beginQuitConfirm()
{
    // Nothing else may be asking: a prompt or picker, a transfer, another question or a message.
    // The open quit question itself does not count: asking again moves its focus back.
    if (isTransferring() || topOverlay())
        return;
    if (const DialogQuestion *asking = activeQuestion(); asking && asking->confirm != confirmQuit)
        return;
    if (!pendingQuit)
        quitDiscardsEditorText = false;
    pendingQuit = true;
    dosDialogActionIndex = 0;
}

void AppState::quitConfirmed()
{
    quitIsConfirmed = true;
    // The application object connects this to its quit path; without one (a bare state in a
    // tool), ask the event loop to end.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&AppState::applicationTerminationRequested);
    if (isSignalConnected(signal))
        emit applicationTerminationRequested();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}
