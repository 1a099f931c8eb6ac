// The one central state object: the two panes, layout and focus, settings, the DOS dialog, the
// transfer surface and the key routing. Each feature beside the panes (file operations,
// viewer, editor, gallery, archives, FTP, navigation dialogs, file search, folder tree) is a
// class of its own under Features/, owned here and reached through its accessor. Views paint
// from it and call its operations; every write of a published field is coalesced into one
// changed() signal per event-loop turn. Main thread only.
//
// The core operations are implemented in one file per area under State/AppState/.
#pragma once

#include "Models/AppLanguage.h"
#include "Models/DosDialog.h"
#include "Models/PendingOperations.h"
#include "Platform/JobRuntime.h"
#include "Platform/KeyInput.h"
#include "Platform/KeyboardContext.h"
#include "Services/Transfer/TransferMeter.h"
#include "State/Overlay.h"
#include "State/Pane.h"
#include "State/SelectionStatus.h"
#include "Theme/ColorTheme.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class Archives;
class Editor;
class FileOperations;
class FileSearch;
class FolderTree;
class Ftp;
class Gallery;
class Navigation;
class PaneReadings;
class QTimer;
class Viewer;
class VolumeSpaceCache;
struct DialogQuestion;
struct KeyRoute;

class AppState : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    explicit AppState(QObject *parent = nullptr);
    ~AppState() override;

    // Sends changed() once on the next event-loop turn, however often it is called before.
    void markChanged() override;
    // A feature changed: part of the next anyChanged().
    void markAnyChanged();

signals:
    void changed();
    // The core or a feature changed; once per event-loop turn. Views that read from several
    // features listen to it; a feature's own view listens to the feature's changed().
    void anyChanged();
    // The window should repaint its chrome in the current theme.
    void colorThemeChromeRequested();
    // The window should rebuild its views for a new language or theme.
    void rootRebuildRequested();
    // Keyboard focus should leave the text field of an overlay on the next turn.
    void overlayTextFocusResignRequested();
    // A confirmed quit: the application should terminate through its quit gate.
    void applicationTerminationRequested();

    // ---------------------------------------------------------------- Features
public:
    FileOperations &fileOperations() const { return *m_fileOperations; }
    Viewer &viewer() const { return *m_viewer; }
    Editor &editor() const { return *m_editor; }
    Gallery &gallery() const { return *m_gallery; }
    Archives &archives() const { return *m_archives; }
    Ftp &ftp() const { return *m_ftp; }
    Navigation &navigation() const { return *m_navigation; }
    FileSearch &fileSearch() const { return *m_fileSearch; }
    FolderTree &folderTree() const { return *m_folderTree; }

    // ---------------------------------------------------------------- Panes
public:
    Pane &pane(PaneSide side) { return *m_panes[side == PaneSide::left ? 0 : 1]; }
    const Pane &pane(PaneSide side) const { return *m_panes[side == PaneSide::left ? 0 : 1]; }

    const FilerLocation &location(PaneSide side) const { return pane(side).location; }
    const QList<FileEntry> &entries(PaneSide side) const { return pane(side).entries; }
    int selection(PaneSide side) const { return pane(side).selection; }
    int listEpoch(PaneSide side) const { return pane(side).listEpoch; }
    FilerSortMode sortMode(PaneSide side) const { return pane(side).sortMode; }
    const QSet<QString> &tags(PaneSide side) const { return pane(side).tags; }
    const QSet<QString> &mouseSelection(PaneSide side) const { return pane(side).mouseSelection; }
    int mouseAnchor(PaneSide side) const { return pane(side).mouseAnchor; }
    bool isFilerCursorHidden(PaneSide side) const { return pane(side).cursorHidden; }
    DualPaneContent dualContent(PaneSide side) const { return pane(side).dualContent; }

    // The next cursor change must not scroll the list; read and cleared by the pane view.
    bool suppressSelectionAutoScroll = false;

    // ---------------------------------------------------------------- Layout and focus
public:
    Published<LayoutMode> layoutMode{this, LayoutMode::filerViewer};
    Published<RightPaneMode> rightMode{this, RightPaneMode::viewer};
    // A layout switch that waits for the editor's question.
    Published<std::optional<LayoutMode>> pendingLayoutMode{this};

    PaneSide focusedSide() const { return m_focusedSide; }
    void setFocusedSide(PaneSide side);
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
    // The pane that shows a content in the two-pane layout, the focused one first.
    std::optional<PaneSide> dualHostOf(DualPaneContent content) const;

    // ---------------------------------------------------------------- Messages and modifiers
