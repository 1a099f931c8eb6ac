// Pane pairs: two folders remembered together, the pair dialog, and opening a pair in the
// two-pane layout.
#include "Features/Navigation/Navigation.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/BookmarkText.h"
#include "Features/Navigation/ListCursor.h"
#include "Models/PathDisplay.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
// New pairs go to the front, so going over the limit drops the oldest ones.
constexpr int storedLimit = 50;

// Keeps the order of the pairs, so a row index found in the identities is also valid in the list
// they were made from.
QStringList identitiesOf(const QList<PanePair> &pairs)
{
    QStringList identities;
    for (const PanePair &p : pairs)
        identities << p.identity();
    return identities;
}
} // namespace

// Stores nothing itself: it checks both panes and then puts the pair up as a pending folder action
// for the user to answer.
void Navigation::bookmarkCurrentPanePair()
{
    AppState &s = state();
    if (!s.isPlainFilerPane(PaneSide::left) || !s.isPlainFilerPane(PaneSide::right)) {
        s.reportError(s.localized(QStringLiteral("pair.need_both")));
        return;
    }
    if (s.location(PaneSide::left).isZip() || s.location(PaneSide::right).isZip()) {
        s.reportError(s.localized(QStringLiteral("pair.archive")));
        return;
    }
    const auto left = bookmarkString(PaneSide::left);
    const auto right = bookmarkString(PaneSide::right);
    if (!left || !right) {
        s.reportError(s.localized(QStringLiteral("pair.need_both")));
        return;
    }
    if (s.hasActiveDosDialog())
        return;
    // The left side travels as the action's stored path and the right side as its last field; the
    // text between them shows one folder per line.
    pendingFolderAction = PendingFolderAction{PendingFolderAction::Kind::panePair, *left,
                                              jumpBookmarkDetail(*left) + QLatin1Char('\n') + jumpBookmarkDetail(*right), *right};
    s.dosDialogActionIndex = 0;
}

void Navigation::rememberPanePair(const QString &left, const QString &right)
{
    // The sides are stored as the file system spells them; only the match is by identity.
    const auto stored = [](const QString &side) { return isFTPJumpBookmark(side) ? side : normalizedBookmarkPath(side); };
    const PanePair pair{stored(left), stored(right)};
    // The sides enter the key in order, so the same two folders swapped count as another pair.
    const QString key = bookmarkIdentity(left) + QLatin1Char('\n') + bookmarkIdentity(right);
    const auto sameKey = [&](const PanePair &p) { return bookmarkIdentity(p.left) + QLatin1Char('\n') + bookmarkIdentity(p.right) == key; };
    panePairs.modify([&](QList<PanePair> &list) {
        // Removing before prepending moves a known pair to the front instead of listing it twice.
        // With 50 pairs stored, a new one makes 51 and the last is cut.
        list.removeIf(sameKey);
        list.prepend(pair);
        if (list.size() > storedLimit)
            list.resize(storedLimit);
    });
    persistPanePairs();
    // An open dialog drops its filter, which might hide the new row, and puts the cursor on that
    // row.
    if (isPairDialogOpen) {
        pairFilterQuery = QString();
        pairSelectedIdentity = pair.identity();
    }
}

void Navigation::persistPanePairs()
{
    // The whole list is written in its current order, which is what keeps the newest pair first
    // after a restart.
    QJsonArray array;
    for (const PanePair &p : panePairs.get())
        array.append(QJsonObject{{QStringLiteral("left"), p.left}, {QStringLiteral("right"), p.right}});
    SettingsStore::shared().set(QStringLiteral("panePairs"), array);
}

// ---------------------------------------------------------------- the dialog

void Navigation::beginPairDialog()
{
    if (!prepareListDialog())
        return;
    // Filter and cursor are reset before the dialog is shown; raising the nonce afterwards calls
    // the keyboard focus to the filter field.
    pairFilterQuery = QString();
    pairSelectedIdentity = std::nullopt;
    isPairDialogOpen = true;
    pairFocusNonce = pairFocusNonce + 1;
}

void Navigation::endPairDialog()
{
    isPairDialogOpen = false;
    pairFilterQuery = QString();
    pairSelectedIdentity = std::nullopt;
    state().resignOverlayTextFocus();
}

QList<PanePair> Navigation::filteredPanePairs() const
{
    const QString query = pairFilterQuery->trimmed();
    // A query of blanks counts as none and shows the full list.
    if (query.isEmpty())
        return panePairs;
    QList<PanePair> shown;
    for (const PanePair &p : panePairs.get()) {
        // A match in the detail or folder name of either side is enough; the break keeps a pair
        // that matches several times from appearing twice.
        for (const QString &text : {jumpBookmarkDetail(p.left), jumpBookmarkFolderName(p.left), jumpBookmarkDetail(p.right),
                                    jumpBookmarkFolderName(p.right)}) {
            if (BookmarkText::contains(text, query)) {
                shown.append(p);
                break;
            }
        }
    }
    return shown;
}

void Navigation::updatePairFilter(const QString &query)
{
    // The query is stored first because filteredPanePairs reads it from there. The cursor is then
    // placed anew among the rows that remain.
    pairFilterQuery = query;
    const QStringList rows = identitiesOf(filteredPanePairs());
    ListCursor::apply(ListCursor::afterFilter(rows, pairSelectedIdentity), rows, pairSelectedIdentity, pairFocusNonce);
}

