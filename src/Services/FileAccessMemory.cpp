#include "Services/FileAccessMemory.h"

#include "Models/Paths.h"
#include "Platform/SettingsStore.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>

namespace FileAccessMemory {

namespace {

const QString storeKey = QStringLiteral("fileAccessMemory.v1");

struct State {
    QMutex lock; // guards every field below; not re-entrant
    QHash<QString, Record> memory;
    bool didLoad = false;
    // Whether the folder records may differ from what was last handed to the store. Starts true so
    // that the first persist of a process always compares with (and repairs) the stored value.
    bool foldersDirty = true;
};

State &state()
{
    static State s;
    return s;
}

bool isFolderRecord(const Record &record)
{
    return record.mode.startsWith(QLatin1Char('d'));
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
    QHash<QString, Record> decoded;
    decoded.reserve(stored->size());
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        std::optional<Record> record = decodeRecord(it.value());
        if (!record)
            return;
        decoded.insert(it.key(), std::move(*record));
    }
    s.memory = std::move(decoded);
}

// Caller holds the lock.
void writeFolders(State &s)
{
    QJsonObject folders;
    for (auto it = s.memory.cbegin(); it != s.memory.cend(); ++it) {
        // JSON text cannot carry a path's bytes that are not UTF-8: stored, the record would come
        // back under the key of a look-alike folder.
        if (!isFolderRecord(it.value()) || Paths::hasUndecodableBytes(it.key()))
            continue;
        const Record &r = it.value();
        folders.insert(it.key(), QJsonObject{{QStringLiteral("readable"), r.readable},
                                             {QStringLiteral("writable"), r.writable},
                                             {QStringLiteral("mode"), r.mode},
                                             {QStringLiteral("owner"), r.owner},
                                             {QStringLiteral("group"), r.group}});
    }
    SettingsStore::shared().set(storeKey, folders);
    s.foldersDirty = false;
}

// Caller holds the lock.
void storeLocked(State &s, const Record &record, const QString &key)
{
    auto it = s.memory.find(key);
    if (it == s.memory.end()) {
        s.memory.insert(key, record);
    } else {
        if (*it == record)
            return;
        if (isFolderRecord(*it))
            s.foldersDirty = true;
        *it = record;
    }
    if (isFolderRecord(record))
        s.foldersDirty = true;
}

} // namespace

std::optional<Record> cached(const QString &path)
{
    State &s = state();
    const QString key = Paths::standardized(path);
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    const auto it = s.memory.constFind(key);
    if (it == s.memory.constEnd())
        return std::nullopt;
    return *it;
}

void store(const Record &record, const QString &path, bool persist)
{
    State &s = state();
    const QString key = Paths::standardized(path);
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    storeLocked(s, record, key);
    if (persist && s.foldersDirty)
        writeFolders(s);
}

void persistFolders()
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    if (s.foldersDirty)
        writeFolders(s);
}

void invalidateSubtree(const QString &path)
{
    State &s = state();
    const QString key = Paths::standardized(path);
    // Under the root every path is below: "/" followed by "/" would match nothing.
    const QString prefix = key == QLatin1String("/") ? key : key + QLatin1Char('/');
    QMutexLocker locker(&s.lock);
    ensureLoaded(s);
    s.memory.removeIf([&](const QHash<QString, Record>::iterator &it) {
        const bool below = it.key() == key || it.key().startsWith(prefix);
        if (below && isFolderRecord(it.value()))
            s.foldersDirty = true;
        return below;
    });
    // Only folder records are stored, so forgetting files alone leaves the stored value as it is.
    if (s.foldersDirty)
        writeFolders(s);
}

void resetForTesting()
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    s.memory.clear();
    s.didLoad = false;
    s.foldersDirty = true;
}

Batch::Batch()
{
    state().lock.lock();
    ensureLoaded(state());
}

Batch::~Batch()
{
    state().lock.unlock();
}

const Record *Batch::cached(const QString &standardizedPath) const
{
    const State &s = state();
    const auto it = s.memory.constFind(standardizedPath);
    return it == s.memory.constEnd() ? nullptr : &it.value();
}

void Batch::store(const Record &record, const QString &standardizedPath)
{
    storeLocked(state(), record, standardizedPath);
}

} // namespace FileAccessMemory
