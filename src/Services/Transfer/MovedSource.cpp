#include "Services/Transfer/MovedSource.h"

#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Services/Transfer/FileDataCopy.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/TransferSupport.h"

#include <QHash>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace MovedSource {

namespace {

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::function<void(Seams::Step)> removalStep;
std::atomic<Seams::Unlink> unlinkSeam{nullptr};

int unlinkFile(int folder, const char *name)
{
    const Seams::Unlink unlink = unlinkSeam.load();
    return unlink ? unlink(folder, name) : ::unlinkat(folder, name, 0);
}

// Whether the file system may keep a file that is unlinked while open under a hidden name of
// its own (libfuse's ".fuse_hidden…", the ".nfs…" of NFS and SMB) and remove it only at its last
// close, whose refusal nobody sees. libfuse even counts such a file as having no links.
bool hidesOpenFiles(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546: // FUSE
    case 0x6969:     // NFS
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
    case 0x517B:     // SMB
    case 0x5346414F: // AFS
        return true;
    default:
        return false;
    }
}

// A name in `folder` of the file `held` was taken of (by device and inode); empty for none.
QByteArray otherNameOf(int folder, const struct stat &held)
{
    std::vector<QByteArray> names;
    readNames(folder, names);
    for (const QByteArray &name : names) {
        struct stat st;
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == held.st_dev &&
            st.st_ino == held.st_ino)
            return name;
    }
    return {};
}

// Whether `name` in `folder` is no longer the file `held` was taken of with the data the copy
// read, as the file system itself answers now.
bool changedAsLetGo(int folder, const QByteArray &name, const struct stat &held, const Facts &facts, bool restamped)
{
    struct statx now;
    if (::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME, &now) != 0)
        return errno != ENOENT; // gone already: the unlink says so
    return now.stx_ino != held.st_ino || ::makedev(now.stx_dev_major, now.stx_dev_minor) != held.st_dev ||
           off_t(now.stx_size) != facts.size ||
           (!restamped && (now.stx_mtime.tv_sec != facts.modified.tv_sec || now.stx_mtime.tv_nsec != facts.modified.tv_nsec));
}

void reach(Seams::Step step)
{
    if (removalStep)
        removalStep(step);
}

// Whether the held file still has the size and modification time the copy saw. Its change time
// is no guide once the removal has renamed or unlinked it, which sets it.
bool sameData(const struct stat &now, const Facts &facts)
{
    return now.st_size == facts.size && sameTime(now.st_mtim, facts.modified);
}

// Gives the item under `from` in `folder` the name `name` again, or where another item has
// taken that name meanwhile, a free name beside it ("app.log.kept").
Removal putBack(int folder, const QByteArray &from, const QByteArray &name)
{
    int error = FlaggedRename::withoutReplacing(folder, from.constData(), folder, name.constData());
    if (error == 0)
        return {Removal::Result::changed, 0, {}};
    for (int n = 1; error == EEXIST && n < 100; ++n) {
        const QByteArray beside = name + ".kept" + (n > 1 ? QByteArray::number(n) : QByteArray());
        error = FlaggedRename::withoutReplacing(folder, from.constData(), folder, beside.constData());
        if (error == 0)
            return {Removal::Result::keptAs, 0, beside};
    }
    // It stays under the name the removal gave it, which no sweep ever takes; the user is told it.
    return {Removal::Result::keptAs, 0, from};
}

// Writes what the held file has now as a new file in `folder`, where it was `name`, under a name
// no sweep takes, as the copy writes a file; returns 0 and sets `made`, or the errno.
int writeBack(int folder, int held, const struct stat &status, const QByteArray &name, QByteArray &made)
{
    UniqueFd out;
    const int created = TransferNames::createUnique(made, TransferNames::Kind::moved, name, [&](const char *temp) {
        out.reset(::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return out ? 0 : -1;
    });
    if (created)
        return created;
    WriteJournal::noteTemporary(folder, made);
    int error = FileDataCopy().copy(held, out.get(), status.st_size, [](qint64) { return true; });
    if (error == FileDataCopy::shortened)
        error = 0; // cut short since: what is there is what it holds
    bool mayHaveLists = true;
    if (!error)
        error = ItemAttributesCopy::copyUserAttributes(held, out.get(), &mayHaveLists);
    if (!error && mayHaveLists)
        error = ItemAttributesCopy::copyAccessControlLists(held, out.get(), false);
    if (!error)
        error = ItemAttributesCopy::applyOwnerAndMode(out.get(), status, false);
    if (!error)
        error = ItemAttributesCopy::applyTimes(out.get(), status);
    if (!error)
        error = out.close();
    if (error)
        ::unlinkat(folder, made.constData(), 0);
    return error;
}

} // namespace

