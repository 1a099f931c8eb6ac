#include "Services/Listing/FileAccessMemory.h"

#include "Models/Paths.h"
#include "Platform/CoalescedWriter.h"
#include "Platform/SettingsStore.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QMutex>
#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace FileAccessMemory {

namespace {

const QString storeKey = QStringLiteral("fileAccessMemory.v1");

// A remembered path and its record. A big folder's records are few distinct values: each is kept
// once and every path points at its value, so that 100,000 remembered files cost a pointer each
// rather than three strings. The path's hash is worked out once: a listing hashes its rows' paths
// on the threads that read them, and a growing table never hashes a path again. The table is a
// set of entries whose record and last use change in place (neither is part of the equality or
// the hash): an entry is 40 bytes.
struct Entry {
    QString path;
    mutable const Record *record = nullptr;
    quint32 hash = 0;
    mutable quint32 lastUse = 0;
    bool operator==(const Entry &other) const { return hash == other.hash && path == other.path; }
};

size_t qHash(const Entry &entry, size_t)
{
    return entry.hash;
}

Entry entryOf(const QString &standardizedPath, size_t hash, const Record *record = nullptr, quint32 use = 0)
{
    return Entry{standardizedPath, record, quint32(hash), use};
}

Entry entryOf(const QString &standardizedPath)
{
    return entryOf(standardizedPath, hashOf(standardizedPath));
}

struct RecordHash {
    size_t operator()(const Record &r) const { return qHashMulti(0, r.readable, r.writable, r.mode, r.owner, r.group); }
};

bool isFolderRecord(const Record &record)
{
    return record.mode.startsWith(QLatin1Char('d'));
}

void writeStoredFolders();

struct State {
    QMutex lock; // guards every field below; not re-entrant
    QSet<Entry> memory;
    // The distinct records the entries point at; never shrinks, so that a pointer stays valid.
    std::unordered_set<Record, RecordHash> distinct;
    qsizetype folderCount = 0;
    quint32 clock = 0; // counts uses, for forgetting the least recently used
    bool didLoad = false;
    // Whether a folder record was added, changed or removed since the folder records were last
    // handed to the store.
    bool foldersDirty = false;
    // Outside the lock's reach: it runs the write, which takes the lock itself.
    CoalescedWriter writer{writeStoredFolders, writeDelay};
};

State &state()
{
    static State s;
    return s;
}

// Caller holds the lock.
const Record *intern(State &s, Record record)
{
    return &*s.distinct.insert(std::move(record)).first;
}

std::optional<Record> decodeRecord(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue readable = o.value(QLatin1String("readable"));
    const QJsonValue writable = o.value(QLatin1String("writable"));
    const QJsonValue mode = o.value(QLatin1String("mode"));
    const QJsonValue owner = o.value(QLatin1String("owner"));
    const QJsonValue group = o.value(QLatin1String("group"));
    if (!readable.isBool() || !writable.isBool() || !mode.isString() || !owner.isString() || !group.isString())
        return std::nullopt;
    return Record{readable.toBool(), writable.toBool(), mode.toString(), owner.toString(), group.toString()};
}

// Caller holds the lock. A stored value that is not a complete record map is ignored as a whole,
// and not read again in this process.
void ensureLoaded(State &s)
{
    if (s.didLoad)
        return;
    s.didLoad = true;
    const std::optional<QJsonObject> stored = SettingsStore::shared().object(storeKey);
    if (!stored)
        return;
    QSet<Entry> decoded;
    decoded.reserve(stored->size());
    qsizetype folders = 0;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        std::optional<Record> record = decodeRecord(it.value());
        if (!record)
            return;
        folders += isFolderRecord(*record);
        Entry entry = entryOf(it.key());
        entry.record = intern(s, std::move(*record));
        decoded.insert(std::move(entry));
    }
    s.memory = std::move(decoded);
    s.folderCount = folders;
}

