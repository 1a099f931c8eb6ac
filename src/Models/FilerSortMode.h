// The order of a pane's listing and the one function that sorts every list a pane shows.
#pragma once

#include "Models/FileEntry.h"

#include <QCollatorSortKey>
#include <QList>
#include <functional>
#include <vector>
#include <optional>

enum class FilerSortMode { name, timestamp, size };

namespace FilerSortModes {
inline constexpr FilerSortMode all[] = {FilerSortMode::name, FilerSortMode::timestamp, FilerSortMode::size};
QString rawValue(FilerSortMode mode);
std::optional<FilerSortMode> fromRaw(const QString &raw);

// Stable: entries that compare equal keep their order. ".." first, folders before files; names
// ascend, dates and sizes descend, ties by name.
QList<FileEntry> sort(QList<FileEntry> entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders);
void sortInPlace(QList<FileEntry> &entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders);
// The order `sort` puts `count` rows in, the rows reached through `row` (called from several
// threads): entry k is the index of the row that goes k-th. For rows that are not in one list.
using RowAt = std::function<const FileEntry &(qsizetype index)>;
std::vector<qsizetype> sortedOrder(qsizetype count, const RowAt &row, FilerSortMode mode, bool byLocalizedName,
                                   bool packagesAsFolders);
// A new list of *rows[order[k]] at position k for every k, each row moved out of its place (a
// big list on several threads).
QList<FileEntry> moveInto(const std::vector<FileEntry *> &rows, const std::vector<qsizetype> &order);

// The file browser's name order: case-insensitive, digit runs by value. Negative, zero or positive.
int compareNames(const QString &a, const QString &b);
// The key under which compareNames orders a name: comparing keys is far cheaper than comparing
// names, for sorting many.
QCollatorSortKey nameSortKey(const QString &name);
} // namespace FilerSortModes
