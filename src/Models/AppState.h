// The one central state object: all state the window shows and all behaviour of the features.
// Views paint from it and call its operations; every write of a published field is coalesced
// into one changed() signal per event-loop turn. Main thread only.
//
// The operations are implemented in one file per feature area under Models/AppState/.
#pragma once

#include "Models/AppLanguage.h"
#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"
#include "Models/PanePair.h"
#include "Models/PendingOperations.h"
#include "Models/Published.h"
#include "Models/ViewerTypes.h"
#include "Platform/KeyInput.h"
#include "Theme/ColorTheme.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DirectoryWatcher;
class PackageSizeFill;
class VolumeSpaceCache;
struct TreeSession;

class AppState : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    explicit AppState(QObject *parent = nullptr);
    ~AppState() override;

    // Sends changed() once on the next event-loop turn, however often it is called before.
    void markChanged() override;

signals:
    void changed();
    // The window should repaint its chrome in the current theme.
    void colorThemeChromeRequested();
    // The window should rebuild its views for a new language or theme.
    void rootRebuildRequested();
    // Keyboard focus should leave the text field of an overlay on the next turn.
    void overlayTextFocusResignRequested();

    // ---------------------------------------------------------------- Panes (per side)
public:
    Published<FilerLocation> leftLocation{this};
    Published<FilerLocation> rightLocation{this};
    Published<QList<FileEntry>> leftEntries{this};
    Published<QList<FileEntry>> rightEntries{this};
    Published<int> leftSelection{this, 0};
    Published<int> rightSelection{this, 0};
    Published<int> leftListEpoch{this, 0};
    Published<int> rightListEpoch{this, 0};
    Published<FilerSortMode> leftSortMode{this, FilerSortMode::name};
    Published<FilerSortMode> rightSortMode{this, FilerSortMode::name};
    Published<QSet<QString>> leftTaggedKeys{this};
    Published<QSet<QString>> rightTaggedKeys{this};
    Published<QSet<QString>> leftMouseSelection{this};
    Published<QSet<QString>> rightMouseSelection{this};
    Published<bool> leftFilerCursorHidden{this, false};
    Published<bool> rightFilerCursorHidden{this, false};
    int leftMouseAnchor = 0;
    int rightMouseAnchor = 0;
    // The next cursor change must not scroll the list; read and cleared by the pane view.
    bool suppressSelectionAutoScroll = false;

    Published<FilerLocation> &locationRef(PaneSide side) { return side == PaneSide::left ? leftLocation : rightLocation; }
    const FilerLocation &location(PaneSide side) const { return side == PaneSide::left ? leftLocation.get() : rightLocation.get(); }
    const QList<FileEntry> &entries(PaneSide side) const { return side == PaneSide::left ? leftEntries.get() : rightEntries.get(); }
    int selection(PaneSide side) const { return side == PaneSide::left ? leftSelection.get() : rightSelection.get(); }
    int listEpoch(PaneSide side) const { return side == PaneSide::left ? leftListEpoch.get() : rightListEpoch.get(); }
    FilerSortMode sortMode(PaneSide side) const { return side == PaneSide::left ? leftSortMode.get() : rightSortMode.get(); }
    const QSet<QString> &tags(PaneSide side) const { return side == PaneSide::left ? leftTaggedKeys.get() : rightTaggedKeys.get(); }
    const QSet<QString> &mouseSelection(PaneSide side) const { return side == PaneSide::left ? leftMouseSelection.get() : rightMouseSelection.get(); }
    int mouseAnchor(PaneSide side) const { return side == PaneSide::left ? leftMouseAnchor : rightMouseAnchor; }
    bool isFilerCursorHidden(PaneSide side) const { return side == PaneSide::left ? leftFilerCursorHidden.get() : rightFilerCursorHidden.get(); }

    // ---------------------------------------------------------------- Layout and focus
