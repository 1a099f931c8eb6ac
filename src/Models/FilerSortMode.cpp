#include "Models/FilerSortMode.h"

#include "Models/SplitAmongThreads.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <unicode/ucol.h>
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

// A row as the sort sees it. The collation key of its name lies in a block of its thread's
// keys; its first 16 bytes are here too, as integers whose order is the bytes' order, so that
// most comparisons never leave the array of items: at a million rows, reaching into a key of
// its own allocation for every comparison made the time per row grow with the folder.
struct SortItem {
    quint64 head[2] = {0, 0};
    const uchar *key = nullptr; // the whole key, zero-terminated
    qint64 value = 0;           // date in ms or size, by mode
    quint32 index = 0;
    quint8 rank = 0; // 0 the parent row, 1 folder-like, 2 the rest
};

// ICU is the collation behind QCollator here. This is the collator compareNames uses, opened
// with the same settings (normalisation on, case ignored, digit runs by value, punctuation not
// ignored), so that the sort can write the keys into its own blocks rather than as a
// QCollatorSortKey of two allocations each. None when ICU cannot open it.
UCollator *openNameCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = collationLocale().bcp47Name().toLatin1().replace('-', '_');
    UCollator *made = ucol_open(locale.constData(), &status);
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(made, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(made, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(made, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(made);
        return nullptr;
    }
    return made;
}

// Opened once and kept to the end of the process; each sorting thread works on a clone, as ICU
// asks of threads that share a collator.
const UCollator *nameCollator()
{
    static UCollator *const collator = openNameCollator();
    return collator;
}

struct CollatorCloser {
    void operator()(UCollator *c) const { ucol_close(c); }
};

// Writes the name's key at the end of `block` and returns where it starts.
size_t appendKey(UCollator *collator, const QString &name, std::vector<uchar> &block)
{
    const size_t at = block.size();
    const auto write = [&](size_t room) {
        block.resize(at + room);
        return size_t(ucol_getSortKey(collator, reinterpret_cast<const UChar *>(name.constData()), int(name.size()),
                                      block.data() + at, int(room)));
    };
    const size_t guess = 16 + size_t(name.size()) * 2;
    size_t length = write(guess);
    if (length > guess)
        length = write(length);
    // No key at all (an ICU failure) is the empty key, which sorts first.
    block.resize(at + std::max<size_t>(length, 1));
    block[at + std::max<size_t>(length, 1) - 1] = 0;
    return at;
}

quint64 bigEndianAt(const uchar *bytes)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Fills the head from the key; bytes past its terminating zero count as zeros.
void takeHead(SortItem &item)
{
    uchar bytes[16] = {};
    for (int i = 0; i < 16 && item.key[i]; ++i)
        bytes[i] = item.key[i];
    item.head[0] = bigEndianAt(bytes);
    item.head[1] = bigEndianAt(bytes + 8);
}

SortItem describe(const FileEntry &e, qsizetype index, FilerSortMode mode, bool packagesAsFolders)
{
    SortItem item;
    item.index = quint32(index);
    item.rank = e.isParent ? 0 : (e.isDirectory && (!e.isPackage || packagesAsFolders)) ? 1 : 2;
    if (mode == FilerSortMode::timestamp)
        item.value = e.modificationDate ? e.modificationDate->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    else if (mode == FilerSortMode::size)
        item.value = e.size ? *e.size : (e.isDirectory ? -1 : 0);
    return item;
}

// The text a row is sorted by: ".." for the parent row, else its name as the pane shows it.
const QString &sortName(const FileEntry &e, bool byLocalizedName)
{
    static const QString dotDot = QStringLiteral("..");
    return e.isParent ? dotDot : (byLocalizedName ? e.localizedName : e.name);
}

// The sort's order; the input position breaks ties, so that any correct sort of the items is
// the one stable order.
bool itemBefore(const SortItem &a, const SortItem &b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.value != b.value)
        return a.value > b.value;
    if (a.head[0] != b.head[0])
        return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1])
        return a.head[1] < b.head[1];
    // Equal heads whose last byte is not zero: both keys go on. A key holds no zero but its last
    // byte, so the rest compares as C strings do (QCollatorSortKey's order).
    if ((a.head[1] & 0xff) != 0) {
        const int order = std::strcmp(reinterpret_cast<const char *>(a.key) + 16, reinterpret_cast<const char *>(b.key) + 16);
        if (order != 0)
            return order < 0;
    }
    return a.index < b.index;
}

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

