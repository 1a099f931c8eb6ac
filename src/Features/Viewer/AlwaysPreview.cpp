// The always-preview mode: in the file-and-viewer layout the viewer follows the cursor of the file
// pane. An automatic preview never extracts an archive member (it shows an icon), never downloads
// a remote file, never replaces unsaved editor text without asking, and never reads an item that
// is not a regular file.
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "Features/FileSearch/FileSearch.h"
#include "Models/Paths.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"

void Viewer::toggleAlwaysPreviewMode()
{
    state().setAlwaysPreviewMode(!state().alwaysPreviewMode());
    if (state().alwaysPreviewMode())
        refreshAlwaysPreview();
}

void Viewer::refreshAlwaysPreview()
{
    AppState &s = state();
    if (s.fileSearch().isFileSearchMode || !s.alwaysPreviewMode() || s.layoutMode != LayoutMode::filerViewer)
        return;
    Editor &editor = s.editor();
    const std::optional<FileEntry> entry = s.focusedSelectionEntry();

    // Unsaved editor text is never replaced silently: the user is asked, once per entry.
    if (s.rightMode == RightPaneMode::editor && editor.isDirty) {
        if (editor.pendingExitEditorToViewer || !entry || entry->isParent)
            return;
        const QString url = Paths::standardized(entry->url);
        if ((editor.editorURL->has_value() && Paths::standardized(*editor.editorURL.get()) == url) ||
            editor.declinedPreviewSelection == url)
            return;
        editor.pendingEditorFollowUp = EditorFollowUp::previewSelection();
        editor.pendingExitEditorToViewer = true;
        s.dosDialogActionIndex = 0;
        return;
    }

    const auto side = s.focusedFilerSide();
    if (side && s.location(*side).isFTP()) {
        showFTPAlwaysPreview(s.location(*side).ftpLocation);
        return;
    }
    if (!entry) {
        clearViewerPreview();
        return;
    }
    if (entry->isParent || entry->isZipArchive || entry->isInsideZip()) {
        const bool member = entry->isInsideZip() && !entry->zipEntryPath()->isEmpty();
        presentIconPreview(member ? *entry->zipArchiveURL() + QLatin1Char('/') + *entry->zipEntryPath() : entry->url);
        return;
    }
    if (entry->isDirectory && !FileSystemService::isApplicationBundle(entry->url) &&
        !FilePreviewSupport::isDocumentPackage(entry->name, entry->url)) {
        presentIconPreview(entry->url);
        return;
    }
    if (!isCurrentPreview(*entry))
        openViewer(*entry);
}

// Nothing is downloaded for an automatic preview: a remote file shows only when a copy of it is
// in the file cache (opened earlier), else the notice that it is not previewed.
void Viewer::showFTPAlwaysPreview(const FTPDirectoryLocation &site)
{
    const std::optional<FileEntry> entry = state().focusedSelectionEntry();
    if (!entry || entry->isParent || entry->isDirectory || !entry->zipEntryPath()) {
        showFTPPreviewUnavailable();
        return;
    }
    const QString remotePath = *entry->zipEntryPath();
    const std::optional<QString> local = FTPFileDiskCache::existingFile(site.profileID, remotePath);
    if (!local) {
        showFTPPreviewUnavailable();
        return;
    }
    Editor &editor = state().editor();
    if (viewerFromFTP && ftpEditPath == remotePath && ftpEditSite && ftpEditSite->profileID == site.profileID &&
        editor.editorURL.get() == local)
        return;
    ++ftpPreviewToken;
    cancelPreviewLoad();
    isViewerLoading = false;
    viewerSkipReason = std::nullopt;
    openViewerForFile(*local);
    // A dirty editor may have kept its file; the copy is the viewer's only when it was taken.
    if (editor.editorURL.get() != local)
        return;
    // Set after the open, whose resets would clear them.
    ftpEditSite = site;
    ftpEditPath = remotePath;
    viewerFromFTP = true;
    ftpCopyUnchecked = true;
}

void Viewer::showFTPPreviewUnavailable()
{
    AppState &s = state();
    const QString notice = s.localized(QStringLiteral("ftp.no_preview"));
    if (!s.editor().editorURL->has_value() && viewerKind == ViewerContentKind::none && viewerSkipReason.get() == notice)
        return;
    clearViewerPreview();
    // A viewer that was empty already is left where it was by the clearing; the notice is shown.
    if (s.layoutMode == LayoutMode::filerViewer) {
        ensureViewerLayout();
        showViewerOnTheRight();
    }
    viewerSkipReason = notice;
}
