// What a write under an item's own name leaves when it is stopped, and how the next write of the
// same item finishes it. Where a folder refuses renames (bindfs --rename-deny) or its renames
// change what they carry (FAT), an extraction, a new archive, a copy and the editor's save are
// written under their final names, visible while they grow: a kill leaves a file cut short that
// looks like any other. Such a write records the item in the program's journal (WriteJournal)
// before it makes it, and puts a hidden marker beside it (".<name>.quorin-writing") that carries
// the record's random token; both go once the item is complete and on disk.
//
// What a stopped write left is acted on only when that same item is written again from its
// source, and only on the journal's proof (the record of this user's program, its writer gone,
// and the marker on the medium repeating its token): its bytes are compared with what is written
// now. A file that holds the first bytes of what is written (or all of them) is completed in
// place; anything else stays as it is, and is named and asked about as any item in the way. No
// inode, birth or change time is asked: they do not outlive a replugged stick, FAT lets anyone
// set its times, and a stop between a change and any note of it leaves the writer's own change
// looking like someone else's. Nothing a stopped run left is removed but its own marker, and an
// entry its source no longer holds is never touched.
#pragma once

#include "Models/UserError.h"
#include "Platform/WriteJournal.h"
#include "Services/Transfer/TransferSupport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace UnfinishedItem {

// The marker's name beside an item of the name `name`.
QByteArray markerName(const QByteArray &name);
// Whether `name` has a marker's shape (which proves nothing).
bool isMarkerName(const QByteArray &name);

// What a look at an item's name found of an earlier write of it.
enum class Found {
    none, // no proof of a stopped write of it: whatever stands there is complete, or the user's
    writing, // a writer that still runs writes the item
    leftover, // a stopped run of the program began the item and left it standing unfinished
    // A marker of the program's stands beside the item that no record of this user proves (the
    // journal could not record the write, or its record is gone), or the item is an empty file of
    // no access bits, as a rename that never replaces leaves it where it could not record its
    // stand-in: what stands may be unfinished. It is named, never acted on: in the way as any
    // item.
    unproven,
};

// What a marker that no record proves says of the write it stood for.
struct Unproven {
    WriteJournal::Kind kind = WriteJournal::Kind::written; // a folder filled, or an item made whole
    QSet<QByteArray> writing; // a folder filled: the names it noted before it made them
};

// A write refused before anything of it was made: the journal cannot record it, and the marker
// that would stand for it beside the item cannot be made. The message names the item, the
// journal's folder and why.
class UnrecordedRefusal : public UserError {
public:
    UnrecordedRefusal(const QString &item, int reason);
};

// What the journal proves of a stopped write of one item, held while the caller acts on it.
class Leftover {
public:
    Leftover(Leftover &&) noexcept = default;
    Leftover &operator=(Leftover &&) noexcept = default;
    ~Leftover();

    // The item does not hold the first bytes of what is written now, or is of another kind: it is
    // the user's to judge, as any item in the way. Its marker goes and the journal lets go of it.
    void keep();
    // The names in the filled folder that the stopped write was writing (Kind::filling only).
    const QSet<QByteArray> &writing() const { return m_record.writing; }
    // Whether the stopped write had the item whole and on disk (Mark::noteWhole).
    bool whole() const { return m_record.whole; }
    // When the stopped write began, on the medium's own clock: the modification time of the
    // marker it made before anything of the item, which no later run writes again. None where
    // the record names no marker of its own.
    std::optional<timespec> begun() const;

private:
    friend Found settle(int, const QByteArray &, std::optional<Leftover> *, WriteJournal::Kind, Unproven *);
    friend class Mark;
    Leftover(int folder, QByteArray name, WriteJournal::Found record, WriteJournal::Kind kind);
    int m_folder = -1; // not owned
    QByteArray m_name;
    WriteJournal::Found m_record;
    WriteJournal::Kind m_kind = WriteJournal::Kind::written;
};

// The line that names an item a stopped run left unfinished and that was kept as it is now.
QString keptLine(const QString &name);
// The line that names an item a stopped run left unfinished and this one completed.
QString completedLine(const QString &name);
// The same for a folder completed but for what it holds that was kept and is named.
QString completedButKeptLine(const QString &name);
// The line that names an item beside which a marker stands that no record proves (Found::unproven)
// and that is not whole: a stopped run that could not record it may have left it unfinished.
QString unprovenLine(const QString &name);
// The line that says, once per run and once a write went unrecorded, that the journal cannot be
// written (naming its folder and why), so that a write stopped now could not be finished by a
// later run, only named; empty otherwise.
QString unrecordedLine();
// Puts what was written on the open folder's file system on disk (syncfs(2)); 0 or the errno.
int syncFolder(int folder);

