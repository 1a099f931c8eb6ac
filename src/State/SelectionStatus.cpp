/*
 * Builds the strings of the status line from a listing entry, a search hit or a file read from the
 * disk. SelectionStatus::of() tries these sources in that order and ends with placeholders.
 * viewedFile() applies the same order to decide whether a file has to be read at all, and gives
 * its path; readViewedFile() then does the slow read, and its result returns to of() as `viewed`.
 */
#include "State/SelectionStatus.h"

#include "Features/Editor/Editor.h"
#include "Features/FileSearch/FileSearch.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

#include <sys/stat.h>

namespace {

SelectionStatus ofEntry(const FileEntry &entry, bool localized, bool showAllExtensions)
{
    SelectionStatus s;
    s.mode = entry.permissionMode();
    s.owner = entry.ownerName();
    s.group = entry.groupName();
    // The parent row and plain folders show <DIR>, while a package counts as a file and shows its
    // size. When no size is known the field stays empty.
    if (entry.isParent || (entry.isDirectory && !entry.isPackage))
        s.size = QStringLiteral("<DIR>");
    else if (entry.size)
        s.size = FileEntry::formatSizePublic(*entry.size);
    if (entry.modificationDate)
        s.date = FileEntry::formatDate(*entry.modificationDate);
    s.name = VisibleText::line(entry.listDisplayName(localized, showAllExtensions));
    if (entry.linkTargetPath() && !entry.linkTargetPath()->isEmpty())
        s.name += QStringLiteral(" -> ") + VisibleText::line(*entry.linkTargetPath());
    return s;
}

SelectionStatus ofSearchHit(const FolderSearchHit &hit, bool showAllExtensions)
{
    SelectionStatus s;
    s.mode = hit.permissionMode;
    s.owner = hit.ownerName;
    s.group = hit.groupName;
    if (hit.isDirectory && !hit.isPackage)
        s.size = QStringLiteral("<DIR>");
    else if (hit.size)
        s.size = FileEntry::formatSizePublic(*hit.size);
    if (hit.modificationDate)
        s.date = FileEntry::formatDate(*hit.modificationDate);
    s.name = VisibleText::line(hit.listTitle(showAllExtensions));
    return s;
}

// The hit under the search cursor while the focused pane shows the search.
std::optional<FolderSearchHit> focusedSearchHit(const AppState &state)
{
    const FileSearch &search = state.fileSearch();
    // A search belongs to one side, so with the focus on the other pane its hit is left out and
    // that pane's own entry gets described.
    if (!search.isFileSearchMode || search.searchHostSide() != state.focusedSide())
        return std::nullopt;
    return search.currentSearchHit();
}

} // namespace

SelectionStatus SelectionStatus::readViewedFile(const QString &path, bool localized, bool showAllExtensions)
{
    SelectionStatus s;
    const bool isFolder = FileSystemPosix::isDirectory(path);
    const auto attributes = FileSystemService::listingAttributes(path, isFolder, false, false);
    s.mode = attributes.mode;
    s.owner = attributes.owner;
    s.group = attributes.group;

    struct stat st {};
    // stat() follows symbolic links, so size and date are those of the target. If it fails, the
    // date stays empty, and so does the size of a plain file.
    const bool readable = ::stat(Paths::toNative(path).constData(), &st) == 0;
    if (isFolder) {
        // A directory's st_size does not cover its contents, hence the separate measure for a
        // package.
        s.size = FileSystemService::isFilePackage(path)
                     ? FileEntry::formatSizePublic(FileSystemService::packageByteSize(path))
                     : QStringLiteral("<DIR>");
    } else if (readable) {
        s.size = FileEntry::formatSizePublic(qint64(st.st_size));
    }
    if (readable)
        s.date = FileEntry::formatDate(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
    s.name = VisibleText::line(FileSystemPosix::iconPreviewName(path, localized, showAllExtensions));
    return s;
}

SelectionStatus SelectionStatus::placeholders()
{
    return {QStringLiteral("----------"), QStringLiteral("-"), QStringLiteral("-"), {}, {}, {}};
}

std::optional<QString> SelectionStatus::viewedFile(const AppState &state)
{
    // Must mirror the first two choices of of(): an entry or a hit there wins over the open file.
    if (state.focusedSelectionEntry() || focusedSearchHit(state))
        return std::nullopt;
    const bool showsFile = state.rightMode == RightPaneMode::viewer || state.rightMode == RightPaneMode::editor;
    if (state.focusedSide() == PaneSide::right && showsFile && state.editor().editorURL->has_value())
        return *state.editor().editorURL.get();
    return std::nullopt;
}

SelectionStatus SelectionStatus::of(const AppState &state, const std::optional<SelectionStatus> &viewed)
{
    if (const auto hit = focusedSearchHit(state))
        return ofSearchHit(*hit, state.showAllFileExtensions());
    if (const auto entry = state.focusedSelectionEntry())
        return ofEntry(*entry, state.showLocalizedNames(), state.showAllFileExtensions());
    // A status left from an earlier read is ignored as soon as viewedFile() names no file.
    if (viewed && viewedFile(state))
        return *viewed;
    return placeholders();
}