// Caller holds the lock. Drops the least recently used records of one kind down to nine tenths
// of the limit, so that a long run of new folders trims now and then rather than at every one.
void trimKind(State &s, bool folders, qsizetype count, qsizetype limit)
{
    if (count <= limit)
        return;
    std::vector<quint32> uses;
    uses.reserve(size_t(count));
    for (const Entry &entry : std::as_const(s.memory))
        if (isFolderRecord(*entry.record) == folders)
            uses.push_back(entry.lastUse);
    const size_t drop = uses.size() - size_t(limit - limit / 10);
    // Every use older than the last one dropped goes, and of that use (records read from the
    // store share one) as many as the count asks.
    std::nth_element(uses.begin(), uses.begin() + qsizetype(drop - 1), uses.end());
    const quint32 last = uses[drop - 1];
    size_t sameAsLast = drop - size_t(std::count_if(uses.begin(), uses.begin() + qsizetype(drop),
                                                    [last](quint32 use) { return use < last; }));
    uses = {};
    s.memory.removeIf([&](const Entry &entry) {
        if (isFolderRecord(*entry.record) != folders || entry.lastUse > last)
            return false;
        if (entry.lastUse == last) {
            if (sameAsLast == 0)
                return false;
            --sameAsLast;
        }
        return true;
    });
    if (folders) {
        s.folderCount -= qsizetype(drop);
        s.foldersDirty = true;
    }
}

// Caller holds the lock.
void trim(State &s)
{
    trimKind(s, true, s.folderCount, folderRecordLimit);
    trimKind(s, false, s.memory.size() - s.folderCount, otherRecordLimit);
}

// Caller holds the lock.
void requestWriteIfDirty(State &s)
{
    if (s.foldersDirty)
        s.writer.request();
}

// Runs on the writer's thread (or the one that flushes). The records are copied under the lock
// and coded without it, so that a listing waits only for the copy.
void writeStoredFolders()
{
    State &s = state();
    std::vector<std::pair<QString, Record>> folders;
    std::shared_ptr<SettingsStore> store;
    {
        QMutexLocker locker(&s.lock);
        if (!s.foldersDirty)
            return;
        s.foldersDirty = false;
        folders.reserve(size_t(s.folderCount));
        for (const Entry &entry : std::as_const(s.memory)) {
            // JSON text cannot carry a path's bytes that are not UTF-8: stored, the record would
            // come back under the key of a look-alike folder.
            if (isFolderRecord(*entry.record) && !Paths::hasUndecodableBytes(entry.path))
                folders.emplace_back(entry.path, *entry.record);
        }
        store = SettingsStore::sharedHandle();
    }
    // In key order, each member goes at the end of the object instead of into its middle.
    std::sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonObject stored;
    for (const auto &[path, r] : folders)
        stored.insert(path, QJsonObject{{QStringLiteral("readable"), r.readable},
                                        {QStringLiteral("writable"), r.writable},
                                        {QStringLiteral("mode"), r.mode},
                                        {QStringLiteral("owner"), r.owner},
                                        {QStringLiteral("group"), r.group}});
    // The store writes its file only when the value differs from what it holds: a listing that
    // forgot and found again the same records changes nothing on disk.
    store->set(storeKey, stored);
}

// Caller holds the lock. Uses are counted in 32 bits, which a long session could run out of:
// before it does, the uses are numbered again in their order.
void makeRoomForUses(State &s, quint32 uses)
{
    if (s.clock <= std::numeric_limits<quint32>::max() - uses)
        return;
    std::vector<quint32> order;
    order.reserve(size_t(s.memory.size()));
    for (const Entry &entry : std::as_const(s.memory))
        order.push_back(entry.lastUse);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (const Entry &entry : std::as_const(s.memory))
        entry.lastUse = quint32(std::lower_bound(order.begin(), order.end(), entry.lastUse) - order.begin());
    s.clock = quint32(order.size());
}

// Caller holds the lock.
const Entry *findLocked(State &s, const Entry &key)
{
    const auto it = s.memory.constFind(key);
    if (it == s.memory.cend())
        return nullptr;
    it->lastUse = ++s.clock;
    return &*it;
}

// Caller holds the lock.
// `record` is one of the interned records.
void storeLocked(State &s, const Record *record, const Entry &key)
{
    auto it = s.memory.constFind(key);
    if (it == s.memory.cend())
        it = s.memory.insert(key);
    const Entry &entry = *it;
    entry.lastUse = ++s.clock;
    if (entry.record == record)
        return;
    const bool wasFolder = entry.record && isFolderRecord(*entry.record);
    const bool isFolder = isFolderRecord(*record);
    s.folderCount += qsizetype(isFolder) - qsizetype(wasFolder);
    if (wasFolder || isFolder)
        s.foldersDirty = true;
    entry.record = record;
}

} // namespace