public:
    Published<LayoutMode> layoutMode{this, LayoutMode::filerViewer};
    Published<RightPaneMode> rightMode{this, RightPaneMode::viewer};
    Published<DualPaneContent> leftDualContent{this, DualPaneContent::filer};
    Published<DualPaneContent> rightDualContent{this, DualPaneContent::filer};
    DualPaneContent leftSearchUnder = DualPaneContent::filer;
    DualPaneContent rightSearchUnder = DualPaneContent::filer;
    DualPaneContent leftEditorUnder = DualPaneContent::filer;
    DualPaneContent rightEditorUnder = DualPaneContent::filer;
    DualPaneContent leftViewerUnder = DualPaneContent::filer;
    DualPaneContent rightViewerUnder = DualPaneContent::filer;
    bool leftSearchCoveredTree = false;
    bool rightSearchCoveredTree = false;
    std::optional<PaneSide> activePreviewSide;
    std::optional<PaneSide> activeEditorSide;
    std::optional<PaneSide> liveBufferSide;
    std::optional<PaneSide> previewLoadOwner;
    Published<std::optional<PaneViewerSnapshot>> leftViewerSnapshot{this};
    Published<std::optional<PaneViewerSnapshot>> rightViewerSnapshot{this};
    Published<std::optional<PaneEditorSnapshot>> leftEditorSnapshot{this};
    Published<std::optional<PaneEditorSnapshot>> rightEditorSnapshot{this};
    bool returnToDualFilerOnViewerEsc = false;
    Published<std::optional<LayoutMode>> pendingLayoutMode{this};
    std::optional<EditorFollowUp> pendingEditorFollowUp;
    Published<quint64> windowLayoutEpoch{this, 0};
    double lastWindowRedrawAt = 0;

    PaneSide focusedSide() const { return m_focusedSide; }
    void setFocusedSide(PaneSide side);

    DualPaneContent dualContent(PaneSide side) const { return side == PaneSide::left ? leftDualContent.get() : rightDualContent.get(); }
    void setDualContent(DualPaneContent content, PaneSide side);
    void requestLayoutMode(LayoutMode mode);
    void applyLayoutMode(LayoutMode mode);
    void toggleRightMode();
    void syncDualModeFlag();
    bool isPlainFilerPane(PaneSide side) const;
    std::optional<PaneSide> focusedFilerSide() const;
    void parkLiveBufferIfNeeded(PaneSide beforeClaiming);
    void swapDualFilerPanes();
    int filerPageSize() const;
    // Whether the pane shows the viewer or the editor instead of a listing; such a pane is
    // neither watched nor re-listed.
    bool showsViewerOrEditor(PaneSide side) const;

    // ---------------------------------------------------------------- Messages and modifiers
public:
    Published<std::optional<QString>> errorMessage{this};
    Published<int> dosDialogActionIndex{this, 0};
    Published<bool> isShiftKeyDown{this, false};
    Published<bool> isFunctionKeyDown{this, false};
    Published<bool> pendingFullDiskAccessTip{this, false};

    // Shows a failure in the status line's message box, starting on its first button.
    void reportError(const QString &message);
    void resignOverlayTextFocus();

    // ---------------------------------------------------------------- Settings
public:
    bool showHiddenFiles() const { return m_showHiddenFiles; }
    bool showLocalizedNames() const { return m_showLocalizedNames; }
    bool showAllFileExtensions() const { return m_showAllFileExtensions; }
    bool alwaysPreviewMode() const { return m_alwaysPreviewMode; }
    double uiFontSize() const { return m_uiFontSize; }
    ColorTheme colorTheme() const { return m_colorTheme; }
    AppLanguage appLanguage() const { return m_appLanguage; }
    const QStringList &jumpBookmarks() const { return m_jumpBookmarks; }
    const QList<PanePair> &panePairs() const { return m_panePairs; }
    const QString &startupDirectory() const { return m_startupDirectory; }

    void setShowHiddenFiles(bool on);
    void setShowLocalizedNames(bool on);
    void setShowAllFileExtensions(bool on);
    void setAlwaysPreviewMode(bool on);
    void setUiFontSize(double size);
    void setColorTheme(ColorTheme theme);
    void setAppLanguage(AppLanguage language);
    void setSortMode(FilerSortMode mode, PaneSide side);

    void toggleShowHiddenFiles();
    void toggleShowLocalizedNames();
    void toggleShowAllFileExtensions();
    void applyColorThemeChrome();
    void refreshHostingRootForLanguage();
    // The text of a localization key in the current UI language.
    QString localized(const QString &key) const;

    // The stored "startupDirectory" when it names an existing folder, else the home folder.
    static QString resolvedStartupDirectory();

    // Bookmark strings: a local folder path, or "qrn-ftp-jump:" + profile UUID + ":" + remote path.
    static QString normalizedBookmarkPath(const QString &path);
    static QString bookmarkIdentity(const QString &bookmark);
    static bool isFTPJumpBookmark(const QString &bookmark);
    static QStringList dedupeJumpBookmarks(const QStringList &bookmarks);
    static QList<PanePair> dedupePanePairs(const QList<PanePair> &pairs);

    // ---------------------------------------------------------------- Volume space
