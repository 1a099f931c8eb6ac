// The row cursor of the jump and pair dialogs over their filtered rows, given as identities:
// none while the filter field has the focus, else the identity of one row. Pure rules, shared by
// both dialogs.
#pragma once

#include "State/Published.h"

#include <QStringList>
#include <optional>

namespace ListCursor {

// What a cursor movement leads to.
struct Move {
    enum class Kind { keep, none, toFilter, row };
    Kind kind = Kind::keep;
    int row = -1; // Kind::row only
};

// Where the selection stands in the rows; -1 when none is selected or it is no longer listed.
int indexOf(const QStringList &rows, const std::optional<QString> &selected);
// Down from the filter takes the first row, Up above the first row returns to the filter, the
// cursor stops at the last row; a selection no longer listed restarts at the first (Down) or
// last (Up) row.
Move moved(const QStringList &rows, const std::optional<QString> &selected, int delta);
// The row Return opens: the selected one, else the only one, else (nothing selected) the first.
std::optional<int> chosen(const QStringList &rows, const std::optional<QString> &selected);
// After the filter changed: a selection still listed stays; one that is not moves to the last
// row, or to the filter when no row is left.
Move afterFilter(const QStringList &rows, const std::optional<QString> &selected);
// After the selected row at `removedIndex` was deleted: the row now there, else the last one,
// else the filter.
Move afterDelete(const QStringList &rows, int removedIndex);

// Puts the move into a dialog's cursor (the row's value from `values`) and its focus counter.
inline void apply(const Move &move, const QStringList &values, Published<std::optional<QString>> &cursor, Published<int> &focusNonce)
{
    switch (move.kind) {
    case Move::Kind::keep: break;
    case Move::Kind::none: cursor = std::nullopt; break;
    case Move::Kind::toFilter:
        cursor = std::nullopt;
        focusNonce = focusNonce + 1;
        break;
    case Move::Kind::row: cursor = values.at(move.row); break;
    }
}

} // namespace ListCursor
