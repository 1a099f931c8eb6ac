#include "Services/Transfer/TreeRemoval.h"

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TreeRemoval {

namespace {

int removeContents(int fd, bool ownOutput)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    std::vector<QByteArray> names;
    int error = readNames(dir, names);
    for (const QByteArray &name : names) {
        if (const int failed = removeTree(::dirfd(dir), name.constData(), ownOutput); failed && !error)
            error = failed;
    }
    ::closedir(dir);
    return error;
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
        const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno;
        if (const int error = removeContents(fd, ownOutput))
            return error;
        return ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
    }
    return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT ? 0 : errno;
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
        // Another user's folder, or a link that might lead anywhere, is none of this run's business.
        // In the sticky temporary folder nobody else can take this user's folder away and put
        // something else under its name before it is removed (and removal never follows a link).
        struct stat st;
        if (::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        removeTree(fd.get(), name.constData(), true);
    }
}

} // namespace TreeRemoval
