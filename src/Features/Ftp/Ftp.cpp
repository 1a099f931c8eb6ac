#include "Features/Ftp/Ftp.h"

#include "Models/DosDialogChoices.h"
#include "Platform/SecretStore.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

Ftp::Ftp(AppState &state)
    : Feature(state), m_secrets(SecretStore::secretService())
{
}

QList<FTPRemoteItem> Ftp::ftpDeleteFileItems(PaneSide) const { return {}; }
void Ftp::deleteRemoteItems(const PendingDelete &) {}
void Ftp::renameRemoteItem(const FTPDirectoryLocation &, const QString &, const QString &) {}
void Ftp::createRemoteItem(CreateItemKind, const FTPDirectoryLocation &, const QString &, const QString &) {}

void Ftp::confirmPendingFTPCopy() {}
void Ftp::confirmFTPCopyOverwrite(bool) {}
void Ftp::skipFTPCopyConflict(bool) {}
void Ftp::cancelPendingFTPCopy() {}
QList<FTPRemoteItem> Ftp::ftpOperableItems(PaneSide) const { return {}; }
void Ftp::presentFinderFTPUpload(const QStringList &, const FTPDirectoryLocation &, const QString &, const QString &) {}

bool Ftp::ftpCopyInConflict() const
{
    return pendingFTPCopy->has_value() && pendingFTPCopy.get()->conflict();
}

std::optional<DosDialog> Ftp::copyQuestion() const
{
    const auto &ftp = pendingFTPCopy.get();
    if (!ftp)
        return std::nullopt;
    if (const auto *conflict = ftp->conflict()) {
        return DosDialog{QStringLiteral("EXISTS"),
                         QStringLiteral("Copy:\nFrom: ") + conflict->sourcePath + QStringLiteral("\nTo: ") +
                             conflict->destination + QStringLiteral("\n\nalready exists"),
                         DosDialogChoices::conflictChoice(), state().localized(QStringLiteral("hint.batch"))};
    }
    if (ftp->isPreparing())
        return std::nullopt;
    QStringList names;
    for (const FTPRemoteItem &item : ftp->items)
        names << item.name;
    names << AppState::lastComponents(ftp->localSources);
    const QString message = names.size() == 1 ? names.first() + QStringLiteral("\n\nFrom: ") + ftp->sourceLabel +
                                                    QStringLiteral("\nTo: ") + ftp->destinationLabel
                                              : AppState::fromToList(ftp->sourceLabel, ftp->destinationLabel, names);
    return DosDialog{QStringLiteral("COPY"), message, DosDialogChoices::okCancel(),
                     state().localized(QStringLiteral("hint.select"))};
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
    if (composing)
        return false;
    if (key.isVerticalArrow()) {
        moveFtpFormField(key.arrowDelta());
        return true;
    }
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
