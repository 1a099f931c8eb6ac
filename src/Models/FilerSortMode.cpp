#include "Models/FilerSortMode.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <limits>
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
    int index;
    bool parent;
    bool folderLike;
    qint64 value; // date in ms or size, by mode
    QCollatorSortKey key;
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

void sortInPlace(QList<FileEntry> &entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders)
{
    if (entries.size() < 2)
        return;
    QCollator &c = collator();
    std::vector<SortItem> items;
    items.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileEntry &e = entries[i];
        const QString nameKey = e.isParent ? QStringLiteral("..") : (byLocalizedName ? e.localizedName : e.name);
        qint64 value = 0;
        if (mode == FilerSortMode::timestamp)
            value = e.modificationDate ? e.modificationDate->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        else if (mode == FilerSortMode::size)
            value = e.size ? *e.size : (e.isDirectory ? -1 : 0);
        items.push_back({int(i), e.isParent, e.isDirectory && (!e.isPackage || packagesAsFolders), value, c.sortKey(nameKey)});
    }
    std::stable_sort(items.begin(), items.end(), [mode](const SortItem &a, const SortItem &b) {
        if (a.parent != b.parent)
            return a.parent;
        if (a.folderLike != b.folderLike)
            return a.folderLike;
        if (mode != FilerSortMode::name && a.value != b.value)
            return a.value > b.value;
        return a.key.compare(b.key) < 0;
    });
    QList<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const SortItem &item : items)
        sorted.append(std::move(entries[item.index]));
    entries = std::move(sorted);
}

QList<FileEntry> sort(QList<FileEntry> entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders)
{
    sortInPlace(entries, mode, byLocalizedName, packagesAsFolders);
    return entries;
}

} // namespace FilerSortModes
