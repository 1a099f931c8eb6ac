// Create file or folder: the prompt for the name of a new item in the folder the focused pane
// (or its tree) shows, and the creation, which never replaces anything. On a server the FTP
// feature makes the item.
#include "Features/FileOperations/FileOperations.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

void FileOperations::beginCreateItemPrompt(CreateItemKind kind)
{
    AppState &s = state();
    if (promptOrDialogIsOpen())
        return;
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    const FilerLocation here = s.location(*side);
    QString parent;
    if (here.isZip()) {
        s.reportError(kind == CreateItemKind::folder ? QStringLiteral("Cannot create folder inside an archive")
                                                     : QStringLiteral("Cannot create file inside an archive"));
        return;
    }
    if (here.isFTP()) {
        parent = here.ftpLocation.path;
    } else {
        // The cursor entry plays no part: the item goes into the folder shown, or into the folder
        // selected in the tree while the tree has the cursor.
        parent = here.url;
        const FolderTree &tree = s.folderTree();
        if (tree.isTreeMode(*side) && tree.treeSession(*side) && !tree.treeFocusOnFiles(*side)) {
            if (const auto folder = tree.treeFolderURL(*side))
                parent = *folder;
        }
    }
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(true);
    if (s.isSortPickerOpen)
        s.isSortPickerOpen = false;

    createFTPSite = here.isFTP() ? std::optional(here.ftpLocation) : std::nullopt;
    createItemParentPath = parent;
    createItemName = QString();
    createItemKind = kind;
}

void FileOperations::endCreateItemPrompt()
{
    createItemKind = std::nullopt;
    createItemName = QString();
    createFTPSite.reset();
    state().resignOverlayTextFocus();
}

void FileOperations::confirmCreateItem()
{
    if (!createItemKind->has_value())
        return;
    const CreateItemKind kind = *createItemKind.get();
    const QString parent = createItemParentPath;
    const QString typed = createItemName;
    const std::optional<FTPDirectoryLocation> site = createFTPSite;
    // Closed before the outcome is known: a refusal is reported over the panes.
    endCreateItemPrompt();
    if (site)
        state().ftp().createRemoteItem(kind, *site, parent, typed);
    else
        localCreate(kind, parent, typed);
}

void FileOperations::localCreate(CreateItemKind kind, const QString &parent, const QString &typedName)
{
    QString made;
    try {
        const LocalPath folder = LocalPath::fromString(parent);
        made = (kind == CreateItemKind::folder ? FileSystemService::createDirectory(typedName, folder)
                                               : FileSystemService::createEmptyFile(typedName, folder))
                   .path();
    } catch (const UserError &error) {
        state().reportError(error.message());
        return;
    }
    relistAndSelect(made);
}
