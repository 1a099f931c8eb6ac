/*
 * Works out where the cursor of a filtered list goes and keeps no state of its own. Cursor
 * movements come back as a Move, which the caller hands to apply; indexOf and chosen give a plain
 * index. Lookups compare strings exactly, so the rows and the selection must be in the same form.
 */
#include "Features/Navigation/ListCursor.h"

#include <algorithm>

namespace ListCursor {

namespace {
Move toRow(int row) { return {Move::Kind::row, row}; }
} // namespace

int indexOf(const QStringList &rows, const std::optional<QString> &selected)
{
    return selected ? int(rows.indexOf(*selected)) : -1;
}

Move moved(const QStringList &rows, const std::optional<QString> &selected, int delta)
{
    if (rows.isEmpty())
        return {Move::Kind::none};
    const int count = int(rows.size());
    // Up from the filter field changes nothing, as there is no row above it.
    if (!selected)
        return delta < 1 ? Move{} : toRow(0);
    const int i = indexOf(rows, selected);
    if (i < 0)
        return toRow(delta < 1 ? count - 1 : 0);
    // With three rows, one step down from index 2 gives 3 and is held at 2; one step up from index
    // 0 gives -1 and leads to the filter.
    const int j = i + delta;
    if (j < 0)
        return {Move::Kind::toFilter};
    return toRow(std::min(j, count - 1));
}

std::optional<int> chosen(const QStringList &rows, const std::optional<QString> &selected)
{
    const int i = indexOf(rows, selected);
    if (i >= 0)
        return i;
    if (rows.size() == 1)
        return 0;
    if (!selected && !rows.isEmpty())
        return 0;
    return std::nullopt;
}

Move afterFilter(const QStringList &rows, const std::optional<QString> &selected)
{
    if (!selected || indexOf(rows, selected) >= 0)
        return {};
    return rows.isEmpty() ? Move{Move::Kind::none} : toRow(int(rows.size()) - 1);
}

Move afterDelete(const QStringList &rows, int removedIndex)
{
    if (rows.isEmpty())
        return {Move::Kind::toFilter};
    return toRow(std::min(removedIndex, int(rows.size()) - 1));
}

} // namespace ListCursor
