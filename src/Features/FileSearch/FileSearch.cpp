/*
 * Runs the file search as a mode that takes over a pane and gives it back afterwards. Entering it
 * records what the pane showed, and leaving restores that from the same record, so the two must
 * stay paired for each pane. Edits to the term, place, target or order all go through
 * scheduleFileSearch, which waits out a short delay before startScheduledSearch hands the query to
 * the folder search service. In the dual layout the search can move between panes and can lie
 * beneath a viewer or editor, and it ends only when neither pane shows or covers it.
 */
#include "Features/FileSearch/FileSearch.h"

#include "Features/FolderTree/TreeSession.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Search/FolderWalkQuery.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

#include <QTimer>

// An empty query factory is replaced by the folder walk. FileOperations must already exist when
// this runs, because its change signal is connected here, while the hand-off callbacks look up
// their features only when called.
FileSearch::FileSearch(AppState &state, MetadataQueryFactory queries)
    : Feature(state),
      m_folderSearch(std::make_unique<FolderSearchService>(
          *this, [&state](const QString &key) { return state.localized(key); },
          queries ? std::move(queries) : FolderWalkQuery::factory())),
      m_debounce(new QTimer(this))
{
    // Single shot, so one pause in the editing starts one search.
    m_debounce->setSingleShot(true);
    connect(m_debounce, &QTimer::timeout, this, &FileSearch::startScheduledSearch);
    m_folderSearch->onResultsChanged = [this] { reconcileFileSearchSelection(); };

    // The callbacks capture the state by pointer, so it has to outlive them.
    AppState *s = &state;
    handOff.openViewer = [s](const QString &url) { s->viewer().openViewerForFile(url, std::nullopt, std::nullopt); };
    handOff.presentIconPreview = [s](const QString &url) { s->viewer().presentIconPreview(url); };
    handOff.openEditor = [s](const QString &url) { s->editor().openEditor(url); };
    handOff.beginOpenWith = [s](const QString &url, const QString &name) { s->navigation().beginOpenWith(url, name); };
    handOff.beginAppLaunchConfirm = [s](const QString &url, const QString &name) {
        s->navigation().beginAppLaunchConfirm(url, name);
    };
    handOff.presentCopyMoveConfirm = [s](CopyMoveKind kind, const QStringList &sources, const QString &destination) {
        s->fileOperations().presentCopyMoveConfirm(kind, sources, destination);
    };
    handOff.beginCopyIntoArchive = [s](CopyMoveKind kind, const QStringList &sources, const FilerLocation &archive) {
        s->archives().beginCopyIntoArchive(kind, sources, archive);
    };
    connect(&state.fileOperations(), &Feature::changed, this, &FileSearch::followFileOperations);
}

FileSearch::~FileSearch() = default;

// ---------------------------------------------------------------- entering and leaving

