/*
 * Connects the FTP connect prompt to the program's overlays and keys. The overlay calls act on
 * that one slot and ignore the others. A key is sorted first by whether the profile list or the
 * form is showing, and the result tells the caller whether it was used up.
 */
#include "Features/Ftp/Ftp.h"

#include "Platform/SecretStore.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

Ftp::Ftp(AppState &state)
    : Feature(state), m_secrets(SecretStore::secretService())
{
}

void Ftp::openFTPTransferFile(const FTPDirectoryLocation &, const QString &, const QString &, bool) {}

void Ftp::uploadFTPEditor(const FTPDirectoryLocation &, const QString &, const QString &, std::function<void(bool)> done)
{
    state().clearTransfer(state().transferMeter());
    state().reportError(QStringLiteral("Uploading to FTP is not available in this version"));
    done(false);
}


bool Ftp::isOverlayOpen(OverlaySlot slot) const
{
    return slot == OverlaySlot::ftpConnectPrompt && isFtpConnectPromptOpen;
}

void Ftp::dismissOverlay(OverlaySlot slot)
{
    if (slot == OverlaySlot::ftpConnectPrompt)
        endFtpConnectPrompt();
}

bool Ftp::handlePromptKey(OverlaySlot, const KeyRoute &key)
{
    const bool composing = state().isIMEComposing();
    if (!ftpFormOpen) {
        // The profile list takes every key; Esc closes it even while an input method composes.
        if (key.code == KeyCode::escape)
            endFtpConnectPrompt();
        else if (key.isVerticalArrow())
            moveFtpSelection(key.arrowDelta());
        else if (key.isConfirm())
            openFtpForm();
        else if (key.isDelete())
            deleteFtpProfile();
        return true;
    }
    if (key.code == KeyCode::escape && !composing) {
        closeFtpForm();
        return true;
    }
    // While an input method composes, the form leaves Esc, arrows, space and confirm to it, so a
    // key meant for the composition neither closes nor submits the form. This test must stay ahead
    // of those below.
    if (composing)
        return false;
    if (key.isVerticalArrow()) {
        moveFtpFormField(key.arrowDelta());
        return true;
    }
    // Rows 4 and 5 are the switches; in the other rows a space is ordinary text.
    if (key.code == KeyCode::space && (ftpFormField == 4 || ftpFormField == 5)) {
        toggleFtpFormSwitch();
        return true;
    }
    if (key.isConfirm()) {
        confirmFtpConnectPrompt();
        return true;
    }
    return false; // typed into the form's field
}
