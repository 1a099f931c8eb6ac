// The one central state object: all state the window shows and all behaviour of the features.
// Views paint from it and call its operations; every write of a published field is coalesced
// into one changed() signal per event-loop turn. Main thread only.
//
// The operations are implemented in one file per feature area under Models/AppState/.
#pragma once

#include "Models/AppLanguage.h"
#include "Models/DosDialog.h"
#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"
#include "Models/PanePair.h"
#include "Models/PendingOperations.h"
#include "Models/PendingQuestions.h"
#include "Models/Published.h"
#include "Models/ViewerTypes.h"
#include "Platform/KeyInput.h"
#include "Platform/KeyboardContext.h"
#include "Services/TransferMeter.h"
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
class QTimer;
class VolumeSpaceCache;
struct KeyRoute;
struct TreeSession;

// The fields of the file-search pane that can have the keyboard.
enum class FileSearchFocusField { folder, name, target, sort, results };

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
    // A confirmed quit: the application should terminate through its quit gate.
    void applicationTerminationRequested();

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
    // What "/" and "~" mean where the keyboard is.
    struct DirectoryShortcutAction {
        enum class Kind { passOn, consume, volumeRoot, home, insertGlyph };
        Kind kind = Kind::passOn;
        QString glyph; // insertGlyph only: the "/" or "~" to type into the editor
        bool operator==(const DirectoryShortcutAction &) const = default;
    };

    // Routes one key-down through the open dialog, prompt, picker, mode or pane; true when the
    // key was consumed (it must then go no further).
    bool handleKeyEvent(const KeyInput &key);
    // A modifier key went down or up; the key carries the modifier state after the change.
    void updateModifierFlags(const KeyInput &key);
    // While Fn is down a short poll of the keyboard clears the flag as soon as Fn is let go,
    // even when no event tells.
    void setFunctionKeyDown(bool down);
    void armFunctionKeyReleaseWatch();
    bool isFunctionKeyReleaseWatchArmed() const;

    // The command letter F4 to F8 stand for ("e", "c", "m", "k", "d"); none while Control,
    // Option or Command is held.
    static std::optional<QString> commanderLetter(const KeyInput &key);
    static bool isFilerSelectAllShortcut(uint32_t flags, uint16_t keyCode, const std::optional<QString> &character);
    // Command+A belongs to the focused text, not to the file pane.
    bool responderShouldSelectAllText() const;
    // A dialog, prompt, picker or the file search is open.
    bool blocksFilerSelectAll() const;
    bool isIMEComposing() const;
    // Items cannot be moved out of the focused pane; the legend dims its move key.
    bool isFocusedMoveBlocked() const;

    bool movePaneFocus(bool toRight);
    // Shift+1 to Shift+4, found by key position whatever the layout types on them.
    bool handleShiftLayoutKeyEvent(const KeyInput &key, bool shiftHeld);
    bool handleLayoutDigit(const QString &digit);
    std::optional<DirectoryShortcutAction> directoryShortcutAction(const KeyInput &key) const;

    // The window's keyboard facts (not owned); without them no text has the keyboard and Fn is up.
    void setKeyboardContext(KeyboardContext *context) { m_keyboardContext = context; }
    KeyboardContext *keyboardContext() const { return m_keyboardContext; }

