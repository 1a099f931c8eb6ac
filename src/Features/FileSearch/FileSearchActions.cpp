// Copy, move, delete, edit and open-with of the hits of the file search: the search checks and
// gathers what to act on, and hands it to the feature that does the work.
#include "Features/FileSearch/FileSearch.h"

#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/ItemAccess.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

bool FileSearch::isBusyForCopyMove() const
{
    const AppState &s = state();
    const FileOperations &operations = s.fileOperations();
    return operations.createItemKind->has_value() || operations.isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
           operations.copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen ||
           operations.pendingCopyMove->has_value() || s.ftp().pendingFTPCopy->has_value();
}

bool FileSearch::isBusyForDelete() const
{
    const AppState &s = state();
    const FileOperations &operations = s.fileOperations();
    return operations.createItemKind->has_value() || operations.isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
           operations.copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen ||
           operations.pendingDelete->has_value();
}

void FileSearch::beginSearchCopyMove(CopyMoveKind kind)
{
    AppState &s = state();
    if (isBusyForCopyMove())
        return;
    const QStringList sources = searchOperableFileURLs(true);
    if (sources.isEmpty()) {
        s.reportError(kind == CopyMoveKind::copy ? QStringLiteral("No item to copy (Space to tag, or select an item)")
                                                 : QStringLiteral("No item to move (Space to tag, or select an item)"));
        return;
    }
    const auto host = searchHostSide();
    // A pane in tree mode shows its tree's cursor folder, not its own folder: no file list to
    // copy into, so the destination is asked for.
    if (s.layoutMode == LayoutMode::dualFiler && host && s.dualContent(other(*host)) == DualPaneContent::filer &&
        !s.folderTree().isTreeMode(other(*host))) {
        const FilerLocation destination = s.location(other(*host));
        switch (destination.kind) {
        case FilerLocation::Kind::directory:
            handOff.presentCopyMoveConfirm(kind, sources, destination.url);
            return;
        case FilerLocation::Kind::zip:
            handOff.beginCopyIntoArchive(kind, sources, destination);
            return;
        case FilerLocation::Kind::ftp:
            if (kind == CopyMoveKind::move) {
                s.reportError(s.localized(QStringLiteral("ftp.readonly")));
                return;
            }
            PendingFTPCopy upload;
            upload.localSources = sources;
            upload.destSite = destination.ftpLocation;
            upload.destRemotePath = destination.ftpLocation.path;
            upload.sourceLabel = AppState::directoryLabel(sources);
            upload.destinationLabel = destination.ftpLocation.displayPath();
            upload.stage = PendingFTPCopy::Confirm{};
            s.ftp().pendingFTPCopy = upload;
            s.dosDialogActionIndex = 0;
            return;
        }
    }
    FileOperations &operations = s.fileOperations();
    operations.copyMovePathFTPSite.reset();
    operations.copyMovePathFTPItems.clear();
    operations.copyMovePathArchiveSources.clear();
    operations.copyMovePathSources = sources;
    operations.copyMovePathBaseURL = fileSearchScopeURL().value_or(Paths::deletingLastComponent(sources.first()));
    operations.copyMovePathFromLabel = AppState::directoryLabel(sources);
    operations.copyMovePathText = operations.lastCopyMoveDestinationPath.get();
    operations.copyMovePathKind = kind; // last: it shows the prompt
}

void FileSearch::requestSearchDelete(bool folders)
{
    AppState &s = state();
    if (isBusyForDelete())
        return;
    QStringList urls;
    if (!folders) {
        urls = searchOperableFileURLs(false);
        if (urls.isEmpty()) {
            s.reportError(QStringLiteral("No file to delete (Space to tag, or select a file)"));
            return;
        }
    } else {
        const auto hit = currentSearchHit();
        if (!hit || !hit->isDirectory) {
            s.reportError(QStringLiteral("No folder to delete (select a folder)"));
            return;
        }
        urls = {Paths::standardized(hit->url)};
    }
    // Whether this user may take the item out of its folder, not the item's own write bit: a
    // read-only file in the user's folder can be deleted, a file in a folder the user cannot
    // write cannot. The delete itself still reports any failure of its own.
    for (const QString &url : urls) {
        if (!ItemAccess::mayRemove(url)) {
            s.reportError(QStringLiteral("Not writable: ") + VisibleText::line(Paths::lastComponent(url)));
            return;
        }
    }
    PendingDelete deletion;
    deletion.urls = urls;
    deletion.deletingFolders = folders;
    deletion.sourceLabel = AppState::directoryLabel(urls);
    s.fileOperations().pendingDelete = deletion;
    s.dosDialogActionIndex = 0;
}

void FileSearch::enterEditorFromFileSearch()
{
    if (!isFileSearchMode)
        return;
    const auto url = fileSearchSelectedFileURL();
    if (!url) {
        state().reportError(QStringLiteral("No file to edit"));
        return;
    }
    handOff.openEditor(*url);
}

void FileSearch::beginOpenWithFromFileSearch()
{
    if (!isFileSearchMode || state().navigation().isOpenWithPickerOpen)
        return;
    const auto url = fileSearchSelectedFileURL();
    if (!url) {
        state().reportError(QStringLiteral("No file to open"));
        return;
    }
    handOff.beginOpenWith(*url, Paths::lastComponent(*url));
}
