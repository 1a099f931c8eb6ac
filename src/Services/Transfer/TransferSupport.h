// Small pieces shared by the parts of the local copy engine: an owned file descriptor, the
// engine's progress and cancel state for one item, and the hidden temporary names it writes
// under before an item is complete.
#pragma once

#include "Platform/WriteJournal.h"
#include "Services/Transfer/LocalTransfer.h"

#include <QByteArray>
#include <QSet>
#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <set>
#include <tuple>
#include <sys/types.h>
#include <vector>
#include <unistd.h>

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and returns 0 or the errno of the close (where a network file system reports
    // a failed write).
    int close()
    {
        const int fd = release();
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// The hooks of one item and what its progress shows.
class TransferContext {
public:
    explicit TransferContext(const LocalTransfer::Hooks &hooks) : m_hooks(hooks) {}

    const LocalTransfer::Hooks &hooks() const { return m_hooks; }
    bool cancelled() const { return m_hooks.isCancelled && m_hooks.isCancelled(); }
    // Throws TransferCancelled when the user asked to stop.
    void checkCancelled() const;

    LocalTransfer::Progress progress;
    void report(bool boundary) const
    {
        if (m_hooks.progress)
            m_hooks.progress(progress, boundary);
    }
    // The next file of the item begins.
    void beginFile(const QString &name)
    {
        progress.name = name;
        progress.file = qMax(1, progress.file + (progress.isFolder ? 1 : 0));
        report(false);
    }

    // Says through the hooks that an item was left out, each line once per item: where the
    // item is written a second time (a folder whose rename lost its contents), its notes come
    // again.
    void tellSpecial(const QString &innerPath)
    {
        if (m_hooks.specialSkipped && !m_toldSpecials.contains(innerPath)) {
            m_toldSpecials.insert(innerPath);
            m_hooks.specialSkipped(innerPath);
        }
    }
    void tellLeftOut(const QString &line)
    {
        if (m_hooks.leftOut && !m_toldLines.contains(line)) {
            m_toldLines.insert(line);
            m_hooks.leftOut(line);
        }
    }

private:
    const LocalTransfer::Hooks &m_hooks;
    QSet<QString> m_toldSpecials;
    QSet<QString> m_toldLines;
};

// The names in an open folder stream, without "." and ".."; returns 0 or the errno of the read.
int readNames(DIR *dir, std::vector<QByteArray> &names);
// The same for an open folder, read afresh from its start: as far as they could be read.
int readNames(int folder, std::vector<QByteArray> &names);

// Folders this run has learned something of (swept, found refusing renames), each by its
// device, inode and birth time, since a new folder can take an old one's inode number. All are
// forgotten whenever the mount table changes: its device numbers go to later mounts.
class FoldersOfThisRun {
public:
    bool contains(int folder);
    // False where the folder was noted already, or cannot be told.
    bool note(int folder);

private:
    void forgetIfRemounted();
    std::mutex m_lock; // guards the members below
    std::set<std::tuple<quint32, quint32, quint64, qint64>> m_folders;
    quint64 m_mounts = 0; // the mount table `m_folders` is of
};

// The number of names in the folder `name` of the open `folder`; -1 when it is no folder or
// cannot be read. fusefat renames a folder without what it holds, which is lost: a folder of a
// copy is counted before and after its rename, so that such a rename is never taken for one.
int namesInFolder(int folder, const char *name);

// Whether a folder renamed on the volume of the open `folder` keeps what it holds. fusefat
// renames a folder without its contents, which are lost for good: there, a folder is built under
// its own name and a folder of the user's is never renamed. Tried once per mount and run with an
// empty file in a hidden folder, which such a rename costs nothing.
bool folderRenamesKeepContents(int folder);

// fusefat also stamps a renamed file with the time of the rename. Where the file just renamed to
// `name` in `folder` shows another time than it had (`before`) and its mount renames so (see
// folderRenamesKeepContents), it gets back the times it had; elsewhere, and for a folder, nothing
// is done.
void keepTimesOfRenamed(int folder, const char *name, const struct stat &before);
// Whether renaming the item at `path` would lose what it holds: a folder that
// holds anything, on such a mount.
bool renameLosesContents(const QByteArray &path);
// What a rename refused for that says.
QString contentsLostReason();

// Removes the file `name` from the open `folder` where this program closed a descriptor of it a
// moment ago; 0 or the errno. libfuse keeps a file unlinked while open under a hidden name of its
// own, and counts it open until the release of its last descriptor reaches the mount's daemon,
// which the kernel sends on its own after the close has returned: an unlink right after a close
// can meet it still counted open, and where the mount refuses the hiding rename (bindfs
// --rename-deny) it fails with EPERM or EBUSY. On a FUSE mount such a failure is tried again,
// for as long as the name is still the file it was, until that release has landed.
int unlinkClosedFile(int folder, const char *name);
namespace TransferSupportSeams {
// Called between the tries of unlinkClosedFile with the folder and name (tests close a
// descriptor of their own there); nullptr restores none.
using BetweenTries = void (*)(int folder, const char *name);
void setBetweenUnlinkTries(BetweenTries call);
} // namespace TransferSupportSeams

namespace TransferNames {
// A new hidden name in the program's style (".Quorin-<pid>-<start>-<random>.part"), different at
// every call. It names the process that writes it (id and start time), so that what a killed
// copy left behind can be told from what a running one is still writing.
// A `moved` name holds an item that a move is taking to its place (".moved", never removed).
// A `moved` name may also carry the name the item had (`original`), cut short to fit, so that
// what an interrupted move left can be named.
enum class Kind { unfinishedCopy, moved };
QByteArray temporary(Kind kind = Kind::unfinishedCopy, const QByteArray &original = {});
// What a name of the exact shape `temporary` makes says: none for any other name.
struct Leftover {
    enum class Kind { none, unfinishedCopy, moved } kind = Kind::none;
    QByteArray original; // of a `moved` name that carries it
};
Leftover leftoverOf(const QByteArray &name);
// The name under which `folder` lists the item that `name` leads to there: `name` itself, or
// on a file system that folds names into one (FAT, a case-folded folder) the other name it has;
// empty when nothing is found.
QByteArray listedName(int folder, const QByteArray &name);
// For an item that `name` leads to in `folder`: the other name the folder lists it by where the
// file system folds names into one, looked for only when the name with its letters' case turned
// leads to an item too; else empty. Costs one look for a name that is listed as it is.
QByteArray foldedName(int folder, const QByteArray &name);
// Whether `name` has the exact shape of an unfinished copy's name as `temporary` makes it: the
// id and start time in digits, the random part of eight small letters and digits, ".part".
bool isUnfinishedCopy(const QByteArray &name);
// Removes from the open folder the unfinished copies of runs that ended, where the journal proves
// each the program's and as its run left it (removeTemporary). Each folder is looked at once per
// run of the program and mount table: a folder of a file system mounted since may bear the
// numbers of one looked at before. With `kept`, the names of the unfinished copies of ended runs
// that changed since (or hold what the run did not record) go there, to be named once: kept as
// they are, they are ordinary items from then on. Each is named by the item it was written for,
// where its run said, with its own name after it.
void removeLeftovers(int folder, std::vector<QByteArray> *kept = nullptr);
// What became of a temporary of the program's shape in the open folder.
enum class Temporary {
    notOurs, // no record proves the program made it: an ordinary item, never acted on
    writing, // its run still runs, or holds it locked
    removed, // made by a run that ended and as that run left it: removed
    kept, // made by a run that ended, changed since or holding what the run did not record
};
// Removes the unfinished copy `name` (of isUnfinishedCopy's shape) where the log of the run that
// made it proves it, that run ended, and it is scratch or as the run last recorded it: a file
// unchanged, a folder empty.
Temporary removeTemporary(int folder, const QByteArray &name);
// Whether the temporary `name` (an unfinished copy's or a moved item's shape) in the open folder
// is one the program made, by the journal: a copy leaves such an item out. Any other item of
// that shape is an ordinary one.
bool isOwnTemporary(int folder, const QByteArray &name);
// Whether the process that a temporary name names still runs; true for any other name.
bool ownerRuns(const QByteArray &name);
// Takes the lock on the item just made as `name` in `folder`, open as `fd`: the writer's sign,
// kept while it writes, that the item is not left over. False when a sweep took the name
// between its making and the lock (the item is gone, or another one has the name).
bool hold(int folder, const char *name, int fd);
// Makes a folder and returns it open (-1 with errno set; nothing is left when it cannot be
// opened).
int makeFolder(int folder, const char *name, mode_t mode);
// Creates something under a fresh temporary name with `create` (which returns 0 or sets errno),
// trying again while the name is taken; returns 0 and sets `name`, or the errno.
template <typename Create>
int createUnique(QByteArray &name, Kind kind, const QByteArray &original, Create create)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = temporary(kind, original);
        if (create(name.constData()) == 0)
            return 0;
        if (errno == ENAMETOOLONG && !original.isEmpty())
            return createUnique(name, kind, {}, create); // a medium of short names
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}
template <typename Create>
int createUnique(QByteArray &name, Kind kind, Create create)
{
    return createUnique(name, kind, {}, create);
}
template <typename Create>
int createUnique(QByteArray &name, Create create)
{
    return createUnique(name, Kind::unfinishedCopy, create);
}
// As createUnique for an unfinished copy in the open `folder`, where `create` returns the new
// item open (or -1 with errno set), and locked with `hold`: `held` keeps the lock. A `scratch`
// one holds only a copy of what stands elsewhere, and goes with its run whatever it holds;
// `item` names the item it is written for, to name that should the run stop.
template <typename Create>
int createHeld(int folder, QByteArray &name, UniqueFd &held, Create create, bool scratch = false, const QByteArray &item = {})
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = temporary();
        WriteJournal::announceTemporary(folder, name, item, scratch);
        UniqueFd made(create(name.constData()));
        if (!made) {
            if (errno != EEXIST)
                return errno;
            continue;
        }
        if (hold(folder, name.constData(), made.get())) {
            held = std::move(made);
            // The journal's proof that the name is the program's: anyone can make one like it.
            WriteJournal::noteTemporary(folder, name, item);
            return 0;
        }
    }
    return EEXIST;
}
} // namespace TransferNames
