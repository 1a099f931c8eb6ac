// The program's own record of the items it makes in the user's folders under names that a
// stopped run can leave standing: items written under their own names (with their markers, and
// the names being written into a folder the run fills), the stand-ins of renames that never
// replace, and its temporaries. The records live in the user's private state folder
// ($XDG_STATE_HOME/quorin/writes, 0700), one file per item, held locked while its writer runs.
// A later run takes something for a stopped run's leftover only where a record here proves that
// this program began it, on this machine, for this user, and never finished it: an archive,
// another program or another machine can put any name in a folder, never a record here. What a
// record proves is said before each step it covers, never after: a stop anywhere between two
// notes leaves what the last one announced, or less.
#pragma once

#include <QByteArray>
#include <QSet>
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
    // answers now (`fresh`), past what the kernel remembers; else as the kernel has it.
    static Look of(int folder, const char *name, bool fresh = true);
    bool exists() const { return type != 0; }
    // The same item: kind, inode, and birth where both looks know it.
    bool sameItem(const Look &now) const;
};

class Found;

enum class Kind : char {
    written = 'w', // an item written under its own name
    standIn = 's', // the empty file a rename that never replaces puts under the name first
    filling = 'f', // files written under their own names into a folder that was there before
};

// Record::begin's answer where the user has no private journal folder (it is not theirs, or
// others may read or write it): nothing can be recorded, and a write that goes on without a
// record leaves, when it is stopped, what no later run can tell from anyone's.
constexpr int noJournal = -1000;
// The journal folder this user would have, and why it cannot be used: empty while it can.
QByteArray unusableFolder();
// The journal folder's path, whether it can be used or not.
QByteArray folderPath();
// Lets go of what ended runs recorded and nothing stands for any more: a temporary, an item or
// its marker gone (a medium not seen for half a year counts as gone). A record or log is held
// while it is looked at, so one another run acts on stays. Looks at folders on any mount: for a
// thread that may hang.
void prune();

// The record of one item while it is made. Destroyed without remove(), it stays for a later run
// to find (the item it records was left standing).
class Record {
public:
    Record() = default;
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Begins the record of the item `name` in the open folder (a path there, or an absolute one),
    // held locked; 0, EEXIST where a record of it stands whose writer runs (or whose leftover
    // another run is acting on), noJournal, or another errno: the journal cannot be written. A
    // record a stopped writer left is replaced: the caller has settled what it proved. With
    // `over`, the record found of a stopped write of the same item, which the caller holds, is
    // taken over in one step: the new record carries its token, which the marker standing on the
    // medium repeats, so that the item is never without its proof. One found by its token at
    // another path (findByToken) is recorded at the item's path now, and goes from the old one.
    int begin(int folder, const QByteArray &name, Kind kind, Found *over = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    // A random text that the item's marker carries, so that a copy of the marker is no marker.
    const QByteArray &token() const { return m_token; }

    // The item is about to be made, exclusively, under its name.
    void noteMaking();
    // The marker beside the item is about to be made (with the token in it), or was not made
    // (its name was taken, or the marker's name is an item of the same write).
    void noteMarking(const QByteArray &name);
    void noteUnmarked();
    // Filling a folder: the file `name` in it is about to be made.
    void noteWriting(const QByteArray &name);
    // The item is whole and on disk, and is kept under its name for a while yet (a save's new
    // text beside the file it is written into).
    void noteWhole();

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
    bool making = false; // the writer was about to make the item (and may have)
    QByteArray markerName; // the marker the writer was about to make, with the token in it
    bool unmarked = false; // no marker was made: the record alone tells the item
    bool whole = false; // the item was whole and on disk when the writer stopped
    // Filling a folder: the files the writer began and did not note complete.
    QSet<QByteArray> writing;

    // Removes the record: what it proved has been acted on.
    void forget();

private:
    friend class Record;
    friend std::optional<Found> find(int folder, const QByteArray &name, Kind kind);
    friend std::optional<Found> findByToken(int folder, const QByteArray &name, Kind kind, const QByteArray &token);
    // The record `file` of the journal, where it is one of `kind` for the item `name` (in the
    // folder at `folderPath`, or in any with an empty one) and, with a `token`, carries it.
    static std::optional<Found> open(int journal, const QByteArray &file, Kind kind, const QByteArray &folderPath,
                                     const QByteArray &name, const QByteArray &token);
    int m_fd = -1;
    QByteArray m_file;
};

// The record of the item `name` in the open folder (a path there, or an absolute one), or none:
// no record proves anything of it.
std::optional<Found> find(int folder, const QByteArray &name, Kind kind);
// The record of an item of the name `name` that carries `token`, wherever its folder stood when
// it was recorded: a medium mounted again at another path keeps its markers, whose token finds
// what the journal recorded of them. None where no record carries it.
std::optional<Found> findByToken(int folder, const QByteArray &name, Kind kind, const QByteArray &token);

// Temporaries (".Quorin-<pid>-<start>-….part" and their kin, the private temporary folder) carry
// their maker in their names: their records go to one log per run, which the run holds locked
// while it lives and removes when it ends normally. Each note records the temporary `name` in
// the open folder (a path there, or an absolute one) as it is now, when it is made and after a
// change; `item`, where given, is the name of the item the temporary is written for, to name
// that item should the run be stopped.
void noteTemporary(int folder, const QByteArray &name, const QByteArray &item = {});
// Says, before the temporary `name` is made in the open folder, that the run makes it: should the
// run be stopped before the note that follows its making, a later run knows the name for the
// program's (the name's random part says no one else made it), though not what it holds. A
// `scratch` temporary holds only a copy of what stands elsewhere (an item built aside from its
// source, a new archive): it goes once its run is gone, whatever it holds by then.
void announceTemporary(int folder, const QByteArray &name, const QByteArray &item = {}, bool scratch = false);
// The same for a temporary named by its whole path.
void noteTemporaryAt(const QByteArray &path);
// What the log of the run `owner` ("<pid>-<start>-", as the name carries it) last recorded of
// the temporary `name` in the open folder: none where that run recorded no such item.
struct Temporary {
    bool writerRuns = false;
    Look look; // as last noted; nothing where it was only announced
    QByteArray item; // the item it was written for, where the run said
    bool scratch = false; // a copy of what stands elsewhere
};
std::optional<Temporary> findTemporary(int folder, const QByteArray &name, const QByteArray &owner);
// Takes back what the log of the ended run `owner` proves of the temporary: it has been told as
// kept, and is an ordinary item from now on.
void forgetTemporary(int folder, const QByteArray &name, const QByteArray &owner);
// The temporaries the ended run `owner` left in the open folder were swept: its log goes once it
// names nothing that stands in the folders swept of them by this run. No other folder is looked
// at: where the log names one, it stays for the prune at start.
void letGoOfGone(int folder, const QByteArray &owner);

namespace Seams {
// The journal folder to use instead of the user's (tests that need none, or one of their own);
// empty restores the user's. Takes effect for records begun and looked for afterwards.
void setFolder(const QByteArray &path);
// Notes the temporary `name` in the open folder, as it is now, in the log of the run `owner`
// ("<pid>-<start>-"): what that run would have left, for tests of what an ended run leaves.
void noteTemporaryOf(const QByteArray &owner, int folder, const QByteArray &name);
} // namespace Seams

} // namespace WriteJournal