private:
    void setShiftKeyDown(bool down);
    bool hardwareFunctionKeyDown() const;
    KeyboardContext::FocusKind textFocusKind() const;
    // The levels of the routing; an empty result lets the key go on to the next level.
    std::optional<bool> routePromptKey(const KeyRoute &key);
    bool routeAttributePromptKey(const KeyRoute &key);
    bool routeFtpConnectKey(const KeyRoute &key);
    std::optional<bool> routeFileSearchKey(const KeyRoute &key);
    bool routeSearchViewerKey(const KeyRoute &key);
    bool routeSearchPaneKey(const KeyRoute &key);
    std::optional<bool> routePickerKey(const KeyRoute &key);
    bool routeListDialogKey(const KeyRoute &key, bool jump);
    std::optional<bool> routeGalleryKey(const KeyRoute &key);
    std::optional<bool> routeEditorKey(const KeyRoute &key);
    std::optional<bool> routeViewerKey(const KeyRoute &key);
    bool routeListFilterKey(const KeyRoute &key);
    bool routeFilePaneKey(const KeyRoute &key);
    std::optional<bool> routeFilePaneLetter(const KeyRoute &key);
    bool routeDirectoryShortcut(const DirectoryShortcutAction &action);

    KeyboardContext *m_keyboardContext = nullptr;
    QTimer *m_functionKeyReleaseWatch = nullptr;

    // ---------------------------------------------------------------- Sort picker
public:
    // Opens the picker for the focused file pane with its sort mode highlighted.
    void beginSortPicker();
    // Moves the highlight with wrap-around over the three rows.
    void moveSortPickerSelection(int delta);
    // Applies the given row, else the highlighted one, to the focused pane and closes; a row
    // outside the list changes nothing.
    void confirmSortPicker(std::optional<int> row = std::nullopt);
    void endSortPicker();

    // ---------------------------------------------------------------- Pending operations
    // Copy, move, drop and delete waiting for an answer or being worked off; none when nothing
    // is pending.
public:
    using CopyMoveKind = ::CopyMoveKind;
    using PendingCopyMove = ::PendingCopyMove;
    using PendingDragChoice = ::PendingDragChoice;
    using PendingDelete = ::PendingDelete;
    using FTPRemoteItem = ::FTPRemoteItem;

    Published<std::optional<PendingCopyMove>> pendingCopyMove{this};
    Published<std::optional<PendingDragChoice>> pendingDragChoice{this};
    Published<std::optional<PendingDelete>> pendingDelete{this};

    // A copy or move whose destination is typed in the destination prompt (open while the
    // kind is set).
    Published<std::optional<CopyMoveKind>> copyMovePathKind{this};
    Published<QString> copyMovePathText{this};
    Published<QStringList> copyMovePathSources{this};
    Published<std::optional<QString>> copyMovePathBaseURL{this};
    QString copyMovePathFromLabel;
    // In memory only: the field of the next destination prompt starts with it.
    Published<QString> lastCopyMoveDestinationPath{this};
    std::optional<FTPDirectoryLocation> copyMovePathFTPSite;
    QList<FTPRemoteItem> copyMovePathFTPItems;
    QList<ArchiveOperand> copyMovePathArchiveSources;

    // ---------------------------------------------------------------- DOS dialog
public:
    using DosDialog = ::DosDialog;
    using DosDialogAction = ::DosDialogAction;

    // The one dialog on screen, derived afresh from the pending states in their precedence;
    // none while a transfer is shown or nothing asks.
    std::optional<DosDialog> activeDosDialog() const;
    bool hasActiveDosDialog() const;
    // True whenever a dialog is shown: a shown dialog consumes every key. The character is the
    // key's characters ignoring modifiers, lower-cased.
    bool handleDosDialogKey(const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld);
    void moveDosDialogFocus(int step);
    // Presses the focused button; a click focuses its button first and presses with false.
    void activateDosDialogFocusedAction(bool applyToAll);
    // The generic positive and negative answers, acting on the state whose dialog is shown.
    void confirmDosDialog(bool applyToAll);
    void dismissDosDialogCancel();

private:
    static QString fromToList(const QString &from, const std::optional<QString> &to, const QStringList &names);
    QString copyMoveConfirmMessage(const PendingCopyMove &batch) const;
    static QString copyMoveConflictMessage(const PendingCopyMove &batch, const PendingCopyMove::Conflict &conflict);
    bool ftpCopyInConflict() const;
    void quitConfirmed();

    // ---------------------------------------------------------------- Transfers
    // The progress display of a running transfer: up from beginTransfer until at least
    // minimumTransferDisplay seconds later; late values of a replaced meter are ignored.
