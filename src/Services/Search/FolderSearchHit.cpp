/*
 * Builds the title a hit is listed under and puts hits in order. sorted() reduces its hits to
 * SortFacts, order() works out positions from such facts alone, and sorted() then moves the hits
 * into those positions, so both follow the same rules.
 */
#include "Services/Search/FolderSearchHit.h"

#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"

#include <algorithm>
#include <limits>
#include <vector>

QString FolderSearchHit::listTitle(bool showAllExtensions) const
{
    // With extensions shown, a package that is a directory falls through and gets its slash.
    if (isPackage && !showAllExtensions) {
        QString title = relativePath;
        // Trailing slashes would hide the extension; a lone "/" is kept.
        while (title.size() > 1 && title.endsWith(QLatin1Char('/')))
            title.chop(1);
        return FileEntry::strippingExtension(title);
    }
    if (isDirectory)
        return relativePath.endsWith(QLatin1Char('/')) ? relativePath : relativePath + QLatin1Char('/');
    return relativePath;
}

namespace FolderSearchHits {

namespace {
// Holds the collation key so that it is built once per item, not at each comparison.
struct SortItem {
    qsizetype index;
    bool folderLike;
    qint64 value;
    QCollatorSortKey key;
};
} // namespace

std::vector<qsizetype> order(const std::vector<SortFacts> &facts, FolderSearchSort sort, bool packagesAsFolders)
{
    std::vector<SortItem> items;
    items.reserve(facts.size());
    for (size_t i = 0; i < facts.size(); ++i) {
        const SortFacts &f = facts[i];
        // Stays 0 for the name order, which never compares it.
        qint64 value = 0;
        if (sort == FolderSearchSort::size)
            value = f.size ? *f.size : (f.isDirectory ? -1 : 0);
        else if (sort == FolderSearchSort::date)
            value = f.modified ? *f.modified : std::numeric_limits<qint64>::min();
        items.push_back({qsizetype(i), FolderSearchHit::folderLike(f.isDirectory, f.isPackage, packagesAsFolders), value,
                         FilerSortModes::nameSortKey(f.relativePath)});
    }
    std::stable_sort(items.begin(), items.end(), [sort](const SortItem &a, const SortItem &b) {
        if (a.folderLike != b.folderLike)
            return a.folderLike;
        // Equal values fall through to the name: sizes 5, 9, 5 named b, c, a give positions 1, 2,
        // 0.
        if (sort != FolderSearchSort::name && a.value != b.value)
            return a.value > b.value;
        return a.key.compare(b.key) < 0;
    });
    std::vector<qsizetype> positions;
    positions.reserve(items.size());
    for (const SortItem &item : items)
        positions.push_back(item.index);
    return positions;
}

QList<FolderSearchHit> sorted(QList<FolderSearchHit> hits, FolderSearchSort sort, bool packagesAsFolders)
{
    if (hits.size() < 2)
        return hits;
    std::vector<SortFacts> facts;
    facts.reserve(size_t(hits.size()));
    for (const FolderSearchHit &hit : hits) {
        facts.push_back({hit.relativePath, hit.size,
                         hit.modificationDate ? std::optional(hit.modificationDate->toMSecsSinceEpoch()) : std::nullopt,
                         hit.isDirectory, hit.isPackage});
    }
    // Each position occurs once in the order, so no hit is moved from twice.
    QList<FolderSearchHit> out;
    out.reserve(hits.size());
    for (const qsizetype index : order(facts, sort, packagesAsFolders))
        out.append(std::move(hits[index]));
    return out;
}

} // namespace FolderSearchHits
