#include "Services/Transfer/ItemAttributesCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace ItemAttributesCopy {

namespace {

// The target cannot hold this attribute; that is the target's nature, not a failed copy.
bool notTaken(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == E2BIG || error == ERANGE ||
           error == EACCES;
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
int copyAttribute(int from, int to, const char *name, std::vector<char> &value)
{
    ssize_t n = ::fgetxattr(from, name, nullptr, 0);
    if (n < 0)
        return 0; // absent, or removed meanwhile
    value.resize(size_t(n));
    n = ::fgetxattr(from, name, value.data(), value.size());
    if (n < 0)
        return 0;
    if (::fsetxattr(to, name, value.data(), size_t(n), 0) != 0 && !notTaken(errno))
        return errno;
    return 0;
}

} // namespace

int copyUserAttributes(int from, int to, bool *mayHaveLists)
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
        if (const int error = copyAttribute(from, to, name, value))
            return error;
    }
    return 0;
}

int copyAccessControlLists(int from, int to, bool isFolder)
{
    // The kernel keeps POSIX lists as these two attributes, in a form that does not depend on
    // the file system, so they travel as they are.
    std::vector<char> value;
    int error = copyAttribute(from, to, "system.posix_acl_access", value);
    if (!error && isFolder)
        error = copyAttribute(from, to, "system.posix_acl_default", value);
    return error;
}

int applyOwnerAndMode(int to, const struct stat &source, bool inNewFolder)
{
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    bool ownerKept = source.st_uid == user;
    bool groupKept = source.st_gid == group;
    if (ownerKept && groupKept && inNewFolder) {
        // Nothing to hand over.
    } else if (user == 0) {
        ownerKept = groupKept = ::fchown(to, source.st_uid, source.st_gid) == 0;
    } else if (!groupKept || !inNewFolder) {
        // A member of the group may hand the copy to it.
        groupKept = ::fchown(to, uid_t(-1), source.st_gid) == 0;
    }
    mode_t mode = source.st_mode & 07777;
    if (!ownerKept)
        mode &= ~mode_t(S_ISUID);
    if (!groupKept)
        mode &= ~mode_t(S_ISGID);
    return ::fchmod(to, mode) == 0 ? 0 : errno;
}

int applyTimes(int to, const struct stat &source)
{
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    return ::futimens(to, times) == 0 ? 0 : errno;
}

int applyToLink(int folder, const char *name, const struct stat &source)
{
    static const uid_t user = ::geteuid();
    if (user == 0 && (source.st_uid != 0 || source.st_gid != 0))
        (void)::fchownat(folder, name, source.st_uid, source.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    return ::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace ItemAttributesCopy