// Looks at the item `name` in the open folder, about to be written again: the empty stand-in a
// stopped rename left goes, and so does a marker whose item is gone; a stopped write's item that
// still stands is proven to the caller in `leftover` (Found::leftover), to be completed from its
// source or kept. `kind` is Kind::filling for a folder this run writes files into. The record is
// found by the item's path, or by the token of the marker beside it where the medium stood at
// another path when it was written. Where a marker stands that no record proves, what it says
// goes to `unproven` (Found::unproven).
Found settle(int folder, const QByteArray &name, std::optional<Leftover> *leftover = nullptr,
             WriteJournal::Kind kind = WriteJournal::Kind::written, Unproven *unproven = nullptr);
// Whether the item at `path` is one a stopped run began and left unfinished, as a record still
// says (a writer that runs writes it, or it was never finished since).
bool unfinishedAt(const QByteArray &path);
// Whether a marker no record proves stands beside the item at `path`, its writer gone
// (Found::unproven), as settle() would find it; nothing is touched.
bool unprovenAt(const QByteArray &path);

// rsync's quick check, for what a stopped write left of a file: whole, without a byte read, where
// its size and modification time are its source's (`size`, `modified`; within the 2 s of FAT's
// times) and that time is earlier than the stopped write's beginning (`begun`,
// Leftover::begun(), on the clock that stamps the file). Every write here gives a file its
// source's time only once the file is whole; until then the file carries the time of its last
// write, which is no earlier than the beginning, though on a medium of coarse times (FAT's even
// seconds, sshfs's whole ones) it may round onto a source's changed just before. A time the
// medium did not keep, a source changed since, a file preallocated or edited in place: none
// passes, and is compared by its bytes.
bool wholeBySizeAndTime(const struct stat &left, qint64 size, const timespec &modified, const std::optional<timespec> &begun);

// How what stands of an item compares with what is written there now.
enum class Agreement {
    equal,   // the same bytes: the item is complete
    prefix,  // the first bytes of what is written: completed by writing the rest
    differs, // anything else, or it cannot be read
};
// Compares the open regular file `leftover` with the first bytes of the open regular file
// `source` (of `sourceSize` bytes). `error` gets the errno of a read that failed (then differs).
// The leftover is read through a descriptor of its own: fusefat misplaces or refuses a write
// through one that read to the file's end, so the caller's stays fit to complete it.
Agreement compare(int leftover, int source, qint64 sourceSize, int *error = nullptr);
// The same for a source given as bytes.
Agreement compare(int leftover, const QByteArray &source, int *error = nullptr);

// Takes the bytes of an item written again, in order, into what a stopped write left of it (open
// for reading and writing as `fd`): compares them with what it holds while they are within it,
// and writes only what lies past its end. Nothing it holds is ever written over.
class Completion {
public:
    explicit Completion(int fd);
    ~Completion();
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;
    // False at the first byte unlike the leftover's (nothing was written then), or where a read
    // or write fails (`error()` says which).
    bool take(const char *bytes, qint64 length);
    // After the last bytes: equal or prefix (completed), or differs where the leftover holds more
    // than what was written, or a byte was unlike.
    Agreement finish();
    qint64 taken() const { return m_at; }
    int error() const { return m_error; }

private:
    int m_fd;
    UniqueFd m_reader; // the leftover opened anew, to compare through: `m_fd` is only written
    qint64 m_size = 0; // of the leftover, as it was found
    qint64 m_at = 0;
    bool m_unlike = false;
    int m_error = 0;
    char m_last = 0; // the last byte of the leftover, once compared
    QByteArray m_buffer;
};

// The marker of one item written under its own name: begun before the item is made, finished
// once it is complete and synced. Destroyed without finish() (a failure or a cancel), it goes
// only where the item it recorded is gone; else it stays for a later run.
class Marks;

class Mark {
public:
    Mark();
    ~Mark();
    Mark(const Mark &) = delete;
    Mark &operator=(const Mark &) = delete;

