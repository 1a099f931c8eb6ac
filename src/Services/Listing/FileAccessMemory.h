// The process-wide memory of each listed item's rights, permission text, owner and group, so
// that a row's attributes are read from disk once. Folder records are kept in the settings under
// "fileAccessMemory.v1" and come back at the next start; they are written on a thread of their
// own, at most once a second and only when one changed. The least recently used records are
// forgotten past a bound. Thread-safe: one lock guards it all.
#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace FileAccessMemory {

struct Record {
    bool readable = false;
    bool writable = false;
    QString mode;  // type character as `ls -l` shows it ("d", "l", "p", "s", "c", "b" or "-") and nine permission characters
    QString owner; // "-" when unknown
    QString group; // "-" when unknown

    bool operator==(const Record &) const = default;
};

// Paths are standardized before they are used as keys.
std::optional<Record> cached(const QString &path);
// With persist, the folder records are written to the settings store as by persistFolders().
void store(const Record &record, const QString &path, bool persist);
// Has the folder records written to the settings store in the background, when any changed
// since they were last written.
void persistFolders();
// Forgets the record of the path and of everything below it; has the folder records written
// when any went away.
void invalidateSubtree(const QString &path);
// Writes what is waiting to be written now, on the calling thread (at quit).
void flushPendingWrites();

// The most folder records kept (and stored), and the most other records kept in memory.
inline constexpr int folderRecordLimit = 20000;
inline constexpr int otherRecordLimit = 200000;
// How long a change waits for more before the folder records are written.
inline constexpr std::chrono::milliseconds writeDelay{1000};

// Empties the memory, drops a pending write and lets the next call read the stored records
// again, as at a new start. For tests only, as is the delay of the background write.
void resetForTesting();
void setWriteDelayForTesting(std::chrono::milliseconds delay);

// The hash the memory files a standardized path under; a listing works it out for its rows on
// the threads that read them.
size_t hashOf(const QString &standardizedPath);

// Holds the lock across many look-ups (a whole listing), so that a row does not pay for the lock
// on its own. Keys must already be standardized and come with their hashOf. Take no other
// FileAccessMemory call while one exists on the same thread: the lock is not re-entrant.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Counts as a use of the record, as cached() does.
    const Record *cached(const QString &standardizedPath, size_t hash);
    // The memory's own copy of a record equal to `record`, kept as long as the process runs: rows
    // of one kind share it, and equal records are the same pointer.
    const Record *intern(const Record &record);
    // A path new to the memory is put in when the batch ends; cached() does not see it before.
    void store(const Record *interned, const QString &standardizedPath, size_t hash);

private:
    struct Pending;
    std::vector<Pending> m_pending;
    // The uses, oldest first, of this batch's records that are not folders.
    std::vector<quint32> m_otherUses;
    QString m_lastMiss;
};

} // namespace FileAccessMemory
