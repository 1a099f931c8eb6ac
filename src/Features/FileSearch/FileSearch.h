// The file search: a pane that finds files below a folder by name and contents, with its
// results tagged and acted on like pane entries.
//
// The mode (entering, leaving, what the search covers, the debounced start) is in
// FileSearch.cpp, the result cursor, preview, activation and tags in FileSearchResults.cpp, the
// copy, move, delete, edit and open-with of hits in FileSearchActions.cpp and the keys in
// FileSearchKeys.cpp.
#pragma once

#include "Features/Feature.h"
#include "Features/FileSearch/FolderSearchService.h"
#include "Models/FilerLocation.h"
#include "Models/PaneMode.h"
#include "Models/PendingOperations.h"
#include "Services/Search/FolderSearchHit.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
struct KeyRoute;

// The fields of the file-search pane that can have the keyboard, in the order Tab walks them.
enum class FileSearchFocusField { folder, name, target, sort, results };

class FileSearch : public Feature {
    Q_OBJECT
public:
    explicit FileSearch(AppState &state, MetadataQueryFactory queries = {});
    ~FileSearch() override;

    // ---------------------------------------------------------------- the mode
    Published<bool> isFileSearchMode{this, false};
    Published<QString> fileSearchQuery{this};
    Published<QString> fileSearchScopePath{this}; // the place field, as typed
    QString fileSearchBasePath;                   // the folder the mode started in
    Published<FolderSearchSort> fileSearchSort{this, FolderSearchSort::name};
    Published<FolderSearchTarget> fileSearchTarget{this, FolderSearchTarget::name};
    Published<int> fileSearchSelection{this, 0};
    std::optional<QString> fileSearchSelectionID; // keeps the cursor on its hit as results change
    Published<FileSearchFocusField> fileSearchFocusField{this, FileSearchFocusField::name};
    Published<bool> isSearchTreeBoxOpen{this, false};
    // The pause after the last change of the form before the search starts.
    std::chrono::milliseconds searchDelay{280};

    FolderSearchService &folderSearch() const { return *m_folderSearch; }

    void beginFileSearch();
    void endFileSearch();
    // Esc in a two-pane layout pane that shows the search: the pane gets back what it covered.
    void closeDualSearch(PaneSide side);
    // The folder a new search starts in, for the pane (none: the focused file pane, else the left).
    QString openFolderForFileSearch(std::optional<PaneSide> side) const;
    void rememberSearchCover(PaneSide side);
    void restoreSearchCover(PaneSide side);
    void moveDualSearch(PaneSide side);
    bool dualStillSearching() const;
    // The folder to search as the place field names it; none when that is no existing folder.
    std::optional<QString> fileSearchScopeURL() const;
    // (Re)starts the search once the form has been left alone for searchDelay.
    void scheduleFileSearch();
    // The text fields of the pane write through these; nothing changes while the mode is off.
    void setFileSearchQuery(const QString &text);
    void setFileSearchScopePath(const QString &text);
    void setFileSearchTarget(FolderSearchTarget target);
    void cycleFileSearchTarget(int delta);
    void setFileSearchSort(FolderSearchSort sort);
    void cycleFileSearchSort(int delta);
    void rememberFileSearchSelection();
    // The pane that shows the search pane; none while the search is off.
    std::optional<PaneSide> searchHostSide() const;
    // A text field of the search pane is being edited.
    bool fileSearchFieldEditorIsActive() const;
    // The focused pane's search takes typing: its place or query field has the keyboard. The
    // keys that move or select in a text then belong to that field, never to the hits or the
    // panes, so that a letter typed after them still lands in the field.
    bool fieldTakesTyping() const;
    // The focused pane's hit list has the keyboard and shows its cursor: the one place where a
    // command letter may act on the hit under that cursor.
    bool hitListHasFocus() const;

    // ---------------------------------------------------------------- the results
    std::optional<FolderSearchHit> currentSearchHit() const;
    // The hit under the cursor while the mode is on, when it is no folder.
    std::optional<QString> fileSearchSelectedFileURL() const;
    int fileSearchResultCount() const;
    void moveFileSearchFocus(int delta);
    void enterFileSearchResults();
    void moveFileSearchSelection(int delta);
    void moveFileSearchSelectionToStart();
    void moveFileSearchSelectionToEnd();
    void moveFileSearchSelectionByPage(int direction);
    void selectFileSearchResult(int row, bool autoScroll);
    // After every change of the results: the cursor stays on its hit.
    void reconcileFileSearchSelection();
    void previewFileSearchSelection();
    void activateFileSearchSelection();
    void handleFileSearchSpace();
    void toggleSearchTag();
    void toggleSearchTagAndMoveDown();
    // The pane whose tags mark the hits: the host of the search, the left pane when none.
    PaneSide searchTagSide() const;
    bool isSearchHitTagged(const FolderSearchHit &hit) const;
    // Clears the tags the result list shows, those of the pane that hosts the search.
    void clearSearchTags();
    // What copy, move and delete act on: the tagged files, else the hit under the cursor.
    QStringList searchOperableFileURLs(bool includingCursorFolder) const;
    // Re-sorts the results when the name display changes.
    void resortResults();
    // The hits whose items are gone leave the list (after a copy, move or delete).
    void dropMissingHits();

    // ---------------------------------------------------------------- acting on hits
    void beginSearchCopyMove(CopyMoveKind kind);
    void requestSearchDelete(bool folders);
    void enterEditorFromFileSearch();
    void beginOpenWithFromFileSearch();

    // The operations of the other features that hits are handed to. Each starts as that
    // feature's own operation; tests put recorders in their place.
    struct HandOff {
        std::function<void(const QString &url)> openViewer;
        std::function<void(const QString &url)> presentIconPreview;
        std::function<void(const QString &url)> openEditor;
        std::function<void(const QString &url, const QString &name)> beginOpenWith;
        std::function<void(const QString &url, const QString &name)> beginAppLaunchConfirm;
        std::function<void(CopyMoveKind, const QStringList &sources, const QString &destination)> presentCopyMoveConfirm;
        std::function<void(CopyMoveKind, const QStringList &sources, const FilerLocation &archive)> beginCopyIntoArchive;
    };
    HandOff handOff;

    // The keys of the search pane (and of the viewer that previews its hits); none when the
    // search does not have the focus.
    std::optional<bool> handleKey(const KeyRoute &key);

private:
    bool handleViewerKey(const KeyRoute &key);
    bool handlePaneKey(const KeyRoute &key);
    void startScheduledSearch();
    void followFileOperations();
    bool isBusyForCopyMove() const;
    bool isBusyForDelete() const;

    std::unique_ptr<FolderSearchService> m_folderSearch;
    QTimer *m_debounce = nullptr;
    QString m_scheduledTerm;
    bool m_operationPending = false;
};
