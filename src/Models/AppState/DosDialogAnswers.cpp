// Keys and answers of the DOS dialog: focus moves, pressing a button, and the positive and
// negative answers that call the operation owning the state on screen.
#include "Models/AppState.h"

#include "Models/DosDialogKeys.h"
#include "Services/TextFileEncoding.h"

#include <QCoreApplication>
#include <QMetaMethod>

// Turns keys and button presses into answers for the dialog that activeDosDialog derives from the
// pending states. A key becomes an effect, a press is resolved through the id of the focused
// button, and the positive or negative answer then goes to the operation whose state is on screen.
// The confirm and cancel chains test the states in the same order as activeDosDialog, and that
// order must stay aligned or an answer would reach a state the user cannot see. While a dialog is
// up, every key counts as handled, even one without effect.
bool AppState::handleDosDialogKey(const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld)
{
    const auto dialog = activeDosDialog();
    if (!dialog)
        return false;
    // The index survives from one dialog to the next: a 2 left by a three-button dialog becomes 1
    // in a two-button one. A dialog without buttons is skipped, since its upper limit would be -1.
    if (!dialog->actions.isEmpty())
        dosDialogActionIndex = std::clamp(dosDialogActionIndex.get(), 0, int(dialog->actions.size()) - 1);

    const DosDialogKeyEffect effect = DosDialogKeys::effect(*dialog, character, keyCode, shiftHeld);
    switch (effect.kind) {
    case DosDialogKeyEffect::Kind::none:
        break;
    case DosDialogKeyEffect::Kind::moveFocus:
        moveDosDialogFocus(effect.step);
        break;
    case DosDialogKeyEffect::Kind::press:
        // A negative index means the key named no button, so the one that already has focus is
        // pressed.
        if (effect.buttonIndex >= 0)
            dosDialogActionIndex = effect.buttonIndex;
        activateDosDialogFocusedAction(effect.applyToAll);
        break;
    case DosDialogKeyEffect::Kind::cancel:
        dismissDosDialogCancel();
        break;
    case DosDialogKeyEffect::Kind::abort:
        // The conflict dialog looks the same for both kinds of copy, so the pending FTP state
        // decides which batch is dropped.
        if (ftpCopyInConflict())
            cancelPendingFTPCopy();
        else
            cancelPendingCopyMove();
        break;
    }
    return true;
}

void AppState::moveDosDialogFocus(int step)
{
    const auto dialog = activeDosDialog();
    if (!dialog || dialog->actions.isEmpty())
        return;
    // With three buttons, a step of -1 from index 0 gives (-1 + 3) % 3 = 2, so focus wraps round
    // to the last one.
    const int n = int(dialog->actions.size());
    // Double modulo: an index left far out of range by an earlier dialog still lands on a button.
    dosDialogActionIndex = ((dosDialogActionIndex + step) % n + n) % n;
}

bool AppState::ftpCopyInConflict() const
{
    return pendingFTPCopy->has_value() && pendingFTPCopy.get()->conflict();
}

void AppState::activateDosDialogFocusedAction(bool applyToAll)
{
    const auto dialog = activeDosDialog();
    if (!dialog)
        return;
    const int index = dosDialogActionIndex;
    // Here the index is tested, not clamped: a press with no valid button, as in a dialog without
    // buttons, does nothing.
    if (index < 0 || index >= dialog->actions.size())
        return;
    const QString id = dialog->actions[index].id;

    if (id == QLatin1String("ok") || id == QLatin1String("yes") || id == QLatin1String("save")) {
        confirmDosDialog(applyToAll);
    } else if (id == QLatin1String("discard")) {
        // The same save buttons serve quitting and leaving the editor; pendingQuit tells which one
        // is being answered. When quitting, the dirty mark is dropped before the quit goes ahead.
        if (pendingQuit) {
            pendingQuit = false;
            isDirty = false;
            quitConfirmed();
        } else {
            discardAndExitEditorToViewer();
        }
    } else if (id == QLatin1String("no") || id == QLatin1String("abort")) {
        dismissDosDialogCancel();
    } else if (id == QLatin1String("overwrite")) {
        if (ftpCopyInConflict())
            confirmFTPCopyOverwrite(applyToAll);
        else
            confirmPendingCopyMove(applyToAll);
    } else if (id == QLatin1String("skip")) {
        if (ftpCopyInConflict())
            skipFTPCopyConflict(applyToAll);
        else
            skipPendingCopyMoveConflict(applyToAll);
    } else if (id.startsWith(QLatin1String("enc:"))) {
        // Strips the four characters of "enc:" that encodingChoice puts before the name. A name
        // that is not a known encoding leaves the picker open.
        const QString raw = id.mid(4);
        if (TextFileEncodings::fromRaw(raw)) {
            textEncodingLabel = raw;
            isEncodingPickerOpen = false;
        }
    } else if (id == QLatin1String("open_with")) {
        confirmLargeFileOpenExternal();
    } else if (id == QLatin1String("drag_copy")) {
        confirmDragChoice(CopyMoveKind::copy);
    } else if (id == QLatin1String("drag_move")) {
        confirmDragChoice(CopyMoveKind::move);
    } else {
        confirmDosDialog(applyToAll);
    }
}