public:
    Published<std::optional<QString>> errorMessage{this};
    // What an operation that completed wants the user to know (what a copy left out): a note,
    // shown below any failure.
    Published<std::optional<QString>> noteMessage{this};
    Published<int> dosDialogActionIndex{this, 0};
    Published<bool> isShiftKeyDown{this, false};
    Published<bool> isFunctionKeyDown{this, false};

    // Shows a failure in the status line's message box, starting on its first button.
    void reportError(const QString &message);
    // Shows a note in the same box, titled as a note, not as an error.
    void reportNote(const QString &message);
    // The end of an operation that noted something (what a copy left out), one line each: with the
    // failure that ended it, the notes and then the failure as an error; once it completed (or was
    // stopped), the notes alone as a note. Nothing when there is neither.
    void reportNotes(QStringList notes, const std::optional<QString> &failure);
    // The status line's left group: the focused item's attributes, else those of the file the
    // right-hand viewer or editor shows as last read in the background, else placeholders.
    SelectionStatus statusLineSelection() const;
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

    // ---------------------------------------------------------------- Volume space
public:
    // The free-space text of the status line; computed in the background and cached briefly,
    // so it never waits on a volume. A change arrives through changed().
    std::optional<QString> statusFreeSpaceLabel();
    std::optional<QString> currentNetworkVolumeSpaceText();

    // ---------------------------------------------------------------- Listing
public:
    void setLocation(const FilerLocation &location, PaneSide side);
    // Lists on the calling thread; panes list through navigate and refresh, which never make the
    // window wait.
    QList<FileEntry> listEntries(const FilerLocation &location, PaneSide side) const;
    void installEntries(QList<FileEntry> entries, PaneSide side, std::optional<int> selectIndex);
    void pruneMouseSelection(PaneSide side, const QList<FileEntry> &entries);
    void applySortMode(FilerSortMode mode, std::optional<PaneSide> side);
    void cycleSortMode(std::optional<PaneSide> side);
    void resortPane(PaneSide side);
    // The rows the pane shows; kept between calls, valid until the entries or the filter change.
    const QList<FileEntry> &displayedEntries(PaneSide side) const;
    static QString directoryLabel(const QStringList &urls);

    void refresh(PaneSide side, bool invalidateAccess, bool reloadRemote);
    void refreshAllFilers(bool reloadRemote);

    // ---------------------------------------------------------------- Reading
    // A pane's listing runs on the job runtime (see PaneReadings).
public:
    ListingSettings listingSettings(PaneSide side) const;
    bool isReading(PaneSide side) const { return pane(side).reading->has_value(); }
    PaneReadings &readings() { return *m_readings; }
    const PaneReadings &readings() const { return *m_readings; }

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
    void focusPane(PaneSide side, bool endingSearch = true);
    // The title menu of a pane: its folder when it shows a local folder that is there, a terminal
    // in it, the desktop's file manager at it. A failure to start either is reported.
    std::optional<QString> paneLocalFolder(PaneSide side) const;
    void openTerminalAt(PaneSide side);
    void showPaneFolderInFileManager(PaneSide side);

    // ---------------------------------------------------------------- Watching and package sizes
public:
    void startWatching(PaneSide side);
    void beginPackageSizeFill(const QList<FileEntry> &entries, PaneSide side);
    void applyPackageSizes(const QHash<QString, qint64> &sizes, const CancelToken &fill);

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
    std::optional<int> indexOfEntryId(const QList<FileEntry> &list, const QString &id) const;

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
    void setMouseSelection(PaneSide side, QSet<QString> keys);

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
    bool routeDirectoryShortcut(const DirectoryShortcutAction &action);
    KeyboardContext::FocusKind textFocusKind() const;

    // The window's keyboard facts (not owned); without them no text has the keyboard and Fn is up.
    void setKeyboardContext(KeyboardContext *context) { m_keyboardContext = context; }
    KeyboardContext *keyboardContext() const { return m_keyboardContext; }

    // ---------------------------------------------------------------- Overlays
    // The boxes over the window (prompts and pickers). One list gives both the order in which
    // they are stacked on screen and the order in which they get keys: the one on top is the
    // one that gets them.
public:
    bool isOverlayOpen(OverlaySlot slot) const;
    // The first open overlay of the list, or of one band of it.
    std::optional<OverlaySlot> topOverlay() const;
    std::optional<OverlaySlot> topOverlay(OverlayBand band) const;
    // A click on the dimmed backdrop of the overlay.
    void dismissOverlay(OverlaySlot slot);

    // ---------------------------------------------------------------- Sort picker
public:
    Published<bool> isSortPickerOpen{this, false};
    Published<int> sortPickerSelection{this, 0};
    // Opens the picker for the focused file pane with its sort mode highlighted.
    void beginSortPicker();
    // Moves the highlight with wrap-around over the three rows.
    void moveSortPickerSelection(int delta);
    // Applies the given row, else the highlighted one, to the focused pane and closes; a row
    // outside the list changes nothing.
    void confirmSortPicker(std::optional<int> row = std::nullopt);
    void endSortPicker();

    // ---------------------------------------------------------------- DOS dialog
