// Entering and leaving tree mode, the refresh after outside changes, the shown lists under the
// quick filter, and the tree's part of the pane cursor and tags.
#include "Features/FolderTree/FolderTree.h"

#include "Features/FolderTree/TreeBrowser.h"
#include "Features/FolderTree/TreeSession.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

#include <QPointer>
#include <algorithm>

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
    Pane &pane = state().pane(side);
    // Turned on again (a search that covered the tree ended): a pane in tree mode needs a tree
    // to show, and it opens at the pane's folder as the t key would.
    if (on && !pane.treeSession && state().location(side).isDirectory()) {
        openTree(side);
        return;
    }
    pane.treeMode = on;
    // Leaving destroys the session with its cursor and expanded folders, so a pointer got from
    // treeSession() must not be used afterwards. Entering again builds a new session.
    if (!on)
        pane.treeSession.reset();
    announce();
}

void FolderTree::bumpRevision()
{
    treeRevision = treeRevision + 1;
}

// A change inside a session leaves the pane's pointer to it the same, so it has to be made known
// by hand, through the state and the revision number.
void FolderTree::announce()
{
    state().markChanged();
    bumpRevision();
}

// For a move of the folder cursor: the galleries are rebuilt, since another folder row brings
// other files. afterFileMove covers a move within the same files and only brings the highlight of
// open galleries into line.
void FolderTree::afterRowMove()
{
    announce();
    state().viewer().refreshAlwaysPreview();
    state().gallery().rebuildGalleries();
}

void FolderTree::afterFileMove()
{
    announce();
    state().viewer().refreshAlwaysPreview();
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (state().gallery().isGallery(side))
            state().gallery().syncGalleryHighlight(side);
}

TreeSession *FolderTree::treeSession(PaneSide side) const
{
    return state().pane(side).treeSession.get();
}

// Compares addresses, so it finds only a session that a pane holds. One that openTree is still
// building belongs to no side and gives nullopt.
std::optional<PaneSide> FolderTree::sideOf(const TreeSession &session) const
{
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (treeSession(side) == &session)
            return side;
    return std::nullopt;
}

bool FolderTree::treeFocusOnFiles(PaneSide side) const
{
    const TreeSession *session = treeSession(side);
    return session && session->focusOnFiles();
}

bool FolderTree::isTreeModeActiveForFocus() const
{
    const auto side = state().focusedFilerSide();
    return side && isTreeMode(*side);
}

// ---------------------------------------------------------------- entering and leaving

void FolderTree::toggleTreeMode()
{
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    if (isTreeMode(*side)) {
        // The pane goes to the folder under the tree cursor. This must come before setTreeMode,
        // which destroys the session that knows the folder.
        if (const TreeSession *session = treeSession(*side))
            s.navigate(FilerLocation::directory(Paths::standardized(session->cursorFolder())), *side);
        setTreeMode(false, *side);
        return;
    }
    // Archives and FTP locations get no tree: the error is reported and the pane stays as it was.
    const FilerLocation &here = s.location(*side);
    if (here.isZip()) {
        s.reportError(s.localized(QStringLiteral("tree.in_archive")));
        return;
    }
    if (here.isFTP()) {
        s.reportError(s.localized(QStringLiteral("ftp.readonly")));
        return;
    }
    openTree(*side);
}

void FolderTree::openTree(PaneSide side)
{
    AppState &s = state();
    const QString root = Paths::standardized(s.navigation().startupDirectory());
    const QString folder = Paths::standardized(s.location(side).url);
    // The tree always starts at the startup directory. With root /home/u, a pane at /home/u/docs
    // opens with the cursor on docs, while a pane at /mnt/x lies outside the tree and starts on
    // the root.
    const QString target = TreeBrowser::isInside(folder, root) ? folder : root;

    QSet<QString> expanded = TreeBrowser::expandedPath(root, target);
    // The root is added in any case, so that the first level is open even when the path to the
    // target does not contain it.
    expanded.insert(root);
    auto session = std::make_unique<TreeSession>(root, s.sortMode(side), s.showLocalizedNames(),
                                                 s.showAllFileExtensions(), std::move(expanded));
    // The callbacks are stored in the session, which the pane owns and not this object. With the
    // weak pointer they do nothing, or give the unfiltered files, once this object is gone.
    const QPointer<FolderTree> self(this);
    session->onChanged = [self] {
        if (self)
            self->announce();
    };
    session->displayedFiles = [self](const TreeSession &t) { return self ? self->displayedTreeFiles(t) : t.files(); };
    // The order counts: the rows must be there before the target can be selected, and the files
    // depend on the folder selected.
    session->rebuild(s.showHiddenFiles());
    session->selectDirectory(target);
    session->reloadFiles(s.showHiddenFiles());
    // The session is handed over only when it is filled, and it replaces any earlier one of this
    // pane. The announcement follows last, so that whoever reacts finds session and mode both set.
    s.pane(side).treeSession = std::move(session);
    s.pane(side).treeMode = true;
    announce();
}

