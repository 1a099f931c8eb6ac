// The destination prompt of a copy or move that cannot aim at the other pane: the typed folder
// is resolved and the request goes on as if it had been aimed there.
#include "Features/FileOperations/FileOperations.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

namespace {

// Whether every source already lies in the folder (links of the folders resolved).
bool allInFolder(const QStringList &sources, const QString &folder)
{
    const QString canonical = FileSystemService::canonicalDirectoryPath(folder);
    for (const QString &source : sources)
        if (FileSystemService::canonicalDirectoryPath(Paths::deletingLastComponent(Paths::standardized(source))) != canonical)
            return false;
    return true;
}

} // namespace

void FileOperations::endCopyMovePathPrompt()
{
    copyMovePathKind = std::nullopt;
    copyMovePathText = QString();
    copyMovePathSources = QStringList();
    copyMovePathBaseURL = std::nullopt;
    copyMovePathFromLabel.clear();
    copyMovePathFTPSite.reset();
    copyMovePathFTPItems.clear();
    copyMovePathArchiveSources.clear();
    state().resignOverlayTextFocus();
}

void FileOperations::confirmCopyMovePathPrompt()
{
    const std::optional<CopyMoveKind> kind = copyMovePathKind.get();
    if (!kind)
        return;
    AppState &s = state();
    if (copyMovePathFTPSite && *kind == CopyMoveKind::move) {
        endCopyMovePathPrompt(); // never offered: moves from FTP are refused before
        return;
    }
    const std::optional<QString> base = copyMovePathFTPSite ? std::nullopt : copyMovePathBaseURL.get();
    QString folder;
    try {
        // Without a base (items of an FTP folder) a relative text starts at the home folder.
        folder = FileSystemService::resolveExistingDirectory(copyMovePathText, base);
    } catch (const UserError &error) {
        endCopyMovePathPrompt();
        s.reportError(error.message());
        return;
    }

    if (copyMovePathFTPSite) {
        const FTPDirectoryLocation site = *copyMovePathFTPSite;
        const QList<FTPRemoteItem> items = copyMovePathFTPItems;
        lastCopyMoveDestinationPath = folder;
        endCopyMovePathPrompt();
        PendingFTPCopy copy;
        copy.items = items;
        copy.sourceSite = site;
        copy.destLocal = folder;
        copy.sourceLabel = site.displayPath();
        copy.destinationLabel = folder;
        s.ftp().pendingFTPCopy = copy;
        s.dosDialogActionIndex = 0;
        return;
    }

    const QStringList sources = copyMovePathSources;
    const QList<ArchiveOperand> members = copyMovePathArchiveSources;
    const QString fromLabel = copyMovePathFromLabel;
    lastCopyMoveDestinationPath = folder;
    endCopyMovePathPrompt();
    if (!members.isEmpty()) {
        PendingCopyMove batch = PendingCopyMove::local(*kind, sources, Paths::standardized(folder));
        batch.archiveSources = members;
        batch.fromLabel = fromLabel;
        batch.toLabel = folder;
        storeBatch(batch);
        s.dosDialogActionIndex = 0;
        return;
    }
    if (*kind == CopyMoveKind::copy && allInFolder(sources, folder)) {
        // Nothing to confirm: the queue asks for a new name for each item.
        storeBatch(PendingCopyMove::local(CopyMoveKind::copy, sources, folder));
        processCopyMoveQueue(false);
        return;
    }
    presentCopyMoveConfirm(*kind, sources, folder);
}
