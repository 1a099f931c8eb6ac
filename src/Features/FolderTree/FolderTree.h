// Folder tree mode: a pane shows its folder hierarchy as a tree with the files of the selected
// folder beside it. Entering, leaving, the keys and clicks of the two columns, activation, the
// quick filter over the file column, and the refresh after changes elsewhere.
#pragma once

#include "Features/Feature.h"
#include "Features/FolderTree/TreeRow.h"
#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"

#include <optional>

class TreeSession;

class FolderTree : public Feature {
    Q_OBJECT
public:
    explicit FolderTree(AppState &state);

    // Grows with every change of a tree; the tree views follow it.
    Published<int> treeRevision{this, 0};

    bool isTreeMode(PaneSide side) const;
    // Turning tree mode off drops the pane's tree; turning it on for a pane without one opens a
    // tree at the pane's folder.
    void setTreeMode(bool on, PaneSide side);
    TreeSession *treeSession(PaneSide side) const;
    // Reads both trees again with the current listing settings (after changes made elsewhere).
    void refreshTreeSessions();
    // The rows and files a tree view draws: narrowed by the quick filter on the focused pane.
    QList<TreeRow> displayedTreeRows(const TreeSession &session) const;
    QList<FileEntry> displayedTreeFiles(const TreeSession &session) const;
    // The tree's cursor folder, for a pane in tree mode.
    std::optional<QString> treeFolderURL(PaneSide side) const;
    // Whether the tree's column of files, rather than its folder rows, has the cursor.
    bool treeFocusOnFiles(PaneSide side) const;
    // The entry under the tree's cursor: the file, or an entry made for the cursor folder.
    std::optional<FileEntry> treeSelectionEntry(PaneSide side) const;
    void focusTreeFiles(PaneSide side);
    void resetTreeSelectionAfterFilter(PaneSide side);
    void remapTreeSelectionFromDisplayed(PaneSide side);
    void toggleTreeTagAndMoveDown(PaneSide side);
    void applySortModeToTree(FilerSortMode mode, PaneSide side);
    bool isTreeModeActiveForFocus() const;
    // t: enters tree mode at the pane's folder, or leaves it showing the tree's cursor folder.
    void toggleTreeMode();
    // Esc: leaves tree mode; the pane shows its folder as before.
    void exitTreeMode();
    // True when the tree of the focused pane used the key.
    bool handleTreeKeys(const std::optional<QString> &character, uint16_t keyCode);
    // Clicks: an index into the tree's rows, or into the shown file column.
    void treeSelectRow(PaneSide side, int index, bool autoScroll);
    void treeSelectFile(PaneSide side, int index, bool autoScroll);
    // Return or a double click on the cursor row or file.
    void treeActivate(PaneSide side);
    // The tree of a pane changed in a way its view must redraw (a swap, a filter).
    void bumpRevision();

private:
    // The state's change notification and a new revision.
    void announce();
    // A new tree for a pane that shows a local folder: rooted at the startup folder, open down
    // to the pane's folder when it lies inside.
    void openTree(PaneSide side);
    // After the tree cursor or the file cursor moved: the preview and the galleries follow.
    void afterRowMove();
    void afterFileMove();
    void moveTreeByPage(TreeSession &session, PaneSide side, int direction);
    std::optional<PaneSide> sideOf(const TreeSession &session) const;
    // The shown file under the file cursor; none when the cursor is outside the shown column.
    std::optional<FileEntry> fileUnderCursor(const TreeSession &session) const;
    // The start and the end of a click: the auto-scroll request and the pane's tree, then the
    // redraw, the preview and the galleries.
    TreeSession *clickedTree(PaneSide side, bool autoScroll);
    void afterClick(PaneSide side, bool onRow);
    bool isFilteredHere(const TreeSession &session) const;
    bool isReadableFolder(const TreeSession &session, const QString &path) const;
    void activateFolder(PaneSide side, const QString &path);
    void activateFile(PaneSide side, const FileEntry &entry);
    void activatePackage(PaneSide side, const QString &path, const QString &name);
};
