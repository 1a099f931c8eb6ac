// Rows selected with the mouse, the targets of a context menu, and copying names.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/Paths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

// Keeps the selected rows of a pane as a set of keys instead of row numbers, so that the selection
// does not depend on the order of the list. An entry inside an archive is keyed by its tag key,
// another by its standardized path. Clicks and keyboard extension build the set with the help of
// mouseAnchor and leave the parent row out. The copying of names reads it back through
// filerContextTargets.
QString AppState::mouseSelectionKey(const FileEntry &entry)
{
    return entry.isInsideZip() ? tagKey(entry) : Paths::standardized(entry.url);
}

void AppState::setMouseSelection(PaneSide side, QSet<QString> keys)
{
    // Every keyboard move clears the selection: an empty one stays as it is, so that the list
    // sees only the cursor move and repaints two rows.
    if (keys.isEmpty() && mouseSelection(side).isEmpty()) {
        markChanged();
        return;
    }
    pane(side).mouseSelection = std::move(keys);
}

void AppState::handleFilerMouseClick(int index, PaneSide side, bool shift, bool command)
{
    // A copy taken before the focus changes: the filter applies to the focused side only, so index
    // counts the rows of the list as it was clicked.
    const QList<FileEntry> shown = displayedEntries(side);
    if (index < 0 || index >= shown.size())
        return;
    setFocusedSide(side);
    int &anchor = pane(side).mouseAnchor;

    if (shown[index].isParent) {
        setMouseSelection(side, {});
        anchor = index;
        setSelection(index, side, false);
        return;
    }
    if (shift) {
        // Shift replaces the selection by the range from the anchor; with Command the range is
        // added. The anchor stays put: with anchor 2, clicking row 5 selects 2 to 5, and then row
        // 1 selects 1 to 2.
        QSet<QString> keys = command ? mouseSelection(side) : QSet<QString>();
        const int from = std::min(index, anchor), to = std::max(index, anchor);
        // The anchor may be left over from a longer list; then no range is added.
        if (from >= 0 && to < shown.size()) {
            for (int i = from; i <= to; ++i)
                if (!shown[i].isParent)
                    keys.insert(mouseSelectionKey(shown[i]));
        }
        setMouseSelection(side, std::move(keys));
        setSelection(index, side, false);
        return;
    }
    if (command) {
        QSet<QString> keys = mouseSelection(side);
        // The first Command-click counts the cursor row as already selected, so with the cursor on
        // one file, clicking another yields both.
        if (keys.isEmpty()) {
            if (const auto current = focusedSelectionEntry(); current && !current->isParent)
                keys.insert(mouseSelectionKey(*current));
        }
        const QString key = mouseSelectionKey(shown[index]);
        if (keys.contains(key))
            keys.remove(key);
        else
            keys.insert(key);
        setMouseSelection(side, std::move(keys));
        anchor = index;
        setSelection(index, side, false);
        return;
    }
    setMouseSelection(side, {mouseSelectionKey(shown[index])});
    anchor = index;
    setSelection(index, side, false);
}

void AppState::extendSelection(int delta)
{
    const auto side = focusedFilerSide();
    if (delta == 0 || !side)
        return;
    const QList<FileEntry> shown = displayedEntries(*side);
    const int n = int(shown.size());
    if (n == 0)
        return;
    const int cursor = selection(*side);
    // Clamped to the list: with 10 rows, cursor 8 and delta 5 give 9, and cursor 1 with delta -5
    // gives 0. A step beyond either end returns early and leaves the selection alone.
    int target = std::min(cursor + delta, n - 1);
    if (target < 0) {
        if (cursor == 0)
            return;
        target = 0;
    }
    if (target == cursor)
        return;
    int &anchor = pane(*side).mouseAnchor;
    // A new selection starts at the cursor. Later steps keep the anchor and rebuild the set, so it
    // shrinks as well as grows: from row 3, down gives 3 to 4, and up again gives 3 alone.
    if (mouseSelection(*side).isEmpty())
        anchor = cursor;
    QSet<QString> keys;
    const int from = std::min(target, anchor), to = std::max(target, anchor);
    if (from >= 0 && to < n)
        for (int i = from; i <= to; ++i)
            if (!shown[i].isParent)
                keys.insert(mouseSelectionKey(shown[i]));
    setMouseSelection(*side, std::move(keys));
    setSelection(target, *side, true);
}

