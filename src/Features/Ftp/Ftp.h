// FTP and FTPS: browsing a server in a pane, the connect prompt with its profiles, copies to
// and from servers with their questions, and the free space of a server.
#pragma once

#include "Features/Feature.h"
#include "Features/Ftp/FTPListCacheKey.h"
#include "Models/DosDialog.h"
#include "Models/FTPConnectionProfile.h"
#include "Models/FTPDirectoryLocation.h"
#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"
#include "Models/PendingQuestions.h"
#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "State/Overlay.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class FTPCredentialStore;
class SecretStore;
class TransferMeter;
struct KeyRoute;

class Ftp : public Feature {
    Q_OBJECT
public:
    explicit Ftp(AppState &state);

    bool ftpConnected(PaneSide side) const;
    void refreshFTP(PaneSide side, const std::optional<QString> &selectName, bool keepIndex, bool reload, bool keepVisible);
    std::optional<QString> currentFTPFreeSpaceText();
    // Shift is held over an FTP pane whose server was asked and gave no figure: the status line
    // then shows no free space at all, not even its label.
    bool ftpFreeSpaceWithoutFigure() const;
    // The stored password of a site; none (and the missing password reported on the main thread)
    // when none is kept. It asks the keyring, so it blocks: call it inside a job, never on the
    // main thread.
    std::optional<QString> ftpPassword(const FTPDirectoryLocation &site);
    bool ftpBlocksMove(PaneSide side) const;
    // Server of the last free-space request made while Shift was held.
    QString ftpFreeSpaceFetchKey;
    void refreshFTPFreeSpaceForShift();
    void forgetFreeSpaceFetch();

    // Browsing: a pane on a server shows the cached listing of its folder at once, then the
    // server's fresh one. The keyring and the server are asked on the job runtime only.
    // Every complete listing seen in this run, hidden entries included.
    QHash<FTPListCacheKey, QList<FileEntry>> ftpListCache;
    // The rows a pane shows of a listing, without the ".." row: hidden ones by the setting, in
    // the pane's order.
    QList<FileEntry> visibleFTPChildren(const QList<FileEntry> &entries, PaneSide side) const;
    // Whether the pane already displays a listing of that folder.
    bool showingFTPDirectory(const FTPDirectoryLocation &site, PaneSide side) const;
    void setFTPConnected(bool connected, PaneSide side);
    // Forgets the cached listings of a folder changed on the server and lists every pane that
    // shows it anew, keeping its rows until the new listing comes.
    void reloadFTPDirectory(const QUuid &profileID, const QString &path, const std::optional<QString> &selectName);
    // A known listing of the folder (cached, or shown in a pane) has an item of exactly that name.
    bool ftpChildExists(const QUuid &profileID, const QString &parent, const QString &name) const;
    // Whether the pane waits for a server's listing.
    bool isListingFTP(PaneSide side) const;
    // Esc while the pane waits for a server: the listing stops; a pane that shows nothing of
    // that folder yet goes back to where it came from. False when the pane waits for nothing.
    bool abandonFTPListing(PaneSide side);
    // The panes exchanged their contents: a listing on its way follows its pane.
    void ftpPanesExchanged();
    // Stops the pane's listing on its way; its answer, should it still come, is dropped.
    void stopFTPListing(PaneSide side);
    // Where a pane was before it was sent to a server folder, for Esc while that folder loads.
    void noteFTPDeparture(PaneSide side, const FilerLocation &from, const std::optional<QString> &cursorName);
    // Opens a folder of the profile's server named from the folder the server logs the account
    // into (a profile's start folder; a bookmark kept from before paths were the server's own):
    // that folder is asked of the server once per account and run, and the pane goes there once
    // it is known, unless it went elsewhere meanwhile. Esc leaves the wait.
    void openFTPFromLoginFolder(const FTPConnectionProfile &profile, PaneSide side, const QString &path);
    // The text of the status line's free space on a server, and its change counter.
    QString ftpFreeSpaceKey;
    QString ftpFreeSpaceText;
    Published<int> ftpFreeSpaceRevision{this, 0};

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

