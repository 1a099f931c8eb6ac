// FTP and FTPS: browsing a server in a pane, the connect prompt with its profiles, copies to
// and from servers with their questions, and the free space of a server.
#pragma once

#include "Features/Feature.h"
#include "Models/DosDialog.h"
#include "Models/FTPConnectionProfile.h"
#include "Models/FTPDirectoryLocation.h"
#include "Models/PaneMode.h"
#include "Models/PendingQuestions.h"
#include "State/Overlay.h"

#include <functional>
#include <memory>
#include <optional>

class FTPCredentialStore;
class SecretStore;
struct KeyRoute;

class Ftp : public Feature {
    Q_OBJECT
public:
    explicit Ftp(AppState &state);

    bool ftpConnected(PaneSide side) const;
    void refreshFTP(PaneSide side, const std::optional<QString> &selectName, bool keepIndex, bool reload, bool keepVisible);
    void openFTPTransferFile(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath, bool edit);
    std::optional<QString> currentFTPFreeSpaceText();
    // The stored password of a site; none (and the missing password reported) when none is kept.
    std::optional<QString> ftpPassword(const FTPDirectoryLocation &site);
    // Uploads the editor's saved local copy of a remote file over its remote path, under the
    // transfer panel the caller opened. When it ends, on the main thread, it closes the panel
    // and calls done with the outcome (a failure other than a cancel is reported first).
    void uploadFTPEditor(const FTPDirectoryLocation &site, const QString &remotePath, const QString &local,
                         std::function<void(bool)> done);
    bool ftpBlocksMove(PaneSide side) const;
    // Profile and folder of the last free-space request made while Shift was held.
    QString ftpFreeSpaceFetchKey;
    void refreshFTPFreeSpaceForShift();
    void forgetFreeSpaceFetch();

    // Saved connection profiles, as last loaded.
    Published<QList<FTPConnectionProfile>> ftpProfiles{this};
    // The saved profiles in profile order. The first load after an update moves a profile kept
    // in the old single-profile settings into the list. Does not change ftpProfiles.
    QList<FTPConnectionProfile> loadFtpProfiles();
    // Puts ftpProfiles into profile order and saves it in the settings.
    void storeFtpProfiles();
    // By host, then user, then port; profiles equal in all three keep their order.
    static QList<FTPConnectionProfile> sortedFtpProfiles(QList<FTPConnectionProfile> profiles);
    // The passwords of the profiles' server accounts. Its calls block on the keyring: copy it
    // into a job on the job runtime (JobLane::mayHang), never call it on the main thread.
    FTPCredentialStore credentialStore() const;
    // Tests put a store of their own in place of the desktop's keyring.
    void setSecretStore(std::shared_ptr<SecretStore> store);
    // Connects the focused pane (the left one outside the two-pane layout) at the profile's folder.
    void openFTPProfile(const FTPConnectionProfile &profile);

    // The connect prompt
    Published<bool> isFtpConnectPromptOpen{this, false};
    Published<bool> ftpFormOpen{this, false};
    Published<int> ftpFormField{this, 0}; // rows 4 and 5 are the two switches
    void beginFtpConnectPrompt();
    void endFtpConnectPrompt();
    void closeFtpForm();
    void moveFtpSelection(int delta);
    void openFtpForm();
    void deleteFtpProfile();
    void moveFtpFormField(int delta);
    void toggleFtpFormSwitch();
    void confirmFtpConnectPrompt();

    // Copies to, from and between servers
    Published<std::optional<PendingFTPCopy>> pendingFTPCopy{this};
    void confirmPendingFTPCopy();
    void confirmFTPCopyOverwrite(bool applyToAll);
    void skipFTPCopyConflict(bool applyToAll);
    void cancelPendingFTPCopy();
    bool ftpCopyInConflict() const;
    std::optional<DosDialog> copyQuestion() const;
    // The remote items a copy takes in an FTP pane: the tagged entries, else the cursor entry.
    QList<FTPRemoteItem> ftpOperableItems(PaneSide side) const;
    // Files dropped from another application onto an FTP pane: offered for upload.
    void presentFinderFTPUpload(const QStringList &paths, const FTPDirectoryLocation &site, const QString &remotePath,
                                const QString &destinationLabel);

    bool isOverlayOpen(OverlaySlot slot) const;
    void dismissOverlay(OverlaySlot slot);
    bool handlePromptKey(OverlaySlot slot, const KeyRoute &key);

    // What the file operations hand over for a server: a pane on one is read-only for some of
    // them; delete, rename and create run there through the server's own commands.
    // True (with the "ftp.readonly" report) when the pane shows an FTP folder.
    bool blockIfFTP(PaneSide side);
    // The files delete takes in an FTP pane: the tagged ones, else the cursor file; name order.
    QList<FTPRemoteItem> ftpDeleteFileItems(PaneSide side) const;
    void deleteRemoteItems(const PendingDelete &deletion);
    void renameRemoteItem(const FTPDirectoryLocation &site, const QString &remotePath, const QString &typedName);
    void createRemoteItem(CreateItemKind kind, const FTPDirectoryLocation &site, const QString &parentPath,
                          const QString &typedName);

private:
    void keepUnreadableProfilesAside();

    std::shared_ptr<SecretStore> m_secrets;
};