std::optional<Record> cached(const QString &path)
{
    State &s = state();
    const Entry key = entryOf(Paths::standardized(path));
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    makeRoomForUses(s, 1);
    const Entry *entry = findLocked(s, key);
    if (!entry)
        return std::nullopt;
    return *entry->record;
}

void store(const Record &record, const QString &path, bool persist)
{
    State &s = state();
    const Entry key = entryOf(Paths::standardized(path));
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    makeRoomForUses(s, 1);
    storeLocked(s, intern(s, record), key);
    trim(s);
    if (persist)
        requestWriteIfDirty(s);
}

void persistFolders()
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    requestWriteIfDirty(s);
}

void invalidateSubtree(const QString &path)
{
    State &s = state();
    const QString key = Paths::standardized(path);
    // Under the root every path is below: "/" followed by "/" would match nothing.
    const QString prefix = key == QLatin1String("/") ? key : key + QLatin1Char('/');
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    s.memory.removeIf([&](const Entry &entry) {
        const bool below = entry.path == key || entry.path.startsWith(prefix);
        if (below && isFolderRecord(*entry.record)) {
            --s.folderCount;
            s.foldersDirty = true;
        }
        return below;
    });
    // Only folder records are stored, so forgetting files alone leaves the stored value as it is.
    requestWriteIfDirty(s);
}

void flushPendingWrites()
{
    state().writer.flush();
}

void resetForTesting()
{
    State &s = state();
    s.writer.cancel();
    QMutexLocker locker(&s.lock);
    s.memory.clear();
    s.folderCount = 0;
    s.didLoad = false;
    s.foldersDirty = false;
}

void setWriteDelayForTesting(std::chrono::milliseconds delay)
{
    state().writer.setDelay(delay);
}

size_t hashOf(const QString &standardizedPath)
{
    return qHash(standardizedPath, QHashSeed::globalSeed());
}

// A new record of a listing's row that is not a folder, put in when the listing ends: a folder of
// more rows than the memory keeps puts in only those that stay.
struct Batch::Pending {
    Entry entry;
};

Batch::Batch()
{
    State &s = state();
    s.lock.lock();
    ensureLoaded(s);
    // Room for any listing: the uses it counts must keep their order until it ends.
    makeRoomForUses(s, quint32(1) << 31);
}

Batch::~Batch()
{
    State &s = state();
    const qsizetype others = s.memory.size() - s.folderCount;
    constexpr qsizetype kept = otherRecordLimit - otherRecordLimit / 10;
    if (others + qsizetype(m_pending.size()) > otherRecordLimit && qsizetype(m_otherUses.size()) >= kept) {
        // The trim would keep this batch's last uses and nothing older: what it would drop is
        // never put in.
        const quint32 oldestKept = m_otherUses[m_otherUses.size() - size_t(kept)];
        s.memory.removeIf([oldestKept](const Entry &entry) {
            return !isFolderRecord(*entry.record) && entry.lastUse < oldestKept;
        });
        for (const Pending &p : m_pending)
            if (p.entry.lastUse >= oldestKept)
                s.memory.insert(p.entry);
    } else {
        s.memory.reserve(s.memory.size() + qsizetype(m_pending.size()));
        for (const Pending &p : m_pending)
            s.memory.insert(p.entry);
    }
    trim(s);
    s.lock.unlock();
}

const Record *Batch::cached(const QString &standardizedPath, size_t hash)
{
    const Entry *entry = findLocked(state(), entryOf(standardizedPath, hash));
    if (!entry) {
        m_lastMiss = standardizedPath;
        return nullptr;
    }
    if (!isFolderRecord(*entry->record))
        m_otherUses.push_back(entry->lastUse);
    return entry->record;
}

const Record *Batch::intern(const Record &record)
{
    return FileAccessMemory::intern(state(), record);
}

void Batch::store(const Record *interned, const QString &standardizedPath, size_t hash)
{
    State &s = state();
    const Entry key = entryOf(standardizedPath, hash);
    // A store mostly follows the look-up that missed the same path.
    const bool known = standardizedPath != m_lastMiss && s.memory.contains(key);
    if (isFolderRecord(*interned) || known) {
        storeLocked(s, interned, key);
        if (!isFolderRecord(*interned))
            m_otherUses.push_back(s.clock);
        return;
    }
    m_pending.push_back(Pending{entryOf(standardizedPath, hash, interned, ++s.clock)});
    m_otherUses.push_back(s.clock);
}

} // namespace FileAccessMemory