// Unlike toggleTreeMode this does not go to the folder under the tree cursor, so the pane keeps
// its location. A running quick filter is ended first, while the tree is still there.
void FolderTree::exitTreeMode()
{
    const auto side = state().focusedFilerSide();
    if (!side || !isTreeMode(*side))
        return;
    if (state().isSearching)
        state().endSearch(true);
    setTreeMode(false, *side);
}

void FolderTree::refreshTreeSessions()
{
    AppState &s = state();
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        TreeSession *session = treeSession(side);
        if (!session)
            continue;
        // Each session keeps its own copy of these settings, so they are written before rebuild()
        // and reloadFiles() run with them.
        session->sortMode = s.sortMode(side);
        session->sortByLocalizedName = s.showLocalizedNames();
        session->enterPackages = s.showAllFileExtensions();
        session->rebuild(s.showHiddenFiles());
        session->reloadFiles(s.showHiddenFiles());
    }
    announce();
}

void FolderTree::applySortModeToTree(FilerSortMode mode, PaneSide side)
{
    TreeSession *session = treeSession(side);
    if (!session)
        return;
    // Only the files are read again; the folder rows are not rebuilt, so expanded folders and the
    // tree cursor are left alone.
    session->sortMode = mode;
    session->reloadFiles(state().showHiddenFiles());
    announce();
}

// ---------------------------------------------------------------- shown lists

bool FolderTree::isFilteredHere(const TreeSession &session) const
{
    // An empty query narrows nothing, so a filter just opened still shows the whole lists.
    const AppState &s = state();
    // Like the file list, only the focused pane is narrowed.
    return s.isSearching && !s.searchQuery->isEmpty() && sideOf(session) == s.focusedFilerSide();
}

QList<TreeRow> FolderTree::displayedTreeRows(const TreeSession &session) const
{
    if (!isFilteredHere(session))
        return session.rows();
    const QString query = state().searchQuery;
    QList<TreeRow> shown;
    // The root row stays whatever its name, so the tree does not become empty when nothing
    // matches. Other rows are judged by their own name alone: a matching folder is shown even if
    // its parent is filtered out.
    for (const TreeRow &row : session.rows())
        if (row.depth == 0 || row.name.contains(query, Qt::CaseInsensitive))
            shown.append(row);
    return shown;
}

QList<FileEntry> FolderTree::displayedTreeFiles(const TreeSession &session) const
{
    if (!isFilteredHere(session))
        return session.files();
    const QString query = state().searchQuery;
    QList<FileEntry> shown;
    for (const FileEntry &e : session.files())
        if (e.name.contains(query, Qt::CaseInsensitive))
            shown.append(e);
    return shown;
}

// ---------------------------------------------------------------- the core's cursor and tags

std::optional<FileEntry> FolderTree::fileUnderCursor(const TreeSession &session) const
{
    // The file selection counts rows of the shown list, not of session.files(). With files alpha,
    // beta and bean and the filter "be", selection 0 is beta. A selection past the shown rows
    // gives nullopt.
    const QList<FileEntry> shown = displayedTreeFiles(session);
    const int index = session.fileSelection();
    if (index < 0 || index >= shown.size())
        return std::nullopt;
    return shown[index];
}

// Needs both the mode and a session, as a pane can be in tree mode without one.
std::optional<QString> FolderTree::treeFolderURL(PaneSide side) const
{
    if (!isTreeMode(side))
        return std::nullopt;
    if (const TreeSession *session = treeSession(side))
        return session->cursorFolder();
    return std::nullopt;
}