void FileSearch::beginFileSearch()
{
    // The same command opens, moves and closes the search. Outside the dual layout a second call
    // ends it; in the dual layout it moves the search to the focused pane, or, if that pane
    // already shows it, gives the pane back.
    AppState &s = state();
    // Nothing may stay on top of the search.
    if (s.isSearching)
        s.endSearch(true);
    s.endSortPicker();
    s.navigation().endVolumePicker();
    s.navigation().endJumpDialog();
    s.navigation().endPairDialog();
    if (s.fileOperations().isWildcardPromptOpen) {
        s.fileOperations().isWildcardPromptOpen = false;
        s.resignOverlayTextFocus();
    }

    const bool dual = s.layoutMode == LayoutMode::dualFiler;
    if (isFileSearchMode) {
        const PaneSide focused = s.focusedSide();
        if (!dual) {
            endFileSearch();
        } else if (s.dualContent(focused) != DualPaneContent::search) {
            // The cover has to be recorded before tree mode is switched off, because it notes
            // whether the tree was showing.
            rememberSearchCover(focused);
            if (s.folderTree().isTreeMode(focused))
                s.folderTree().setTreeMode(false, focused);
            moveDualSearch(focused);
        } else {
            restoreSearchCover(focused);
            // The other pane may still hold the search, perhaps under a viewer or editor; then the
            // mode stays on.
            if (!dualStillSearching())
                endFileSearch();
        }
        return;
    }

    // Outside the dual layout the search takes the left pane, whichever one has the focus.
    const PaneSide host = dual ? s.focusedSide() : PaneSide::left;
    // With unsaved edits in the way the search does not start. This comes before the tags, the
    // cover and the search fields are touched, so that giving up here leaves them as they were.
    if (dual && s.dualContent(host) == DualPaneContent::editor && s.editor().isDirty) {
        s.editor().requestExitEditorToViewer();
        return;
    }
    if (!s.tags(host).isEmpty())
        s.setTags({}, host);
    // Read while the tree is still open, since the tree's current folder is the first choice;
    // switching tree mode off comes later.
    const QString folder = openFolderForFileSearch(host);
    rememberSearchCover(host);
    if (s.folderTree().isTreeMode(host))
        s.folderTree().setTreeMode(false, host);

    // The base stays fixed for the whole search while the user edits the scope, so that a relative
    // scope keeps its meaning.
    fileSearchBasePath = folder;
    fileSearchScopePath = folder;
    fileSearchQuery = QString();
    fileSearchSort = FolderSearchSort::name;
    fileSearchTarget = FolderSearchTarget::name;
    fileSearchSelection = 0;
    fileSearchSelectionID.reset();
    fileSearchFocusField = FileSearchFocusField::name;
    m_folderSearch->stop();
    isFileSearchMode = true;

    if (dual) {
        moveDualSearch(host);
    } else {
        // The search takes the left pane, a gallery there included (the cover remembers it), and
        // the right pane previews the hits.
        s.gallery().leftGallery = false;
        s.setFocusedSide(PaneSide::left);
        if (s.layoutMode == LayoutMode::filerGallery)
            s.applyLayoutMode(LayoutMode::filerViewer);
        else
            s.rightMode = RightPaneMode::viewer;
    }
    markChanged();
    // The term is empty at this point, so this starts nothing and only leaves the service stopped
    // and the selection reset.
    scheduleFileSearch();
}

void FileSearch::endFileSearch()
{
    AppState &s = state();
    // Safe to call when no search is open, as several prompts do before they show: only the
    // service is stopped and no pane changes.
    if (!isFileSearchMode) {
        m_folderSearch->stop();
        return;
    }
    const bool dual = s.layoutMode == LayoutMode::dualFiler;
    // Both answers are taken before any pane is restored, because restoring changes what a pane
    // shows. In the single layouts only the left pane is given back.
    const bool giveLeft = !dual || s.dualContent(PaneSide::left) == DualPaneContent::search;
    const bool giveRight = dual && s.dualContent(PaneSide::right) == DualPaneContent::search;
    isFileSearchMode = false;
    if (giveLeft)
        restoreSearchCover(PaneSide::left);
    if (giveRight)
        restoreSearchCover(PaneSide::right);
    // A viewer or editor opened over the search would return to it when closed; as the search is
    // gone, it now returns to the file list.
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        Pane &pane = s.pane(side);
        if (pane.viewerUnder == DualPaneContent::search)
            pane.viewerUnder = DualPaneContent::filer;
        if (pane.editorUnder == DualPaneContent::search)
            pane.editorUnder = DualPaneContent::filer;
    }
    // Without this a search that was still waiting out its delay could fire after the mode has
    // ended.
    m_debounce->stop();
    fileSearchQuery = QString();
    fileSearchBasePath.clear();
    fileSearchSelection = 0;
    fileSearchSelectionID.reset();
    fileSearchFocusField = FileSearchFocusField::name;
    m_folderSearch->stop();
    markChanged();
    s.resignOverlayTextFocus();
}

// Gives back one pane, and ends the mode only if the other pane no longer holds the search.
void FileSearch::closeDualSearch(PaneSide side)
{
    restoreSearchCover(side);
    if (!dualStillSearching())
        endFileSearch();
}

