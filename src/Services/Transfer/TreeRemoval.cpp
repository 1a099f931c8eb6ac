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
#include <algorithm>
#include <optional>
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

// The removal of a moved source, entry by entry of its plan, children before the folders that
// hold them. Like the copy it keeps only the upper part of its way down open and comes back up
// through "..", so that neither the length of the paths nor their depth limits it.
class SourceRemoval {
public:
    SourceRemoval(const TransferPlan &plan, const std::vector<MovedSource::Facts> &copied)
        : m_plan(plan), m_copied(copied), m_children(plan.entries.size())
    {
        for (size_t i = 1; i < plan.entries.size(); ++i)
            m_children[size_t(plan.entries[i].parent)].push_back(int(i));
    }

    void run(const LocalPath &source)
    {
        UniqueFd parent(::open(source.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            keep(0, errno);
        else
            removeChild(parent, 0, 0);
        std::sort(m_changed.begin(), m_changed.end());
        if (!m_changed.empty()) {
            QStringList shown;
            for (int index : m_changed)
                shown << MovedSource::shownPath(m_plan, index);
            std::optional<TransferError> kept;
            if (m_kept >= 0)
                kept = TransferError::sourceKept(m_keptError, m_plan.innerPath(m_kept));
            throw TransferError::changedWhileMoved(shown, source.lastComponent(), kept);
        }
        if (m_kept >= 0)
            throw TransferError::sourceKept(m_keptError, m_plan.innerPath(m_kept));
    }

private:
    const TransferPlan::Entry &entry(int index) const { return m_plan.entries[size_t(index)]; }

    // The first item that stays for a failure; the rest is still removed, so that as little as
    // possible stays.
    void keep(int index, int error)
    {
        if (m_kept < 0) {
            m_kept = index;
            m_keptError = error;
        }
    }

    // Removes the entry `index` from the open folder `folder` (which holds it), `depth` folders
    // below the source's own folder. `folder` may be closed and opened again meanwhile; it is
    // invalid afterwards only when the way back up was lost.
    void removeChild(UniqueFd &folder, int index, int depth)
    {
        const TransferPlan::Entry &item = entry(index);
        struct stat now;
        if (::fstatat(folder.get(), item.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // gone already: nothing of it to keep
                keep(index, errno);
            return;
        }
        if (!TransferPlan::isFolder(item.status)) {
            removeFile(folder.get(), index, now);
            return;
        }
        if (!S_ISDIR(now.st_mode) || !sameItem(now, item.status)) {
            m_changed.push_back(index); // another item under its name now: it was not copied
            return;
        }
        UniqueFd child(::openat(folder.get(), item.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!child || ::fstat(child.get(), &opened) != 0) {
            keep(index, errno);
            return;
        }
        if (!sameItem(opened, item.status)) {
            m_changed.push_back(index);
            return;
        }
        const struct stat *above = index == 0 ? nullptr : &entry(item.parent).status;
        if (depth >= DescriptorBudget::keptDepth && above)
            folder.reset();
        for (int inner : m_children[size_t(index)]) {
            removeChild(child, inner, depth + 1);
            if (!child)
                break;
        }
        if (!folder) {
            folder.reset(child ? DescriptorBudget::openParent(child.get(), *above) : -1);
            if (!folder) {
                keep(item.parent, child ? errno : ENOENT);
                return;
            }
        }
        if (!child)
            return;
        // Still the folder that was emptied; one that holds something stays.
        if (stillNames(folder.get(), item.name.constData(), item.status) &&
            ::unlinkat(folder.get(), item.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY &&
            errno != EEXIST && errno != ENOENT)
            keep(index, errno);
    }

    void removeFile(int folder, int index, const struct stat &now)
    {
        const MovedSource::Facts &facts = m_copied[size_t(index)];
        if (!facts.copied)
            return; // left out of the copy (a special file): never removed
        const TransferPlan::ItemId id(now.st_dev, now.st_ino);
        const bool otherNameRemoved = std::find(m_unlinked.begin(), m_unlinked.end(), id) != m_unlinked.end();
        if (!facts.holds(now, otherNameRemoved)) {
            m_changed.push_back(index);
            return;
        }
        if (::unlinkat(folder, entry(index).name.constData(), 0) != 0) {
            if (errno != ENOENT)
                keep(index, errno);
            return;
        }
        // Removing one name of a file sets its change time: its other names are still the copy.
        if (now.st_nlink > 1)
            m_unlinked.push_back(id);
    }

    const TransferPlan &m_plan;
    const std::vector<MovedSource::Facts> &m_copied;
    std::vector<std::vector<int>> m_children;
    std::vector<int> m_changed;
    std::vector<TransferPlan::ItemId> m_unlinked;
    int m_kept = -1;
    int m_keptError = 0;
};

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

void removeCopiedSource(const TransferPlan &plan, const std::vector<MovedSource::Facts> &copied, const LocalPath &source)
{
    SourceRemoval removal(plan, copied);
    removal.run(source);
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