// Puts entries[order[k]] at position k for every k.
void permute(QList<FileEntry> &entries, const std::vector<qsizetype> &order)
{
    FileEntry *first = entries.data();
    std::vector<FileEntry *> rows(size_t(entries.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = first + i;
    entries = moveInto(rows, order);
}

// The order without the collator of our own (ICU refused it): QCollator compares the names.
std::vector<qsizetype> orderComparingNames(qsizetype count, const RowAt &row, FilerSortMode mode, bool byLocalizedName,
                                           bool packagesAsFolders)
{
    std::vector<SortItem> items(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        items[size_t(i)] = describe(row(i), i, mode, packagesAsFolders);
    const auto nameOf = [&](const SortItem &item) -> const QString & { return sortName(row(item.index), byLocalizedName); };
    std::stable_sort(items.begin(), items.end(), [&](const SortItem &a, const SortItem &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.value != b.value)
            return a.value > b.value;
        const int byName = compareNames(nameOf(a), nameOf(b));
        return byName != 0 ? byName < 0 : a.index < b.index;
    });
    std::vector<qsizetype> order(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        order[k] = items[k].index;
    return order;
}

} // namespace

std::vector<qsizetype> sortedOrder(qsizetype count, const RowAt &row, FilerSortMode mode, bool byLocalizedName,
                                   bool packagesAsFolders)
{
    const UCollator *shared = nameCollator();
    if (!shared)
        return orderComparingNames(count, row, mode, byLocalizedName, packagesAsFolders);
    std::vector<SortItem> items(static_cast<size_t>(count));
    const qsizetype parts = SplitAmongThreads::threadsFor(count);
    // One block of keys a part, written by that part's thread, kept until the order is known.
    std::vector<std::vector<uchar>> blocks(static_cast<size_t>(parts));
    std::vector<qsizetype> bounds;
    for (qsizetype p = 0; p <= parts; ++p)
        bounds.push_back(count * p / parts);
    std::atomic<bool> cloneFailed = false;
    SplitAmongThreads::run(parts, parts, [&](qsizetype first, qsizetype last) {
        for (qsizetype p = first; p < last; ++p) {
            UErrorCode status = U_ZERO_ERROR;
            const std::unique_ptr<UCollator, CollatorCloser> collator(ucol_clone(shared, &status));
            if (U_FAILURE(status)) {
                cloneFailed = true;
                return;
            }
            std::vector<uchar> &block = blocks[size_t(p)];
            block.reserve(size_t(bounds[size_t(p) + 1] - bounds[size_t(p)]) * 32);
            std::vector<size_t> starts;
            starts.reserve(size_t(bounds[size_t(p) + 1] - bounds[size_t(p)]));
            for (qsizetype i = bounds[size_t(p)]; i < bounds[size_t(p) + 1]; ++i) {
                const FileEntry &e = row(i);
                items[size_t(i)] = describe(e, i, mode, packagesAsFolders);
                const QString &name = sortName(e, byLocalizedName);
                starts.push_back(appendKey(collator.get(), name, block));
            }
            // The block no longer grows: its keys stay where they are.
            for (qsizetype i = bounds[size_t(p)]; i < bounds[size_t(p) + 1]; ++i) {
                SortItem &item = items[size_t(i)];
                item.key = block.data() + starts[size_t(i - bounds[size_t(p)])];
                takeHead(item);
            }
            std::sort(items.begin() + bounds[size_t(p)], items.begin() + bounds[size_t(p) + 1], itemBefore);
        }
    });
    if (cloneFailed)
        return orderComparingNames(count, row, mode, byLocalizedName, packagesAsFolders);
    // The sorted runs merged pairwise, the merges of one round side by side.
    for (size_t width = 1; width < size_t(parts); width *= 2) {
        std::vector<size_t> firsts;
        for (size_t p = 0; p + width < size_t(parts); p += 2 * width)
            firsts.push_back(p);
        SplitAmongThreads::run(qsizetype(firsts.size()), qsizetype(firsts.size()), [&](qsizetype first, qsizetype last) {
            for (qsizetype m = first; m < last; ++m) {
                const size_t p = firsts[size_t(m)];
                std::inplace_merge(items.begin() + bounds[p], items.begin() + bounds[p + width],
                                   items.begin() + bounds[std::min(p + 2 * width, size_t(parts))], itemBefore);
            }
        });
    }
    std::vector<qsizetype> order(static_cast<size_t>(count));
    for (qsizetype k = 0; k < count; ++k)
        order[size_t(k)] = items[size_t(k)].index;
    return order;
}

QList<FileEntry> moveInto(const std::vector<FileEntry *> &rows, const std::vector<qsizetype> &order)
{
    const auto count = qsizetype(order.size());
    if (count == 0)
        return {};
    QArrayDataPointer<FileEntry> ordered(QTypedArrayData<FileEntry>::allocate(count));
    FileEntry *out = ordered.data();
    // Each thread fills its own stretch of the new list. A big folder's rows lie far apart in
    // memory: each is fetched a few rows ahead, and while one thread waits for a row the others
    // go on (one thread alone was a tenth of a second at a million rows).
    SplitAmongThreads::run(count, SplitAmongThreads::threadsFor(count), [&](qsizetype first, qsizetype last) {
        constexpr qsizetype ahead = 8;
        for (qsizetype k = first; k < last; ++k) {
            if (k + ahead < last) {
                const auto *next = reinterpret_cast<const char *>(rows[size_t(order[size_t(k + ahead)])]);
                for (size_t line = 0; line < sizeof(FileEntry); line += 64)
                    __builtin_prefetch(next + line);
            }
            new (out + k) FileEntry(std::move(*rows[size_t(order[size_t(k)])]));
        }
    });
    // The rows are made in place above; the list now counts them.
    ordered.size = count;
    return QList<FileEntry>(std::move(ordered));
}

void sortInPlace(QList<FileEntry> &entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders)
{
    if (entries.size() < 2)
        return;
    const FileEntry *rows = std::as_const(entries).data();
    const std::vector<qsizetype> order =
        sortedOrder(entries.size(), [rows](qsizetype i) -> const FileEntry & { return rows[i]; }, mode, byLocalizedName,
                    packagesAsFolders);
    permute(entries, order);
}

QList<FileEntry> sort(QList<FileEntry> entries, FilerSortMode mode, bool byLocalizedName, bool packagesAsFolders)
{
    sortInPlace(entries, mode, byLocalizedName, packagesAsFolders);
    return entries;
}

} // namespace FilerSortModes
