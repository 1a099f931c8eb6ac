/*
 * Turns raw search items into the hits a list shows, touching the disk as little as the sort order
 * permits. firstHits reads missing statuses through readStatus, has FolderSearchHits::order rank
 * lightweight facts, then builds full hits one at a time until there are enough. takeStatus sets
 * the status fields together with hasStatus, and that flag keeps an item from being read twice.
 */
#include "Services/Search/FoundItem.h"

#include "Models/Paths.h"
#include "Platform/AccountNames.h"
#include "Platform/JobRuntime.h"
#include "Services/Listing/FileSystemService.h"

#include <QHash>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace FoundItems {

namespace {

char typeLetter(mode_t mode)
{
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISLNK(mode))
        return 'l';
    if (S_ISFIFO(mode))
        return 'p';
    if (S_ISSOCK(mode))
        return 's';
    if (S_ISCHR(mode))
        return 'c';
    if (S_ISBLK(mode))
        return 'b';
    return '-';
}

// A plain folder has no size.
std::optional<qint64> sizeOf(const FoundItem &item)
{
    if (item.isDirectory && !item.isPackage)
        return std::nullopt;
    return item.size;
}

} // namespace

QByteArray absolutePath(const QByteArray &root, const QByteArray &relative)
{
    // A root of "/" already ends in the separator: "/" and "etc" give "/etc", while "/home" and
    // "a" give "/home/a".
    return root.endsWith('/') ? root + relative : root + '/' + relative;
}

void takeStatus(FoundItem &item, const struct stat &own, const struct stat &shown)
{
    // Kind, size and date come from what the item shows as, but mode and owner from the item
    // itself. A link to a folder is thus a directory here, yet its type letter is still 'l'.
    item.isDirectory = S_ISDIR(shown.st_mode);
    // A directory's size is left alone, so that a package's size already in place is not
    // overwritten.
    if (!item.isDirectory)
        item.size = qint64(shown.st_size);
    // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345.
    item.modified = qint64(shown.st_mtim.tv_sec) * 1000 + shown.st_mtim.tv_nsec / 1000000;
    item.mode = own.st_mode;
    item.owner = own.st_uid;
    item.group = own.st_gid;
    item.hasStatus = true;
}

bool readStatus(int folder, const char *name, FoundItem &item)
{
    struct stat own {};
    if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    struct stat target {};
    // The second call follows the link. It fails for a dangling one, which then shows as itself.
    const bool leadsSomewhere = S_ISLNK(own.st_mode) && ::fstatat(folder, name, &target, 0) == 0;
    takeStatus(item, own, leadsSomewhere ? target : own);
    return true;
}

FolderSearchHit hit(const QByteArray &root, const FoundItem &item)
{
    FolderSearchHit hit;
    hit.id = Paths::fromNative(absolutePath(root, item.relative));
    hit.url = hit.id;
    // Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole path;
    // "a/b.txt" starts at 2 and gives "b.txt".
    hit.name = Paths::fromNative(item.relative.mid(item.relative.lastIndexOf('/') + 1));
    hit.relativePath = Paths::fromNative(item.relative);
    hit.isDirectory = item.isDirectory;
    hit.isPackage = item.isPackage;
    hit.size = sizeOf(item);
    hit.modificationDate = QDateTime::fromMSecsSinceEpoch(item.modified, Qt::UTC);
    hit.permissionMode = QLatin1Char(typeLetter(item.mode)) + FileSystemService::permissionBitsString(item.mode & 0777);
    hit.ownerName = AccountNames::userName(item.owner);
    hit.groupName = AccountNames::groupName(item.group);
    return hit;
}

QList<FoundItem> merged(const QList<FoundItem> &nameItems, const QList<FoundItem> &textItems)
{
    // A walk meets each path once: one list alone needs no merging.
    if (textItems.isEmpty())
        return nameItems;
    if (nameItems.isEmpty())
        return textItems;
    QList<FoundItem> out;
    out.reserve(nameItems.size() + textItems.size());
    QHash<QByteArray, qsizetype> place;
    for (const QList<FoundItem> *list : {&nameItems, &textItems}) {
        for (const FoundItem &item : *list) {
            const auto it = place.constFind(item.relative);
            if (it != place.constEnd()) {
                // Replacing in place keeps the position of the earlier item, so the indexes in
                // `place` stay right.
                out[*it] = item;
                continue;
            }
            place.insert(item.relative, out.size());
            out.append(item);
        }
    }
    return out;
}

QList<FolderSearchHit> firstHits(const QByteArray &root, QList<FoundItem> items, FolderSearchSort sort,
                                 bool packagesAsFolders, qsizetype count, const CancelToken &token)
{
    // False when the item is gone.
    const auto completed = [&root](FoundItem &item) {
        return item.hasStatus || readStatus(AT_FDCWD, absolutePath(root, item.relative).constData(), item);
    };
    if (sort != FolderSearchSort::name) {
        // Sizes and dates put the list in order: every item's status is needed.
        QList<FoundItem> present;
        present.reserve(items.size());
        for (FoundItem &item : items) {
            if (token.isCancelled())
                return {};
            if (completed(item))
                present.append(std::move(item));
        }
        items = std::move(present);
    }
    std::vector<FolderSearchHits::SortFacts> facts;
    facts.reserve(size_t(items.size()));
    // Facts are pushed in the order of `items`, because the indexes that come back are used on
    // `items` below.
    for (const FoundItem &item : std::as_const(items))
        facts.push_back({Paths::fromNative(item.relative), sizeOf(item), item.modified, item.isDirectory, item.isPackage});
    QList<FolderSearchHit> hits;
    for (const qsizetype index : FolderSearchHits::order(facts, sort, packagesAsFolders)) {
        // The limit counts hits built, not items tried: in a sort by name with a count of 2, if
        // the first of three is gone, the other two are returned.
        if (hits.size() >= count || token.isCancelled())
            break;
        FoundItem &item = items[index];
        if (completed(item))
            hits.append(hit(root, item));
    }
    return hits;
}

} // namespace FoundItems
