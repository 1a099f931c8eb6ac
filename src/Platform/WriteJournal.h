// The program's own record of the items it makes in the user's folders under names that a
// stopped run can leave standing: items written under their own names (with their markers and
// second names, and what a folder so written holds), the stand-ins of renames that never replace,
// and its temporaries. The records live in the user's private state folder
// ($XDG_STATE_HOME/quorin/writes, 0700), one file per item, held locked while its writer runs.
// A later run takes something for a stopped run's leftover, and acts on it, only where a record
// here proves that this program made it, on this machine, for this user, and tells whether
// anyone changed it since: an archive, another program or another machine can put any name in a
// folder, never a record here.
#pragma once

#include <QByteArray>
#include <QHash>
#include <mutex>
#include <optional>

namespace WriteJournal {

// An item as a look at it found it.
struct Look {
    unsigned type = 0; // the S_IFMT bits; 0 where nothing is there
    quint64 inode = 0;
    qint64 born = -1; // nanoseconds; -1 where the file system keeps no birth time
    qint64 changed = 0; // the change time, nanoseconds
    qint64 size = 0;
    quint64 links = 0;
    unsigned mode = 0; // the access bits, as the look found them (not recorded)

    // Of `name` in the open folder, not followed; "" for the open item itself. As the file system
    // answers now (`fresh`), past what the kernel remembers, to see what another program changed
    // on a mount's other side; else as the kernel has it, for a writer's look at its own item just
    // changed (a FUSE mount's kernel asks its daemon again after a change all the same).
    static Look of(int folder, const char *name, bool fresh = true);
    bool exists() const { return type != 0; }
    // The same item: kind, inode, and birth where both looks know it.
    bool sameItem(const Look &now) const;
    // The same item, nothing written to it, and none of its attributes set since: its change time
    // and size as they were.
    bool unchanged(const Look &now) const;
};

enum class Kind : char {
    written = 'w', // an item written under its own name
    standIn = 's', // the empty file a rename that never replaces puts under the name first
};

// The record of one item while it is made. Destroyed without remove(), it stays for a later run
// to find (the item it records was left standing).
class Record {
public:
    Record() = default;
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Begins the record of the item `name` in the open folder (a path there, or an absolute one),
    // held locked; 0, or EEXIST where a
    // record of it stands whose writer runs (or, for `written`, whose leftover was not settled),
    // or another errno: the journal cannot be written, and what is made then stays unproven, so
    // that no later run ever removes it.
    int begin(int folder, const QByteArray &name, Kind kind);
    bool isOpen() const { return m_fd >= 0; }
    // A random text that the item's marker carries, so that a copy of the marker is no marker.
    const QByteArray &token() const { return m_token; }

    // The item is about to be made, exclusively, under its name: a stop before its first note
    // leaves it as made, empty.
    void noteMaking();
    // The item itself as it is now, after each change the writer makes.
    void noteItem(const Look &look);
    // An item made inside the recorded folder, at `relative` below it, as it is now.
    void noteInside(const QByteArray &relative, const Look &look);
    // The marker beside the item: about to be made, made and written (as it then is), or not
    // made (its name was taken).
    void noteMarking(const QByteArray &name);
    void noteMarker(const QByteArray &name, const Look &look);
    void noteUnmarked();

    // The item is complete or gone: the record goes.
    void remove();
    // The writer lets go of the record's lock while it still runs (its items wait for a sync);
    // `removeLater` finds it again.
    void letGo();
    // What letGo() kept, to remove once the items it records are on disk.
    struct Kept {
        QByteArray file;
        QByteArray token;
    };
    Kept kept() const { return {m_file, m_token}; }
    static void removeLater(const Kept &kept);

private:
    void append(const QByteArray &line);

    int m_fd = -1;
    QByteArray m_file; // the record's name in the journal
    QByteArray m_token;
    std::mutex m_lock; // guards appends from the writer's threads
};

// A record found for an item, read back, and held locked while the caller acts on it.
class Found {
public:
    Found() = default;
    ~Found();
    Found(Found &&other) noexcept;
    Found &operator=(Found &&other) noexcept;
    Found(const Found &) = delete;
    Found &operator=(const Found &) = delete;

    // The writer still runs (it holds the record, or its process lives): nothing may be touched.
    bool writerRuns = false;
    QByteArray writer;
    QByteArray token;
    std::optional<Look> item; // as the writer last recorded it; none before it was made
    bool making = false; // the writer was about to make it (and may have, empty)
    QHash<QByteArray, Look> inside; // by the path below the item, the last look of each
    QHash<quint64, Look> latestByInode; // the last look of each inode, under any of its names
    QByteArray markerName; // about to be made, or made
    std::optional<Look> marker; // as made and written

    // Removes the record: what it proved has been acted on.
    void forget();

private:
    friend std::optional<Found> find(int folder, const QByteArray &name, Kind kind);
    int m_fd = -1;
    QByteArray m_file;
};

// The record of the item `name` in the open folder (a path there, or an absolute one), or none:
// no record proves anything of it.
std::optional<Found> find(int folder, const QByteArray &name, Kind kind);

// Temporaries (".Quorin-<pid>-<start>-….part" and their kin, the private temporary folder) carry
// their maker in their names: their records go to one log per run, which the run holds locked
// while it lives and removes when it ends normally. Each note records the temporary `name` in
// the open folder (a path there, or an absolute one) as it is now, when it is made and after a
// change.
void noteTemporary(int folder, const QByteArray &name);
// Says, before the temporary `name` is made in the open folder, that the run makes it: should the
// run be stopped before the note that follows its making, a later run knows the name for the
// program's (the name's random part says no one else made it), though not what it holds.
void announceTemporary(int folder, const QByteArray &name);
// The same for a temporary named by its whole path.
void noteTemporaryAt(const QByteArray &path);
// What the log of the run `owner` ("<pid>-<start>-", as the name carries it) last recorded of
// the temporary `name` in the open folder: none where that run recorded no such item.
struct Temporary {
    bool writerRuns = false;
    Look look; // as last noted; nothing where it was only announced
};
std::optional<Temporary> findTemporary(int folder, const QByteArray &name, const QByteArray &owner);
// Takes back what the log of the ended run `owner` proves of the temporary: it has been told as
// kept, and is an ordinary item from now on.
void forgetTemporary(int folder, const QByteArray &name, const QByteArray &owner);

namespace Seams {
// The journal folder to use instead of the user's (tests that need none, or one of their own);
// empty restores the user's. Takes effect for records begun and looked for afterwards.
void setFolder(const QByteArray &path);
// Notes the temporary `name` in the open folder, as it is now, in the log of the run `owner`
// ("<pid>-<start>-"): what that run would have left, for tests of what an ended run leaves.
void noteTemporaryOf(const QByteArray &owner, int folder, const QByteArray &name);
} // namespace Seams

} // namespace WriteJournal
