// Clicks on the rows of a tree view, and activation (Return or a double click) of the cursor
// folder or file: a folder or an archive leaves tree mode there, a file opens in the viewer.
#include "Features/FolderTree/FolderTree.h"

#include "Features/FolderTree/TreeSession.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

TreeSession *FolderTree::clickedTree(PaneSide side, bool autoScroll)
{
    if (!autoScroll)
        state().suppressSelectionAutoScroll = true;
    return treeSession(side);
}

void FolderTree::afterClick(PaneSide side, bool onRow)
{
    AppState &s = state();
    announce();
    if (s.alwaysPreviewMode() && s.focusedFilerSide() == side)
        s.viewer().refreshAlwaysPreview();
    if (!s.gallery().isGallery(side))
        return;
    if (onRow) {
        s.gallery().rebuildGalleries();
        return;
    }
    for (PaneSide gallerySide : {PaneSide::left, PaneSide::right})
        if (s.gallery().isGallery(gallerySide))
            s.gallery().syncGalleryHighlight(gallerySide);
}

void FolderTree::treeSelectRow(PaneSide side, int index, bool autoScroll)
{
    TreeSession *session = clickedTree(side, autoScroll);
    if (!session)
        return;
    if (index >= 0 && index < session->rows().size()) {
        session->selectRow(index);
        session->setFocusOnFiles(false);
        session->reloadFiles(state().showHiddenFiles());
    }
    afterClick(side, true);
}

void FolderTree::treeSelectFile(PaneSide side, int index, bool autoScroll)
{
    TreeSession *session = clickedTree(side, autoScroll);
    if (!session)
        return;
    if (index >= 0 && index < session->files().size()) {
        session->setFileSelection(index);
        session->setFocusOnFiles(true);
    }
    afterClick(side, false);
}

bool FolderTree::isReadableFolder(const TreeSession &session, const QString &path) const
{
    if (const auto record = session.folderRecord(path))
        return record->isReadable;
    return FileSystemService::listingAttributes(path, true, false, false).readable;
}

void FolderTree::treeActivate(PaneSide side)
{
    const TreeSession *session = treeSession(side);
    if (!session)
        return;
    if (!session->focusOnFiles()) {
        activateFolder(side, session->cursorFolder());
        return;
    }
    if (const auto file = fileUnderCursor(*session))
        activateFile(side, *file);
}

void FolderTree::activateFolder(PaneSide side, const QString &path)
{
    AppState &s = state();
    if (s.moveViaSymbolicLink(path, side))
        return;
    if (FileSystemService::isFilePackage(path) && !s.showAllFileExtensions()) {
        activatePackage(side, path, LocalizedPathDisplay::name(path));
        return;
    }
    if (!isReadableFolder(*treeSession(side), path))
        return;
    s.endSearch(false);
    s.navigate(FilerLocation::directory(Paths::standardized(path)), side);
    setTreeMode(false, side);
}

void FolderTree::activateFile(PaneSide side, const FileEntry &entry)
{
    AppState &s = state();
    if (entry.isZipArchive) {
        if (!entry.isReadable)
            return;
        s.endSearch(false);
        s.navigate(FilerLocation::zip(Paths::standardized(entry.url), ArchiveService::normalizeInnerPath(QString())), side);
        setTreeMode(false, side);
        return;
    }
    if (s.moveViaSymbolicLink(entry.url, side))
        return;
    if ((entry.isPackage || FileSystemService::isFilePackage(entry.url)) && !s.showAllFileExtensions()) {
        activatePackage(side, entry.url, entry.localizedName);
        return;
    }
    s.viewer().openViewer(entry);
    s.endSearch(false);
}

void FolderTree::activatePackage(PaneSide side, const QString &path, const QString &name)
{
    AppState &s = state();
    s.setFocusedSide(side);
    s.viewer().syncDualPreviewToFocus();
    if (FileSystemService::isApplicationBundle(path)) {
        s.endSearch(false);
        s.navigation().beginAppLaunchConfirm(path, name);
    }
    // Document packages would open in the viewer; Linux has none, and any other package is left
    // alone.
}