std::optional<FileEntry> FolderTree::treeSelectionEntry(PaneSide side) const
{
    const TreeSession *session = treeSession(side);
    if (!session)
        return std::nullopt;
    // With the focus on the files the entry is a real one from the list; otherwise one is put
    // together below for the folder under the cursor.
    if (session->focusOnFiles())
        return fileUnderCursor(*session);
    // Made from what the background reads found, so that the status line, which asks on every
    // repaint, never waits on the disk.
    const QString path = session->cursorFolder();
    FileEntry e;
    e.id = QStringLiteral("tree:") + path;
    e.name = Paths::lastComponent(path);
    e.localizedName = LocalizedPathDisplay::name(path);
    e.url = path;
    e.isDirectory = true;
    e.isPackage = FileSystemService::isFilePackage(path);
    e.isHidden = e.name.startsWith(QLatin1Char('.'));
    // The session's own record comes first, being the fuller one. The remembered access data fills
    // in only rights, owner and group, and with neither the entry keeps its default values for
    // these fields.
    if (const auto record = session->folderRecord(path)) {
        e.hasHiddenExtension = record->hasHiddenExtension;
        e.modificationDate = record->modificationDate;
        e.isReadable = record->isReadable;
        e.isWritable = record->isWritable;
        e.setPermissionMode(record->permissionMode);
        e.setOwnerName(record->ownerName);
        e.setGroupName(record->groupName);
        e.setLinkTargetPath(record->linkTargetPath);
    } else if (const auto cached = FileAccessMemory::cached(path)) {
        e.isReadable = cached->readable;
        e.isWritable = cached->writable;
        e.setPermissionMode(cached->mode);
        e.setOwnerName(cached->owner);
        e.setGroupName(cached->group);
    }
    return e;
}

void FolderTree::focusTreeFiles(PaneSide side)
{
    if (TreeSession *session = treeSession(side)) {
        session->setFocusOnFiles(true);
        announce();
    }
}

void FolderTree::resetTreeSelectionAfterFilter(PaneSide side)
{
    TreeSession *session = treeSession(side);
    if (!session)
        return;
    const int shown = int(displayedTreeFiles(*session).size());
    // Pulls the cursor back to the last shown row: 3 shown and selection 7 give 2. With nothing
    // shown, the inner maximum turns -1 into 0, so the result is 0 and not negative. A selection
    // of -1 stays -1 and is not written by the block below.
    const int kept = std::min(std::max(shown - 1, 0), session->fileSelection());
    if (kept >= 0 && kept < session->files().size()) {
        session->setFileSelection(kept);
        session->setFocusOnFiles(true);
    }
    // Also covers a folder without files or without a selection, where the block above was
    // skipped: the focus still goes to the file list.
    if (shown == 0)
        session->setFocusOnFiles(true);
    announce();
    state().viewer().refreshAlwaysPreview();
}

// Turns the cursor's row in the filtered list into its row in the full list, for when the filter
// goes away. It must run while the filter still applies: with alpha, beta and bean filtered by
// "be", selection 1 is bean and becomes 2. After the filter is gone, 1 would mean beta.
void FolderTree::remapTreeSelectionFromDisplayed(PaneSide side)
{
    TreeSession *session = treeSession(side);
    if (!session)
        return;
    const auto cursorFile = fileUnderCursor(*session);
    if (!cursorFile)
        return;
    const QList<FileEntry> &all = session->files();
    // The file is looked up by id, as its row differs between the two lists.
    const auto it = std::find_if(all.begin(), all.end(), [&](const FileEntry &e) { return e.id == cursorFile->id; });
    if (it != all.end()) {
        session->setFileSelection(int(it - all.begin()));
        session->setFocusOnFiles(true);
    }
    announce();
}

// Folders and the parent entry in the file list are not tagged, but the cursor moves on all the
// same. With no file under the cursor nothing happens.
void FolderTree::toggleTreeTagAndMoveDown(PaneSide side)
{
    TreeSession *session = treeSession(side);
    if (!session)
        return;
    if (session->focusOnFiles()) {
        const auto row = fileUnderCursor(*session);
        if (!row)
            return;
        if (!row->isParent && !row->isDirectory)
            state().toggleTagKey(AppState::tagKey(*row), side);
        const int shown = int(displayedTreeFiles(*session).size());
        // Stops at the last shown file: with 3 shown and selection 2, the smaller of 3 and 2 keeps
        // it at 2. A file was found under the cursor, so at least one is shown and the result is
        // not negative.
        const int next = std::min(session->fileSelection() + 1, shown - 1);
        if (next < session->files().size())
            session->setFileSelection(next);
    } else {
        // Rows of the tree are folders and take no tag, so here the key only moves the cursor.
        session->moveTree(1, state().showHiddenFiles());
    }
    announce();
    state().viewer().refreshAlwaysPreview();
}