void AppState::confirmDosDialog(bool applyToAll)
{
    // Answering an error only removes the message. Returning here keeps the same press from also
    // confirming an operation waiting beneath it.
    if (errorMessage->has_value()) {
        errorMessage = std::nullopt;
        return;
    }
    // A pending batch ends the chain even when it is in neither of these two stages, so states
    // further down are not confirmed by mistake. Only a conflict passes applyToAll on.
    if (const auto &batch = pendingCopyMove.get()) {
        if (batch->conflict())
            confirmPendingCopyMove(applyToAll);
        else if (batch->isConfirm())
            confirmPendingCopyMove(false);
        return;
    }
    if (pendingFTPCopy->has_value()) {
        confirmPendingFTPCopy();
        return;
    }
    if (pendingDelete->has_value()) {
        confirmPendingDelete();
        return;
    }
    if (pendingLargeEditURL->has_value()) {
        confirmLargeFileOpenExternal();
        return;
    }
    if (pendingLayoutMode->has_value()) {
        // Copied out first, because clearing the optional on the next line destroys the value it
        // holds.
        const LayoutMode mode = *pendingLayoutMode.get();
        pendingLayoutMode = std::nullopt;
        applyLayoutMode(mode);
        return;
    }
    if (pendingExitEditorToViewer) {
        confirmSaveAndExitEditorToViewer();
        return;
    }
    if (pendingFolderAction->has_value()) {
        confirmPendingFolderAction();
        return;
    }
    if (pendingAppLaunch->has_value() && pendingAppLaunch.get()->stage == PendingAppLaunch::Stage::confirm) {
        confirmAppLaunch();
        return;
    }
    if (pendingQuit) {
        const bool unsaved = editorSessionIsDirty();
        // Cleared before either path runs, so the quit question is no longer pending once saving
        // or quitting begins.
        pendingQuit = false;
        if (unsaved)
            saveDirtyEditorsThenQuit();
        else
            quitConfirmed();
    }
}

// Clears or cancels one state per call, the one activeDosDialog shows. If an error covers a
// pending delete, the first cancel removes the error and a second one the delete. Operations with
// a cancel method of their own are ended through it; the others are just reset.
void AppState::dismissDosDialogCancel()
{
    if (errorMessage->has_value()) {
        errorMessage = std::nullopt;
    } else if (pendingDragChoice->has_value()) {
        pendingDragChoice = std::nullopt;
    } else if (pendingCopyMove->has_value()) {
        cancelPendingCopyMove();
    } else if (pendingFTPCopy->has_value()) {
        cancelPendingFTPCopy();
    } else if (pendingDelete->has_value()) {
        pendingDelete = std::nullopt;
    } else if (pendingLargeEditURL->has_value()) {
        pendingLargeEditURL = std::nullopt;
    } else if (pendingLayoutMode->has_value()) {
        pendingLayoutMode = std::nullopt;
    } else if (pendingExitEditorToViewer) {
        cancelExitEditorToViewer();
    } else if (pendingFolderAction->has_value()) {
        pendingFolderAction = std::nullopt;
    } else if (pendingAppLaunch->has_value()) {
        // A launch under way cannot be cancelled, and nothing below it is answered instead.
        if (pendingAppLaunch.get()->stage == PendingAppLaunch::Stage::confirm)
            cancelAppLaunch();
    } else if (pendingQuit) {
        pendingQuit = false;
    } else if (isEncodingPickerOpen) {
        isEncodingPickerOpen = false;
    }
}

void AppState::quitConfirmed()
{
    // Set before the signal is emitted, so a directly connected slot already sees the quit as
    // confirmed.
    quitIsConfirmed = true;
    // The application object connects this to its quit path; without one (a bare state in a
    // tool), ask the event loop to end.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&AppState::applicationTerminationRequested);
    if (isSignalConnected(signal))
        emit applicationTerminationRequested();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}
