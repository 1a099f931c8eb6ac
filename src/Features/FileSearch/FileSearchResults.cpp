// The result cursor of the file search, the preview and opening of the hit under it, and tags.
#include "Features/FileSearch/FileSearch.h"

#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Listing/ItemAccess.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

#include <algorithm>

namespace {
// moveFileSearchFocus casts each remainder from 0 to 4 back to FileSearchFocusField, so this must
// equal the number of its values, and they must run from 0 without gaps.
constexpr int focusFieldCount = 5;
} // namespace

int FileSearch::fileSearchResultCount() const
{
    return int(m_folderSearch->results->size());
}

// Gives a copy, so the hit stays usable after the results are replaced. The cursor may lie outside
// the list, for instance after it became shorter; that yields nullopt, which the callers treat as
// no hit.
std::optional<FolderSearchHit> FileSearch::currentSearchHit() const
{
    const QList<FolderSearchHit> &hits = m_folderSearch->results;
    const int index = fileSearchSelection;
    if (index < 0 || index >= hits.size())
        return std::nullopt;
    return hits[index];
}

// Gives nullopt for a folder as well, so a caller that gets a path knows that the hit was listed
// as a file.
std::optional<QString> FileSearch::fileSearchSelectedFileURL() const
{
    if (!isFileSearchMode)
        return std::nullopt;
    const auto hit = currentSearchHit();
    if (!hit || hit->isDirectory)
        return std::nullopt;
    return Paths::standardized(hit->url);
}

// ---------------------------------------------------------------- focus and cursor

void FileSearch::moveFileSearchFocus(int delta)
{
    if (!isFileSearchMode)
        return;
    // The remainder in C++ keeps the sign, so 5 is added and the remainder taken again. From field
    // 0 with delta -1: -1 % 5 is -1, plus 5 is 4, the last field. From field 4 with delta 1: 5 % 5
    // is 0, plus 5 is 5, and the second remainder gives 0.
    const int next = ((int(fileSearchFocusField.get()) + delta) % focusFieldCount + focusFieldCount) % focusFieldCount;
    fileSearchFocusField = FileSearchFocusField(next);
    if (fileSearchFocusField == FileSearchFocusField::results && fileSearchResultCount() > 0) {
        rememberFileSearchSelection();
        previewFileSearchSelection();
    }
}

// Keeps a cursor that is still in range and otherwise starts at the first hit. With no hits the
// focus stays where it is, unlike in moveFileSearchSelection, which takes the focus before it
// looks at the count.
void FileSearch::enterFileSearchResults()
{
    const int count = fileSearchResultCount();
    if (!isFileSearchMode || count == 0)
        return;
    if (fileSearchSelection < 0 || fileSearchSelection >= count)
        fileSearchSelection = 0;
    fileSearchFocusField = FileSearchFocusField::results;
    rememberFileSearchSelection();
    previewFileSearchSelection();
}

void FileSearch::moveFileSearchSelection(int delta)
{
    if (!isFileSearchMode)
        return;
    fileSearchFocusField = FileSearchFocusField::results;
    const int count = fileSearchResultCount();
    if (count == 0)
        return;
    // std::clamp needs an upper bound not below the lower one, which the return on an empty list
    // ensures. With 10 hits, cursor 7 and delta 5, 12 becomes 9; a cursor of -1 with delta 1 lands
    // on 0.
    fileSearchSelection = std::clamp(fileSearchSelection + delta, 0, count - 1);
    rememberFileSearchSelection();
    previewFileSearchSelection();
}

void FileSearch::moveFileSearchSelectionToStart()
{
    selectFileSearchResult(0, true);
}

void FileSearch::moveFileSearchSelectionToEnd()
{
    // With no hits this passes -1, which selectFileSearchResult rejects.
    selectFileSearchResult(fileSearchResultCount() - 1, true);
}

// A page that reaches past either end stops at the first or last hit through the clamp in
// moveFileSearchSelection: page size 20, 30 hits and cursor 15 give 35, then 29.
void FileSearch::moveFileSearchSelectionByPage(int direction)
{
    if (direction != 0)
        moveFileSearchSelection(direction * state().filerPageSize());
}

// A row out of range is ignored rather than clamped, so neither cursor nor focus changes.
void FileSearch::selectFileSearchResult(int row, bool autoScroll)
{
    if (!isFileSearchMode || row < 0 || row >= fileSearchResultCount())
        return;
    // Only a move asks the list not to scroll: a flag left for a click on the cursor row would
    // swallow the scroll of a later key.
    if (!autoScroll && row != fileSearchSelection)
        state().suppressSelectionAutoScroll = true;
    fileSearchFocusField = FileSearchFocusField::results;
    fileSearchSelection = row;
    rememberFileSearchSelection();
    previewFileSearchSelection();
}

