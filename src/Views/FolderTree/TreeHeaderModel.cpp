/*
 * Builds the title bar's pieces and its menu for a pane in tree mode straight from AppState,
 * holding nothing itself. Both start from cursorFolder(), so the path shown and the path copied
 * follow the same tree cursor. The pieces are a snapshot: a change of state shows only once
 * pieces() is called again.
 */
#include "Views/FolderTree/TreeHeaderModel.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/FolderTree/TreeSession.h"
#include "Models/FilerLocation.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"

#include <QClipboard>
#include <QGuiApplication>

namespace TreeHeaderModel {

std::optional<QString> cursorFolder(const AppState &state, PaneSide side)
{
    if (const TreeSession *session = state.folderTree().treeSession(side))
        return session->cursorFolder();
    return std::nullopt;
}

QList<HeaderPiece> pieces(const AppState &state, PaneSide side)
{
    using Kind = HeaderPiece::Kind;
    const auto folder = cursorFolder(state, side);
    // Without a cursor folder the path piece is still added, with empty text.
    const QString path = folder ? FilerLocation::directory(*folder).displayPath(state.showLocalizedNames(),
                                                                                state.showAllFileExtensions())
                                : QString();
    QList<HeaderPiece> out;
    out.append({Kind::title, QStringLiteral("TREE"), PaneTitleRole::title(), 1});
    out.append({Kind::path, VisibleText::line(path), PaneTitleRole::foreground(), 0});
    out.append({Kind::sortLabel, FilerHeaderModel::sortLabel(state.sortMode(side)), PaneTitleRole::accent(), 0});
    if (state.showHiddenFiles())
        out.append({Kind::hiddenFiles, QStringLiteral(".*"), PaneTitleRole::other(PaneHeaderColors::hiddenFilesBadge()), 0});
    out.append({Kind::treeMark, QStringLiteral("[T]"), PaneTitleRole::other(DOSTheme::dim()), 0});
    // The search state belongs to the whole application, so the focus decides which pane carries
    // the mark.
    if (state.isSearching && state.focusedSide() == side)
        out.append({Kind::filter, QStringLiteral("FILTER"), PaneTitleRole::accent(), 0});
    if (FilerHeaderModel::tagCountVisible(state, side))
        out.append({Kind::tagCount, QStringLiteral("[%1]").arg(state.tags(side).size()), PaneTitleRole::accent(), 0});
    return out;
}

// Whether the item is enabled is settled when the menu is built, its text when it is chosen.
QList<MenuEntry> titleMenuEntries(AppState &state, PaneSide side)
{
    const auto folder = cursorFolder(state, side);
    // The action outlives this call, so it captures a plain pointer; the state has to live as long
    // as the entries.
    AppState *s = &state;
    // The folder is taken again when the item is chosen: the cursor may have moved meanwhile.
    return {{QStringLiteral("menu.copy_full_path"), state.localized(QStringLiteral("menu.copy_full_path")),
             folder && !folder->isEmpty(), [s, side] {
                 const auto now = cursorFolder(*s, side);
                 // The folder's own path is copied, not the display form in the title, which may
                 // carry localized names or leave out extensions.
                 if (now && !now->isEmpty())
                     if (QClipboard *clipboard = QGuiApplication::clipboard())
                         clipboard->setText(*now);
             }}};
}

} // namespace TreeHeaderModel
