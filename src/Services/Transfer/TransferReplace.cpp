#include "Services/Transfer/TransferReplace.h"

#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/DescriptorBudget.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"
#include "Services/Trash/FreedesktopTrash.h"

#include <climits>
#include <cstdio> // renameat2
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace TransferReplace {

namespace {

constexpr int openFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isSameOrInside(const QByteArray &path, const QByteArray &folder)
{
    return path == folder || (folder == "/" ? path.startsWith('/') : path.startsWith(folder + '/'));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The names in an open folder, without "." and "..".
std::vector<QByteArray> namesIn(int folder)
{
    std::vector<QByteArray> names;
    const int fd = ::openat(folder, ".", openFolderFlags);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw TransferError::system(error);
    }
    const int error = readNames(dir, names);
    ::closedir(dir);
    if (error)
        throw TransferError::system(error);
    return names;
}

LocalPath below(const LocalPath &target, const QByteArray &inner)
{
    return LocalPath::fromNative(target.native() + '/' + inner);
}

class Merge {
public:
    Merge(const LocalPath &target, std::vector<NotReplaced> *notReplaced, const MergeBatch &batch)
        : m_target(target), m_notReplaced(notReplaced), m_batch(batch)
    {
    }

    // Moves what the new folder `from` holds into the old folder `into`; `inner` is the path of
    // both below the target ("" for the target itself), `at` the old one's by the names listed,
    // `depth` the number of folders below it. Both come back open; a folder deeper than the kept
    // depth is closed while the merge is below it and opened again through "..".
    void folder(UniqueFd &from, UniqueFd &into, const QByteArray &inner, const QByteArray &at, int depth)
    {
        struct stat fromSelf, intoSelf;
        if (::fstat(from.get(), &fromSelf) != 0 || ::fstat(into.get(), &intoSelf) != 0)
            throw TransferError::system(errno, Paths::fromNative(inner));
        // The new folder may already have its final read-only mode; its names have to leave it.
        ::fchmod(from.get(), 0700);
        for (const QByteArray &name : namesIn(from.get())) {
            item(from, into, name, inner.isEmpty() ? name : inner + '/' + name, at.isEmpty() ? QByteArray() : at + '/', depth);
            if (from)
                continue;
            // Back from below: the two folders are opened again from the subfolders just merged.
            from.reset(DescriptorBudget::openParent(m_back.first.get(), fromSelf));
            into.reset(from ? DescriptorBudget::openParent(m_back.second.get(), intoSelf) : -1);
            if (!from || !into)
                throw TransferError::system(errno, Paths::fromNative(inner));
            m_back = std::pair<UniqueFd, UniqueFd>();
        }
    }

private:
    // `above` is the old folder's path below the target by the names listed, with a "/" at its
    // end; empty for the target itself.
    void item(UniqueFd &from, UniqueFd &into, const QByteArray &name, const QByteArray &inner, const QByteArray &above,
              int depth)
    {
        const auto fail = [&](int error) { throw TransferError::system(error, Paths::fromNative(inner)); };
        const QByteArray at = above + name;
        for (;;) {
            struct stat fresh, old;
            if (::fstatat(from.get(), name.constData(), &fresh, AT_SYMLINK_NOFOLLOW) != 0)
                fail(errno);
            if (::fstatat(into.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    fail(errno);
                if (S_ISDIR(fresh.st_mode) && !folderRenamesKeepContents(into.get())) {
                    // Renamed, the folder would arrive without what it holds (fusefat): it is
                    // made under its own name and what it holds follows item by item.
                    if (::mkdirat(into.get(), name.constData(), 0700) != 0) {
                        if (errno == EEXIST)
                            continue;
                        fail(errno);
                    }
                    notePlaced(inner, at);
                    descend(from, into, name, inner, at, depth, &fresh);
                    return;
                }
                const int held = S_ISDIR(fresh.st_mode) ? namesInFolder(from.get(), name.constData()) : -1;
                const int error = FlaggedRename::withoutReplacing(from.get(), name.constData(), into.get(), name.constData());
                if (error == EEXIST)
                    continue; // something came meanwhile: look again
                if (error)
                    fail(error);
                if (namesInFolder(into.get(), name.constData()) < held) {
                    // Renamed without its contents, which are lost (fusefat): the copy is not in.
                    TreeRemoval::removeTree(into.get(), name.constData(), true);
                    throw TransferError::notPlaced(Paths::fromNative(inner), EIO);
                }
                keepTimesOfRenamed(into.get(), name.constData(), fresh);
                notePlaced(inner, at);
                return;
            }
            const bool newFolder = S_ISDIR(fresh.st_mode);
            if (!newFolder || !S_ISDIR(old.st_mode)) {
                // Only what has the very name is replaced; the old item is looked for under
                // another name only where the turned case leads to it too.
                if (const QByteArray listed = TransferNames::foldedName(into.get(), name); !listed.isEmpty()) {
                    if (m_notReplaced)
                        m_notReplaced->push_back({inner, listed});
                    return;
                }
            }
            if (newFolder && S_ISDIR(old.st_mode)) {
                // Below a folder the batch put there, its items are known by their listed names.
                QByteArray listedAt;
                if (m_batch.holds || m_batch.placed) {
                    const QByteArray listed = TransferNames::foldedName(into.get(), name);
                    listedAt = above + (listed.isEmpty() ? name : listed);
                }
                descend(from, into, name, inner, listedAt, depth, nullptr);
                return;
            }
            // An item an earlier item of the batch put there stays, whatever was answered.
            if (m_batch.holds && m_batch.holds(at)) {
                if (m_notReplaced)
                    m_notReplaced->push_back({inner, at, true});
                return;
            }
            if (!newFolder && !S_ISDIR(old.st_mode)) {
                // A file for a file: the new one takes the name in the moment the old one goes.
                if (::renameat(from.get(), name.constData(), into.get(), name.constData()) != 0)
                    fail(errno);
                keepTimesOfRenamed(into.get(), name.constData(), fresh);
                notePlaced(inner, at);
                return;
            }
            FileSystemService::trashItem(below(m_target, inner));
        }
    }

    // Merges the new subfolder `name` into the old one of that name. `made`, for an old one just
    // made for it, is the new one's status, whose mode and times it then takes.
    void descend(UniqueFd &from, UniqueFd &into, const QByteArray &name, const QByteArray &inner, const QByteArray &at,
                 int depth, const struct stat *made)
    {
        UniqueFd fromFd(::openat(from.get(), name.constData(), openFolderFlags));
        UniqueFd intoFd(::openat(into.get(), name.constData(), openFolderFlags));
        if (!fromFd || !intoFd)
            throw TransferError::system(errno, Paths::fromNative(inner));
        if (depth >= DescriptorBudget::keptDepth) {
            from.reset();
            into.reset();
        }
        folder(fromFd, intoFd, inner, at, depth + 1);
        if (made) {
            // Set last, as what came in changed its times; what the medium cannot keep (fusefat
            // knows no modes) the copy has already counted as not kept.
            const struct timespec times[2] = {made->st_atim, made->st_mtim};
            ::fchmod(intoFd.get(), made->st_mode & 07777);
            ::futimens(intoFd.get(), times);
        }
        if (!from)
            m_back = {std::move(fromFd), std::move(intoFd)};
    }

    void notePlaced(const QByteArray &inner, const QByteArray &at) const
    {
        if (m_batch.placed)
            m_batch.placed(inner, at);
    }

    const LocalPath m_target;
    std::vector<NotReplaced> *m_notReplaced;
    const MergeBatch &m_batch;
    // The subfolders a deep merge comes back up from, until their parents are open again.
    std::pair<UniqueFd, UniqueFd> m_back;
};

} // namespace

QByteArray realItemPath(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const bool isFolderReference = name.isEmpty() || name == "." || name == "..";
    char *real = ::realpath((isFolderReference ? path : folderOf(path)).constData(), nullptr);
    if (!real)
        return {};
    QByteArray result(real);
    std::free(real);
    if (!isFolderReference)
        result = (result == "/" ? result : result + '/') + name;
    return result;
}

void checkLink(const QByteArray &link, const QByteArray &victim, const QString &name)
{
    if (victim.isEmpty())
        return;
    QByteArray current = realItemPath(link);
    // Every step of a chain of links: replacing any link on the way breaks the way too.
    for (int hop = 0; hop < 40 && !current.isEmpty(); ++hop) {
        if (hop > 0 && isSameOrInside(current, victim))
            throw current == victim ? TransferError::sameItem() : TransferError::replacesSource(name);
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), buffer, sizeof buffer);
        if (n <= 0 || n >= ssize_t(sizeof buffer))
            return; // no link (any more), or a target no path can be
        const QByteArray target(buffer, n);
        current = realItemPath(target.startsWith('/') ? target : folderOf(current) + '/' + target);
    }
}

