#include "Models/FilerSortMode.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QThread>
#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace FilerSortModes {

QString rawValue(FilerSortMode mode)
{
    switch (mode) {
    case FilerSortMode::name: return QStringLiteral("name");
    case FilerSortMode::timestamp: return QStringLiteral("timestamp");
    case FilerSortMode::size: return QStringLiteral("size");
    }
    return {};
}

std::optional<FilerSortMode> fromRaw(const QString &raw)
{
    for (FilerSortMode m : all)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

namespace {

QLocale collationLocale()
{
    // The C and POSIX locales have no collation of their own; numeric ordering needs a real one.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

// QCollator initialises lazily inside compare(), so each thread keeps its own.
QCollator &collator()
{
    thread_local QCollator c = [] {
        QCollator made(collationLocale());
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return c;
}

struct SortItem {
    qsizetype index = 0;
    bool parent = false;
    bool folderLike = false;
    qint64 value = 0; // date in ms or size, by mode
    std::optional<QCollatorSortKey> key; // empty only until the item is made
};

} // namespace

int compareNames(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

QCollatorSortKey nameSortKey(const QString &name)
{
    return collator().sortKey(name);
}

namespace {

// Runs work(begin, end) over [0, count) split among a few plain threads when the count is large
// enough to pay for them: making the collation keys and sorting are most of the time a folder of
// 100,000 entries takes to list, and the parts are independent. (Plain threads: this runs inside
// a pooled job, and waiting on the pool from inside it could starve it.)
template <typename Work>
void splitAmongThreads(qsizetype count, qsizetype parts, Work work)
{
    std::vector<std::thread> helpers;
    for (qsizetype p = 1; p < parts; ++p)
        helpers.emplace_back([&, p] { work(count * p / parts, count * (p + 1) / parts); });
    work(0, count / parts);
    for (std::thread &helper : helpers)
        helper.join();
}

qsizetype threadsFor(qsizetype count)
{
    constexpr qsizetype itemsPerThread = 8192;
    constexpr qsizetype maxThreads = 4;
    return std::clamp<qsizetype>(std::min<qsizetype>(count / itemsPerThread, QThread::idealThreadCount()), 1,
                                 maxThreads);
}

// Puts entries[order[k]] at position k for every k, moving each entry once and allocating no
// second list (order is used up).
void permute(QList<FileEntry> &entries, std::vector<qsizetype> &order)
{
    FileEntry *rows = entries.data();
    for (qsizetype start = 0; start < qsizetype(order.size()); ++start) {
        if (order[size_t(start)] == start)
            continue;
        FileEntry held = std::move(rows[start]);
        qsizetype k = start;
        for (;;) {
            const qsizetype from = order[size_t(k)];
            order[size_t(k)] = k;
            if (from == start) {
                rows[k] = std::move(held);
                break;
            }
            rows[k] = std::move(rows[from]);
            k = from;
        }
    }
}

} // namespace

void sortInPlace(QList<FileEntry> &entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders)
{
    const qsizetype count = entries.size();
    if (count < 2)
        return;
    std::vector<SortItem> items(static_cast<size_t>(count));
    const qsizetype parts = threadsFor(count);
    splitAmongThreads(count, parts, [&](qsizetype begin, qsizetype end) {
        QCollator &c = collator();
        for (qsizetype i = begin; i < end; ++i) {
            const FileEntry &e = std::as_const(entries)[i];
            const QString nameKey = e.isParent ? QStringLiteral("..") : (byLocalizedName ? e.localizedName : e.name);
            qint64 value = 0;
            if (mode == FilerSortMode::timestamp)
                value = e.modificationDate ? e.modificationDate->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            else if (mode == FilerSortMode::size)
                value = e.size ? *e.size : (e.isDirectory ? -1 : 0);
            items[size_t(i)] = {i, e.isParent, e.isDirectory && (!e.isPackage || packagesAsFolders), value,
                                c.sortKey(nameKey)};
        }
    });
    const auto before = [mode](const SortItem &a, const SortItem &b) {
        if (a.parent != b.parent)
            return a.parent;
        if (a.folderLike != b.folderLike)
            return a.folderLike;
        if (mode != FilerSortMode::name && a.value != b.value)
            return a.value > b.value;
        return a.key->compare(*b.key) < 0;
    };
    // Each part sorted on its own thread, then the sorted runs merged pairwise; merging keeps
    // equal items in their first order, so the whole stays a stable sort.
    std::vector<qsizetype> bounds;
    for (qsizetype p = 0; p <= parts; ++p)
        bounds.push_back(count * p / parts);
    splitAmongThreads(parts, parts, [&](qsizetype first, qsizetype last) {
        for (qsizetype p = first; p < last; ++p)
            std::stable_sort(items.begin() + bounds[size_t(p)], items.begin() + bounds[size_t(p) + 1], before);
    });
    for (size_t width = 1; width < size_t(parts); width *= 2)
        for (size_t p = 0; p + width < size_t(parts); p += 2 * width)
            std::inplace_merge(items.begin() + bounds[p], items.begin() + bounds[p + width],
                               items.begin() + bounds[std::min(p + 2 * width, size_t(parts))], before);
    std::vector<qsizetype> order(static_cast<size_t>(count));
    for (qsizetype k = 0; k < count; ++k)
        order[size_t(k)] = items[size_t(k)].index;
    items.clear();
    permute(entries, order);
}

QList<FileEntry> sort(QList<FileEntry> entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders)
{
    sortInPlace(entries, mode, byLocalizedName, packagesAsFolders);
    return entries;
}

} // namespace FilerSortModes