// Picks the folder a search starts in: the tree's current folder, else the pane's own folder, else
// the one that holds the open archive, so "/data/a.zip" gives "/data". A remote pane has no local
// folder; the right one then borrows the left pane's folder if that is local, and the last resort
// is the home folder.
QString FileSearch::openFolderForFileSearch(std::optional<PaneSide> requested) const
{
    const AppState &s = state();
    const PaneSide side = requested ? *requested : s.focusedFilerSide().value_or(PaneSide::left);
    if (s.folderTree().isTreeMode(side) && s.folderTree().treeSession(side)) {
        if (const auto folder = s.folderTree().treeFolderURL(side))
            return Paths::standardized(*folder);
    }
    const FilerLocation &here = s.location(side);
    switch (here.kind) {
    case FilerLocation::Kind::directory: return Paths::standardized(here.url);
    case FilerLocation::Kind::zip: return Paths::standardized(Paths::deletingLastComponent(here.url));
    case FilerLocation::Kind::ftp: break;
    }
    const FilerLocation &left = s.location(PaneSide::left);
    if (side == PaneSide::right && left.isDirectory())
        return Paths::standardized(left.url);
    return Paths::standardized(Paths::homeFolder());
}

// ---------------------------------------------------------------- what the search covers

void FileSearch::rememberSearchCover(PaneSide side)
{
    AppState &s = state();
    Pane &pane = s.pane(side);
    const DualPaneContent shown = s.dualContent(side);
    // An editor or viewer is not itself remembered, only what lies beneath it, so leaving the
    // search does not bring it back. Anything beneath other than a gallery or a search is recorded
    // as the file list.
    if (s.layoutMode == LayoutMode::dualFiler && (shown == DualPaneContent::editor || shown == DualPaneContent::viewer)) {
        const DualPaneContent under = shown == DualPaneContent::editor ? pane.editorUnder : pane.viewerUnder;
        pane.searchUnder = under == DualPaneContent::gallery || under == DualPaneContent::search ? under : DualPaneContent::filer;
        pane.searchCoveredTree = s.folderTree().isTreeMode(side);
    } else if (s.gallery().isGallery(side)) {
        pane.searchUnder = DualPaneContent::gallery;
        pane.searchCoveredTree = false;
    } else {
        pane.searchUnder = DualPaneContent::filer;
        pane.searchCoveredTree = s.folderTree().isTreeMode(side);
    }
}

// Puts back what rememberSearchCover noted. Only a gallery or a tree needs extra work; a recorded
// search comes back as the file list.
void FileSearch::restoreSearchCover(PaneSide side)
{
    AppState &s = state();
    Pane &pane = s.pane(side);
    // Reading the record also resets it, so an old cover cannot be applied a second time.
    const DualPaneContent under = std::exchange(pane.searchUnder, DualPaneContent::filer);
    const bool coveredTree = std::exchange(pane.searchCoveredTree, false);
    const bool gallery = under == DualPaneContent::gallery;
    if (s.layoutMode == LayoutMode::dualFiler) {
        s.setDualContent(gallery ? DualPaneContent::gallery : DualPaneContent::filer, side);
    } else if (side == PaneSide::left) {
        s.gallery().leftGallery = gallery;
    }
    if (gallery) {
        if (s.gallery().isGallery(side)) {
            // The gallery's items are collected anew before the highlight is matched to them.
            s.gallery().setGalleryItems(s.gallery().collectGalleryItems(side), side);
            s.gallery().syncGalleryHighlight(side);
        }
    } else if (coveredTree) {
        s.folderTree().setTreeMode(true, side);
    }
}

// Shows the search in one pane of the dual layout, first releasing an editor or viewer that is
// there. It does not record the cover, so callers do that beforehand.
void FileSearch::moveDualSearch(PaneSide side)
{
    AppState &s = state();
    Pane &pane = s.pane(side);
    Editor &editor = s.editor();
    Viewer &viewer = s.viewer();
    if (s.dualContent(side) == DualPaneContent::editor) {
        const auto live = editor.liveBufferSide;
        // The dirty flag belongs to the live buffer. It blocks the move only if that buffer is in
        // this pane or in no known pane; unsaved edits live in the other pane do not count.
        if ((!live || *live == side) && editor.isDirty) {
            editor.requestExitEditorToViewer();
            return;
        }
        // The pane's snapshot and its place as active or live side are all dropped together, so
        // that nothing still points to an editor that is no longer shown.
        pane.editorUnder = DualPaneContent::filer;
        editor.setEditorSnapshot(std::nullopt, side);
        if (editor.activeEditorSide == side)
            editor.activeEditorSide.reset();
        if (editor.liveBufferSide == side)
            editor.liveBufferSide.reset();
    } else if (s.dualContent(side) == DualPaneContent::viewer) {
        pane.viewerUnder = DualPaneContent::filer;
        viewer.setViewerSnapshot(std::nullopt, side);
        if (viewer.activePreviewSide == side)
            viewer.activePreviewSide.reset();
        // The right mode falls back to the file list only when no pane hosts an editor.
        if (!editor.editorHostSide())
            s.rightMode = RightPaneMode::filer;
    }
    s.setDualContent(DualPaneContent::search, side);
    s.syncDualModeFlag();
    s.setFocusedSide(side);
}

