#include "Services/Transfer/TransferReplace.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Trash/FreedesktopTrash.h"

#include <climits>
#include <cstdio> // renameat2
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
    explicit Merge(const LocalPath &target) : m_target(target) {}

    // Moves what the new folder `from` holds into the old folder `into`; `inner` is the path of
    // both below the target ("" for the target itself).
    void folder(int from, int into, const QByteArray &inner)
    {
        // The new folder may already have its final read-only mode; its names have to leave it.
        ::fchmod(from, 0700);
        for (const QByteArray &name : namesIn(from))
            item(from, into, name, inner.isEmpty() ? name : inner + '/' + name);
    }

private:
    void item(int from, int into, const QByteArray &name, const QByteArray &inner)
    {
        const auto fail = [&](int error) { throw TransferError::system(error, Paths::fromNative(inner)); };
        for (;;) {
            struct stat fresh, old;
            if (::fstatat(from, name.constData(), &fresh, AT_SYMLINK_NOFOLLOW) != 0)
                fail(errno);
            if (::fstatat(into, name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    fail(errno);
                const int error = renameWithoutReplacing(from, name.constData(), into, name.constData());
                if (error == EEXIST)
                    continue; // something came meanwhile: look again
                if (error)
                    fail(error);
                return;
            }
            const bool newFolder = S_ISDIR(fresh.st_mode);
            if (newFolder && S_ISDIR(old.st_mode)) {
                const UniqueFd fromFd(::openat(from, name.constData(), openFolderFlags));
                const UniqueFd intoFd(::openat(into, name.constData(), openFolderFlags));
                if (!fromFd || !intoFd)
                    fail(errno);
                folder(fromFd.get(), intoFd.get(), inner);
                return;
            }
            if (!newFolder && !S_ISDIR(old.st_mode)) {
                // A file for a file: the new one takes the name in the moment the old one goes.
                if (::renameat(from, name.constData(), into, name.constData()) != 0)
                    fail(errno);
                return;
            }
            FileSystemService::trashItem(below(m_target, inner));
        }
    }

    const LocalPath m_target;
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

void merge(int targetFolder, const QByteArray &temp, const LocalPath &target)
{
    const UniqueFd from(::openat(targetFolder, temp.constData(), openFolderFlags));
    if (!from)
        throw TransferError::system(errno);
    Merge(target).folder(from.get(), targetFolder, {});
}

} // namespace TransferReplace
