// The copy and move commands of a pane: where the request goes (the other pane's folder, a typed
// destination, an archive, an FTP server), what it refuses, and the confirmation of a local batch.
#include "Features/FileOperations/FileOperations.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

namespace {

// Turns a copy or move command into a waiting question; no item is transferred here. beginCopyMove
// compares the focused pane with the other one and picks a route: an archive source goes to the
// archives feature, an FTP source or destination becomes a PendingFTPCopy, a pane that is not
// plain leads to the typed path prompt, and a local pair goes through presentCopyMoveConfirm,
// which dropped files reach too. The waiting states are tested first on the next command, so a new
// request cannot overwrite an unanswered one.
QString noItemMessage(CopyMoveKind kind)
{
    return kind == CopyMoveKind::copy ? QStringLiteral("No item to copy (Space to tag, or select an item)")
                                      : QStringLiteral("No item to move (Space to tag, or select an item)");
}

// Strictly below: a folder is not inside itself, so callers test equality separately. The added
// slash keeps /a/bc from counting as inside /a/b. Root needs its own case because "/" plus a slash
// would ask for paths starting with "//". The test is purely textual, so both paths must be
// normalised the same way.
bool isInside(const QString &path, const QString &folder)
{
    return folder == QLatin1String("/") ? path != folder : path.startsWith(folder + QLatin1Char('/'));
}

// The item's path with the links of the folders above it resolved (the item itself is not
// followed: a link is copied as a link).
QString canonicalItemPath(const QString &path)
{
    // With /link pointing to /data, /link/x becomes /data/x even when x is itself a link.
    return Paths::appending(FileSystemService::canonicalDirectoryPath(Paths::deletingLastComponent(path)),
                            Paths::lastComponent(path));
}

PendingFTPCopy newFTPCopy()
{
    PendingFTPCopy copy;
    copy.stage = PendingFTPCopy::Confirm{};
    return copy;
}

} // namespace

// Order of precedence: two or more mouse-selected items, then tags, then a single mouse-selected
// item, then the entry under the cursor. One selected item therefore loses to tags, while two win
// over them.
QStringList FileOperations::copyMoveTargetURLs(PaneSide side) const
{
    const AppState &s = state();
    const QStringList selected = s.mouseSelectionURLs(side);
    if (selected.size() >= 2)
        return selected;
    const QStringList tagged = s.taggedFileURLs(side);
    if (!tagged.isEmpty())
        return tagged;
    if (selected.size() == 1)
        return selected;
    // This entry follows the focus and not the side argument, so the fallback is right only when
    // side is the focused pane, as it is in beginCopyMove.
    const auto entry = s.focusedSelectionEntry();
    if (!entry || entry->isParent || entry->isInsideZip())
        return {};
    return {Paths::standardized(entry->url)};
}

void FileOperations::beginCopyMove(CopyMoveKind kind)
{
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (s.isTransferring() || createItemKind->has_value() || isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
        copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen || pendingCopyMove->has_value() ||
        s.ftp().pendingFTPCopy->has_value() || !side)
        return;
    const PaneSide destinationSide = other(*side);
    const FilerLocation source = s.location(*side);
    const FilerLocation destination = s.location(destinationSide);
    // Tested before the move refusal below, so a move from an archive towards a server is decided
    // by the archives feature.
    if (source.isZip()) {
        s.archives().beginArchiveCopyMove(kind, *side, source);
        return;
    }
    // An FTP folder in the other pane counts only while that pane is plain; otherwise the
    // destination will be typed and the pane's location does not matter.
    if (kind == CopyMoveKind::move && (source.isFTP() || (s.isPlainFilerPane(destinationSide) && destination.isFTP()))) {
        s.reportError(s.localized(QStringLiteral("ftp.readonly")));
        return;
    }

    // Comes after the refusal above, so a refused move leaves open overlays as they were.
    closeOverlaysForCopyMove();

    const bool bothPlain = s.isPlainFilerPane(*side) && s.isPlainFilerPane(destinationSide);
    if (source.isFTP()) {
        const FTPDirectoryLocation site = source.ftpLocation;
        const QList<FTPRemoteItem> items = s.ftp().ftpOperableItems(*side);
        // Only a copy gets this far with an FTP source, hence the fixed kind in the message.
        if (items.isEmpty()) {
            s.reportError(noItemMessage(CopyMoveKind::copy));
            return;
        }
        if (!bothPlain) {
            // Site and items must be in place before the call, which opens the prompt; the local
            // sources and the base stay empty for an FTP source.
            copyMovePathFTPSite = site;
            copyMovePathFTPItems = items;
            openCopyMovePathPrompt(kind, {}, std::nullopt, site.displayPath());
            return;
        }
        if (destination.isZip()) {
            s.reportError(QStringLiteral("Cannot copy into an archive"));
            return;
        }
        PendingFTPCopy copy = newFTPCopy();
        copy.items = items;
        copy.sourceSite = site;
        copy.sourceLabel = site.displayPath();
        if (destination.isDirectory()) {
            copy.destLocal = destination.url;
            copy.destinationLabel = destination.url;
        } else {
            const FTPDirectoryLocation &to = destination.ftpLocation;
            // Paths are comparable only within one profile; between two profiles equal paths are
            // no conflict.
            if (to.profileID == site.profileID) {
                const QString target = FTPDirectoryLocation::normalizePath(to.path);
                for (const FTPRemoteItem &item : items) {
                    const QString path = FTPDirectoryLocation::normalizePath(item.path);
                    // Copying /pub/a.txt into /pub stops here. One such item refuses the whole
                    // batch.
                    if (FTPDirectoryLocation::normalizePath(Paths::deletingLastComponent(path)) == target) {
                        s.reportError(FileSystemError::sameDirectory().message());
                        return;
                    }
                    // Copying the folder /pub/dir into /pub/dir/sub stops here; a plain file
                    // cannot contain the target.
                    if (item.isDirectory && (path == target || isInside(target, path))) {
                        s.reportError(QStringLiteral("Cannot copy a folder into itself"));
                        return;
                    }
                }
            }
            copy.destSite = to;
            copy.destRemotePath = to.path;
            copy.destinationLabel = to.displayPath();
        }
        s.ftp().pendingFTPCopy = copy;
        s.dosDialogActionIndex = 0;
        return;
    }

    const QStringList sources = copyMoveTargetURLs(*side);
    if (sources.isEmpty()) {
        s.reportError(noItemMessage(kind));
        return;
    }
    if (!bothPlain) {
        openCopyMovePathPrompt(kind, sources, source.url, AppState::directoryLabel(sources));
        return;
    }
    if (destination.isDirectory()) {
        presentCopyMoveConfirm(kind, sources, destination.url);
    } else if (destination.isZip()) {
        s.archives().beginCopyIntoArchive(kind, sources, destination);
    } else {
        // An upload: localSources is filled in place of items and sourceSite. It is always a copy,
        // since a move to a plain FTP pane was refused above.
        PendingFTPCopy copy = newFTPCopy();
        copy.localSources = sources;
        copy.destSite = destination.ftpLocation;
        copy.destRemotePath = destination.ftpLocation.path;
        copy.sourceLabel = AppState::directoryLabel(sources);
        copy.destinationLabel = destination.ftpLocation.displayPath();
        s.ftp().pendingFTPCopy = copy;
        s.dosDialogActionIndex = 0;
    }
}