public:
    // The free-space text of the status line; computed in the background and cached briefly,
    // so it never waits on a volume. A change arrives through changed().
    std::optional<QString> statusFreeSpaceLabel();
    std::optional<QString> currentNetworkVolumeSpaceText();
    static std::optional<QString> localVolumeSpaceText(const QString &path, const QString &name);
    static std::optional<std::pair<qint64, qint64>> posixVolumeSpace(const QString &path);
    static QString spaceSummary(const QString &name, qint64 free, std::optional<qint64> total);
    static void openFullDiskAccessSettings();

private:
    std::function<void()> spaceUpdatedCallback();

    // ---------------------------------------------------------------- Listing
public:
    void setLocation(const FilerLocation &location, PaneSide side);
    QList<FileEntry> listEntries(const FilerLocation &location, PaneSide side) const;
    void installEntries(QList<FileEntry> entries, PaneSide side, std::optional<int> selectIndex);
    void pruneMouseSelection(PaneSide side, const QList<FileEntry> &entries);
    void applySortMode(FilerSortMode mode, std::optional<PaneSide> side);
    void cycleSortMode(std::optional<PaneSide> side);
    void resortPane(PaneSide side);
    QList<FileEntry> displayedEntries(PaneSide side) const;
    static QString directoryLabel(const QStringList &urls);

    void refresh(PaneSide side, bool invalidateAccess, bool reloadRemote);
    void refreshAllFilers(bool reloadRemote);

    // ---------------------------------------------------------------- Navigation
public:
    void navigate(const FilerLocation &location, PaneSide side, const std::optional<QString> &selectName = std::nullopt);
    void activate(PaneSide side);
    void activateSelection();
    void goParent();
    void navigateToParent(PaneSide side);
    void goHomeDirectory();
    void goAbsoluteDirectory(const QString &path);
    bool moveViaSymbolicLink(const QString &path, PaneSide side);
    void mountDiskImageAndEnter(const QString &path, PaneSide side);
    QString resolveURLForExternalOpen(const FileEntry &entry);
    std::optional<QString> focusedCurrentFilesystemURL() const;
    std::optional<QString> cursorOperableFileURL() const;

    // ---------------------------------------------------------------- Watching and package sizes
public:
    void startWatching(PaneSide side);
    void beginPackageSizeFill(const QList<FileEntry> &entries, PaneSide side);
    void applyPackageSizes(const QHash<QString, qint64> &sizes, const std::shared_ptr<PackageSizeFill> &fill);
    DirectoryWatcher &watcher(PaneSide side) const { return side == PaneSide::left ? *m_leftWatcher : *m_rightWatcher; }
    std::shared_ptr<PackageSizeFill> packageFill(PaneSide side) const { return side == PaneSide::left ? m_leftPackageFill : m_rightPackageFill; }

    // ---------------------------------------------------------------- Cursor, paging, quick filter
public:
    Published<bool> isSearching{this, false};
    Published<QString> searchQuery{this};

    void setSelection(int index, PaneSide side, bool autoScroll);
    void moveSelection(int delta);
    void moveSelectionToStart();
    void moveSelectionToEnd();
    void moveSelectionByPage(int direction);
    std::optional<FileEntry> selectionEntry(PaneSide side) const;
    std::optional<FileEntry> focusedSelectionEntry() const;
    void beginSearch();
    void endSearch(bool keepSelection);
    void remapSelectionFromDisplayed(PaneSide side);
    void resetSelectionAfterFilter();
    void setSearchQuery(const QString &query);

    // ---------------------------------------------------------------- Tags
public:
    static QString tagKey(const FileEntry &entry);
    void setTags(const QSet<QString> &keys, PaneSide side);
    void toggleTagKey(const QString &key, PaneSide side);
    void toggleTagAndMoveDown();
    void clearAllTags();
    void removeTagKey(const QString &key);
    void retargetTag(const QString &from, const QString &to);
    QStringList taggedFileURLs(PaneSide side) const;
    bool canTagMouseSelection(const FileEntry &row, PaneSide side) const;
    void tagFilerMouseSelection();

    // ---------------------------------------------------------------- Mouse selection and pasteboard
