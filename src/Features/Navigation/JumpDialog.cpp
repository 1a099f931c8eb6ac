// The jump dialog: the bookmarks on the focused pane's volume, filtered, with a row cursor; and
// the opening of a bookmark in a pane.
#include "Features/Navigation/Navigation.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/BookmarkText.h"
#include "Features/Navigation/ListCursor.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/MountTable.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/AppState.h"

#include <algorithm>

namespace {

// The mount points of the machine, longest first (a stable order for equal lengths).
QStringList mountRoots(const VolumeEnvironment &volumes)
{
    // Without a mount table the list stays empty, and volumeRootIn then puts each path on "/".
    QStringList roots;
    if (volumes.mountTable)
        for (const UnixMount &mount : volumes.mountTable->mounts())
            roots << Paths::standardized(mount.mountPath);
    // Longest first, so that a nested mount is met before the one it lies in: "/mnt/usb" before
    // "/mnt".
    std::stable_sort(roots.begin(), roots.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return roots;
}

// Returns the first root that holds the path, which is the deepest one only if the roots come
// sorted as mountRoots sorts them.
QString volumeRootIn(const QStringList &roots, const QString &path)
{
    const QString p = Paths::standardized(path);
    for (const QString &root : roots) {
        // The root of the file system holds every path and is the answer when nothing else
        // matches, so it is left for the end.
        if (root == QLatin1String("/"))
            continue;
        // The added slash keeps "/mnt/usb2" from counting as part of "/mnt/usb".
        if (p == root || p.startsWith(root + QLatin1Char('/')))
            return root;
    }
    return QStringLiteral("/");
}

// The volume a bookmark or a pane lies on: "disk:" + mount point, or "ftp:" + profile id.
QString diskVolume(const QStringList &roots, const QString &path)
{
    return QStringLiteral("disk:") + volumeRootIn(roots, path);
}
// Both the pane and the bookmark come here as a parsed id, so the letter case in the stored string
// makes no difference.
QString ftpVolume(const QUuid &profile)
{
    return QStringLiteral("ftp:") + profile.toString();
}

} // namespace

QString Navigation::volumeRootPath(const QString &path) const
{
    return volumeRootIn(mountRoots(m_volumes), path);
}

// Compares the volume of the focused pane with that of each bookmark and keeps the stored order.
// The mount table is read once for the whole list. An FTP profile counts as a volume of its own.
QStringList Navigation::volumeJumpBookmarks() const
{
    const auto side = state().focusedFilerSide();
    if (!side)
        return {};
    const QStringList roots = mountRoots(m_volumes);
    const FilerLocation &here = state().location(*side);
    const QString current = here.isFTP() ? ftpVolume(here.ftpLocation.profileID) : diskVolume(roots, here.url);
    QStringList shown;
    for (const QString &bookmark : jumpBookmarks.get()) {
        const auto target = parseFTPJumpBookmark(bookmark);
        if ((target ? ftpVolume(target->profileID) : diskVolume(roots, bookmark)) == current)
            shown << bookmark;
    }
    return shown;
}

// The rows the dialog works on. The cursor, the digits, deleting and opening each compute them
// anew through this method, so a row number is valid only until the filter, the bookmarks or the
// focused pane changes.
QStringList Navigation::filteredJumpBookmarks() const
{
    const QStringList onVolume = volumeJumpBookmarks();
    const QString query = jumpFilterQuery->trimmed();
    if (query.isEmpty())
        return onVolume;
    QStringList shown;
    for (const QString &bookmark : onVolume)
        if (BookmarkText::contains(jumpBookmarkDetail(bookmark), query) || BookmarkText::contains(jumpBookmarkFolderName(bookmark), query))
            shown << bookmark;
    return shown;
}

QString Navigation::jumpBookmarkFolderName(const QString &bookmark) const
{
    if (const auto target = parseFTPJumpBookmark(bookmark)) {
        // The top folder has no last component to show, so it appears as "/", or as "~" when the
        // path starts at the login folder.
        if (target->path == QLatin1String("/"))
            return target->fromLoginFolder ? QStringLiteral("~") : target->path;
        return Paths::lastComponent(target->path);
    }
    const QString name = Paths::lastComponent(normalizedBookmarkPath(bookmark));
    // The root of the disk leaves an empty name; the bookmark itself is shown in its place.
    return name.isEmpty() ? bookmark : name;
}

QString Navigation::jumpBookmarkDetail(const QString &bookmark) const
{
    const auto target = parseFTPJumpBookmark(bookmark);
    if (!target)
        return bookmark;
    // A path stored from the login folder reads as one: two rows of the same path text open
    // different folders.
    for (const FTPConnectionProfile &profile : ftpProfiles())
        if (profile.id == target->profileID)
            return target->fromLoginFolder ? profile.location(target->path).displayPathFromLoginFolder()
                                           : profile.location(target->path).displayPath();
    // From here on the profile is no longer in the list, so the path stands without the site's own
    // display form.
    if (!target->fromLoginFolder)
        return target->path;
    // The login folder itself reads "~", and "/docs" below it reads "~/docs".
    return QStringLiteral("~") + (target->path == QLatin1String("/") ? QString() : target->path);
}

// ---------------------------------------------------------------- opening and closing

bool Navigation::listDialogsBlocked() const
{
    // The two list dialogs are part of the test, so asking for one while it or the other is open
    // has no effect.
    const AppState &s = state();
    const FileOperations &ops = s.fileOperations();
    return !s.focusedFilerSide() || ops.createItemKind->has_value() || ops.isRenamePromptOpen ||
           s.archives().isZipNamePromptOpen || ops.copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen ||
           ops.pendingCopyMove->has_value() || s.isSortPickerOpen || ops.isWildcardPromptOpen || isVolumePickerOpen ||
           isJumpDialogOpen || isPairDialogOpen;
}

// The shared opening step of a list dialog. The block is tested before anything is changed, so a
// refused request leaves a running search alone.
bool Navigation::prepareListDialog()
{
    if (listDialogsBlocked())
        return false;
    state().fileSearch().endFileSearch();
    if (state().isSearching)
        state().endSearch(true);
    // A fresh copy of the profiles, for the texts of FTP rows.
    state().ftp().ftpProfiles = state().ftp().loadFtpProfiles();
    return true;
}

void Navigation::beginJumpDialog()
{
    if (!prepareListDialog())
        return;
    jumpFilterQuery = QString();
    jumpSelectedPath = std::nullopt;
    isJumpDialogOpen = true;
    // The number itself has no meaning; raising it asks for the focus in the filter field, as
    // ListCursor::apply does for a move to the filter.
    jumpFocusNonce = jumpFocusNonce + 1;
}

// Clears the filter and the cursor, so callers that still need the chosen row must take it from
// the rows before calling this.
void Navigation::endJumpDialog()
{
    isJumpDialogOpen = false;
    jumpFilterQuery = QString();
    jumpSelectedPath = std::nullopt;
    state().resignOverlayTextFocus();
}

// ---------------------------------------------------------------- the cursor

namespace {
// Keeps the order and the length, so an index that ListCursor finds among the identities is also
// the index of the bookmark in the rows.
QStringList identitiesOf(const QStringList &bookmarks)
{
    QStringList identities;
    for (const QString &b : bookmarks)
        identities << Navigation::bookmarkIdentity(b);
    return identities;
}
std::optional<QString> identityOf(const std::optional<QString> &bookmark)
{
    return bookmark ? std::optional(Navigation::bookmarkIdentity(*bookmark)) : std::nullopt;
}
} // namespace

void Navigation::updateJumpFilter(const QString &query)
{
    // Set before the rows are computed, because filteredJumpBookmarks reads the query from here.
    jumpFilterQuery = query;
    const QStringList rows = filteredJumpBookmarks();
    ListCursor::apply(ListCursor::afterFilter(identitiesOf(rows), identityOf(jumpSelectedPath)), rows, jumpSelectedPath, jumpFocusNonce);
}

void Navigation::focusJumpFilter()
{
    if (!isJumpDialogOpen)
        return;
    jumpSelectedPath = std::nullopt;
    jumpFocusNonce = jumpFocusNonce + 1;
}

// Stores the identity, while ListCursor::apply stores the row's own string. Reading the cursor
// through identityOf makes both forms match the same row.
void Navigation::selectJumpPath(const QString &bookmark)
{
    jumpSelectedPath = bookmarkIdentity(bookmark);
}

void Navigation::moveJumpSelection(int delta)
{
    if (!isJumpDialogOpen)
        return;
    const QStringList rows = filteredJumpBookmarks();
    ListCursor::apply(ListCursor::moved(identitiesOf(rows), identityOf(jumpSelectedPath), delta), rows, jumpSelectedPath, jumpFocusNonce);
}

// Digit 1 opens the first row. A digit past the end, such as 4 with three rows, does nothing and
// leaves the dialog open.
void Navigation::jumpByDigit(int digit)
{
    if (!isJumpDialogOpen || digit < 1 || digit > 9)
        return;
    const QStringList rows = filteredJumpBookmarks();
    if (digit > rows.size())
        return;
    // The rows are a local copy taken with the filter still in place; closing the dialog clears
    // the filter but not the copy.
    endJumpDialog();
    jumpToBookmarkedPath(rows[digit - 1]);
}

void Navigation::confirmJumpSelection()
{
    if (!isJumpDialogOpen)
        return;
    const QStringList rows = filteredJumpBookmarks();
    // With no row to choose, the dialog stays open.
    const auto row = ListCursor::chosen(identitiesOf(rows), identityOf(jumpSelectedPath));
    if (!row)
        return;
    endJumpDialog();
    jumpToBookmarkedPath(rows[*row]);
}

void Navigation::deleteJumpSelection()
{
    if (!isJumpDialogOpen || !jumpSelectedPath->has_value())
        return;
    const QStringList before = filteredJumpBookmarks();
    // Taken before the removal, since afterwards the selected row can't be found any more.
    const int index = ListCursor::indexOf(identitiesOf(before), identityOf(jumpSelectedPath));
    if (index < 0)
        return;
    removeBookmarksLike(before[index]);
    // Computed again without the removed row. Deleting index 2 of three rows leaves two, and
    // afterDelete puts the cursor on index 1.
    const QStringList rows = filteredJumpBookmarks();
    ListCursor::apply(ListCursor::afterDelete(rows, index), rows, jumpSelectedPath, jumpFocusNonce);
}

void Navigation::setStartupDirectoryFromJump()
{
    if (!isJumpDialogOpen || !jumpSelectedPath->has_value())
        return;
    const QStringList rows = filteredJumpBookmarks();
    const int index = ListCursor::indexOf(identitiesOf(rows), identityOf(jumpSelectedPath));
    if (index < 0)
        return;
    // A folder on a server can't become the startup folder; the dialog stays open under the error.
    if (isFTPJumpBookmark(rows[index])) {
        state().reportError(state().localized(QStringLiteral("ftp.readonly")));
        return;
    }
    // Prefers the spelling found on disk; when no folder is found, the stored path is handed on
    // unchanged.
    applyStartupDirectory(BookmarkText::existingSpelling(rows[index]).value_or(rows[index]));
}

// ---------------------------------------------------------------- opening a bookmark

void Navigation::jumpToBookmarkedPath(const QString &bookmark)
{
    // Opens a bookmark in the focused pane. One whose folder is found in no spelling, or whose FTP
    // profile is gone, is reported and also taken off the stored list.
    const auto side = state().focusedFilerSide();
    if (const auto target = parseFTPJumpBookmark(bookmark)) {
        if (side)
            openFTPBookmark(*target, *side, bookmark, true);
        return;
    }
    if (!side)
        return;
    const auto folder = BookmarkText::existingSpelling(bookmark);
    if (!folder) {
        state().reportError(QStringLiteral("Folder not found:\n") + VisibleText::line(bookmark));
        removeBookmarksLike(bookmark);
        return;
    }
    // Passes on the disk's spelling rather than the stored one, as names are opened byte for byte.
    openStoredBookmark(*folder, *side);
}

// Opens a stored string in the given pane without looking for the folder first. A missing FTP
// profile is passed over in silence here, and no bookmark is removed.
void Navigation::openStoredBookmark(const QString &bookmark, PaneSide side)
{
    if (const auto target = parseFTPJumpBookmark(bookmark)) {
        openFTPBookmark(*target, side, bookmark, false);
        return;
    }
    // Tree mode is left first, so that the pane shows the listing of the folder it goes to.
    if (state().folderTree().isTreeMode(side))
        state().folderTree().setTreeMode(false, side);
    state().navigate(FilerLocation::directory(Paths::standardized(bookmark)), side);
}

void Navigation::openFTPBookmark(const FTPJumpTarget &target, PaneSide side, const QString &storedKey, bool reportMissing)
{
    reloadFtpProfilesIfEmpty();
    for (const FTPConnectionProfile &profile : ftpProfiles()) {
        if (profile.id != target.profileID)
            continue;
        if (state().folderTree().isTreeMode(side))
            state().folderTree().setTreeMode(false, side);
        // An older path counts from the folder the login lands in, so it takes a route of its own;
        // the others are complete locations that navigate can use directly.
        if (target.fromLoginFolder)
            state().ftp().openFTPFromLoginFolder(profile, side, target.path);
        else
            state().navigate(FilerLocation::ftp(profile.location(target.path)), side);
        return;
    }
    // Reached when no profile has the id. Only a caller that asked for the report also loses the
    // stored bookmark.
    if (!reportMissing)
        return;
    state().reportError(QStringLiteral("Folder not found:\n") + VisibleText::line(target.path));
    removeBookmarksLike(storedKey);
}
