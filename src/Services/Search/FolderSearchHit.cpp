#include "Services/Search/FolderSearchHit.h"

#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <vector>

QString FolderSearchHit::listTitle(bool showAllExtensions) const
{
    if (isPackage && !showAllExtensions) {
        QString title = relativePath;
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
struct SortItem {
    qsizetype index;
    bool folderLike;
    qint64 value;
    QCollatorSortKey key;
};
} // namespace

QList<FolderSearchHit> sorted(QList<FolderSearchHit> hits, FolderSearchSort sort, bool packagesAsFolders)
{
    if (hits.size() < 2)
        return hits;
    std::vector<SortItem> items;
    items.reserve(size_t(hits.size()));
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const FolderSearchHit &hit = hits[i];
        qint64 value = 0;
        if (sort == FolderSearchSort::size)
            value = hit.size ? *hit.size : (hit.isDirectory ? -1 : 0);
        else if (sort == FolderSearchSort::date)
            value = hit.modificationDate ? hit.modificationDate->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        items.push_back({i, hit.isFolderLike(packagesAsFolders), value, FilerSortModes::nameSortKey(hit.relativePath)});
    }
    std::stable_sort(items.begin(), items.end(), [sort](const SortItem &a, const SortItem &b) {
        if (a.folderLike != b.folderLike)
            return a.folderLike;
        if (sort != FolderSearchSort::name && a.value != b.value)
            return a.value > b.value;
        return a.key.compare(b.key) < 0;
    });
    QList<FolderSearchHit> out;
    out.reserve(hits.size());
    for (const SortItem &item : items)
        out.append(std::move(hits[item.index]));
    return out;
}

QList<FolderSearchHit> merged(const QList<FolderSearchHit> &nameHits, const QList<FolderSearchHit> &textHits)
{
    QList<FolderSearchHit> out;
    out.reserve(nameHits.size() + textHits.size());
    QHash<QString, qsizetype> place;
    for (const QList<FolderSearchHit> *list : {&nameHits, &textHits}) {
        for (const FolderSearchHit &hit : *list) {
            const auto it = place.constFind(hit.id);
            if (it != place.constEnd()) {
                out[*it] = hit;
                continue;
            }
            place.insert(hit.id, out.size());
            out.append(hit);
        }
    }
    return out;
}

} // namespace FolderSearchHits