void checkTrash(const LocalPath &item)
{
    FreedesktopTrash::canFor(item);
}

void checkMerge(const TransferPlan &plan, const QByteArray &source, const LocalPath &target)
{
    const QByteArray targetPath = target.native();
    // Per entry: its counterpart below the target is a folder that the entry's folder merges into.
    std::vector<bool> merged(plan.entries.size(), false);
    merged[0] = true;
    for (size_t i = 1; i < plan.entries.size(); ++i) {
        const TransferPlan::Entry &entry = plan.entries[i];
        if (!merged[size_t(entry.parent)])
            continue;
        const QByteArray counterpart = plan.nativePath(targetPath, int(i));
        struct stat old;
        if (::lstat(counterpart.constData(), &old) != 0)
            continue; // nothing there (yet): nothing is replaced
        const bool newFolder = TransferPlan::isFolder(entry.status);
        if (newFolder && S_ISDIR(old.st_mode)) {
            merged[i] = true;
            continue;
        }
        if (S_ISLNK(entry.status.st_mode))
            checkLink(plan.nativePath(source, int(i)), realItemPath(counterpart),
                      Paths::fromNative(entry.name));
        if (newFolder || S_ISDIR(old.st_mode))
            checkTrash(LocalPath::fromNative(counterpart));
    }
}

void merge(int targetFolder, const QByteArray &temp, const LocalPath &target, std::vector<NotReplaced> *notReplaced,
           const MergeBatch &batch)
{
    UniqueFd from(::openat(targetFolder, temp.constData(), openFolderFlags));
    UniqueFd into(::fcntl(targetFolder, F_DUPFD_CLOEXEC, 0));
    if (!from || !into)
        throw TransferError::system(errno);
    Merge(target, notReplaced, batch).folder(from, into, {}, {}, 0);
}

} // namespace TransferReplace
