/*
 * Builds the entries for one search hit, choosing them by the kind of hit and by whether anything
 * is tagged on the search side. The hit is read only while the list is built. The actions hold
 * just a pointer to FileSearch, which must outlive the menu, and look up their target when they
 * run.
 */
#include "Views/FileSearch/FileSearchContextMenu.h"

#include "Features/FileSearch/FileSearch.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Does nothing when the application offers no clipboard.
void copyText(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace

namespace FileSearchContextMenu {

QList<MenuEntry> row(AppState &state, const FolderSearchHit &hit)
{
    FileSearch *search = &state.fileSearch();
    QList<MenuEntry> menu;
    // The key serves twice, as the entry's fixed identifier and as the lookup for its translated
    // label.
    const auto add = [&](const char *key, bool enabled, std::function<void()> action) {
        menu.append({QLatin1String(key), state.localized(QLatin1String(key)), enabled, std::move(action)});
    };
    const auto separator = [&] { menu.append(MenuEntry::separator()); };

    const QString url = Paths::standardized(hit.url);
    const bool extensionsShown = state.showAllFileExtensions();
    const bool folderLike = hit.isFolderLike(extensionsShown);
    // A package counts as a file only while extensions are hidden, and only then is it tested for
    // being an application bundle.
    const bool packageAsFile = hit.isPackage && !extensionsShown;
    const bool application = packageAsFile && FileSystemService::isApplicationBundle(url);
    // Linux marks no folder as a document package.
    const bool documentPackage = false;
    const bool archive = !hit.isDirectory && ArchiveService::format(url).has_value();
    const bool hasTags = !state.tags(search->searchTagSide()).isEmpty();

    // Both entries run the same activation and differ in label and availability. Preview is
    // disabled for a directory that is neither folder-like nor an application.
    if (folderLike || application)
        add("menu.open", true, [search] { search->activateFileSearchSelection(); });
    else
        add("menu.preview", !hit.isDirectory || documentPackage, [search] { search->activateFileSearchSelection(); });
    if (!hit.isDirectory) {
        add("menu.exec", true, [search] { search->beginOpenWithFromFileSearch(); });
        if (!archive)
            add("menu.edit", true, [search] { search->enterEditorFromFileSearch(); });
        // Files always get a tag section. A directory gets one only if tags exist, as otherwise
        // this separator and the next would stand side by side.
        separator();
        add("menu.tag", true, [search] { search->toggleSearchTag(); });
    } else if (hasTags) {
        separator();
    }
    if (hasTags)
        add("menu.tag_clear", true, [search] { search->clearSearchTags(); });
    separator();
    add("menu.copy", true, [search] { search->beginSearchCopyMove(CopyMoveKind::copy); });
    add("menu.move", true, [search] { search->beginSearchCopyMove(CopyMoveKind::move); });
    // The choice follows isDirectory, not folderLike, so a package shown as a file still gets the
    // folder form of delete.
    if (hit.isDirectory)
        add("menu.delete_folder", true, [search] { search->requestSearchDelete(true); });
    else
        add("menu.delete", true, [search] { search->requestSearchDelete(false); });
    separator();
    // The current hit is fetched on activation and may be gone by then, in which case the
    // clipboard keeps its contents.
    add("menu.copy_name", true, [search] {
        if (const auto current = search->currentSearchHit())
            copyText(Paths::lastComponent(current->url));
    });
    add("menu.copy_full_path", true, [search] {
        if (const auto current = search->currentSearchHit())
            copyText(Paths::standardized(current->url));
    });
    return menu;
}

} // namespace FileSearchContextMenu
