#include "Services/Transfer/ItemAttributesCopy.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace ItemAttributesCopy {

namespace {

std::atomic<bool> seamSet{false};
std::mutex seamLock; // guards `refusalSeam`
std::function<int(Aspect)> refusalSeam;

// Makes one change of the copy's item: 0 or the errno of the call.
template <typename Call>
int change(Aspect aspect, Call call)
{
    if (seamSet) {
        std::lock_guard guard(seamLock);
        if (refusalSeam)
            if (const int error = refusalSeam(aspect))
                return error;
    }
    return call() == 0 ? 0 : errno;
}

// The target cannot hold this attribute; that is the target's nature, not a failed copy.
bool notTaken(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == E2BIG || error == ERANGE ||
           error == EACCES || error == ENOSYS;
}

// The target's file system refuses this change of an item the copy made itself, which its owner
// could make anywhere else: it cannot keep what the change would set.
bool refuses(int error)
{
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool isMember(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(count > 0 ? count : 0));
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == group)
            return true;
    return false;
}

// The names of the item's extended attributes, NUL-separated; empty when it has none or the
// file system keeps none. `listed` tells whether the names were read.
std::vector<char> attributeNames(int fd, int &error, bool &listed)
{
    error = 0;
    listed = false;
    char small[512];
    ssize_t n = ::flistxattr(fd, small, sizeof small);
    if (n >= 0) {
        listed = true;
        return std::vector<char>(small, small + n);
    }
    std::vector<char> names;
    while (n < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(fd, nullptr, 0);
        if (needed < 0)
            break;
        names.resize(size_t(needed));
        n = ::flistxattr(fd, names.data(), names.size());
    }
    if (n < 0) {
        error = notTaken(errno) ? 0 : errno;
        return {};
    }
    names.resize(size_t(n));
    listed = true;
    return names;
}

// Copies one attribute by name; a source without it is no failure.
int copyAttribute(int from, int to, const char *name, std::vector<char> &value, unsigned *notKept)
{
    ssize_t n = ::fgetxattr(from, name, nullptr, 0);
    if (n < 0)
        return 0; // absent, or removed meanwhile
    value.resize(size_t(n));
    n = ::fgetxattr(from, name, value.data(), value.size());
    if (n < 0)
        return 0;
    const Aspect aspect = std::strncmp(name, "system.posix_acl_", 17) == 0 ? accessLists : attributes;
    const int error = change(aspect, [&] { return ::fsetxattr(to, name, value.data(), size_t(n), 0); });
    if (error == 0)
        return 0;
    if (!notTaken(error))
        return error;
    if (notKept)
        *notKept |= aspect;
    return 0;
}

} // namespace

int copyUserAttributes(int from, int to, bool *mayHaveLists, unsigned *notKept)
{
    int error = 0;
    bool listed = false;
    const std::vector<char> names = attributeNames(from, error, listed);
    if (mayHaveLists)
        *mayHaveLists = !listed;
    if (error)
        return error;
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        if (mayHaveLists && std::strncmp(name, "system.posix_acl_", 17) == 0)
            *mayHaveLists = true;
        if (std::strncmp(name, "user.", 5) != 0)
            continue;
        if (const int error = copyAttribute(from, to, name, value, notKept))
            return error;
    }
    return 0;
}

int copyAccessControlLists(int from, int to, bool isFolder, unsigned *notKept)
{
    // The kernel keeps POSIX lists as these two attributes, in a form that does not depend on
    // the file system, so they travel as they are.
    std::vector<char> value;
    int error = copyAttribute(from, to, "system.posix_acl_access", value, notKept);
    if (!error && isFolder)
        error = copyAttribute(from, to, "system.posix_acl_default", value, notKept);
    return error;
}

int applyOwnerAndMode(int to, const struct stat &source, bool inNewFolder, unsigned *notKept)
{
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    bool ownerKept = source.st_uid == user;
    bool groupKept = source.st_gid == group;
    int refused = 0; // a change this user may make anywhere, refused by the target
    if (ownerKept && groupKept && inNewFolder) {
        // Nothing to hand over.
    } else if (user == 0) {
        refused = change(owner, [&] { return ::fchown(to, source.st_uid, source.st_gid); });
        ownerKept = groupKept = refused == 0;
    } else if (!groupKept || !inNewFolder) {
        // A member of the group may hand the copy to it.
        const int error = change(owner, [&] { return ::fchown(to, uid_t(-1), source.st_gid); });
        groupKept = error == 0;
        if (error && isMember(source.st_gid))
            refused = error;
    }
    struct stat now;
    if (refused && ::fstat(to, &now) == 0) {
        // A file system without owners of its own may show the very owner anyway.
        ownerKept = now.st_uid == source.st_uid;
        groupKept = now.st_gid == source.st_gid;
        if (notKept && refuses(refused) && (user == 0 ? !ownerKept || !groupKept : !groupKept))
            *notKept |= owner;
    }
    mode_t mode = source.st_mode & 07777;
    if (!ownerKept)
        mode &= ~mode_t(S_ISUID);
    if (!groupKept)
        mode &= ~mode_t(S_ISGID);
    const int error = change(permissions, [&] { return ::fchmod(to, mode); });
    if (error == 0 || !notKept || !refuses(error))
        return error;
    // FAT takes a mode its mount options give anyway.
    if (::fstat(to, &now) != 0 || (now.st_mode & 07777) != mode)
        *notKept |= permissions;
    return 0;
}

int applyTimes(int to, const struct stat &source, unsigned *notKept)
{
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    const int error = change(ItemAttributesCopy::times, [&] { return ::futimens(to, times); });
    if (error == 0 || !notKept || !refuses(error))
        return error;
    struct stat now;
    if (::fstat(to, &now) != 0 || !sameTime(now.st_mtim, source.st_mtim))
        *notKept |= ItemAttributesCopy::times;
    return 0;
}

int applyToLink(int folder, const char *name, const struct stat &source, unsigned *notKept)
{
    static const uid_t user = ::geteuid();
    if (user == 0 && (source.st_uid != 0 || source.st_gid != 0))
        (void)::fchownat(folder, name, source.st_uid, source.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    const int error = change(ItemAttributesCopy::times, [&] {
        return ::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
    });
    if (error == 0 || !notKept || !refuses(error))
        return error;
    *notKept |= ItemAttributesCopy::times;
    return 0;
}

namespace Seams {
void setRefusal(std::function<int(Aspect)> refusal)
{
    std::lock_guard guard(seamLock);
    refusalSeam = std::move(refusal);
    seamSet = bool(refusalSeam);
}
} // namespace Seams

} // namespace ItemAttributesCopy