bool FileSearch::dualStillSearching() const
{
    const AppState &s = state();
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const Pane &pane = s.pane(side);
        // A search covered by a viewer or editor still counts, so opening a hit over the list does
        // not end it.
        if (s.dualContent(side) == DualPaneContent::search || pane.viewerUnder == DualPaneContent::search ||
            pane.editorUnder == DualPaneContent::search)
            return true;
    }
    return false;
}

// No side while the mode is off, always the left one in the single layouts, and otherwise
// whichever pane shows the search.
std::optional<PaneSide> FileSearch::searchHostSide() const
{
    if (!isFileSearchMode)
        return std::nullopt;
    if (state().layoutMode != LayoutMode::dualFiler)
        return PaneSide::left;
    return state().dualHostOf(DualPaneContent::search);
}

bool FileSearch::fileSearchFieldEditorIsActive() const
{
    return state().textFocusKind() == KeyboardContext::FocusKind::textField;
}

// Tells whether keys are text for the search. That needs the focus on the pane that hosts it, and
// then either the folder or name field chosen or a text field that really holds the input focus.
bool FileSearch::fieldTakesTyping() const
{
    if (!isFileSearchMode || searchHostSide() != state().focusedSide())
        return false;
    const FileSearchFocusField focus = fileSearchFocusField;
    return focus == FileSearchFocusField::folder || focus == FileSearchFocusField::name || fileSearchFieldEditorIsActive();
}

// The counterpart for the hit list: even with the results chosen it has no focus while a text
// field is being edited.
bool FileSearch::hitListHasFocus() const
{
    return isFileSearchMode && searchHostSide() == state().focusedSide() &&
           fileSearchFocusField == FileSearchFocusField::results && !fileSearchFieldEditorIsActive();
}

// ---------------------------------------------------------------- the place, the term and the start

std::optional<QString> FileSearch::fileSearchScopeURL() const
{
    // Turns the typed place into a folder path. Blank text means the base folder, and a relative
    // one is taken from there: with the base "/srv/data", "logs" becomes "/srv/data/logs".
    QString text = fileSearchScopePath->trimmed();
    const QString base = fileSearchBasePath.isEmpty() ? Paths::homeFolder() : fileSearchBasePath;
    if (text.isEmpty())
        text = base;
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        // mid(1) drops only the tilde and keeps the slash, so "~/docs" becomes the home folder
        // plus "/docs".
        text = Paths::homeFolder() + text.mid(1);
    } else if (text.startsWith(QLatin1Char('~'))) {
        // For "~ops/logs" the slash is at 4, so 3 characters from position 1 give "ops", and
        // "/logs" is appended to that account's home. Without a slash the whole rest is the name.
        // If no home is found the text stays as typed and is treated as a relative path.
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        if (const auto home = FileSystemPosix::homeFolderOf(text.mid(1, slash < 0 ? -1 : slash - 1)))
            text = *home + (slash < 0 ? QString() : text.mid(slash));
    }
    const QString folder = Paths::standardized(text.startsWith(QLatin1Char('/')) ? text : Paths::appending(base, text));
    // A place that is no folder gives no value, which startScheduledSearch turns into a message.
    if (!FileSystemPosix::isDirectory(folder))
        return std::nullopt;
    return folder;
}

