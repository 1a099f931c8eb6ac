// The navigation dialogs: jump bookmarks, pane pairs, the startup folder, the volume picker,
// open-with and the confirmation before launching an application.
#pragma once

#include "Features/Feature.h"
#include "Models/DosDialog.h"
#include "Models/Overlay.h"
#include "Models/PanePair.h"
#include "Models/PendingQuestions.h"

#include <QStringList>
#include <optional>

struct KeyRoute;

class Navigation : public Feature {
    Q_OBJECT
public:
    explicit Navigation(AppState &state);

    // Reads the stored bookmarks, pairs and startup folder.
    void loadSettings();

    const QStringList &jumpBookmarks() const { return m_jumpBookmarks; }
    const QList<PanePair> &panePairs() const { return m_panePairs; }
    const QString &startupDirectory() const { return m_startupDirectory; }

    // The stored "startupDirectory" when it names an existing folder, else the home folder.
    static QString resolvedStartupDirectory();
    // Bookmark strings: a local folder path, or "qrn-ftp-jump:" + profile UUID + ":" + remote path.
    static QString normalizedBookmarkPath(const QString &path);
    static QString bookmarkIdentity(const QString &bookmark);
    static bool isFTPJumpBookmark(const QString &bookmark);
    static QStringList dedupeJumpBookmarks(const QStringList &bookmarks);
    static QList<PanePair> dedupePanePairs(const QList<PanePair> &pairs);

    Published<bool> isVolumePickerOpen{this, false};
    Published<bool> isOpenWithPickerOpen{this, false};
    Published<bool> isJumpDialogOpen{this, false};
    Published<bool> isPairDialogOpen{this, false};
    // The selected list row of the jump and pair dialogs; none while the filter field has focus.
    Published<std::optional<QString>> jumpSelectedPath{this};
    Published<std::optional<QString>> pairSelectedIdentity{this};
    Published<std::optional<PendingFolderAction>> pendingFolderAction{this};
    Published<std::optional<PendingAppLaunch>> pendingAppLaunch{this};

    void beginVolumePicker();
    void endVolumePicker();
    void moveVolumePickerSelection(int delta);
    void confirmVolumePicker(std::optional<int> index);
    void unmountVolumePickerSelection();
    void beginOpenWith();
    // Open-with for a given file; the display name defaults to the file's last path component.
    void beginOpenWith(const QString &fileURL, const std::optional<QString> &displayName);
    void endOpenWithPicker();
    void moveOpenWithSelection(int delta);
    void confirmOpenWith(std::optional<int> index);
    void beginJumpDialog();
    void endJumpDialog();
    void focusJumpFilter();
    void moveJumpSelection(int delta);
    void confirmJumpSelection();
    void jumpByDigit(int digit);
    void deleteJumpSelection();
    void setStartupDirectoryFromJump();
    void beginPairDialog();
    void endPairDialog();
    void focusPairFilter();
    void movePairSelection(int delta);
    void confirmPairSelection();
    void pairByDigit(int digit);
    void deletePairSelection();
    void bookmarkCurrentDirectory();
    void bookmarkCurrentPanePair();
    void goStartupDirectory();
    void setStartupDirectoryFromCurrent();
    void goVolumeRoot();
    void beginAppLaunchConfirm(const QString &url, const QString &name);
    void confirmPendingFolderAction();
    void confirmAppLaunch();
    void cancelAppLaunch();

    bool isOverlayOpen(OverlaySlot slot) const;
    void dismissOverlay(OverlaySlot slot);
    bool handlePickerKey(OverlaySlot slot, const KeyRoute &key);

    std::optional<DosDialog> folderActionQuestion() const;
    std::optional<DosDialog> appLaunchQuestion() const;

private:
    bool handleListDialogKey(const KeyRoute &key, bool jump);

    QStringList m_jumpBookmarks;
    QList<PanePair> m_panePairs;
    QString m_startupDirectory;
};
