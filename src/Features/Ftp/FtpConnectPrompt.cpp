// The connect prompt: the saved profiles, the form that creates or edits one, and the keyring
// calls behind it, which run as jobs so that a slow or locked keyring never stops the window.
#include "Features/Ftp/Ftp.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Navigation/Navigation.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/JobRuntime.h"
#include "State/AppState.h"

#include <QPointer>

namespace {

int wrapped(int value, int count)
{
    return ((value % count) + count) % count;
}

int indexOf(const QList<FTPConnectionProfile> &profiles, const std::optional<QUuid> &id)
{
    if (!id)
        return -1;
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id == *id)
            return i;
    }
    return -1;
}

bool accountInUse(const QList<FTPConnectionProfile> &profiles, const QString &account)
{
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const FTPConnectionProfile &p) { return FTPCredentialStore::account(p) == account; });
}

} // namespace

std::optional<int> Ftp::parseFtpPort(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Anything past five digits' worth is out of range; stop before it could overflow.
        value = std::min(value * 10 + (c.unicode() - u'0'), 100000);
    }
    if (negative || value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

void Ftp::beginFtpConnectPrompt()
{
    AppState &s = state();
    const FileOperations &ops = s.fileOperations();
    const Navigation &nav = s.navigation();
    if (ops.createItemKind->has_value() || ops.isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
        ops.copyMovePathKind->has_value() || ops.isCopyAsNamePromptOpen || isFtpConnectPromptOpen ||
        ops.pendingCopyMove->has_value() || s.isSortPickerOpen || nav.isJumpDialogOpen || nav.isPairDialogOpen ||
        nav.isVolumePickerOpen || ops.isWildcardPromptOpen || ops.isAttributePromptOpen || s.activeDosDialog())
        return;
    ftpProfiles = loadFtpProfiles();
    ftpConnectWarning = QString();
    ftpFormOpen = false;
    ftpEditingID = ftpProfiles->isEmpty() ? std::nullopt : std::optional<QUuid>(ftpProfiles->first().id);
    isFtpConnectPromptOpen = true;
}

// The typed password leaves memory with the form; a keyring answer still on its way for this
// form is dropped.
void Ftp::forgetFtpFormSecrets()
{
    ++m_formGeneration;
    ftpKeyringBusy = false;
    ftpPasswordText = QString();
    ftpConnectWarning = QString();
}

void Ftp::endFtpConnectPrompt()
{
    isFtpConnectPromptOpen = false;
    ftpFormOpen = false;
    forgetFtpFormSecrets();
    state().resignOverlayTextFocus();
}

void Ftp::closeFtpForm()
{
    ftpFormOpen = false;
    forgetFtpFormSecrets();
    state().resignOverlayTextFocus();
}

void Ftp::openFtpForm()
{
    const int index = indexOf(ftpProfiles, ftpEditingID);
    if (index >= 0)
        applyFtpProfile(ftpProfiles->at(index));
    else
        applyNewFtpProfile();
    ftpFormField = 0;
    ftpFormOpen = true;
}

void Ftp::applyFtpProfile(const FTPConnectionProfile &profile)
{
    forgetFtpFormSecrets();
    ftpEditingID = profile.id;
    ftpHostText = profile.host;
    ftpPortText = QString::number(profile.port);
    ftpUserText = profile.user;
    ftpUseExplicitTLS = profile.useExplicitTLS;
    ftpUsePassive = profile.usePassive;
    ftpInitialPathText = profile.initialPath;

    ftpKeyringBusy = true;
    const quint64 generation = m_formGeneration;
    const FTPCredentialStore store = credentialStore();
    const QString account = FTPCredentialStore::account(profile);
    Jobs::run<std::optional<QString>>(
        this, JobLane::mayHang, [store, account](const CancelToken &) { return store.loadPassword(account); },
        [this, generation](JobResult<std::optional<QString>> loaded) {
            if (generation != m_formGeneration)
                return;
            ftpKeyringBusy = false;
            // What the user typed meanwhile wins over the stored password.
            if (loaded.ok() && loaded.value() && ftpPasswordText->isEmpty())
                ftpPasswordText = *loaded.value();
        });
}

void Ftp::applyNewFtpProfile()
{
    forgetFtpFormSecrets();
    ftpEditingID = std::nullopt;
    ftpHostText = QString();
    ftpPortText = QStringLiteral("21");
    ftpUserText = QString();
    ftpInitialPathText = QString();
    ftpUseExplicitTLS = true;
    ftpUsePassive = true;
}

void Ftp::moveFtpFormField(int delta)
{
    ftpFormField = wrapped(ftpFormField + delta, ftpFormRowCount);
}

void Ftp::toggleFtpFormSwitch()
{
    if (ftpFormField == 4)
        ftpUseExplicitTLS = !ftpUseExplicitTLS;
    else if (ftpFormField == 5)
        ftpUsePassive = !ftpUsePassive;
}

void Ftp::moveFtpSelection(int delta)
{
    if (ftpFormOpen)
        return;
    const int count = int(ftpProfiles->size());
    int current = indexOf(ftpProfiles, ftpEditingID);
    if (current < 0)
        current = count;
    const int next = wrapped(current + delta, count + 1);
    ftpEditingID = next == count ? std::nullopt : std::optional<QUuid>(ftpProfiles->at(next).id);
}

void Ftp::deleteFtpProfile()
{
    if (ftpFormOpen)
        return;
    const int index = indexOf(ftpProfiles, ftpEditingID);
    if (index < 0)
        return;
    const FTPConnectionProfile removed = ftpProfiles->at(index);
    ftpProfiles.modify([index](QList<FTPConnectionProfile> &list) { list.removeAt(index); });
    const QList<FTPConnectionProfile> remaining = ftpProfiles;
    // The profile is gone from the settings at once; its password follows when the keyring
    // answers, and stays while another profile still logs in with it.
    const FTPCredentialStore store = credentialStore();
    Jobs::runVoid(
        this, JobLane::mayHang,
        [store, removed, remaining](const CancelToken &) {
            store.deletePasswordUnlessShared(FTPCredentialStore::account(removed), remaining);
        },
        [](JobResult<std::monostate>) {});
    storeFtpProfiles();
    if (ftpProfiles->isEmpty())
        ftpEditingID = std::nullopt;
    else
        ftpEditingID = ftpProfiles->at(std::min<qsizetype>(index, ftpProfiles->size() - 1)).id;
}

void Ftp::confirmFtpConnectPrompt()
{
    if (!ftpFormOpen || ftpKeyringBusy)
        return;
    ftpHostText = ftpHostText->trimmed();
    ftpPortText = ftpPortText->trimmed();
    ftpUserText = ftpUserText->trimmed();
    ftpInitialPathText = ftpInitialPathText->trimmed();
    if (ftpHostText->isEmpty()) {
        ftpConnectWarning = state().localized(QStringLiteral("ftp.invalid_host"));
        return;
    }
    const std::optional<int> port = parseFtpPort(ftpPortText);
    if (!port) {
        ftpConnectWarning = state().localized(QStringLiteral("ftp.invalid_port"));
        return;
    }

    const int existing = indexOf(ftpProfiles, ftpEditingID);
    FTPConnectionProfile saved;
    saved.id = existing >= 0 ? ftpProfiles->at(existing).id : QUuid::createUuid();
    saved.host = ftpHostText;
    saved.port = *port;
    saved.user = ftpUserText;
    saved.useExplicitTLS = ftpUseExplicitTLS;
    saved.usePassive = ftpUsePassive;
    saved.initialPath = ftpInitialPathText;
    const QString account = FTPCredentialStore::account(saved);

    // The old account's password goes only when the edit moved the profile to another account
    // and no other profile still logs in with the old one.
    QString oldAccount;
    if (existing >= 0) {
        const QString before = FTPCredentialStore::account(ftpProfiles->at(existing));
        QList<FTPConnectionProfile> after = ftpProfiles;
        after[existing] = saved;
        if (before != account && !accountInUse(after, before))
            oldAccount = before;
    }

    ftpKeyringBusy = true;
    const quint64 generation = m_formGeneration;
    const FTPCredentialStore store = credentialStore();
    const QString password = ftpPasswordText;
    Jobs::run<bool>(
        this, JobLane::mayHang,
        [store, password, account, oldAccount](const CancelToken &) {
            if (!store.savePassword(password, account))
                return false;
            if (!oldAccount.isEmpty())
                store.deletePassword(oldAccount);
            return true;
        },
        [this, generation, saved, creating = existing < 0](JobResult<bool> kept) {
            const bool current = generation == m_formGeneration;
            if (current)
                ftpKeyringBusy = false;
            if (!kept.ok() || !kept.value()) {
                if (current)
                    ftpConnectWarning = state().localized(QStringLiteral("ftp.save_failed"));
                return;
            }
            // The password is kept: the profile is saved with it even when the form was left
            // while the keyring worked, so that no password is kept for a profile that is not.
            finishFtpSave(saved, creating);
            if (current)
                closeFtpForm();
        });
}

void Ftp::finishFtpSave(const FTPConnectionProfile &saved, bool creating)
{
    const int index = creating ? -1 : indexOf(ftpProfiles, saved.id);
    ftpProfiles.modify([&](QList<FTPConnectionProfile> &list) {
        if (index >= 0)
            list[index] = saved;
        else
            list.append(saved);
    });
    ftpEditingID = saved.id;
    storeFtpProfiles();
}

void Ftp::openFTPProfile(const FTPConnectionProfile &profile)
{
    AppState &s = state();
    const PaneSide side = s.layoutMode == LayoutMode::dualFiler ? s.focusedSide() : PaneSide::left;
    if (s.isSearching)
        s.endSearch(false);
    if (s.folderTree().isTreeMode(side))
        s.folderTree().setTreeMode(false, side);
    // The starting folder is text the user typed (in the form or, long ago, in the old single
    // profile), so its blanks at the ends go; paths the server names are never trimmed. It counts
    // from the folder the server logs the account into, as it always has: pane paths are the
    // server's own, and that folder is not "/" on a server that does not lock its users in.
    openFTPFromLoginFolder(profile, side, profile.initialPath.trimmed());
}