Facts Facts::of(const struct stat &status)
{
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool Facts::holds(const struct stat &now, bool changeTimeMoved) const
{
    // The change time catches what the others miss: a write that keeps the size within the
    // clock's resolution, or times set back by hand.
    return copied && now.st_dev == device && now.st_ino == inode && now.st_size == size &&
           sameTime(now.st_mtim, modified) && (changeTimeMoved || sameTime(now.st_ctim, changed));
}

Snapshot take(const LocalPath &item, const std::function<bool()> &isCancelled)
{
    return {TransferPlan::walk(item, std::nullopt, isCancelled)};
}

QStringList changedSince(const Snapshot &before, const LocalPath &item)
{
    const TransferPlan now = TransferPlan::walk(item, std::nullopt, {});
    QHash<QByteArray, int> seen;
    seen.reserve(qsizetype(before.plan.entries.size()));
    for (int i = 0; i < int(before.plan.entries.size()); ++i)
        seen.insert(before.plan.nativePath({}, i), i);
    QStringList changed;
    for (int i = 0; i < int(now.entries.size()); ++i) {
        const struct stat &status = now.entries[size_t(i)].status;
        const int was = seen.value(now.nativePath({}, i), -1);
        const bool same = was >= 0 && (TransferPlan::isFolder(status)
                                           ? TransferPlan::isFolder(before.plan.entries[size_t(was)].status)
                                           : Facts::of(before.plan.entries[size_t(was)].status).holds(status));
        if (!same)
            changed << shownPath(now, i);
    }
    return changed;
}

Removal removeFile(int folder, const QByteArray &name, const Facts &facts, bool changeTimeMoved)
{
    using Result = Removal::Result;
    // Not following a link, and not waiting on a FIFO that took the name meanwhile.
    UniqueFd held(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!held)
        return errno == ENOENT ? Removal{Result::gone} : errno == ELOOP ? Removal{Result::changed} : Removal{Result::failed, errno};
    struct stat status;
    if (::fstat(held.get(), &status) != 0)
        return {Result::failed, errno};
    if (!facts.holds(status, changeTimeMoved))
        return {Result::changed};
    reach(Seams::Step::checked);

    // Aside first: the name removed below is then surely the file held, whatever takes its old
    // name meanwhile (an editor's save renames a new file over it). A file system that renames
    // nothing has the file removed by its name.
    QByteArray aside;
    const int setAside = TransferNames::createUnique(aside, TransferNames::Kind::moved, name, [&](const char *temp) {
        errno = FlaggedRename::withoutReplacing(folder, name.constData(), folder, temp);
        return errno;
    });
    // Not journalled: should the run stop now, what is set aside is the user's file, whose copy
    // is in place, and stays for the user to judge.
    const bool byName = FlaggedRename::refused(setAside);
    if (setAside && !byName)
        return setAside == ENOENT ? Removal{Result::gone} : Removal{Result::failed, setAside};
    const QByteArray &goes = byName ? name : aside;
    // Set where the rename aside gave the file a time of its own (fusefat stamps a renamed file
    // with the time of the rename): its time then tells nothing of a write.
    bool restamped = false;
    if (!byName) {
        struct stat setAsideStatus;
        if (::fstatat(folder, aside.constData(), &setAsideStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
            setAsideStatus.st_dev != status.st_dev || setAsideStatus.st_ino != status.st_ino ||
            ::fstat(held.get(), &setAsideStatus) != 0)
            return putBack(folder, aside, name); // another file
        if (!sameData(setAsideStatus, facts)) {
            // Only the time differs, on a medium whose renames change what they carry: asked
            // here, once per mount, rather than of every folder a move takes files from.
            restamped = setAsideStatus.st_size == facts.size && !folderRenamesKeepContents(folder);
            if (!restamped)
                return putBack(folder, aside, name); // written to since the look
        }
        reach(Seams::Step::setAside);
    }
    // A removal counts only once the file has no name left there. It stays under its own name
    // when the file system refuses it, or keeps it all the same.
    const auto stayed = [&](const QByteArray &from, int error) {
        if (from == name)
            return Removal{Result::failed, error};
        const Removal back = putBack(folder, from, name);
        return back.result == Result::changed ? Removal{Result::failed, error} : back;
    };
    // Where an unlinked file still open only gets a hidden name until its last close, the file
    // is let go first: the unlink is then the file system's own, and so is its refusal. Nothing
    // holds it then to see afterwards what a writer still put into it, so it is looked at once
    // more as it was let go, asking the file system itself rather than the kernel's cache.
    if (hidesOpenFiles(held.get())) {
        held.reset();
        reach(Seams::Step::letGo);
        if (changedAsLetGo(folder, goes, status, facts, restamped))
            return byName ? Removal{Result::changed} : putBack(folder, aside, name);
    }
    if (unlinkFile(folder, goes.constData()) != 0) {
        const int error = errno;
        if (error == ENOENT && byName)
            return {Result::gone};
        return stayed(goes, error);
    }
    struct stat left;
    if (::fstatat(folder, goes.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0 && left.st_dev == status.st_dev &&
        left.st_ino == status.st_ino)
        return stayed(goes, EBUSY);
    if (!held)
        return {Result::removed};

    // A writer that holds the file open may still have written to it up to the unlink: that is in
    // the file held. With no other name left to keep it, it is written back where the file was.
    struct stat now;
    if (::fstat(held.get(), &now) != 0)
        return {Result::removed};
    if (now.st_nlink >= status.st_nlink) {
        // The unlink took no name away: the file system keeps the file under a stand-in beside it.
        const QByteArray standIn = otherNameOf(folder, status);
        if (!standIn.isEmpty())
            return stayed(standIn, EBUSY);
    }
    if (now.st_nlink > 0 || (restamped ? now.st_size == facts.size : sameData(now, facts)))
        return {Result::removed};
    QByteArray made;
    if (const int error = writeBack(folder, held.get(), now, name, made))
        return {Result::notKept, error};
    return putBack(folder, made, name);
}

namespace Seams {
void setRemovalStep(std::function<void(Step)> step)
{
    removalStep = std::move(step);
}

void setUnlink(Unlink unlink)
{
    unlinkSeam = unlink;
}
} // namespace Seams

QString shownPath(const TransferPlan &plan, int index)
{
    const QString item = Paths::fromNative(plan.entries[0].name);
    return index == 0 ? item : item + QLatin1Char('/') + plan.innerPath(index);
}

} // namespace MovedSource