public:
    static constexpr double minimumTransferDisplay = 0.45;

    Published<std::optional<TransferProgress>> transferProgress{this};

    bool isTransferring() const { return m_isTransferring; }
    std::shared_ptr<TransferMeter> transferMeter() const { return m_transferMeter; }
    std::shared_ptr<TransferMeter> beginTransfer(const QString &title, const QString &name, int index, int count);
    // The work of the meter has ended: the display goes once it has been up long enough.
    void finishTransfer(const std::shared_ptr<TransferMeter> &meter);
    // Removes the display at once when the meter is current.
    void clearTransfer(const std::shared_ptr<TransferMeter> &meter);
    // Esc during a transfer: the worker stops at its next poll; a lingering display goes at once.
    void cancelTransfer();
    // Whether a delayed removal of the display is waiting.
    bool transferRevealPending() const;
    // Seconds on a monotonic clock, for the display time and the meters; tests set their own.
    void setTransferClock(TransferMeter::Clock clock);

private:
    void cancelTransferReveal();
    double transferNow() const;

    Published<bool> m_isTransferring{this, false};
    std::shared_ptr<TransferMeter> m_transferMeter;
    double m_transferStartedAt = 0;
    QTimer *m_transferReveal = nullptr;
    TransferMeter::Clock m_transferClock;

    // ---------------------------------------------------------------- Features built elsewhere
    // The state and operations below belong to features that stand beside the panes
    // (viewer, editor, gallery, archives, FTP, file search, folder tree, dialogs). Until a
    // feature is built its operations do nothing and report nothing.