public:
    static QString mouseSelectionKey(const FileEntry &entry);
    void handleFilerMouseClick(int index, PaneSide side, bool shift, bool command);
    void extendSelection(int delta);
    void selectAllFilerItems();
    void dismissFilerMouseSelection(PaneSide side);
    void prepareFilerContextMenu(int index, PaneSide side);
    QList<FileEntry> filerContextTargets(PaneSide side) const;
    QStringList mouseSelectionURLs(PaneSide side) const;
    // The lines that copyFilerNamesToPasteboard puts on the clipboard, one per target.
    QStringList filerNamesLines(bool fullPath) const;
    void copyFilerNamesToPasteboard(bool fullPath);

    // ---------------------------------------------------------------- Keyboard
public:
    // Routes one key-down through the open dialog, prompt, picker, mode or pane; true when the
    // key was consumed (it must then go no further).
    bool handleKeyEvent(const KeyInput &key);
    // A modifier key went down or up; the key carries the modifier state after the change.
    void updateModifierFlags(const KeyInput &key);
    void setFunctionKeyDown(bool down);

    // ---------------------------------------------------------------- Features built elsewhere
    // The state and operations below belong to features that stand beside the panes
    // (viewer, editor, gallery, archives, FTP, file search, folder tree, dialogs). Until a
    // feature is built its operations do nothing and report nothing.
public:
    // Viewer, previews and gallery
    Published<bool> leftGallery{this, false};
    Published<QList<FileEntry>> leftGalleryItems{this};
    Published<QList<FileEntry>> rightGalleryItems{this};
    Published<std::optional<int>> leftGallerySelection{this};
    Published<std::optional<int>> rightGallerySelection{this};
    bool isGallery(PaneSide side) const;
    void syncGalleryHighlight(PaneSide side);
    QList<FileEntry> collectGalleryItems(PaneSide side) const;
    void setGalleryItems(const QList<FileEntry> &items, PaneSide side);
    void syncDualPreviewToFocus();
    void refreshAlwaysPreview();
    void clearViewerSnapshots();
    void openViewer(const FileEntry &entry);
    void openViewerForFile(const QString &fileURL, const std::optional<QString> &zipArchive, const std::optional<QString> &zipEntry);
    void setViewerSnapshot(const std::optional<PaneViewerSnapshot> &snapshot, PaneSide side);
    PaneViewerSnapshot capturePreviewSnapshot() const;

    // Editor
    bool quitIsConfirmed = false;
    void resetDualEditorHolds();
    void setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side);
    PaneEditorSnapshot captureEditorSnapshot() const;
    bool editorSessionIsDirty() const;

    // File search
    Published<bool> isFileSearchMode{this, false};
    Published<int> fileSearchSelection{this, 0};
    void endFileSearch();
    void previewFileSearchSelection();

    // Folder tree
    Published<bool> leftTreeMode{this, false};
    Published<bool> rightTreeMode{this, false};
    Published<int> treeRevision{this, 0};
    bool isTreeMode(PaneSide side) const { return side == PaneSide::left ? leftTreeMode.get() : rightTreeMode.get(); }
    void setTreeMode(bool on, PaneSide side);
    TreeSession *treeSession(PaneSide side) const;
    void refreshTreeSessions();
    QList<FileEntry> displayedTreeFiles(const TreeSession &session) const;
    std::optional<QString> treeFolderURL(PaneSide side) const;
    std::optional<FileEntry> treeSelectionEntry(PaneSide side) const;
    void focusTreeFiles(PaneSide side);
    void resetTreeSelectionAfterFilter(PaneSide side);
    void remapTreeSelectionFromDisplayed(PaneSide side);
    void toggleTreeTagAndMoveDown(PaneSide side);

    // FTP
    Published<bool> leftFTPConnected{this, false};
    Published<bool> rightFTPConnected{this, false};
    bool ftpConnected(PaneSide side) const { return side == PaneSide::left ? leftFTPConnected.get() : rightFTPConnected.get(); }
    void refreshFTP(PaneSide side, const std::optional<QString> &selectName, bool keepIndex, bool reload, bool keepVisible);
    void openFTPTransferFile(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath, bool edit);
    std::optional<QString> currentFTPFreeSpaceText();

    // Pickers, prompts and dialogs
    Published<bool> isSortPickerOpen{this, false};
    Published<int> sortPickerSelection{this, 0};
    Published<bool> isVolumePickerOpen{this, false};
    Published<bool> isWildcardPromptOpen{this, false};
    void endVolumePicker();
    void beginAppLaunchConfirm(const QString &url, const QString &name);

    // The DOS-style dialog and the transfer panel
    bool hasActiveDosDialog() const;
    // True whenever a dialog is shown: a shown dialog consumes every key.
    bool handleDosDialogKey(const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld);
    bool isTransferring() const;
    void cancelTransfer();

    // Quitting with unsaved editor text
    void beginQuitConfirm();

    // Editor commands of the menus and the row menu
    void saveEditor();
    void enterEditorMode();

    // Viewer toggles read by the legend
    bool canToggleGallery() const;
    void toggleAlwaysPreviewMode();

    // File search and its folder-chooser box
    Published<bool> isSearchTreeBoxOpen{this, false};
    void beginFileSearch();

    // FTP
    void beginFtpConnectPrompt();
    bool ftpBlocksMove(PaneSide from) const;

    // Navigation dialogs
    Published<bool> isJumpDialogOpen{this, false};
    Published<bool> isPairDialogOpen{this, false};
    Published<bool> isOpenWithPickerOpen{this, false};
    void beginOpenWith();

    // File operations and their prompts
    Published<bool> isRenamePromptOpen{this, false};
    Published<bool> isAttributePromptOpen{this, false};
    void beginCopyMove(CopyMoveKind kind);
    void beginCreateItemPrompt(CreateItemKind kind);
    void beginRenamePrompt();
    void beginAttributePrompt();
    void requestDelete(bool folders);

    // Archives
    Published<bool> isZipNamePromptOpen{this, false};
    bool isFocusedArchiveDeleteBlocked() const;
    void requestZipCompress();
    void requestExtract();

    // Moving out of the focused pane is impossible (read by the legend's move keys).
    bool isFocusedMoveBlocked() const;

    // Dragging files out of a pane and dropping files onto one. The drop target records the
    // folder row under a hovering drag; the payload is what a drag out of a pane carries.
    Published<std::optional<PaneSide>> filerDropTargetSide{this};
    Published<std::optional<QString>> filerDropTargetPath{this};
    QStringList dragPayload;
    std::optional<PaneSide> dragSourceSide;
    QStringList prepareFilerDrag(PaneSide side, int index);
    void finishFilerDrag();
    void setFilerDropTarget(PaneSide side, const std::optional<QString> &path);
    // Copies or moves dropped files into the pane's folder, or into the folder row `into`.
    void acceptFilerDrop(const QStringList &paths, PaneSide onto, const std::optional<FileEntry> &into);

