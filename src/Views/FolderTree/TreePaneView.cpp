/*
 * Shows a pane's folder tree beside the files of the tree's cursor folder, under a title bar and
 * above the filter bar. Both columns read the TreeSession through callbacks, and clicks go to the
 * FolderTree feature rather than changing the view. Each AppState change comes back through
 * syncFromState(), which repaints and decides whether a column scrolls by comparing the cursor
 * with what it saw last time. Without a session the body is hidden and a notice is painted in its
 * place.
 */
#include "Views/FolderTree/TreePaneView.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/FolderTree/TreeBrowser.h"
#include "Features/FolderTree/TreeSession.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosPaneChrome.h"
#include "Views/FilerFilterBar.h"
#include "Views/FilerPaneHeader.h"
#include "Views/FilerRowRules.h"
#include "Views/FolderTree/TreeColumnView.h"
#include "Views/FolderTree/TreeHeaderModel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The cursor bar: full strength in the focused pane.
std::optional<QColor> cursorFill(bool isCursor, bool paneFocused)
{
    if (!isCursor)
        return std::nullopt;
    return FilerRowRules::fillColor(paneFocused ? FilerRowRules::Fill::cursor : FilerRowRules::Fill::cursorUnfocused);
}
} // namespace

TreePaneView::TreePaneView(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    AppState *s = &state;
    m_header = new FilerPaneHeader(state, side, this);
    m_header->setSources([s, side] { return TreeHeaderModel::pieces(*s, side); },
                         [s, side] { return TreeHeaderModel::titleMenuEntries(*s, side); });

    m_body = new QWidget(this);
    m_tree = new TreeColumnView(
        {[this] { return session() ? int(m_state.folderTree().displayedTreeRows(*session()).size()) : 0; },
         [this](int index) {
             // Not checked for null: the count callback reports no rows without a session, so no
             // row is asked for. The index must lie within the displayed rows.
             const TreeSession *tree = session();
             const QList<TreeRow> rows = m_state.folderTree().displayedTreeRows(*tree);
             const TreeRow &row = rows[index];
             const bool localized = m_state.showLocalizedNames();
             const bool all = m_state.showAllFileExtensions();
             TreeColumnView::Row drawn;
             drawn.text = rowText(row, localized, all);
             drawn.color = rowColor(row, localized, all);
             // Only one column shows the bar at a time, depending on whether the session's focus
             // is on the files.
             drawn.fill = cursorFill(row.path == tree->cursorFolder() && !tree->focusOnFiles(), isFocused());
             if (row.isLoading)
                 drawn.note = m_state.localized(QStringLiteral("tree.loading"));
             return drawn;
         },
         [this](int index, int clicks) {
             focusPane();
             const TreeSession *tree = session();
             if (!tree)
                 return;
             // Found again by path among all rows: the shown ones may be narrowed by the filter.
             const QString path = m_state.folderTree().displayedTreeRows(*tree).value(index).path;
             // treeSelectRow() is given a position among all rows. If the rows are /a, /a/b and /c
             // and the filter leaves only /c, a press on shown row 0 has to select row 2.
             const QList<TreeRow> &all = tree->rows();
             for (int i = 0; i < all.size(); ++i) {
                 if (all[i].path != path)
                     continue;
                 m_state.folderTree().treeSelectRow(m_side, i, false);
                 // The selection comes first, since treeActivate() is told only the side and not
                 // the row.
                 if (clicks >= 2)
                     m_state.folderTree().treeActivate(m_side);
                 return;
             }
         },
         {}},
        m_body);
    m_files = new TreeColumnView(
        {[this] { return session() ? int(m_state.folderTree().displayedTreeFiles(*session()).size()) : 0; },
         [this](int index) {
             const TreeSession *tree = session();
             const FileEntry entry = m_state.folderTree().displayedTreeFiles(*tree).value(index);
             const bool localized = m_state.showLocalizedNames();
             const bool all = m_state.showAllFileExtensions();
             const bool tagged = !entry.isDirectory && !entry.isParent &&
                                 m_state.tags(m_side).contains(AppState::tagKey(entry));
             TreeColumnView::Row drawn;
             drawn.text = (tagged ? QStringLiteral("*") : QStringLiteral(" ")) + entry.listDisplayName(localized, all);
             drawn.color = FilerRowRules::nameColor(entry, localized, all);
             // Unlike the tree, the file selection counts the displayed files, so the shown index
             // is compared here and passed on below without a search by path.
             drawn.fill = cursorFill(index == tree->fileSelection() && tree->focusOnFiles(), isFocused());
             return drawn;
         },
         [this](int index, int clicks) {
             focusPane();
             m_state.folderTree().treeSelectFile(m_side, index, false);
             if (clicks >= 2)
                 m_state.folderTree().treeActivate(m_side);
         },
         [this] {
             // An empty text leaves the column blank, so a folder without files is not shown as
             // loading.
             const TreeSession *tree = session();
             return tree && tree->isLoadingFiles() ? m_state.localized(QStringLiteral("tree.loading")) : QString();
         }},
        m_body);
    auto *columns = new QHBoxLayout(m_body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(m_tree, 1);
    columns->addWidget(m_files, 1);
    // A press below the rows focuses the pane but leaves the cursor where it was.
    connect(m_tree, &TreeColumnView::pressedOutsideRows, this, &TreePaneView::focusPane);
    connect(m_files, &TreeColumnView::pressedOutsideRows, this, &TreePaneView::focusPane);

    m_filterBar = new FilerFilterBar(state, side, this);
    auto *column = new QVBoxLayout(this);
    const int inset = DosPaneChrome::inset;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_body, 1);
    column->addWidget(m_filterBar);

    // Connected last and then run once by hand: syncFromState() uses the body and both columns,
    // and the first picture should not wait for a change.
    connect(&state, &AppState::anyChanged, this, &TreePaneView::syncFromState);
    syncFromState();
}