void AppState::selectAllFilerItems()
{
    const auto side = focusedFilerSide();
    if (!side || m_folderTree->isTreeMode(*side))
        return;
    const QList<FileEntry> shown = displayedEntries(*side);
    QSet<QString> keys;
    // Stays -1 when no row but the parent is shown; the old selection is then kept.
    int first = -1;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i].isParent)
            continue;
        keys.insert(mouseSelectionKey(shown[i]));
        if (first < 0)
            first = i;
    }
    if (first < 0)
        return;
    setMouseSelection(*side, std::move(keys));
    pane(*side).mouseAnchor = first;
    setSelection(first, *side, false);
}

void AppState::dismissFilerMouseSelection(PaneSide side)
{
    setFocusedSide(side);
    setMouseSelection(side, {});
    setFilerCursorHidden(side, true);
}

void AppState::prepareFilerContextMenu(int index, PaneSide side)
{
    const QList<FileEntry> shown = displayedEntries(side);
    if (index < 0 || index >= shown.size())
        return;
    setFocusedSide(side);
    const FileEntry &row = shown[index];
    if (row.isParent) {
        setMouseSelection(side, {});
        pane(side).mouseAnchor = index;
        setSelection(index, side, false);
        return;
    }
    const QSet<QString> &selected = mouseSelection(side);
    // A menu opened on one of several selected rows keeps them all as targets; otherwise the
    // clicked row replaces the selection. The limit of two matches filerContextTargets.
    if (selected.size() >= 2 && selected.contains(mouseSelectionKey(row))) {
        setSelection(index, side, false);
        return;
    }
    setMouseSelection(side, {mouseSelectionKey(row)});
    pane(side).mouseAnchor = index;
    setSelection(index, side, false);
}

QList<FileEntry> AppState::filerContextTargets(PaneSide side) const
{
    const QSet<QString> &selected = mouseSelection(side);
    const QList<FileEntry> shown = displayedEntries(side);
    // With fewer than two keys the cursor row is the target, and it may be the parent row. From
    // two on, targets come in display order, without selected rows that the filter hides.
    if (selected.size() < 2) {
        const int index = selection(side);
        if (index < 0 || index >= shown.size())
            return {};
        return {shown[index]};
    }
    QList<FileEntry> targets;
    for (const FileEntry &e : shown)
        if (!e.isParent && selected.contains(mouseSelectionKey(e)))
            targets.append(e);
    return targets;
}

QStringList AppState::mouseSelectionURLs(PaneSide side) const
{
    // Unlike filerContextTargets, a single selected row counts here and there is no fallback to
    // the cursor row.
    const QSet<QString> &selected = mouseSelection(side);
    if (selected.isEmpty())
        return {};
    QStringList urls;
    for (const FileEntry &e : displayedEntries(side))
        if (!e.isParent && selected.contains(mouseSelectionKey(e)))
            urls << Paths::standardized(e.url);
    return urls;
}

QStringList AppState::filerNamesLines(bool fullPath) const
{
    const auto side = focusedFilerSide();
    if (!side)
        return {};
    QStringList lines;
    for (const FileEntry &e : filerContextTargets(*side)) {
        if (!fullPath) {
            lines << e.name;
        } else if (e.zipArchiveURL()) {
            const QString archive = Paths::standardized(*e.zipArchiveURL());
            // Entry docs/a.txt in /x/b.zip gives /x/b.zip/docs/a.txt. A parent row without an
            // entry path, or an empty entry path on something that is not itself a zip archive,
            // gives the archive alone.
            if (e.zipEntryPath() && !e.zipEntryPath()->isEmpty())
                lines << archive + QLatin1Char('/') + *e.zipEntryPath();
            else if ((e.zipEntryPath() && !e.isZipArchive) || e.isParent)
                lines << archive;
            else
                lines << Paths::standardized(e.url);
        } else {
            lines << Paths::standardized(e.url);
        }
    }
    return lines;
}

void AppState::copyFilerNamesToPasteboard(bool fullPath)
{
    const QStringList lines = filerNamesLines(fullPath);
    // With no lines the clipboard keeps what it held.
    if (lines.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(lines.join(QLatin1Char('\n')));
}