void Navigation::focusPairFilter()
{
    if (!isPairDialogOpen)
        return;
    pairSelectedIdentity = std::nullopt;
    pairFocusNonce = pairFocusNonce + 1;
}

void Navigation::movePairSelection(int delta)
{
    if (!isPairDialogOpen)
        return;
    const QStringList rows = identitiesOf(filteredPanePairs());
    ListCursor::apply(ListCursor::moved(rows, pairSelectedIdentity, delta), rows, pairSelectedIdentity, pairFocusNonce);
}

// Digits count the rows as shown: if the filter leaves the third and seventh stored pairs, 2 opens
// the seventh. A digit beyond the last row does nothing and leaves the dialog open.
void Navigation::pairByDigit(int digit)
{
    if (!isPairDialogOpen || digit < 1 || digit > 9)
        return;
    const QList<PanePair> rows = filteredPanePairs();
    if (digit > rows.size())
        return;
    // The rows were taken before this call, since closing the dialog clears the filter and would
    // change what the digit refers to.
    endPairDialog();
    openPanePair(rows[digit - 1]);
}

void Navigation::confirmPairSelection()
{
    if (!isPairDialogOpen)
        return;
    const QList<PanePair> rows = filteredPanePairs();
    // Without a chosen row the dialog stays open.
    const auto row = ListCursor::chosen(identitiesOf(rows), pairSelectedIdentity);
    if (!row)
        return;
    endPairDialog();
    openPanePair(rows[*row]);
}

void Navigation::deletePairSelection()
{
    if (!isPairDialogOpen)
        return;
    // Identity and row index are both noted before the removal: the first finds the pair in the
    // full list, the second tells where the cursor stood among the filtered rows.
    const QString identity = pairSelectedIdentity->value_or(QString());
    const int index = ListCursor::indexOf(identitiesOf(filteredPanePairs()), pairSelectedIdentity);
    if (index < 0)
        return;
    panePairs.modify([&](QList<PanePair> &list) { list.removeIf([&](const PanePair &p) { return p.identity() == identity; }); });
    persistPanePairs();
    // The rows are read again after the removal, so the old index now serves to place the cursor
    // near the gap.
    const QStringList rows = identitiesOf(filteredPanePairs());
    ListCursor::apply(ListCursor::afterDelete(rows, index), rows, pairSelectedIdentity, pairFocusNonce);
}

// ---------------------------------------------------------------- opening a pair

void Navigation::openPanePair(const PanePair &pair)
{
    // Comes before the existence check, because an FTP side names its profile only by UUID and the
    // profiles have to be loaded to find it.
    reloadFtpProfilesIfEmpty();
    // Both sides are checked before anything moves. The first missing one, left before right,
    // removes the whole pair and leaves searches, layout and panes alone.
    for (const QString &side : {pair.left, pair.right}) {
        if (!storedBookmarkExists(side)) {
            dropPanePair(pair, side);
            return;
        }
    }
    AppState &s = state();
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(false);
    if (s.layoutMode != LayoutMode::dualFiler) {
        // While the editor is shown the switch asks first; the panes move only once it is made.
        s.requestLayoutMode(LayoutMode::dualFiler);
        // The mode is read again because the request may have switched at once. If it has not, the
        // pair waits only when a question is pending; otherwise any pair that was still waiting is
        // forgotten too.
        if (s.layoutMode != LayoutMode::dualFiler) {
            m_pairAwaitingLayout = s.pendingLayoutMode->has_value() ? std::optional(pair) : std::nullopt;
            return;
        }
    }
    openPairSides(pair);
}

void Navigation::pairLayoutSettled()
{
    if (!m_pairAwaitingLayout || state().pendingLayoutMode->has_value())
        return;
    // Copied and cleared before opening, so one answer opens the pair at most once and a cancelled
    // switch leaves nothing behind.
    const PanePair pair = *m_pairAwaitingLayout;
    m_pairAwaitingLayout.reset();
    // Cancelled: the panes stay where they are.
    if (state().layoutMode == LayoutMode::dualFiler)
        openPairSides(pair);
}

void Navigation::openPairSides(const PanePair &pair)
{
    // FTP strings pass unchanged. A local path is replaced by the spelling found on disk, or used
    // as stored when none is found.
    const auto spelled = [](const QString &side) {
        return isFTPJumpBookmark(side) ? side : BookmarkText::existingSpelling(side).value_or(side);
    };
    openStoredBookmark(spelled(pair.left), PaneSide::left);
    openStoredBookmark(spelled(pair.right), PaneSide::right);
}

void Navigation::dropPanePair(const PanePair &pair, const QString &missing)
{
    // The identity is worked out before the list changes, so the removal does not depend on where
    // the given pair is kept.
    const QString identity = pair.identity();
    panePairs.modify([&](QList<PanePair> &list) { list.removeIf([&](const PanePair &p) { return p.identity() == identity; }); });
    persistPanePairs();
    state().reportError(state().localized(QStringLiteral("pair.missing")).arg(VisibleText::line(jumpBookmarkDetail(missing))));
}
