// The process-wide memory of each listed item's rights, permission text, owner and group, so
// that a row's attributes are read from disk once. Folder records are kept in the settings under
// "fileAccessMemory.v1" and come back at the next start. Thread-safe: one lock guards it all.
#pragma once

#include <QString>
#include <optional>

namespace FileAccessMemory {

struct Record {
    bool readable = false;
    bool writable = false;
    QString mode;  // type character ("d", "l" or "-") and nine permission characters
    QString owner; // "-" when unknown
    QString group; // "-" when unknown

    bool operator==(const Record &) const = default;
};

// Paths are standardized before they are used as keys.
std::optional<Record> cached(const QString &path);
// With persist, the folder records are written to the settings store as by persistFolders().
void store(const Record &record, const QString &path, bool persist);
// Writes the folder records to the settings store (the store skips an unchanged value).
void persistFolders();
// Forgets the record of the path and of everything below it; writes the folder records when
// any record went away.
void invalidateSubtree(const QString &path);

// Empties the memory and lets the next call read the stored records again, as at a new start.
// For tests only.
void resetForTesting();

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