public:
    using CopyMoveKind = ::CopyMoveKind;
    using DosDialog = ::DosDialog;
    using DosDialogAction = ::DosDialogAction;

    // The one dialog on screen: the question of highest precedence among the core's and the
    // features'; none while a transfer is shown or nothing asks.
    std::optional<DosDialog> activeDosDialog() const;
    bool hasActiveDosDialog() const;
    // True whenever a dialog is shown: a shown dialog consumes every key. The character is the
    // key's characters ignoring modifiers, lower-cased.
    bool handleDosDialogKey(const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld);
    void moveDosDialogFocus(int step, bool alongColumn = false);
    // Presses the focused button; a click focuses its button first and presses with false.
    void activateDosDialogFocusedAction(bool applyToAll);
    // The generic positive and negative answers, acting on the question on screen.
    void confirmDosDialog(bool applyToAll);
    void dismissDosDialogCancel();

    // The lines "From: …", "To: …", a blank line and at most eight names of a confirmation.
    static QString fromToList(const QString &from, const std::optional<QString> &to, const QStringList &names);
    static QStringList lastComponents(const QStringList &paths);

    // ---------------------------------------------------------------- Quitting
public:
    Published<bool> pendingQuit{this, false};
    // The open quit question was answered "Don't Save" for the editor text: it asks next about
    // the saved copies of remote files that never reached their servers.
    Published<bool> quitDiscardsEditorText{this, false};
    bool quitIsConfirmed = false;
    // q: asks before quitting (and about unsaved editor text).
    void beginQuitConfirm();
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
    void loadSettings();
    void emitChanged();
    void emitAnyChanged();
    void setFilerCursorHidden(PaneSide side, bool hidden);
    QList<FileEntry> filterForDisplay(const QList<FileEntry> &all, PaneSide side) const;
    // A refresh that keeps the cursor on its entry (followsCursorRow) or on its row number.
    void relist(PaneSide side, bool invalidateAccess, bool reloadRemote, bool followsCursorRow);
    void stopWatchersOfNonListPanes();
    // A pane that stopped following its folder while it showed the viewer or editor is listed
    // anew (and so watched again) once it shows a list again.
    void relistUncoveredPanes();
    void resetPaneContents(DualPaneContent left);
    void storeFlag(bool &field, const QString &key, bool on);
    std::function<void()> spaceUpdatedCallback();
    // The file of the right-hand viewer or editor is read on a background thread, again at every
    // change of the state: the status line never waits on a slow or hung mount.
    void followViewedFile();
    void startViewedFileRead();
    void viewedFileRead(const QString &path, const std::optional<SelectionStatus> &status);

    // The levels of the key routing; an empty result lets the key go on to the next level.
    void setShiftKeyDown(bool down);
    bool hardwareFunctionKeyDown() const;
    std::optional<bool> routeOverlayKey(OverlayBand band, const KeyRoute &key);
    std::optional<bool> routeSortPickerKey(const KeyRoute &key);
    bool routeListFilterKey(const KeyRoute &key);
    bool routeFilePaneKey(const KeyRoute &key);
    std::optional<bool> routeFilePaneLetter(const KeyRoute &key);

    // The question of highest precedence that asks now, from the one list of questions.
    const DialogQuestion *activeQuestion() const;

    void cancelTransferReveal();
    double transferNow() const;

    // First, so that it goes last: the jobs of the state, of its features and of their helpers are
    // cancelled as each goes, and have ended when the state is gone (within a bound), with the
    // threads and FTP connections they held.
    Jobs::EndOfOwnedJobs m_endOfJobs{this};
    bool m_changePending = false;
    bool m_anyChangePending = false;
    PaneSide m_focusedSide = PaneSide::left;
    std::array<std::unique_ptr<Pane>, 2> m_panes;

    bool m_showHiddenFiles = false;
    bool m_showLocalizedNames = true;
    bool m_showAllFileExtensions = false;
    bool m_alwaysPreviewMode = false;
    double m_uiFontSize = 13;
    ColorTheme m_colorTheme = ColorTheme::retro;
    AppLanguage m_appLanguage = AppLanguage::system;

    std::unique_ptr<VolumeSpaceCache> m_volumeSpace;
    QString m_viewedPath;
    std::optional<SelectionStatus> m_viewedStatus; // of m_viewedPath, once read
    bool m_viewedReading = false;
    bool m_viewedReadAgain = false;
    KeyboardContext *m_keyboardContext = nullptr;
    QTimer *m_functionKeyReleaseWatch = nullptr;

    Published<bool> m_isTransferring{this, false};
    std::shared_ptr<TransferMeter> m_transferMeter;
    double m_transferStartedAt = 0;
    QTimer *m_transferReveal = nullptr;
    TransferMeter::Clock m_transferClock;

    // Installs the rows of a listing through the state's own steps.
    friend class PaneReadings;
    std::unique_ptr<PaneReadings> m_readings;

    std::unique_ptr<FileOperations> m_fileOperations;
    std::unique_ptr<Viewer> m_viewer;
    std::unique_ptr<Editor> m_editor;
    std::unique_ptr<Gallery> m_gallery;
    std::unique_ptr<Archives> m_archives;
    std::unique_ptr<Ftp> m_ftp;
    std::unique_ptr<Navigation> m_navigation;
    std::unique_ptr<FileSearch> m_fileSearch;
    std::unique_ptr<FolderTree> m_folderTree;
};