void FileOperations::closeOverlaysForCopyMove()
{
    AppState &s = state();
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(true);
    if (s.isSortPickerOpen)
        s.isSortPickerOpen = false;
    Navigation &navigation = s.navigation();
    if (navigation.isVolumePickerOpen)
        navigation.endVolumePicker();
    if (navigation.isJumpDialogOpen)
        navigation.endJumpDialog();
    if (navigation.isPairDialogOpen)
        navigation.endPairDialog();
    if (isWildcardPromptOpen) {
        isWildcardPromptOpen = false;
        s.resignOverlayTextFocus();
    }
}

void FileOperations::openCopyMovePathPrompt(CopyMoveKind kind, const QStringList &sources,
                                            const std::optional<QString> &base, const QString &fromLabel)
{
    copyMovePathSources = sources;
    copyMovePathBaseURL = base;
    copyMovePathFromLabel = fromLabel;
    copyMovePathText = lastCopyMoveDestinationPath.get();
    copyMovePathKind = kind; // last: this opens the prompt
}

// Nothing is stored until every source has passed, so one bad source refuses the whole batch.
// Drops arrive here without passing beginCopyMove, so these checks must not rely on it.
void FileOperations::presentCopyMoveConfirm(CopyMoveKind kind, const QStringList &sources, const QString &destination)
{
    AppState &s = state();
    const QString target = Paths::standardized(destination);
    // Also through links: a destination reached by a link into a source is inside it.
    const QString canonicalTarget = FileSystemService::canonicalDirectoryPath(target);
    for (const QString &source : sources) {
        const QString path = Paths::standardized(source);
        // The first two tests compare the paths as given, the last two with links resolved. If
        // /a/link points to /a/b, copying /a/b to /a/link/c gives the canonical target /a/b/c,
        // which is inside the source. The final equality covers /a/link itself as the target,
        // which isInside leaves out.
        if (path == target || isInside(target, path) || isInside(canonicalTarget, canonicalItemPath(path)) ||
            canonicalTarget == canonicalItemPath(path)) {
            s.reportError(kind == CopyMoveKind::copy ? QStringLiteral("Cannot copy a folder into itself")
                                                     : QStringLiteral("Cannot move an item into itself"));
            return;
        }
    }
    // Moving /a/x into /a would change nothing and is refused, also when /a is reached through a
    // link. A copy into the same folder goes on to the confirmation.
    if (kind == CopyMoveKind::move) {
        for (const QString &source : sources) {
            const QString folder = FileSystemService::canonicalDirectoryPath(Paths::deletingLastComponent(Paths::standardized(source)));
            if (folder == canonicalTarget) {
                s.reportError(FileSystemError::sameDirectory().message());
                return;
            }
        }
    }
    storeBatch(PendingCopyMove::local(kind, sources, target));
    s.dosDialogActionIndex = 0;
}