// Keeps the cursor on the same hit when the list changes under it. If the remembered hit went from
// row 3 to row 7, the cursor follows to 7 and no new preview opens, as the hit is the same. An
// empty list leaves cursor and id alone, so a later list can still be matched against the id.
void FileSearch::reconcileFileSearchSelection()
{
    const QList<FolderSearchHit> &hits = m_folderSearch->results;
    if (hits.isEmpty())
        return;
    if (fileSearchSelectionID) {
        const auto it = std::find_if(hits.begin(), hits.end(), [&](const FolderSearchHit &hit) { return hit.id == *fileSearchSelectionID; });
        if (it != hits.end()) {
            const int index = int(it - hits.begin());
            if (index != fileSearchSelection)
                fileSearchSelection = index;
            return;
        }
    }
    // The remembered hit is gone or there was none: the cursor keeps its row if that still exists,
    // and the hit now there becomes the remembered one and is previewed.
    if (fileSearchSelection < 0 || fileSearchSelection >= hits.size())
        fileSearchSelection = 0;
    fileSearchSelectionID = hits[fileSearchSelection].id;
    previewFileSearchSelection();
}

// ---------------------------------------------------------------- preview and opening

void FileSearch::previewFileSearchSelection()
{
    const AppState &s = state();
    const auto hit = currentSearchHit();
    // In the dual filer layout the cursor moves without any preview.
    if (!isFileSearchMode || !hit || s.layoutMode == LayoutMode::dualFiler)
        return;
    const QString url = Paths::standardized(hit->url);
    if (!hit->isDirectory || FileSystemService::isApplicationBundle(url)) {
        handOff.openViewer(url);
        return;
    }
    // A folder, or a package (Linux has none) that is no application: its icon.
    handOff.presentIconPreview(url);
}

// The cases are tried in order: symbolic link, package shown as a file, folder, file. Hit, side
// and path are held in locals, so the folder branch does not depend on what endFileSearch leaves
// of the search.
void FileSearch::activateFileSearchSelection()
{
    AppState &s = state();
    const auto hit = currentSearchHit();
    if (!isFileSearchMode || !hit)
        return;
    const PaneSide side = searchTagSide();
    const QString url = Paths::standardized(hit->url);
    if (s.moveViaSymbolicLink(url, side))
        return;
    // With all extensions shown, a package skips this branch and is entered below like any folder.
    // Here only an application goes on to a launch question; another package just gives its pane
    // the focus.
    if (hit->isDirectory && !s.showAllFileExtensions() && (hit->isPackage || FileSystemService::isFilePackage(url))) {
        // A package that the list shows as a file; the search stays.
        s.setFocusedSide(side);
        if (FileSystemService::isApplicationBundle(url)) {
            s.endSearch(false);
            handOff.beginAppLaunchConfirm(url, LocalizedPathDisplay::name(url));
        }
        return;
    }
    if (hit->isDirectory) {
        endFileSearch();
        s.setFocusedSide(side);
        // An unreadable folder ends the search and leaves the pane where it was.
        if (ItemAccess::mayList(url)) {
            // Ending the search gave back a tree the search covered; the folder is listed instead.
            if (s.folderTree().isTreeMode(side))
                s.folderTree().setTreeMode(false, side);
            s.navigate(FilerLocation::directory(url), side);
        }
        return;
    }
    handOff.openViewer(url);
}

// ---------------------------------------------------------------- tags

PaneSide FileSearch::searchTagSide() const
{
    return searchHostSide().value_or(PaneSide::left);
}

bool FileSearch::isSearchHitTagged(const FolderSearchHit &hit) const
{
    // The key must be the standardized path, the form in which toggleSearchTag stores it.
    return !hit.isDirectory && state().tags(searchTagSide()).contains(Paths::standardized(hit.url));
}

void FileSearch::toggleSearchTag()
{
    const auto hit = currentSearchHit();
    if (!isFileSearchMode || !hit || hit->isDirectory)
        return;
    state().toggleTagKey(Paths::standardized(hit->url), searchTagSide());
}

void FileSearch::toggleSearchTagAndMoveDown()
{
    if (!isFileSearchMode)
        return;
    // On a folder this does nothing, yet the cursor still moves on, so repeated presses run
    // through a mixed list.
    toggleSearchTag();
    moveFileSearchSelection(1);
}

void FileSearch::clearSearchTags()
{
    const PaneSide side = searchTagSide();
    if (!state().tags(side).isEmpty())
        state().setTags({}, side);
}

void FileSearch::handleFileSearchSpace()
{
    if (fileSearchFocusField == FileSearchFocusField::sort)
        cycleFileSearchSort(1);
}

QStringList FileSearch::searchOperableFileURLs(bool includingCursorFolder) const
{
    // Tags win over the cursor: with three tagged files and the cursor on a fourth, the three are
    // returned. The hit under the cursor counts only when nothing is tagged, and a folder only if
    // the caller asks for it.
    const QStringList tagged = state().taggedFileURLs(searchTagSide());
    if (!tagged.isEmpty())
        return tagged;
    const auto hit = currentSearchHit();
    if (hit && (!hit->isDirectory || includingCursorFolder))
        return {Paths::standardized(hit->url)};
    return {};
}
