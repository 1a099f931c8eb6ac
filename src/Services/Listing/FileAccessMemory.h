// The process-wide memory of each listed item's rights, permission text, owner and group, so
// that a row's attributes are read from disk once. Folder records are kept in the settings under
// "fileAccessMemory.v1" and come back at the next start; they are written on a thread of their
// own, at most once a second and only when one changed. The least recently used records are
// forgotten past a bound. Thread-safe: one lock guards it all.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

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

// Holds the lock across many look-ups (a whole listing), so that a row does not pay for the lock
// on its own. Keys must already be standardized. Take no other FileAccessMemory call while one
// exists on the same thread: the lock is not re-entrant.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    const Record *cached(const QString &standardizedPath) const;
    void store(const Record &record, const QString &standardizedPath);
};

} // namespace FileAccessMemory
