#include "Services/Transfer/TreeRemoval.h"

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Transfer/DescriptorBudget.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TreeRemoval {

namespace {

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the open folder still names the item `expected` was taken of.
bool stillNames(int folder, const char *name, const struct stat &expected)
{
    struct stat now;
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(now, expected);
}

// Removes everything the open folder `folder` (`self` its status) holds, `depth` folders below
// where the removal began, and returns the folder open again; `error` keeps the first failure.
// A folder deeper than the kept depth is closed while its subfolders are emptied and opened again
// through "..".
UniqueFd emptyFolder(UniqueFd folder, const struct stat &self, bool ownOutput, int depth, int &error)
{
    const auto note = [&](int failed) {
        if (failed && !error)
            error = failed;
    };
    std::vector<QByteArray> names;
    {
        const int listed = ::dup(folder.get());
        DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
        if (!dir) {
            note(errno);
            if (listed >= 0)
                ::close(listed);
            return folder;
        }
        note(readNames(dir, names));
        ::closedir(dir);
    }
    for (const QByteArray &name : names) {
        struct stat st;
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(errno == ENOENT ? 0 : errno);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            note(::unlinkat(folder.get(), name.constData(), 0) == 0 || errno == ENOENT ? 0 : errno);
            continue;
        }
        if (ownOutput && (st.st_mode & 0700) != 0700)
            ::fchmodat(folder.get(), name.constData(), 0700, 0);
        UniqueFd child(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            note(errno);
            continue;
        }
        if (depth >= DescriptorBudget::keptDepth)
            folder.reset();
        const UniqueFd back = emptyFolder(std::move(child), st, ownOutput, depth + 1, error);
        if (!folder) {
            folder.reset(DescriptorBudget::openParent(back.get(), self));
            if (!folder) {
                note(errno);
                return folder;
            }
        }
        note(::unlinkat(folder.get(), name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno);
    }
    return folder;
}

// Opens an item of the sweep's kinds, a file or folder of this user, without following a link
// and without waiting on a FIFO swapped in meanwhile; `status` is of what was opened.
UniqueFd openOwnItem(int folder, const char *name, struct stat &status)
{
    struct stat named;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_uid != ::geteuid() ||
        !(S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)))
        return UniqueFd();
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::openat(folder, name, O_RDONLY | flags));
    if (!fd && errno == EACCES && S_ISREG(named.st_mode))
        fd.reset(::openat(folder, name, O_WRONLY | flags)); // a copy of a write-only file
    if (!fd || ::fstat(fd.get(), &status) != 0 || !sameItem(status, named) ||
        (status.st_mode & S_IFMT) != (named.st_mode & S_IFMT))
        return UniqueFd();
    return fd;
}

} // namespace

int removeTree(int folder, const char *name, bool ownOutput)
{
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) {
        if (ownOutput && (st.st_mode & 0700) != 0700)
            ::fchmodat(folder, name, 0700, 0);
        UniqueFd fd(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return errno;
        int error = 0;
        emptyFolder(std::move(fd), st, ownOutput, 0, error);
        if (error)
            return error;
        return ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
    }
    return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT ? 0 : errno;
}

bool removeUnclaimed(int folder, const char *name, const char *lockFile)
{
    struct stat item;
    UniqueFd fd = openOwnItem(folder, name, item);
    if (!fd || (lockFile && !S_ISDIR(item.st_mode)))
        return false;
    UniqueFd lock;
    struct stat locked = item;
    if (lockFile) {
        lock = openOwnItem(fd.get(), lockFile, locked);
        if (!lock || !S_ISREG(locked.st_mode))
            return false;
    }
    // Held: someone writes it (or a file system without locks cannot tell): it stays.
    if (::flock(lockFile ? lock.get() : fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The names may have been taken over between their look and the lock.
    if (!stillNames(folder, name, item) || (lockFile && !stillNames(fd.get(), lockFile, locked)))
        return false;
    if (!S_ISDIR(item.st_mode))
        return ::unlinkat(folder, name, 0) == 0;
    if ((item.st_mode & 0700) != 0700)
        ::fchmod(fd.get(), 0700);
    int error = 0;
    emptyFolder(UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)), item, true, 0, error);
    return !error && stillNames(folder, name, item) && ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

void removeCopiedSource(const TransferPlan &plan, const QByteArray &source)
{
    // The first item that stays; the rest is still removed, so that as little as possible stays.
    int keptError = 0;
    int kept = -1;
    const auto keep = [&](int index) {
        if (kept < 0) {
            keptError = errno;
            kept = index;
        }
    };
    // Children before the folders that hold them.
    for (int i = int(plan.entries.size()) - 1; i >= 0; --i) {
        const TransferPlan::Entry &entry = plan.entries[size_t(i)];
        if (TransferPlan::isSpecial(entry.status))
            continue;
        const QByteArray path = plan.nativePath(source, i);
        struct stat now;
        if (::lstat(path.constData(), &now) != 0) {
            if (errno != ENOENT)
                keep(i);
            continue;
        }
        if (now.st_dev != entry.status.st_dev || now.st_ino != entry.status.st_ino)
            continue; // not the item that was copied
        if (TransferPlan::isFolder(entry.status)) {
            if (::rmdir(path.constData()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
                keep(i);
        } else if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            keep(i);
        }
    }
    if (kept >= 0)
        throw TransferError::sourceKept(keptError, plan.innerPath(kept));
}

void removeEndedRunsPrivateFolders(const QString &folder)
{
    const UniqueFd fd(::open(Paths::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return;
    const int listed = ::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    std::vector<QByteArray> names;
    if (dir) {
        readNames(dir, names);
        ::closedir(dir);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const QByteArray &name : names) {
        if (Jobs::isShuttingDown())
            break;
        if (!PrivateTempFolder::isLeftOverByEndedRun(name))
            continue;
        // Only a folder made as the program makes its own: this user's, mode 0700, with the lock
        // file its run held while it ran. In the sticky temporary folder nobody else can take this
        // user's folder away and put something else under its name meanwhile.
        struct stat st;
        if (::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
            continue;
        removeUnclaimed(fd.get(), name.constData(), PrivateTempFolder::lockFileName);
    }
}

} // namespace TreeRemoval