    // The connect prompt: a list of the profiles and a new-profile row, or the form of one.
    Published<bool> isFtpConnectPromptOpen{this, false};
    // In the list the highlighted profile (none: the new-profile row); in the form the profile
    // being edited (none while creating one).
    Published<std::optional<QUuid>> ftpEditingID{this};
    Published<bool> ftpFormOpen{this, false};
    // Rows: 0 host, 1 port, 2 user, 3 password, 4 FTPS switch, 5 passive switch, 6 folder.
    Published<int> ftpFormField{this, 0};
    static constexpr int ftpFormRowCount = 7;
    Published<QString> ftpHostText{this};
    Published<QString> ftpPortText{this, QStringLiteral("21")};
    Published<QString> ftpUserText{this};
    // Emptied whenever the form or the prompt closes.
    Published<QString> ftpPasswordText{this};
    Published<QString> ftpInitialPathText{this};
    Published<bool> ftpUseExplicitTLS{this, true};
    Published<bool> ftpUsePassive{this, true};
    Published<QString> ftpConnectWarning{this};
    // True while the keyring is asked for the edited profile's password or told to keep the
    // confirmed one; a confirmation waits for neither to be pending.
    Published<bool> ftpKeyringBusy{this, false};
    void beginFtpConnectPrompt();
    void endFtpConnectPrompt();
    void closeFtpForm();
    void moveFtpSelection(int delta);
    void openFtpForm();
    // Fills the form from a profile; its stored password arrives from the keyring a moment later.
    void applyFtpProfile(const FTPConnectionProfile &profile);
    void applyNewFtpProfile();
    void deleteFtpProfile();
    void moveFtpFormField(int delta);
    void toggleFtpFormSwitch();
    // Checks the form and saves the password, then the profile; the list shows again once the
    // keyring has kept the password, or the form shows why it did not.
    void confirmFtpConnectPrompt();
    // A port as typed: an optional sign, then decimal digits only, from 1 to 65535.
    static std::optional<int> parseFtpPort(const QString &text);

    // Copies to, from and between servers
    Published<std::optional<PendingFTPCopy>> pendingFTPCopy{this};
    void confirmPendingFTPCopy();
    void confirmFTPCopyOverwrite(bool applyToAll);
    void skipFTPCopyConflict(bool applyToAll);
    void cancelPendingFTPCopy();
    bool ftpCopyInConflict() const;
    std::optional<DosDialog> copyQuestion() const;
    // The remote items a copy takes in an FTP pane: two or more mouse-selected rows, else the
    // tagged files by name, else the one mouse-selected row, else the cursor row.
    QList<FTPRemoteItem> ftpOperableItems(PaneSide side) const;
    // Walks the pending copy from its index: runs of names free at the destination go as one
    // batch; a name that exists there (or came earlier in this copy) waits for an answer. True
    // when a batch was started.
    bool processFTPCopyQueue(bool continuing);
    void startFTPCopyBatch(const QList<int> &indices, const QSet<QString> &overwriteNames, bool continuing);
    // After a batch or the destination's names: the queue goes on, or the display closes.
    void continueFTPCopy(const std::shared_ptr<TransferMeter> &meter);
    void finishFTPTransferRefresh(const PendingFTPCopy &copy);
    // At the end of a copy, however it ended: what its batches left out, then the failure that
    // ended it, in one message; nothing when there is neither.
    void reportFTPCopyNotes(const std::optional<QString> &failure);
    static int ftpCopyCount(const PendingFTPCopy &copy);
    static QString ftpCopyName(const PendingFTPCopy &copy, int index);
    static QString ftpCopyTitle(const PendingFTPCopy &copy);
    // The source and destination texts of the conflict question about one source.
    static std::pair<QString, QString> ftpConflictPaths(const PendingFTPCopy &copy, int index);
    // What an overwrite of that source would delete for good on a server: the item there, where
    // the new one is of the other kind.
    static PendingFTPCopy::Conflict::Loss ftpConflictLoss(const PendingFTPCopy &copy, int index);
    // The sources whose name the local folder holds, with whether that item is a folder.
    static QHash<QString, bool> ftpLocalDestinationNames(const PendingFTPCopy &copy, const QString &directory);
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

    // ------------------------------------------------------------ Remote files in the viewer and editor
    // Shows (or edits) a remote file through its local copy in the file cache: a cached copy at
    // once, then a download behind it that replaces the copy when the server's differs. A copy
    // whose upload is pending is shown as it is, never downloaded over, and offered for upload.
    void openFTPTransferFile(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath, bool edit);
    // True when a finished download must not replace the copy shown: it has unsaved edits, or it
    // was written after the download began.
    bool ftpDownloadShouldDiscard(const FTPDirectoryLocation &site, const QString &remotePath,
                                  const QDateTime &started) const;
    void openDownloadedFTPEditor(const QString &url);
    void beginFTPEdit(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath);
    // Uploads the editor's saved local copy of a remote file over its remote path (a temporary
    // name on the server first), with its own transfer panel; the copy is marked pending upload
    // until the server holds it. On the main thread, done gets the outcome; a failure other than
    // a cancel is reported first. Nothing happens without a site or a path.
    void uploadFTPEditor(const std::optional<FTPDirectoryLocation> &site, const QString &remotePath,
                         const QString &local, std::function<void(bool)> done);
    // The offer to upload a copy that was saved but never reached the server.
    Published<std::optional<FTPFileDiskCache::PendingUpload>> pendingFTPReupload{this};
    std::optional<DosDialog> reuploadQuestion() const;
    void confirmFTPReupload();
    // The copies waiting for their upload, as the disk holds them (read once, then kept in step).
    const QList<FTPFileDiskCache::PendingUpload> &pendingFTPUploads() const;
    // The quit question's answer with copies waiting: uploads them one by one, then quits; the
    // first failure is reported and the program stays.
    void uploadPendingFTPThenQuit();

private:
    enum class FTPCursorRule { named, placeholder, fresh, mirror };
    struct FTPCursorRequest {
        FTPCursorRule rule = FTPCursorRule::named;
        std::optional<QString> selectName;
        bool keepIndex = false;
        bool moved = false; // fresh only: the cursor moved while the listing was fetched
    };
    struct FTPListingRequest;
    struct FTPListingOutcome;
    struct FTPDeparture {
        FilerLocation location;
        std::optional<QString> cursorName;
    };
    void showFTPListing(PaneSide side, const FTPDirectoryLocation &site, const QList<FileEntry> &entries,
                        const FTPCursorRequest &cursor);
    void installFTPListing(const FTPListingRequest &request, const JobResult<FTPListingOutcome> &result);
    // The folder's listing kept on disk, shown in the pane once read, where request `token` is
    // still the pane's newest and nothing fresher of the folder came meanwhile.
    void showStoredListing(PaneSide side, const FTPDirectoryLocation &site, quint64 token,
                           const FTPCursorRequest &cursor);
    std::optional<PaneSide> sideListing(quint64 token) const;

