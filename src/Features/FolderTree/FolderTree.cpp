#include "Features/FolderTree/FolderTree.h"

#include "Models/AppState.h"
#include "Models/TreeSession.h"

FolderTree::FolderTree(AppState &state)
    : Feature(state)
{
}

bool FolderTree::isTreeMode(PaneSide side) const
{
    return state().pane(side).treeMode;
}

void FolderTree::setTreeMode(bool on, PaneSide side)
{
    state().pane(side).treeMode = on;
    bumpRevision();
}

void FolderTree::bumpRevision()
{
    treeRevision = treeRevision + 1;
}

TreeSession *FolderTree::treeSession(PaneSide side) const
{
    return state().pane(side).treeSession.get();
}

void FolderTree::refreshTreeSessions() {}
QList<FileEntry> FolderTree::displayedTreeFiles(const TreeSession &) const { return {}; }
std::optional<QString> FolderTree::treeFolderURL(PaneSide) const { return std::nullopt; }
bool FolderTree::treeFocusOnFiles(PaneSide) const { return false; }
std::optional<FileEntry> FolderTree::treeSelectionEntry(PaneSide) const { return std::nullopt; }
void FolderTree::focusTreeFiles(PaneSide) {}
void FolderTree::resetTreeSelectionAfterFilter(PaneSide) {}
void FolderTree::remapTreeSelectionFromDisplayed(PaneSide) {}
void FolderTree::toggleTreeTagAndMoveDown(PaneSide) {}
void FolderTree::applySortModeToTree(FilerSortMode, PaneSide) {}

bool FolderTree::isTreeModeActiveForFocus() const
{
    const auto side = state().focusedFilerSide();
    return side && isTreeMode(*side);
}

void FolderTree::toggleTreeMode() {}

void FolderTree::exitTreeMode()
{
    if (const auto side = state().focusedFilerSide(); side && isTreeMode(*side))
        setTreeMode(false, *side);
}

bool FolderTree::handleTreeKeys(const std::optional<QString> &, uint16_t) { return false; }
void FolderTree::treeActivate(PaneSide) {}