TreeSession *TreePaneView::session() const
{
    return m_state.folderTree().treeSession(m_side);
}

bool TreePaneView::isFocused() const
{
    return m_state.focusedSide() == m_side;
}

// isHidden() reports the explicit hiding done by syncFromState(); isVisible() would also be false
// while the window itself is not shown.
bool TreePaneView::showsNoTree() const
{
    return m_body->isHidden();
}

QString TreePaneView::rowText(const TreeRow &row, bool localized, bool showAllExtensions)
{
    return QLatin1Char(' ') + TreeBrowser::prefix(row) + TreeBrowser::displayName(row, localized, showAllExtensions);
}

QColor TreePaneView::rowColor(const TreeRow &row, bool localized, bool showAllExtensions)
{
    // A folder entry whose localized name differs from its name exactly when the row counts as
    // shown under a localized name: the file list's folder colours then apply as they are.
    FileEntry folder;
    folder.name = row.name;
    // A row named Documents and shown as Dokumente gets two different names here and so the
    // localized folder colour; otherwise both are equal and the plain folder colour results.
    folder.localizedName = TreeBrowser::showsLocalizedName(row, localized, showAllExtensions)
                               ? TreeBrowser::shownName(row, localized, showAllExtensions)
                               : row.name;
    folder.isDirectory = true;
    folder.isReadable = row.isReadable;
    return FilerRowRules::nameColor(folder, localized, showAllExtensions);
}

// Gives the position among the displayed rows, which is what the column scrolls by. When the
// cursor folder is not among them, the session's own row index stands in. Needs a session; the
// caller has checked for one.
int TreePaneView::treeCursorTarget() const
{
    const TreeSession *tree = session();
    const QList<TreeRow> shown = m_state.folderTree().displayedTreeRows(*tree);
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].path == tree->cursorFolder())
            return i;
    return tree->selectedRowIndex();
}

// The columns are refreshed before any scrolling, so that it works on the present rows. The
// remembered values are compared first and replaced only at the end; storing them earlier would
// hide every move.
void TreePaneView::syncFromState()
{
    const TreeSession *tree = session();
    m_body->setVisible(tree != nullptr);
    m_tree->refresh();
    m_files->refresh();
    update();
    if (!tree) {
        // Forgotten so that the next tree counts as fresh and is scrolled to its cursor.
        m_seenSession = nullptr;
        return;
    }
    // A cursor moved by a click is not scrolled to; one moved by the keys is centred.
    const bool fresh = tree != m_seenSession;
    // The index is compared as well as the path: when folders open above the cursor, its row may
    // go from 5 to 8 while the folder stays the same.
    const bool rowMoved = fresh || tree->selectedRowIndex() != m_seenRowIndex || tree->cursorFolder() != m_seenCursorFolder;
    const bool fileMoved = fresh || tree->fileSelection() != m_seenFileSelection;
    const bool queryChanged = m_state.searchQuery.get() != m_seenQuery;
    // Read before the flag is cleared below. A fresh tree ignores it, so its first showing is
    // centred even if a click opened it.
    const bool suppressed = m_state.suppressSelectionAutoScroll && !fresh;
    // The flag is used up only by a sync that sees a move; an unrelated change arriving earlier
    // leaves it set for the move it was meant for.
    if ((rowMoved || fileMoved) && m_state.suppressSelectionAutoScroll)
        m_state.suppressSelectionAutoScroll = false;
    if (rowMoved && !suppressed)
        m_tree->centreOn(treeCursorTarget());
    // A changed query moves the file column even after a click, because the filter may have put
    // the selected file in another place.
    if ((fileMoved && !suppressed) || queryChanged)
        m_files->centreOn(tree->fileSelection());
    m_seenSession = tree;
    m_seenRowIndex = tree->selectedRowIndex();
    m_seenCursorFolder = tree->cursorFolder();
    m_seenFileSelection = tree->fileSelection();
    m_seenQuery = m_state.searchQuery;
}

void TreePaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DosPaneChrome::paint(p, rect());
    if (!session()) {
        // The header is a child widget and stays in place, so the notice is centred in the room
        // beneath it.
        const QRect below = DosPaneChrome::contentRect(rect()).adjusted(0, m_header->height(), 0, 0);
        p.setPen(DOSTheme::dim());
        p.drawText(below, Qt::AlignCenter, m_state.localized(QStringLiteral("No tree")));
    }
}

void TreePaneView::focusPane()
{
    // The focus is set first, since the preview is then brought in line with the focused side.
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
}

void TreePaneView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        focusPane();
}
