// Rename: the prompt for the cursor entry's new name, the rename in its folder (never over an
// existing item), and the tags, the editor's file and the cursor following the new name. A
// server's entry is renamed by the FTP feature.
#include "Features/FileOperations/FileOperations.h"

#include "Features/Editor/Editor.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

void FileOperations::beginRenamePrompt()
{
    AppState &s = state();
    if (promptOrDialogIsOpen() || isAttributePromptOpen)
        return;
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    const FilerLocation here = s.location(*side);
    if (here.isZip()) {
        s.reportError(QStringLiteral("Cannot rename inside an archive"));
        return;
    }
    s.fileSearch().endFileSearch();
    // The cursor stays on the same entry of the whole listing.
    if (s.isSearching)
        s.endSearch(true);
    if (s.isSortPickerOpen)
        s.isSortPickerOpen = false;

    const auto row = s.focusedSelectionEntry();
    const QString noItem = QStringLiteral("No item to rename");
    if (here.isFTP()) {
        if (!row || row->isParent || !row->zipEntryPath()) {
            s.reportError(noItem);
            return;
        }
        // No command can name it (a CR in a name would have to be followed by a NUL), and a field
        // that cannot hold such a name would offer another file's.
        if (!FTPClient::isSafePath(row->name)) {
            s.reportError(VisibleText::line(row->name) + QStringLiteral(": ") + s.localized(QStringLiteral("ftp.unsafe_command")));
            return;
        }
        renameFTPSite = here.ftpLocation;
        renameFTPPath = *row->zipEntryPath();
        renameSourceURL = std::nullopt;
    } else {
        if (!row || row->isParent || row->isInsideZip()) {
            s.reportError(noItem);
            return;
        }
        renameSourceURL = Paths::standardized(row->url);
    }
    // The name on disk with its extension, whatever the pane shows of it.
    renameSourceName = row->name;
    renameName = row->name;
    isRenamePromptOpen = true;
}

void FileOperations::endRenamePrompt()
{
    isRenamePromptOpen = false;
    renameName = QString();
    renameSourceName = QString();
    renameFTPPath.clear();
    renameSourceURL = std::nullopt;
    renameFTPSite.reset();
    state().resignOverlayTextFocus();
}

void FileOperations::confirmRename()
{
    if (!isRenamePromptOpen)
        return;
    const QString typed = renameName;
    if (renameFTPSite) {
        const FTPDirectoryLocation site = *renameFTPSite;
        const QString remotePath = renameFTPPath;
        endRenamePrompt();
        state().ftp().renameRemoteItem(site, remotePath, typed);
        return;
    }
    if (!renameSourceURL->has_value())
        return;
    const QString source = *renameSourceURL.get();
    // Closed before the outcome is known: a refusal is reported over the panes.
    endRenamePrompt();
    localRename(source, typed);
}

void FileOperations::localRename(const QString &source, const QString &typedName)
{
    AppState &s = state();
    QString renamed;
    try {
        renamed = FileSystemService::renameItem(LocalPath::fromString(source), typedName).path();
    } catch (const UserError &error) {
        s.reportError(error.message());
        return;
    }
    s.retargetTag(source, renamed);
    Editor &editor = s.editor();
    if (editor.editorURL->has_value() && Paths::standardized(*editor.editorURL.get()) == source)
        editor.editorURL = renamed;
    relistAndSelect(renamed);
    s.viewer().refreshAlwaysPreview();
}

void FileOperations::relistAndSelect(const QString &path)
{
    AppState &s = state();
    s.refreshAllFilers(false);
    s.folderTree().refreshTreeSessions();
    const auto side = s.focusedFilerSide();
    if (!side || s.folderTree().isTreeMode(*side))
        return;
    const QList<FileEntry> &listed = s.entries(*side);
    for (int i = 0; i < listed.size(); ++i) {
        if (!listed[i].isParent && listed[i].url == path) {
            s.setSelection(i, *side, true);
            return;
        }
    }
}