    // Per pane: the number of its newest listing request (0: none asked in this run), the cursor
    // when it started, the job that runs it, where the pane was before it went to the server.
    std::array<quint64, 2> m_ftpListToken{};
    quint64 m_lastFTPListToken = 0;
    std::array<std::optional<int>, 2> m_ftpSelectionAtFetch;
    std::array<std::optional<CancelToken>, 2> m_ftpListJob;
    std::array<std::optional<FTPDeparture>, 2> m_ftpDeparture;
    // Per pane: the login folder being asked before the pane moves, and where the pane was then.
    struct FTPLoginWait {
        CancelToken job;
        FilerLocation from;
    };
    std::array<std::optional<FTPLoginWait>, 2> m_ftpLoginWait;
    // The folder each server account logs into, as its server named it in this run.
    QHash<QString, QString> m_ftpLoginFolders;
    bool m_didPurgeFTPDiskCache = false;
    // How a pane shows a listing's rows: the order, and whether hidden ones are among them.
    struct FTPRowsView {
        FilerSortMode mode = FilerSortMode::name;
        bool byLocalizedName = false;
        bool showHidden = false;
        bool operator==(const FTPRowsView &) const = default;
    };
    FTPRowsView rowsView(PaneSide side) const;
    // The rows last shown of a cached listing (its ".." row, then its visible entries in order),
    // made from the very list the cache holds (`source`), and how: for a big folder they are
    // many megabytes, and making them anew held the main thread nearly half a second at 150,000
    // entries. A pane that shows that listing the same way shares them. `sortedAs`: the order the
    // cached list itself is in, where known.
    struct FTPShownRows {
        const FileEntry *source = nullptr;
        std::optional<FTPRowsView> sortedAs;
        std::optional<FTPRowsView> view;
        QList<FileEntry> rows;
    };
    QHash<FTPListCacheKey, FTPShownRows> m_ftpShownRows;
    // The rows a pane shows of a listing of the site's folder.
    QList<FileEntry> paneRows(const FTPDirectoryLocation &site, const QList<FileEntry> &entries, PaneSide side);
    // What the batches of the running copy left out, said when the copy ends.
    QStringList m_ftpCopyNotes;
    quint64 m_ftpFreeSpaceToken = 0;

    void keepUnreadableProfilesAside();
    void forgetFtpFormSecrets();
    void finishFtpSave(const FTPConnectionProfile &saved, bool creating);

    // Bumped when the form closes: a keyring answer for an earlier form is dropped.
    quint64 m_formGeneration = 0;

    std::shared_ptr<SecretStore> m_secrets;

    // Remote files in the viewer and editor (FtpRemoteFiles.cpp).
    // Asks the keyring off the main thread; `then` gets the password, or none after the missing
    // password was reported with the text of `missingKey`, which says what was not done.
    void lookUpFTPPassword(const FTPDirectoryLocation &site, const QString &missingKey,
                           std::function<void(std::optional<QString>)> then);
    void startFTPOpenDownload(const FTPDirectoryLocation &site, const QString &fileName, const QString &remotePath,
                              bool edit, bool hadCopy, int token, const QString &password);
    void showFTPCopy(const FTPDirectoryLocation &site, const QString &remotePath, const QString &copy, bool edit);
    // A dirty editor would be replaced by the copy: the editor asks first and the open stops.
    bool unsavedEditorBlocksFTPOpen();
    void setPendingUploadMark(const FTPDirectoryLocation &site, const QString &remotePath, bool pending);
    void uploadEachThenQuit(QList<FTPFileDiskCache::PendingUpload> waiting);
    void uploadPendingCopy(const FTPFileDiskCache::PendingUpload &pending, std::function<void(bool)> done);
    // Stops the download of the previous open, whose result would be dropped anyway.
    CancelToken m_openDownloadAbort;
    mutable std::optional<QList<FTPFileDiskCache::PendingUpload>> m_pendingUploads;
};