void FileSearch::scheduleFileSearch()
{
    if (!isFileSearchMode)
        return;
    // Each new edit restarts the delay, so typing "a", "ab", "abc" quickly leads to one search,
    // for "abc".
    m_debounce->stop();
    const QString term = fileSearchQuery->trimmed();
    // A blank term cancels whatever was running and does not mark a search as under way.
    if (term.isEmpty()) {
        m_folderSearch->stop();
        fileSearchSelection = 0;
        fileSearchSelectionID.reset();
        return;
    }
    // Marked at once, not when the delay runs out, so the waiting time already counts as
    // searching.
    m_folderSearch->markSearching();
    m_scheduledTerm = term;
    m_debounce->start(searchDelay);
}

void FileSearch::startScheduledSearch()
{
    if (!isFileSearchMode)
        return;
    const AppState &s = state();
    // Only the term was stored when the search was scheduled; place, order, target and the display
    // settings are read now, so their latest values apply.
    if (const auto folder = fileSearchScopeURL()) {
        m_folderSearch->search(m_scheduledTerm, *folder, fileSearchSort, s.showHiddenFiles(),
                               fileSearchTarget == FolderSearchTarget::contents, s.showAllFileExtensions());
    } else {
        m_folderSearch->fail(s.localized(QStringLiteral("search.no_place")));
    }
    // The old row and id belonged to the previous results, so the selection starts again at the
    // first row.
    fileSearchSelection = 0;
    fileSearchSelectionID.reset();
    markChanged();
}

void FileSearch::setFileSearchQuery(const QString &text)
{
    if (!isFileSearchMode)
        return;
    fileSearchQuery = text;
    scheduleFileSearch();
}

void FileSearch::setFileSearchScopePath(const QString &text)
{
    if (!isFileSearchMode)
        return;
    fileSearchScopePath = text;
    scheduleFileSearch();
}

void FileSearch::setFileSearchTarget(FolderSearchTarget target)
{
    if (!isFileSearchMode)
        return;
    // The focus moves to the target field even when the target stays the same, but only a real
    // change searches again.
    fileSearchFocusField = FileSearchFocusField::target;
    if (target != fileSearchTarget) {
        fileSearchTarget = target;
        scheduleFileSearch();
    }
}

void FileSearch::cycleFileSearchTarget(int delta)
{
    if (!isFileSearchMode)
        return;
    const int count = int(std::size(FolderSearchTargets::all));
    // Adding count keeps a step back from going negative: from index 0, a delta of -1 gives count
    // - 1, the last target. The enum value serves as the index, so the list must keep the enum's
    // order.
    setFileSearchTarget(FolderSearchTargets::all[(int(fileSearchTarget.get()) + delta + count) % count]);
}

void FileSearch::setFileSearchSort(FolderSearchSort sort)
{
    if (!isFileSearchMode)
        return;
    fileSearchSort = sort;
    fileSearchFocusField = FileSearchFocusField::sort;
    scheduleFileSearch(); // the same sort again runs the search again
}

void FileSearch::cycleFileSearchSort(int delta)
{
    if (!isFileSearchMode)
        return;
    const int count = int(std::size(FolderSearchSorts::all));
    setFileSearchSort(FolderSearchSorts::all[(int(fileSearchSort.get()) + delta + count) % count]);
}

void FileSearch::rememberFileSearchSelection()
{
    // Notes the current hit by its id besides its row, or clears the id when there is no current
    // hit.
    const auto hit = currentSearchHit();
    fileSearchSelectionID = hit ? std::optional(hit->id) : std::nullopt;
}

// ---------------------------------------------------------------- after copies, moves and deletes

void FileSearch::followFileOperations()
{
    // Runs on every change of FileOperations, so it compares with the state noted last time. Only
    // the step from pending to not pending acts: true then false checks the hits once, and false
    // then false does nothing. A cancelled batch takes the same path.
    const FileOperations &operations = state().fileOperations();
    const bool pending = operations.pendingDelete->has_value() || operations.pendingCopyMove->has_value();
    // A batch that ended may have moved or deleted hits.
    if (m_operationPending && !pending && isFileSearchMode)
        dropMissingHits();
    // Updated outside the search too, so that a batch begun before the search opened is still
    // noticed when it ends.
    m_operationPending = pending;
}

void FileSearch::dropMissingHits()
{
    m_folderSearch->dropMissingHits();
}

void FileSearch::resortResults()
{
    // Packages count as folders exactly when all file extensions are shown.
    m_folderSearch->setPackagesAsFolders(state().showAllFileExtensions());
}
