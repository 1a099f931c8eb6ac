// The navigation dialogs: jump bookmarks, pane pairs, the startup folder, the volume picker,
// open-with and the confirmation before launching an application.
#pragma once

#include "Features/Feature.h"
#include "Features/Navigation/OpenWithApp.h"
#include "Features/Navigation/VolumePickerEntry.h"
#include "Models/DosDialog.h"
#include "Models/FTPConnectionProfile.h"
#include "Models/PaneMode.h"
#include "Models/PanePair.h"
#include "Models/PendingQuestions.h"
#include "Platform/VolumeEnvironment.h"
#include "State/Overlay.h"

#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

struct KeyRoute;

// A bookmark string of an FTP folder, taken apart.
struct FTPJumpTarget {
    QUuid profileID;
    QString path; // normalized
    // Kept from before pane paths were the server's own: the path counts from the folder the
    // server logs the account into, as a profile's start folder does.
    bool fromLoginFolder = false;
    bool operator==(const FTPJumpTarget &) const = default;
};

class Navigation : public Feature {
    Q_OBJECT
public:
    explicit Navigation(AppState &state);
    ~Navigation() override;

    // Reads the stored bookmarks and pairs (the startup folder is read on construction).
    void loadSettings();

    // ---------------------------------------------------------------- bookmark strings
    // A bookmark string is a local folder path, spelled as the file system spells it, or
    // "qrn-ftp-folder:" + profile UUID + ":" + the server's own path of a remote folder. Strings
    // stored by earlier versions, "qrn-ftp-jump:" + profile UUID + ":" + path, name their folder
    // from the login folder and still open there. Two strings name one folder when their
    // identities are equal; Unicode normalisation lives only in the identity.
    static QString normalizedBookmarkPath(const QString &path);
    static std::optional<FTPJumpTarget> parseFTPJumpBookmark(const QString &bookmark);
    static bool isFTPJumpBookmark(const QString &bookmark) { return parseFTPJumpBookmark(bookmark).has_value(); }
    static QString ftpBookmarkString(const FTPDirectoryLocation &site);
    static QString bookmarkIdentity(const QString &bookmark);
    static QStringList dedupeJumpBookmarks(const QStringList &bookmarks);
    static QList<PanePair> dedupePanePairs(const QList<PanePair> &pairs);

    // ---------------------------------------------------------------- jump bookmarks
    Published<QStringList> jumpBookmarks{this}; // newest first
    void rememberJumpBookmark(const QString &stored);
    void persistJumpBookmarks();
    // The folder of the focused file pane (the tree cursor's in tree mode); none in an archive or on FTP.
    std::optional<QString> currentBookmarkableDirectoryURL() const;
    std::optional<QString> bookmarkString(PaneSide side) const;
    bool storedBookmarkExists(const QString &bookmark);
    void bookmarkCurrentDirectory();

    // ---------------------------------------------------------------- startup folder
    Published<std::optional<PendingFolderAction>> pendingFolderAction{this};
    const QString &startupDirectory() const { return m_startupDirectory; }
    // The stored "startupDirectory" when it names an existing folder, else the home folder.
    static QString resolvedStartupDirectory();
    bool isStartupDirectoryPath(const QString &bookmark) const;
    void goStartupDirectory();
    void setStartupDirectoryFromCurrent();
    void applyStartupDirectory(const QString &path);
    void beginFolderConfirm(PendingFolderAction::Kind kind, const QString &stored, const QString &displayPath);
    void confirmPendingFolderAction();

    // ---------------------------------------------------------------- jump dialog
    Published<bool> isJumpDialogOpen{this, false};
    Published<QString> jumpFilterQuery{this};
    // The row cursor (a bookmark string, matched by identity); none while the filter has the focus.
    Published<std::optional<QString>> jumpSelectedPath{this};
    // Raised whenever the filter field must take the keyboard focus.
    Published<int> jumpFocusNonce{this, 0};

    void beginJumpDialog();
    void endJumpDialog();
    // The bookmarks on the focused pane's volume, in stored order, and those that pass the filter.
    QStringList volumeJumpBookmarks() const;
    QStringList filteredJumpBookmarks() const;
    QString jumpBookmarkFolderName(const QString &bookmark) const;
    QString jumpBookmarkDetail(const QString &bookmark) const;
    void updateJumpFilter(const QString &query);
    void focusJumpFilter();
    void selectJumpPath(const QString &bookmark);
    bool isJumpListRowSelected() const { return jumpSelectedPath->has_value(); }
    void moveJumpSelection(int delta);
    void jumpByDigit(int digit);
    void confirmJumpSelection();
    void deleteJumpSelection();
    void setStartupDirectoryFromJump();
    void jumpToBookmarkedPath(const QString &bookmark);
    void openStoredBookmark(const QString &bookmark, PaneSide side);
    // The mount point of the file system that holds the path, by the mount table; "/" when no
    // other mount holds it. Nothing on the disk is touched, so a dead mount cannot stall it.
    QString volumeRootPath(const QString &path) const;

    // ---------------------------------------------------------------- pane pairs
    Published<QList<PanePair>> panePairs{this}; // newest first
    Published<bool> isPairDialogOpen{this, false};
    Published<QString> pairFilterQuery{this};
    Published<std::optional<QString>> pairSelectedIdentity{this};
    Published<int> pairFocusNonce{this, 0};

