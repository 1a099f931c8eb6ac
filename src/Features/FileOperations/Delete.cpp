// Delete: the request that decides what would go and asks, and the confirmed delete. Local items
// go to the Trash on a worker behind the progress display; archive members and FTP items are
// handed to their own features.
#include "Features/FileOperations/FileOperations.h"

#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/TrashBatch.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

namespace {
const QString noFileToDelete = QStringLiteral("No file to delete (Space to tag, or select a file)");
const QString noFolderToDelete = QStringLiteral("No folder to delete (select a folder)");
} // namespace

QStringList FileOperations::deleteTargetURLs(PaneSide side, bool folders) const
{
    const AppState &s = state();
    if (folders) {
        // Only the folder under the cursor: tags never take a folder along.
        const auto row = s.focusedSelectionEntry();
        if (!row || row->isParent || row->isInsideZip() || row->isZipArchive || !row->isDirectory)
            return {};
        return {Paths::standardized(row->url)};
    }
    const QStringList tagged = s.taggedFileURLs(side);
    if (!tagged.isEmpty())
        return tagged;
    if (const auto file = s.cursorOperableFileURL())
        return {*file};
    return {};
}

void FileOperations::requestDelete(bool folders)
{
    AppState &s = state();
    if (s.isTransferring())
        return;
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    const FilerLocation here = s.location(*side);
    if (here.isZip()) {
        s.archives().beginArchiveDelete(*side, folders);
        return;
    }

    PendingDelete deletion;
    deletion.deletingFolders = folders;
    if (here.isFTP()) {
        QList<FTPRemoteItem> items;
        if (folders) {
            const auto row = s.focusedSelectionEntry();
            if (!row || row->isParent || !row->isDirectory || !row->zipEntryPath()) {
                s.errorMessage = noFolderToDelete;
                return;
            }
            items = {FTPRemoteItem{row->name, *row->zipEntryPath(), true}};
        } else {
            items = s.ftp().ftpDeleteFileItems(*side);
            if (items.isEmpty()) {
                s.errorMessage = noFileToDelete;
                return;
            }
        }
        for (const FTPRemoteItem &item : items)
            deletion.urls << QLatin1Char('/') + item.name;
        deletion.ftpSite = here.ftpLocation;
        deletion.ftpItems = items;
        deletion.sourceLabel = here.ftpLocation.displayPath();
    } else {
        const QStringList urls = deleteTargetURLs(*side, folders);
        if (urls.isEmpty()) {
            s.errorMessage = folders ? noFolderToDelete : noFileToDelete;
            return;
        }
        for (const QString &url : urls) {
            if (!FileSystemService::listingAttributes(url, folders, false, false).writable) {
                s.errorMessage = QStringLiteral("Not writable: ") + Paths::lastComponent(url);
                return;
            }
        }
        deletion.urls = urls;
        deletion.sourceLabel = AppState::directoryLabel(urls);
    }
    pendingDelete = deletion;
    s.dosDialogActionIndex = 0;
}

void FileOperations::confirmPendingDelete()
{
    const std::optional<PendingDelete> deletion = pendingDelete.get();
    if (!deletion)
        return;
    // Cleared before any work, so that a second confirmation finds nothing to do.
    pendingDelete = std::nullopt;
    if (deletion->archive)
        state().archives().deleteArchiveMembers(*deletion);
    else if (deletion->ftpSite)
        state().ftp().deleteRemoteItems(*deletion);
    else
        startLocalDelete(*deletion);
}

void FileOperations::startLocalDelete(const PendingDelete &deletion)
{
    const QStringList urls = deletion.urls;
    const auto meter = state().beginTransfer(QStringLiteral("DELETE"), urls.isEmpty() ? QString() : Paths::lastComponent(urls.first()),
                                             0, std::max(1, int(urls.size())));
    // The Trash may lie on a network mount that stops answering: the work gets a thread of its own.
    Jobs::run<TrashBatchResult>(
        this, JobLane::mayHang, [urls, meter](const CancelToken &token) { return TrashBatch::run(urls, *meter, token); },
        [this, meter](JobResult<TrashBatchResult> result) {
            AppState &s = state();
            TrashBatchResult outcome;
            if (result.ok())
                outcome = std::move(result.value());
            else
                outcome.failures << result.errorMessage();
            outcome.cancelled = outcome.cancelled || meter->isCancelled();

            Editor &editor = s.editor();
            for (const QString &path : outcome.trashed) {
                s.removeTagKey(Paths::standardized(path));
                const auto &shown = editor.editorURL.get();
                // Unsaved text of the trashed file stays in the editor, which can still save it
                // elsewhere or drop it through its own question; only a clean view is emptied.
                if (shown && Paths::standardized(*shown) == Paths::standardized(path) && !editor.isDirty)
                    s.viewer().clearViewerPreview();
            }
            s.finishTransfer(meter);
            s.refreshAllFilers(false);
            s.folderTree().refreshTreeSessions();
            if (s.fileSearch().isFileSearchMode)
                s.fileSearch().dropMissingHits();
            s.viewer().refreshAlwaysPreview();
            if (!outcome.cancelled && !outcome.failures.isEmpty())
                s.reportError(outcome.failures.join(QLatin1Char('\n')));
        });
}
