/*
 * Builds two filterable list dialogs, one for bookmarks to jump to and one for pane pairs, as
 * DosListBox widgets driven by callbacks. The content functions read Navigation and return a fresh
 * DosListContent, while the other callbacks write a filter text or a selection back into
 * Navigation and confirm it. A click computes the filtered list again, so drawing and clicking
 * must use the same filter call for a row index to mean the same entry. The callbacks hold
 * references, so the AppState must outlive the boxes.
 */
#include "Views/Navigation/JumpDialogView.h"

#include "Features/Navigation/Navigation.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Views/Navigation/DosListBox.h"

namespace {

using Color = DosListCell::Color;

// Rows 1 to 9 are numbered, as the digit keys reach them.
QString numberOf(int index)
{
    // Index 0 gives "1" and index 8 gives "9"; from index 9 on, a blank stands in place of the
    // number.
    return index < 9 ? QString::number(index + 1) : QStringLiteral(" ");
}

// The folder name, or the detail when the name is empty; and the detail, whose end stays visible.
std::pair<QString, QString> texts(const Navigation &nav, const QString &bookmark)
{
    const QString detail = VisibleText::line(nav.jumpBookmarkDetail(bookmark));
    const QString name = VisibleText::line(nav.jumpBookmarkFolderName(bookmark));
    // With an empty name the pair holds the detail twice, so a jump row then shows the same text
    // on both of its lines.
    return {name.isEmpty() ? detail : name, detail};
}

DosListContent jumpContent(AppState &state)
{
    const Navigation &nav = state.navigation();
    DosListContent content{QStringLiteral("JUMP"), {}, nav.jumpFilterQuery, state.localized(QStringLiteral("prompt.path_filter")),
                           {}, {}, state.localized(QStringLiteral("prompt.jump_hint"))};
    const QStringList rows = nav.filteredJumpBookmarks();
    const std::optional<QString> selected = nav.jumpSelectedPath.get();
    // Rows are matched by identity rather than by the raw path, so two spellings with one identity
    // count as the same selection.
    const QString selectedIdentity = selected ? Navigation::bookmarkIdentity(*selected) : QString();
    for (int i = 0; i < rows.size(); ++i) {
        const auto [name, detail] = texts(nav, rows[i]);
        DosListRow row;
        // Without a selection the first test fails and no row is marked.
        row.selected = selected && Navigation::bookmarkIdentity(rows[i]) == selectedIdentity;
        row.number = numberOf(i);
        row.lines = {{{name, Color::name, 0, true}}, {{detail, Color::text, 0, true, 1.0, Qt::ElideLeft}}};
        if (nav.isStartupDirectoryPath(rows[i]))
            row.trailing = {state.localized(QStringLiteral("prompt.startup")), Color::accent};
        content.rows << row;
    }
    // The unfiltered bookmarks tell the two causes of an empty list apart: none at all gives
    // prompt.jump_empty, while a filter that rejects them all gives prompt.jump_none.
    if (rows.isEmpty())
        content.emptyText = state.localized(nav.volumeJumpBookmarks().isEmpty() ? QStringLiteral("prompt.jump_empty")
                                                                                : QStringLiteral("prompt.jump_none"));
    return content;
}

// Puts one side of a pair on a single line of three cells, where jumpContent spreads name and
// detail over two lines.
QList<DosListCell> sideLine(const Navigation &nav, const QString &mark, const QString &bookmark)
{
    const auto [name, detail] = texts(nav, bookmark);
    return {{mark, Color::accent, 16}, {name, Color::name, 0, false, 0.5}, {detail, Color::text, 0, true, 1.0, Qt::ElideLeft}};
}

DosListContent pairContent(AppState &state)
{
    const Navigation &nav = state.navigation();
    DosListContent content{QStringLiteral("PAIR"), {}, nav.pairFilterQuery, state.localized(QStringLiteral("prompt.path_filter")),
                           {}, {}, state.localized(QStringLiteral("prompt.pair_hint"))};
    const QList<PanePair> pairs = nav.filteredPanePairs();
    const QString left = state.localized(QStringLiteral("pair.left"));
    const QString right = state.localized(QStringLiteral("pair.right"));
    for (int i = 0; i < pairs.size(); ++i) {
        DosListRow row;
        row.selected = nav.pairSelectedIdentity.get() == pairs[i].identity();
        row.number = numberOf(i);
        row.lines = {sideLine(nav, left, pairs[i].left), sideLine(nav, right, pairs[i].right)};
        content.rows << row;
    }
    // A filter that matches no pair shares the jump dialog's prompt.jump_none; only the text for
    // an empty store is its own.
    if (pairs.isEmpty())
        content.emptyText = state.localized(nav.panePairs->isEmpty() ? QStringLiteral("prompt.pair_empty") : QStringLiteral("prompt.jump_none"));
    return content;
}

} // namespace

namespace JumpDialogView {

DosListBox *makeJumpDialog(AppState &state, QWidget *parent)
{
    Navigation &nav = state.navigation();
    // The callbacks are given by position, so their order must match the fields of the Binding;
    // the empty fifth one keeps the focus nonce in its place.
    DosListBox::Binding binding{
        [&state] { return jumpContent(state); },
        [&nav](const QString &text) { nav.updateJumpFilter(text); },
        [&nav] { nav.confirmJumpSelection(); },
        [&nav](int index) {
            // The list may have changed since the row was drawn, so the index is checked against
            // the current one: with 3 rows, 0 to 2 pass, while -1 and 3 do nothing.
            const QStringList rows = nav.filteredJumpBookmarks();
            if (index < 0 || index >= rows.size())
                return;
            // The confirm call takes no argument, so the clicked row has to become the selection
            // first.
            nav.selectJumpPath(rows[index]);
            nav.confirmJumpSelection();
        },
        {},
        [&nav] { return nav.jumpFocusNonce.get(); },
    };
    return new DosListBox(state, &nav, DosListLook{560, 280, 3, 1, true, true}, binding, parent);
}

DosListBox *makePairDialog(AppState &state, QWidget *parent)
{
    Navigation &nav = state.navigation();
    DosListBox::Binding binding{
        [&state] { return pairContent(state); },
        [&nav](const QString &text) { nav.updatePairFilter(text); },
        [&nav] { nav.confirmPairSelection(); },
        [&nav](int index) {
            const QList<PanePair> pairs = nav.filteredPanePairs();
            if (index < 0 || index >= pairs.size())
                return;
            // A pair is selected by the identity that pairContent compares to mark its row.
            nav.pairSelectedIdentity = pairs[index].identity();
            nav.confirmPairSelection();
        },
        {},
        [&nav] { return nav.pairFocusNonce.get(); },
    };
    return new DosListBox(state, &nav, DosListLook{640, 320, 4, 2, true, true}, binding, parent);
}

} // namespace JumpDialogView