public:
    // File operations and their prompts
    Published<std::optional<CreateItemKind>> createItemKind{this};
    Published<bool> isRenamePromptOpen{this, false};
    Published<bool> isCopyAsNamePromptOpen{this, false};
    Published<bool> isAttributePromptOpen{this, false};
    Published<int> attributeFocusField{this, 0}; // 0 mode, 1 date, 2 time
    void beginCreateItemPrompt(CreateItemKind kind);
    void beginRenamePrompt();
    void beginWildcardTagPrompt();
    void beginAttributePrompt();
    void beginCopyMove(CopyMoveKind kind);
    void requestDelete(bool folders);
    void endCreateItemPrompt();
    void endWildcardTagPrompt();
    void endRenamePrompt();
    void endCopyAsNamePrompt();
    void endCopyMovePathPrompt();
    void endAttributePrompt();
    void moveAttributeFocus(int delta);
    void moveAttributeFieldCursor(int delta);
    void toggleAttributeFieldAtCursor();
    void confirmAttributePrompt();
    void setAttributeDigit(QChar digit);

    // Archives
    Published<bool> isZipNamePromptOpen{this, false};
    void endZipNamePrompt();
    void requestExtract();
    void requestZipCompress();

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
    enum class ViewerScrollAction { consumed, passThrough, notViewerKey };
    // The pane that shows the viewer, if any.
    std::optional<PaneSide> viewerHostSide() const;
    ViewerScrollAction handleViewerScrollKey(uint16_t keyCode);
    void scrollViewerByPage(int direction);
    bool dismissDualViewer();
    bool dismissViewerOpenedFromDualFiler();
    bool viewerIgnoresDirectoryShortcut() const;
    void toggleAlwaysPreviewMode();
    void toggleGallery();
    void moveGallerySelection(int dx, int dy, PaneSide side);
    void confirmGallery(std::optional<int> index, PaneSide side);
    void editGallerySelection(PaneSide side);

    // Editor
    bool quitIsConfirmed = false;
    void resetDualEditorHolds();
    void setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side);
    PaneEditorSnapshot captureEditorSnapshot() const;
    bool editorSessionIsDirty() const;
    // The pane that shows the editor, if any.
    std::optional<PaneSide> editorHostSide() const;
    void enterEditorMode();
    void requestExitEditorToViewer();
    bool insertEditorGlyph(const QString &glyph);

    // File search
    Published<bool> isFileSearchMode{this, false};
    Published<int> fileSearchSelection{this, 0};
    Published<FileSearchFocusField> fileSearchFocusField{this, FileSearchFocusField::name};
    void endFileSearch();
    void previewFileSearchSelection();
    // The pane that shows the search pane; none while the search is off.
    std::optional<PaneSide> searchHostSide() const;
    int fileSearchResultCount() const;
    bool fileSearchFieldEditorIsActive() const;
    void closeDualSearch(PaneSide side);
    void moveFileSearchFocus(int delta);
    void moveFileSearchSelection(int delta);
    void enterFileSearchResults();
    void moveFileSearchSelectionToStart();
    void moveFileSearchSelectionToEnd();
    void moveFileSearchSelectionByPage(int direction);
    void cycleFileSearchTarget(int delta);
    void cycleFileSearchSort(int delta);
    void toggleSearchTagAndMoveDown();
    void handleFileSearchSpace();
    void activateFileSearchSelection();
    void enterEditorFromFileSearch();
    void beginOpenWithFromFileSearch();
    void beginSearchCopyMove(CopyMoveKind kind);
    void requestSearchDelete(bool folders);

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
    bool isTreeModeActiveForFocus() const;
    void toggleTreeMode();
    void exitTreeMode();
    // True when the tree of the focused pane used the key.
    bool handleTreeKeys(const std::optional<QString> &character, uint16_t keyCode);
    void treeActivate(PaneSide side);

    // FTP
    Published<bool> leftFTPConnected{this, false};
    Published<bool> rightFTPConnected{this, false};
    bool ftpConnected(PaneSide side) const { return side == PaneSide::left ? leftFTPConnected.get() : rightFTPConnected.get(); }
    void refreshFTP(PaneSide side, const std::optional<QString> &selectName, bool keepIndex, bool reload, bool keepVisible);
    void openFTPTransferFile(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath, bool edit);
    std::optional<QString> currentFTPFreeSpaceText();
    Published<bool> isFtpConnectPromptOpen{this, false};
    Published<bool> ftpFormOpen{this, false};
    Published<int> ftpFormField{this, 0}; // rows 4 and 5 are the two switches
    // Profile and folder of the last free-space request made while Shift was held.
    QString ftpFreeSpaceFetchKey;
    bool ftpBlocksMove(PaneSide side) const;
    void refreshFTPFreeSpaceForShift();
    void endFtpConnectPrompt();
    void closeFtpForm();
    void moveFtpSelection(int delta);
    void openFtpForm();
    void deleteFtpProfile();
    void moveFtpFormField(int delta);
    void toggleFtpFormSwitch();
    void confirmFtpConnectPrompt();

    // Pickers, prompts and dialogs
    Published<bool> isSortPickerOpen{this, false};
    Published<int> sortPickerSelection{this, 0};
    Published<bool> isVolumePickerOpen{this, false};
    Published<bool> isWildcardPromptOpen{this, false};
    Published<bool> isOpenWithPickerOpen{this, false};
    Published<bool> isJumpDialogOpen{this, false};
    Published<bool> isPairDialogOpen{this, false};
    // The selected list row of the jump and pair dialogs; none while the filter field has focus.
    Published<std::optional<QString>> jumpSelectedPath{this};
    Published<std::optional<QString>> pairSelectedIdentity{this};
    void beginVolumePicker();
    void endVolumePicker();
    void moveVolumePickerSelection(int delta);
    void confirmVolumePicker(std::optional<int> index);
    void unmountVolumePickerSelection();
    void beginOpenWith();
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

    // Quitting with unsaved editor text
    void beginQuitConfirm();

    // Questions that the dialog asks for these features, and the answers it calls
    Published<std::optional<PendingFTPCopy>> pendingFTPCopy{this};
    Published<std::optional<QString>> pendingLargeEditURL{this};
    Published<qint64> textFileByteSize{this, 0};
    Published<bool> pendingExitEditorToViewer{this, false};
    Published<std::optional<PendingFolderAction>> pendingFolderAction{this};
    Published<std::optional<PendingAppLaunch>> pendingAppLaunch{this};
    Published<bool> pendingQuit{this, false};
    Published<bool> isEncodingPickerOpen{this, false};
    Published<QString> textEncodingLabel{this};
    Published<bool> isDirty{this, false};
    Published<std::optional<QString>> editorURL{this};
    Published<QString> viewerMediaLabel{this};
    void confirmPendingCopyMove(bool applyToAll);
    void skipPendingCopyMoveConflict(bool applyToAll);
    void cancelPendingCopyMove();
    void confirmDragChoice(CopyMoveKind kind);
    void confirmPendingDelete();
    void confirmPendingFTPCopy();
    void confirmFTPCopyOverwrite(bool applyToAll);
    void skipFTPCopyConflict(bool applyToAll);
    void cancelPendingFTPCopy();
    void confirmLargeFileOpenExternal();
    void confirmSaveAndExitEditorToViewer();
    void discardAndExitEditorToViewer();
    void cancelExitEditorToViewer();
    void saveDirtyEditorsThenQuit();
    void confirmPendingFolderAction();
    void confirmAppLaunch();
    void cancelAppLaunch();
    bool canPickSaveEncoding() const;
    void beginEncodingPicker();
    bool viewerIsPDF() const;
    bool viewerUsesQuickLook() const;
    QString viewerMediaInfoKey() const;
    void refreshViewerMediaInfo();

    // Editor commands of the menus and the row menu
    void saveEditor();

    // Viewer toggles read by the legend
    bool canToggleGallery() const;

    // File search and its folder-chooser box
    Published<bool> isSearchTreeBoxOpen{this, false};
    void beginFileSearch();

    // FTP
    void beginFtpConnectPrompt();

    // Archives
    bool isFocusedArchiveDeleteBlocked() const;

    // Dragging files out of a pane and dropping files onto one. The drop target records the
    // folder row under a hovering drag; the payload is what a drag out of a pane carries.
    Published<std::optional<PaneSide>> filerDropTargetSide{this};
    Published<std::optional<QString>> filerDropTargetPath{this};
    QStringList dragPayload;
    std::optional<PaneSide> dragSourceSide;
    QStringList prepareFilerDrag(PaneSide side, int index);
    void finishFilerDrag();
    void setFilerDropTarget(PaneSide side, const std::optional<QString> &path);
    // Copies or moves dropped files into the pane's folder, or into the folder row `into`;
    // false when the drop is not taken (the source is then told nothing happened).
    bool acceptFilerDrop(const QStringList &paths, PaneSide onto, const std::optional<FileEntry> &into);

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
    // A pane that stopped following its folder while it showed the viewer or editor is listed
    // anew (and so watched again) once it shows a list again.
    void relistUncoveredPanes();
    bool &unwatchedWhileCoveredRef(PaneSide side) { return side == PaneSide::left ? m_leftUnwatchedWhileCovered : m_rightUnwatchedWhileCovered; }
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

    bool m_leftUnwatchedWhileCovered = false;
    bool m_rightUnwatchedWhileCovered = false;
    std::unique_ptr<DirectoryWatcher> m_leftWatcher;
    std::unique_ptr<DirectoryWatcher> m_rightWatcher;
    std::shared_ptr<PackageSizeFill> m_leftPackageFill;
    std::shared_ptr<PackageSizeFill> m_rightPackageFill;
    std::unique_ptr<VolumeSpaceCache> m_volumeSpace;
};