    void bookmarkCurrentPanePair();
    void rememberPanePair(const QString &left, const QString &right);
    void persistPanePairs();
    void beginPairDialog();
    void endPairDialog();
    QList<PanePair> filteredPanePairs() const;
    void updatePairFilter(const QString &query);
    void focusPairFilter();
    void movePairSelection(int delta);
    void pairByDigit(int digit);
    void confirmPairSelection();
    void deletePairSelection();
    // Opens both sides in the two-pane layout; the layout switch asks first while the editor is shown.
    void openPanePair(const PanePair &pair);
    void dropPanePair(const PanePair &pair, const QString &missing);

    // ---------------------------------------------------------------- volume picker
    Published<bool> isVolumePickerOpen{this, false};
    Published<QList<VolumePickerEntry>> volumePickerItems{this};
    Published<int> volumePickerSelection{this, 0};

    void beginVolumePicker();
    void endVolumePicker();
    void moveVolumePickerSelection(int delta);
    void confirmVolumePicker(std::optional<int> index);
    void unmountVolumePickerSelection();
    void unmountVolumePicker(int index);
    bool isUnmountingVolume() const { return m_isUnmountingVolume; }
    void leaveUnmountedVolume(const QString &volumePath);
    // The rows: the browsable volumes (root first), the cloud drive, the FTP profiles. Blocks.
    static QList<VolumePickerEntry> makeVolumePickerItems(const VolumeEnvironment &volumes,
                                                          const QList<FTPConnectionProfile> &profiles);
    // Whether the path lies on the volume mounted at the folder; nothing lies on "/".
    static bool pathIsOnVolume(const QString &path, const QString &volume);
    void goVolumeRoot();
    // The machine's mounts and tools (tests hand in fakes).
    void setVolumeEnvironment(const VolumeEnvironment &environment) { m_volumes = environment; }
    const VolumeEnvironment &volumeEnvironment() const { return m_volumes; }

    // ---------------------------------------------------------------- open-with
    Published<bool> isOpenWithPickerOpen{this, false};
    Published<QList<OpenWithApp>> openWithApps{this};
    Published<int> openWithSelection{this, 0};
    Published<std::optional<QString>> openWithFileURL{this};
    Published<QString> openWithFileName{this};

    void beginOpenWith();
    // Open-with for a given file; the display name defaults to the file's last path component.
    void beginOpenWith(const QString &fileURL, const std::optional<QString> &displayName);
    void endOpenWithPicker();
    void moveOpenWithSelection(int delta);
    void confirmOpenWith(std::optional<int> index);
    // Whether candidates for a file are being looked up (the picker opens when they are there).
    bool isLookingUpApplications() const { return m_openWithLookup.has_value(); }

    // ---------------------------------------------------------------- launch confirmation
    Published<std::optional<PendingAppLaunch>> pendingAppLaunch{this};
    void beginAppLaunchConfirm(const QString &url, const QString &name);
    void confirmAppLaunch();
    void cancelAppLaunch();
    // Starts an application on a worker thread; the message of a failure, none on success.
    using ApplicationLaunch = std::function<std::optional<QString>(const QString &appPath)>;
    void setApplicationLaunch(ApplicationLaunch launch) { m_launch = std::move(launch); }
    // How long a starting launch may take before it is given up with an error.
    void setLaunchDeadline(std::chrono::milliseconds deadline) { m_launchDeadline = deadline; }

    // ---------------------------------------------------------------- overlays, keys, questions
    bool isOverlayOpen(OverlaySlot slot) const;
    void dismissOverlay(OverlaySlot slot);
    bool handlePickerKey(OverlaySlot slot, const KeyRoute &key);

    std::optional<DosDialog> folderActionQuestion() const;
    std::optional<DosDialog> appLaunchQuestion() const;

private:
    bool handleListDialogKey(const KeyRoute &key, bool jump);
    // A prompt, picker or pending copy that keeps the list dialogs and the volume picker shut.
    bool listDialogsBlocked() const;
    // The common first steps of opening the jump or pair dialog; false when it must not open.
    bool prepareListDialog();
    // The busy conditions that refuse a launch, and the smaller set that refuses open-with.
    bool launchBusy() const;
    bool openWithBusy() const;
    void openFTPBookmark(const FTPJumpTarget &target, PaneSide side, const QString &storedKey, bool reportMissing);
    void removeBookmarksLike(const QString &bookmark);
    void openPairSides(const PanePair &pair);
    void pairLayoutSettled();
    QList<FTPConnectionProfile> ftpProfiles() const;
    void reloadFtpProfilesIfEmpty();
    QString folderOfPane(PaneSide side) const;
    void finishUnmount(const MountedVolume &volume, const QList<VolumePickerEntry> &itemsAfter);
    bool editorHoldsUnsavedTextOn(const QString &volumePath) const;
    void presentOpenWith(const QString &fileURL, const QString &displayName);
    void openFileWith(const QString &fileURL, const QString &appPath);

    QString m_startupDirectory;
    VolumeEnvironment m_volumes;
    bool m_isUnmountingVolume = false;
    bool m_volumeListPending = false;
    // A pair that waits for the two-pane layout until the editor's question is answered.
    std::optional<PanePair> m_pairAwaitingLayout;
    std::optional<QString> m_openWithLookup; // the file whose candidates are being looked up
    ApplicationLaunch m_launch;
    std::chrono::milliseconds m_launchDeadline{10000};
};
