#include "Services/Transfer/MovedSource.h"

#include "Models/Paths.h"

#include <QHash>

namespace MovedSource {

namespace {

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

Facts Facts::of(const struct stat &status)
{
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool Facts::holds(const struct stat &now, bool changeTimeMoved) const
{
    // The change time catches what the others miss: a write that keeps the size within the
    // clock's resolution, or times set back by hand.
    return copied && now.st_dev == device && now.st_ino == inode && now.st_size == size &&
           sameTime(now.st_mtim, modified) && (changeTimeMoved || sameTime(now.st_ctim, changed));
}

Snapshot take(const LocalPath &item, const std::function<bool()> &isCancelled)
{
    return {TransferPlan::walk(item, std::nullopt, isCancelled)};
}

QStringList changedSince(const Snapshot &before, const LocalPath &item)
{
    const TransferPlan now = TransferPlan::walk(item, std::nullopt, {});
    QHash<QByteArray, int> seen;
    seen.reserve(qsizetype(before.plan.entries.size()));
    for (int i = 0; i < int(before.plan.entries.size()); ++i)
        seen.insert(before.plan.nativePath({}, i), i);
    QStringList changed;
    for (int i = 0; i < int(now.entries.size()); ++i) {
        const struct stat &status = now.entries[size_t(i)].status;
        const int was = seen.value(now.nativePath({}, i), -1);
        const bool same = was >= 0 && (TransferPlan::isFolder(status)
                                           ? TransferPlan::isFolder(before.plan.entries[size_t(was)].status)
                                           : Facts::of(before.plan.entries[size_t(was)].status).holds(status));
        if (!same)
            changed << shownPath(now, i);
    }
    return changed;
}

QString shownPath(const TransferPlan &plan, int index)
{
    const QString item = Paths::fromNative(plan.entries[0].name);
    return index == 0 ? item : item + QLatin1Char('/') + plan.innerPath(index);
}

} // namespace MovedSource