    // Records the item `name` in the open folder (which must stay open while the mark lives) and
    // makes its marker; 0, EEXIST while another writer writes the item or a stopped write's
    // leftover stands there that the caller did not settle, or the errno. With `resume`, the
    // write completes that leftover: its record and marker are taken over. `marked` false leaves
    // the marker out (its name is an item of the same write); the record alone then tells the
    // item. Kind::filling marks a folder that stands already, into which files are written
    // (`writing`). Where the journal cannot be written the item is written all the same,
    // unrecorded (`recorded()` false), under a marker that carries what a later run needs to
    // name what a stop leaves of it (Found::unproven); where no such marker can be made either,
    // the write is refused before anything of it is made: throws UnrecordedRefusal. With
    // `whenNeeded`, a folder whose files are written whole wherever renames work gets that
    // marker only once ensureMarked() says a file of it is written under its own name.
    int begin(int folder, const QByteArray &name, std::optional<Leftover> *resume = nullptr, bool marked = true,
              WriteJournal::Kind kind = WriteJournal::Kind::written, bool whenNeeded = false);
    // A file below the item is about to be written under its own name: the marker an unrecorded
    // write put off is made now (any thread); 0, the errno, or throws as begin().
    int ensureMarked();
    bool recorded() const { return m_record != nullptr; }
    // Filling a folder: the file `name` in it is about to be made (any thread); 0, or the errno
    // where it cannot be noted on an unrecorded write's marker (the file is then not to be made).
    int writing(const QByteArray &name);
    // The item is whole and on disk, and stays marked while it is kept under its name for a
    // while yet (a save's new text beside the file it goes into): a stop then leaves it proven
    // whole.
    void noteWhole();
    // The item stays where it is, named to the user, and the mark is not finished: its record
    // alone proves it from now on (where there is one), and its marker goes.
    void dropMarker();
    // The item is complete and synced: the marker goes.
    void finish();
    // The item is complete, not synced yet: its marker stays until `marks` has synced the items
    // of the whole batch at once (one sync instead of one per file). The folder, at
    // `folderPath`, may be closed meanwhile.
    void finishWith(Marks &marks, const QByteArray &folderPath);

private:
    friend class Marks;
    void release();
    int markUnrecorded(bool marked, WriteJournal::Kind kind, int reason);

    int m_folder = -1;
    QByteArray m_name;
    QByteArray m_marker;
    QByteArray m_token; // the marker's, which the record (where there is one) knows too
    bool m_begun = false;
    bool m_markerMade = false;
    std::unique_ptr<WriteJournal::Record> m_record;
    // A stopped write's record, held while it is completed where the journal could take no new
    // one: it still proves the item, and goes once the item is whole.
    std::optional<WriteJournal::Found> m_held;
    UniqueFd m_markerFd; // an unrecorded folder filled: its marker, to note each name on
    std::mutex m_markerLock; // guards the appends to m_markerFd and the marker put off
    int m_putOff = 0; // the reason of an unrecorded write whose marker waits for ensureMarked()
    WriteJournal::Kind m_putOffKind = WriteJournal::Kind::written;
};

// The marks of the complete items of one batch: one sync puts them all on disk, then their
// markers go. Until then a kill leaves them marked, and a later run completes them.
class Marks {
public:
    Marks() = default;
    ~Marks() { finish(); }
    Marks(const Marks &) = delete;
    Marks &operator=(const Marks &) = delete;

    // Syncs the items finished so far, then removes their markers; 0, or the errno of a sync
    // that failed (their markers then stay: the items may not be on disk).
    int finish();

private:
    friend class Mark;
    struct Kept {
        QByteArray folder;
        QByteArray name;
        QByteArray marker;
        bool markerMade = false;
        QByteArray token;
        WriteJournal::Record::Kept record;
        std::optional<WriteJournal::Found> held;
    };
    std::mutex m_lock; // guards m_kept
    std::vector<Kept> m_kept;
};

namespace Seams {
// Stands in for syncfs(2) where a batch of marks is synced (tests make it fail); nullptr restores it.
using Sync = int (*)(int fd);
void setSync(Sync sync);
// Forgets that writes went unrecorded and that it was said: a test that wants the words said
// begins anew.
void forgetUnrecorded();
} // namespace Seams

} // namespace UnfinishedItem