private:
    void loadSettings();
    void emitChanged();
    Published<QList<FileEntry>> &entriesRef(PaneSide side) { return side == PaneSide::left ? leftEntries : rightEntries; }
    Published<int> &selectionRef(PaneSide side) { return side == PaneSide::left ? leftSelection : rightSelection; }
    Published<QSet<QString>> &tagsRef(PaneSide side) { return side == PaneSide::left ? leftTaggedKeys : rightTaggedKeys; }
    Published<QSet<QString>> &mouseSelectionRef(PaneSide side) { return side == PaneSide::left ? leftMouseSelection : rightMouseSelection; }
    int &mouseAnchorRef(PaneSide side) { return side == PaneSide::left ? leftMouseAnchor : rightMouseAnchor; }
    void setMouseSelection(PaneSide side, QSet<QString> keys);
    void setFilerCursorHidden(PaneSide side, bool hidden);
    void focusPane(PaneSide side, bool endingSearch = true);
    void rebuildGalleries();
    QList<FileEntry> filterForDisplay(const QList<FileEntry> &all, PaneSide side) const;
    void applySortModeToTree(FilerSortMode mode, PaneSide side);
    void stopWatchersOfNonListPanes();
    void resetPaneContents(DualPaneContent left);
    void storeFlag(bool &field, const QString &key, bool on);
    void swapTreeSessions();
    std::optional<int> indexOfEntryId(const QList<FileEntry> &list, const QString &id) const;

    bool m_changePending = false;
    PaneSide m_focusedSide = PaneSide::left;

    bool m_showHiddenFiles = false;
    bool m_showLocalizedNames = true;
    bool m_showAllFileExtensions = false;
    bool m_alwaysPreviewMode = false;
    double m_uiFontSize = 13;
    ColorTheme m_colorTheme = ColorTheme::retro;
    AppLanguage m_appLanguage = AppLanguage::system;
    QStringList m_jumpBookmarks;
    QList<PanePair> m_panePairs;
    QString m_startupDirectory;

    std::unique_ptr<DirectoryWatcher> m_leftWatcher;
    std::unique_ptr<DirectoryWatcher> m_rightWatcher;
    std::shared_ptr<PackageSizeFill> m_leftPackageFill;
    std::shared_ptr<PackageSizeFill> m_rightPackageFill;
    std::unique_ptr<VolumeSpaceCache> m_volumeSpace;
};
