#include "Services/Transfer/TreeRemoval.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Platform/WriteJournal.h"
#include "Services/Transfer/DescriptorBudget.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferSupport.h"

#include <QHash>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <optional>
#include <set>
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
        : m_plan(plan), m_copied(copied), m_children(plan.entries.size()), m_removed(plan.entries.size()),
          m_failed(plan.entries.size())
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
        std::optional<TransferError> kept;
        std::vector<TransferError::Kept> failures;
        if (std::any_of(m_failed.begin(), m_failed.end(), [](int error) { return error != 0; }))
            collectKept(0, failures);
        if (!failures.empty())
            kept = TransferError::sourceKept(failures);
        if (!m_left.empty()) {
            std::stable_sort(m_left.begin(), m_left.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            std::vector<TransferError::Left> left;
            for (const auto &item : m_left)
                left.push_back(item.second);
            throw TransferError::leftWhileMoved(left, source.lastComponent(), kept);
        }
        if (kept)
            throw *kept;
    }

private:
    using Why = TransferError::Left::Why;

    const TransferPlan::Entry &entry(int index) const { return m_plan.entries[size_t(index)]; }

    // The entry stays for a failure; the rest is still removed, so that as little as possible
    // stays.
    void keep(int index, int error)
    {
        if (!m_failed[size_t(index)])
            m_failed[size_t(index)] = error;
    }
    // The entry (or for an item that came in, the folder holding it) stays for a reason the
    // user is told item by item.
    void leave(int index, Why why, const QString &detail = {})
    {
        m_left.emplace_back(index, TransferError::Left{MovedSource::shownPath(m_plan, index), why, detail});
    }

    // Removes the entry `index` from the open folder `folder` (which holds it), `depth` folders
    // below the source's own folder. `folder` may be closed and opened again meanwhile; it is
    // invalid afterwards only when the way back up was lost.
    void removeChild(UniqueFd &folder, int index, int depth)
    {
        const TransferPlan::Entry &item = entry(index);
        struct stat now;
        if (::fstatat(folder.get(), item.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) // gone already: nothing of it to keep
                m_removed[size_t(index)] = true;
            else
                keep(index, errno);
            return;
        }
        if (!TransferPlan::isFolder(item.status)) {
            removeFile(folder.get(), index, now);
            return;
        }
        if (m_copied[size_t(index)].leftOut)
            return; // the copy said why
        if (!S_ISDIR(now.st_mode) || !sameItem(now, item.status)) {
            leave(index, Why::changed); // another item under its name now: it was not copied
            return;
        }
        UniqueFd child(::openat(folder.get(), item.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!child || ::fstat(child.get(), &opened) != 0) {
            keep(index, errno);
            return;
        }
        if (!sameItem(opened, item.status)) {
            leave(index, Why::changed);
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
        if (!stillNames(folder.get(), item.name.constData(), item.status))
            return;
        if (::unlinkat(folder.get(), item.name.constData(), AT_REMOVEDIR) == 0) {
            m_removed[size_t(index)] = true;
            return;
        }
        const int error = errno;
        if (error == ENOENT)
            return;
        noteAdded(child.get(), index);
        // A folder that holds what stayed stays for that; only an empty one stays for itself.
        const auto &children = m_children[size_t(index)];
        if (error != ENOTEMPTY && error != EEXIST &&
            std::all_of(children.begin(), children.end(), [&](int inner) { return m_removed[size_t(inner)]; }))
            keep(index, error);
    }

    void removeFile(int folder, int index, const struct stat &now)
    {
        const MovedSource::Facts &facts = m_copied[size_t(index)];
        if (!facts.copied)
            return; // left out of the copy (a special file): never removed
        const TransferPlan::ItemId id(now.st_dev, now.st_ino);
        const bool otherNameRemoved = std::find(m_unlinked.begin(), m_unlinked.end(), id) != m_unlinked.end();
        if (!facts.holds(now, otherNameRemoved)) {
            leave(index, Why::changed);
            return;
        }
        const QByteArray &name = entry(index).name;
        if (S_ISREG(now.st_mode)) {
            using Result = MovedSource::Removal::Result;
            const MovedSource::Removal removal = MovedSource::removeFile(folder, name, facts, otherNameRemoved);
            switch (removal.result) {
            case Result::removed: break;
            case Result::gone: m_removed[size_t(index)] = true; return;
            case Result::changed: leave(index, Why::changed); return;
            case Result::keptAs:
                m_keptBeside.emplace_back(entry(index).parent, removal.keptName);
                leave(index, Why::keptAs, Paths::fromNative(removal.keptName));
                return;
            case Result::notKept:
                m_removed[size_t(index)] = true;
                leave(index, Why::notKept, FileSystemError::reasonText(removal.error));
                return;
            case Result::failed: keep(index, removal.error); return;
            }
        } else if (::unlinkat(folder, name.constData(), 0) != 0) {
            // A link, which nothing changes in place.
            if (errno == ENOENT)
                m_removed[size_t(index)] = true;
            else
                keep(index, errno);
            return;
        }
        m_removed[size_t(index)] = true;
        // Removing one name of a file sets its change time: its other names are still the copy.
        if (now.st_nlink > 1)
            m_unlinked.push_back(id);
    }

    // Names what the folder of the entry `index` (open as `folder`) holds that the copy never
    // saw: items that came in while it was moved.
    void noteAdded(int folder, int index)
    {
        std::vector<QByteArray> names;
        readNames(folder, names);
        std::sort(names.begin(), names.end());
        QHash<QByteArray, int> known;
        for (int inner : m_children[size_t(index)])
            known.insert(entry(inner).name, inner);
        const QString shown = MovedSource::shownPath(m_plan, index);
        for (const QByteArray &name : names) {
            // One of the plan's that stayed is told of by what kept it; one of its names that is
            // there again after its removal is new.
            const int inner = known.value(name, -1);
            if (inner >= 0 ? !m_removed[size_t(inner)]
                           : std::find(m_keptBeside.begin(), m_keptBeside.end(), std::pair(index, name)) !=
                                 m_keptBeside.end())
                continue;
            m_left.emplace_back(index, TransferError::Left{shown + QLatin1Char('/') + Paths::fromNative(name), Why::added, {}});
        }
    }

    // What stayed for failures, from the entry `index` down: a folder none of whose items could
    // be removed is named once, with their count; a folder that holds just one item names it.
    void collectKept(int index, std::vector<TransferError::Kept> &kept) const
    {
        const auto &children = m_children[size_t(index)];
        if (stayedForFailure(index) && TransferPlan::isFolder(entry(index).status) && untouched(index)) {
            if (children.size() == 1 && !m_failed[size_t(index)]) {
                collectKept(children[0], kept);
                return;
            }
            kept.push_back({m_plan.innerPath(index), itemsBelow(index), firstFailure(index)});
            return;
        }
        if (m_failed[size_t(index)])
            kept.push_back({m_plan.innerPath(index), 0, m_failed[size_t(index)]});
        for (int inner : children)
            collectKept(inner, kept);
    }
    bool stayedForFailure(int index) const
    {
        if (m_failed[size_t(index)])
            return true;
        const auto &children = m_children[size_t(index)];
        return TransferPlan::isFolder(entry(index).status) && !children.empty() &&
               std::all_of(children.begin(), children.end(), [&](int inner) { return stayedForFailure(inner); });
    }
    bool untouched(int index) const
    {
        const auto &children = m_children[size_t(index)];
        return !m_removed[size_t(index)] &&
               std::all_of(children.begin(), children.end(), [&](int inner) { return untouched(inner); });
    }
    int itemsBelow(int index) const
    {
        int items = 0;
        for (int inner : m_children[size_t(index)])
            items += 1 + itemsBelow(inner);
        return items;
    }
    int firstFailure(int index) const
    {
        if (m_failed[size_t(index)])
            return m_failed[size_t(index)];
        for (int inner : m_children[size_t(index)])
            if (const int error = firstFailure(inner))
                return error;
        return 0;
    }

    const TransferPlan &m_plan;
    const std::vector<MovedSource::Facts> &m_copied;
    std::vector<std::vector<int>> m_children;
    std::vector<bool> m_removed; // per entry: it is gone
    std::vector<int> m_failed;   // per entry: the errno for which it stays, or 0
    std::vector<std::pair<int, TransferError::Left>> m_left; // by the entry they are about
    std::vector<std::pair<int, QByteArray>> m_keptBeside;    // names the removal gave, by folder entry
    std::vector<TransferPlan::ItemId> m_unlinked;
};

// The removal of what a copy made, entry by entry of its plan, children before the folders that
// hold them, coming back up through ".." as the copy does.
class MadeRemoval {
public:
    MadeRemoval(const TransferPlan &plan, const std::vector<MadeItem> &made)
        : m_plan(plan), m_made(made), m_children(plan.entries.size())
    {
        for (size_t i = 1; i < plan.entries.size(); ++i)
            m_children[size_t(plan.entries[i].parent)].push_back(int(i));
    }

    // Removes what was made for the entry `index`, named `name` in the open folder `folder`,
    // `depth` folders below the top. `folder` may be closed and opened again meanwhile; it is
    // invalid afterwards only when the way back up was lost.
    void remove(UniqueFd &folder, int index, const char *name, int depth)
    {
        const MadeItem &made = m_made[size_t(index)];
        const MadeItem now = MadeItem::of(folder.get(), name);
        // A further name of a file whose other name went a moment ago: the removal of that one
        // changed the file's change time, and a file that still has a name is never another one.
        const TransferPlan::ItemId id(made.device, made.inode);
        const bool furtherName = m_unlinked.count(id) != 0;
        if (!made.isMade() || !(made.isStill(now) || (furtherName && now.device == made.device && now.inode == made.inode)))
            return; // never made, gone, changed, or another item under its name now
        if (!now.isFolder()) {
            if (::unlinkat(folder.get(), name, 0) == 0) {
                if (now.links > 1)
                    m_unlinked.insert(id);
            } else if (errno != ENOENT) {
                m_stays = true;
            }
            return;
        }
        // It may have its final read-only mode already.
        if ((now.mode & 0700) != 0700)
            ::fchmodat(folder.get(), name, 0700, 0);
        UniqueFd child(::openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!child) {
            m_stays = m_stays || (errno != ENOENT && errno != ENOTDIR && errno != ELOOP); // else another item now
            return;
        }
        if (::fstat(child.get(), &opened) != 0 || opened.st_dev != made.device || opened.st_ino != made.inode)
            return;
        struct stat above {};
        if (index != 0 && depth >= DescriptorBudget::keptDepth && ::fstat(folder.get(), &above) == 0)
            folder.reset();
        for (int inner : m_children[size_t(index)]) {
            remove(child, inner, m_plan.entries[size_t(inner)].name.constData(), depth + 1);
            if (!child) {
                m_stays = true; // the way back up was lost, with the rest of this folder unseen
                break;
            }
        }
        if (!folder) {
            folder.reset(child ? DescriptorBudget::openParent(child.get(), above) : -1);
            if (!folder) {
                m_stays = true;
                return;
            }
        }
        // Refused while it holds what someone else put there: that stays, in this folder.
        if (child && stillNames(folder.get(), name, opened) && ::unlinkat(folder.get(), name, AT_REMOVEDIR) != 0 &&
            errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
            m_stays = true;
    }

    // Whether something the run made could not be removed (a refused or failed removal), as
    // opposed to what stays because someone else put it there or changed it since.
    bool stays() const { return m_stays; }

private:
    const TransferPlan &m_plan;
    const std::vector<MadeItem> &m_made;
    std::vector<std::vector<int>> m_children;
    std::set<TransferPlan::ItemId> m_unlinked; // files with further names, of which a name was removed
    bool m_stays = false;
};

} // namespace

MadeItem MadeItem::of(int folder, const char *name)
{
    struct statx st;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH), STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return {};
    const auto nanoseconds = [](const struct statx_timestamp &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    MadeItem item;
    item.device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
    item.inode = st.stx_ino;
    item.mode = st.stx_mode;
    item.links = st.stx_nlink;
    item.born = st.stx_mask & STATX_BTIME ? nanoseconds(st.stx_btime) : -1;
    item.changed = nanoseconds(st.stx_ctime);
    return item;
}

bool MadeItem::isStill(const MadeItem &now) const
{
    if (!now.isMade() || now.device != device || now.inode != inode || (now.mode & S_IFMT) != (mode & S_IFMT))
        return false;
    if (born >= 0 && now.born >= 0 && now.born != born)
        return false;
    return isFolder() || now.changed == changed;
}

bool removeMade(int folder, const QByteArray &name, const TransferPlan &plan, const std::vector<MadeItem> &made)
{
    if (made.empty())
        return true;
    UniqueFd into(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!into)
        return false;
    MadeRemoval removal(plan, made);
    removal.remove(into, 0, name.constData(), 0);
    return !removal.stays();
}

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
    if (!S_ISDIR(item.st_mode)) {
        if (::unlinkat(folder, name, 0) == 0)
            return true;
        // A FUSE mount that renames nothing (bindfs --rename-deny) cannot remove a file that is
        // open, which it would hide under a new name: let go of it and remove it then. A writer
        // that made it and locks it only now finds its name gone and writes under another.
        if (!FlaggedRename::refused(errno))
            return false;
        fd.reset();
        return stillNames(folder, name, item) && ::unlinkat(folder, name, 0) == 0;
    }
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
    std::vector<QByteArray> names;
    readNames(fd.get(), names);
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
        // And only one the journal proves that run made: an archive unpacked into the temporary
        // folder, or another program, can make one of that name, mode and lock file.
        const std::optional<WriteJournal::Temporary> proof =
            WriteJournal::findTemporary(fd.get(), name, PrivateTempFolder::ownerOf(name));
        if (!proof || proof->writerRuns || !proof->look.sameItem(WriteJournal::Look::of(fd.get(), name.constData())))
            continue;
        removeUnclaimed(fd.get(), name.constData(), PrivateTempFolder::lockFileName);
    }
}

} // namespace TreeRemoval
