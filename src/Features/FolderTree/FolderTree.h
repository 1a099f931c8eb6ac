// Folder tree mode: a pane shows its folder hierarchy as a tree with the files of the selected
// folder beside it.
#pragma once

#include "Features/Feature.h"
#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"

#include <optional>

struct TreeSession;

class FolderTree : public Feature {
    Q_OBJECT
public:
    explicit FolderTree(AppState &state);

    Published<int> treeRevision{this, 0};

    bool isTreeMode(PaneSide side) const;
    void setTreeMode(bool on, PaneSide side);
    TreeSession *treeSession(PaneSide side) const;
    void refreshTreeSessions();
    QList<FileEntry> displayedTreeFiles(const TreeSession &session) const;
    std::optional<QString> treeFolderURL(PaneSide side) const;
    // Whether the tree's column of files, rather than its folder rows, has the cursor.
    bool treeFocusOnFiles(PaneSide side) const;
    std::optional<FileEntry> treeSelectionEntry(PaneSide side) const;
    void focusTreeFiles(PaneSide side);
    void resetTreeSelectionAfterFilter(PaneSide side);
    void remapTreeSelectionFromDisplayed(PaneSide side);
    void toggleTreeTagAndMoveDown(PaneSide side);
    void applySortModeToTree(FilerSortMode mode, PaneSide side);
    bool isTreeModeActiveForFocus() const;
    void toggleTreeMode();
    void exitTreeMode();
    // True when the tree of the focused pane used the key.
    bool handleTreeKeys(const std::optional<QString> &character, uint16_t keyCode);
    void treeActivate(PaneSide side);
    // The tree of a pane changed in a way its view must redraw (a swap, a filter).
    void bumpRevision();
};
