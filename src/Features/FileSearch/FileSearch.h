// The file search: a pane that finds files below a folder by name and contents, with its
// results tagged and acted on like pane entries.
#pragma once

#include "Features/Feature.h"
#include "Models/PaneMode.h"
#include "Models/PendingOperations.h"

#include <optional>

struct KeyRoute;

// The fields of the file-search pane that can have the keyboard.
enum class FileSearchFocusField { folder, name, target, sort, results };

class FileSearch : public Feature {
    Q_OBJECT
public:
    explicit FileSearch(AppState &state);

    Published<bool> isFileSearchMode{this, false};
    Published<int> fileSearchSelection{this, 0};
    Published<FileSearchFocusField> fileSearchFocusField{this, FileSearchFocusField::name};
    Published<bool> isSearchTreeBoxOpen{this, false};

    void beginFileSearch();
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
    // Re-sorts the results when the name display changes.
    void resortResults();
    // Drops the results whose files are gone (after a delete).
    void dropMissingHits();

    // The keys of the search pane (and of the viewer that previews its hits); none when the
    // search does not have the focus.
    std::optional<bool> handleKey(const KeyRoute &key);

private:
    bool handleViewerKey(const KeyRoute &key);
    bool handlePaneKey(const KeyRoute &key);
};
