/*
 * Builds menus as lists of entries, each with a key, a localised title, an enabled flag and an
 * action. The facts about the row decide at build time which entries appear and which are greyed.
 * The actions run later and keep a pointer to the state, which must therefore outlive the menu.
 * Apart from opening and previewing, which remember the side, they work on whatever pane and
 * targets are current when they run.
 */
#include "Views/FilerContextMenu.h"

#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/Navigation.h"
#include "State/AppState.h"

namespace FilerContextMenu {

QList<MenuEntry> row(AppState &state, const RowFacts &f)
{
    AppState *s = &state;
    QList<MenuEntry> menu;
    // The key serves both as the entry's identifier and as the key of its translation.
    const auto add = [&](const char *key, bool enabled, std::function<void()> action) {
        menu.append({QLatin1String(key), state.localized(QLatin1String(key)), enabled, std::move(action)});
    };
    const auto separator = [&] { menu.append(MenuEntry::separator()); };
    // The side is copied into the action. The facts are only borrowed and may be a temporary, as
    // in the overload below, so an action must not refer to them.
    const auto activate = [s, side = f.side] { s->activate(side); };

    // A package opens like a folder when extensions are shown. With extensions hidden, an
    // application bundle still opens, while other packages fall to the preview entry unless they
    // are a disk image or an archive entry.
    const bool opens = f.archiveEntry || f.parent || (f.folder && !f.package) || (f.package && f.extensionsShown) ||
                       f.diskImage || (f.package && !f.extensionsShown && f.applicationBundle);
    if (opens) {
        add("menu.open", true, activate);
    } else {
        // With extensions hidden, a package that is none of these kinds can be previewed only if
        // it is a document package; otherwise the entry is there but greyed.
        const bool plainPackage = f.package && !f.extensionsShown && !f.archiveEntry && !f.diskImage && !f.applicationBundle;
        add("menu.preview", !plainPackage || f.documentPackage, activate);
    }

    // The parent row takes part in none of the file operations, so this test recurs for each group
    // that acts on the item itself.
    if (!f.parent)
        add("menu.exec", f.local, [s] { s->navigation().beginOpenWith(); });
    if (!f.parent && !f.folder && !f.archiveEntry)
        add("menu.edit", !f.insideArchive, [s] { s->editor().enterEditorMode(); });
    if (!f.parent) {
        separator();
        add("menu.rename", !f.inArchive, [s] { s->fileOperations().beginRenamePrompt(); });
        add("menu.attr", f.local, [s] { s->fileOperations().beginAttributePrompt(); });
    }
    if (f.canTagMouseSelection)
        add("menu.tag_apply", true, [s] { s->tagFilerMouseSelection(); });
    // The two tagging entries exclude each other: a mouse selection that can be tagged replaces
    // the toggle for a single file.
    if (!f.parent && !f.folder && !f.canTagMouseSelection) {
        add("menu.tag", true, [s] {
            const auto side = s->focusedFilerSide();
            const auto entry = s->focusedSelectionEntry();
            // The focus and the selection are looked up when the action runs, so they are checked
            // again instead of relying on the facts from build time.
            if (side && entry && !entry->isParent && !entry->isDirectory)
                s->toggleTagKey(AppState::tagKey(*entry), *side);
        });
    }
    if (f.paneHasTags) {
        add("menu.tag_clear", true, [s] {
            const auto side = s->focusedFilerSide();
            if (side && !s->tags(*side).isEmpty())
                s->setTags({}, *side);
        });
    }
    if (!f.parent) {
        separator();
        add("menu.copy", true, [s] { s->fileOperations().beginCopyMove(CopyMoveKind::copy); });
        // Copying stays enabled in a read-only archive, but moving does not, since a move also has
        // to take the item out of its source.
        add("menu.move", !f.readOnlyArchive && !f.moveBlocked, [s] { s->fileOperations().beginCopyMove(CopyMoveKind::move); });
        if (f.folder && !f.archiveEntry)
            add("menu.delete_folder", !f.readOnlyArchive, [s] { s->fileOperations().requestDelete(true); });
        if (!f.folder)
            add("menu.delete", !f.readOnlyArchive, [s] { s->fileOperations().requestDelete(false); });
        add("menu.zip", f.local, [s] { s->archives().requestZipCompress(); });
        if (f.archiveEntry)
            add("menu.extract", true, [s] { s->archives().requestExtract(); });
    }
    separator();
    add("menu.copy_name", true, [s] { s->copyFilerNamesToPasteboard(false); });
    add("menu.copy_full_path", true, [s] { s->copyFilerNamesToPasteboard(true); });
    separator();
    add("menu.mkdir", !f.inArchive, [s] { s->fileOperations().beginCreateItemPrompt(CreateItemKind::folder); });
    add("menu.new_file", !f.inArchive, [s] { s->fileOperations().beginCreateItemPrompt(CreateItemKind::file); });
    return menu;
}

QList<MenuEntry> row(AppState &state, PaneSide side, const FileEntry &entry)
{
    return row(state, FilerRowRules::rowFacts(state, side, entry));
}

QList<MenuEntry> empty(AppState &state, PaneSide side)
{
    AppState *s = &state;
    // Inside a zip both entries stay visible but greyed.
    const bool enabled = !state.location(side).isZip();
    return {
        {QStringLiteral("menu.new_file"), state.localized(QStringLiteral("menu.new_file")), enabled,
         [s] { s->fileOperations().beginCreateItemPrompt(CreateItemKind::file); }},
        {QStringLiteral("menu.mkdir"), state.localized(QStringLiteral("menu.mkdir")), enabled,
         [s] { s->fileOperations().beginCreateItemPrompt(CreateItemKind::folder); }},
    };
}

} // namespace FilerContextMenu
