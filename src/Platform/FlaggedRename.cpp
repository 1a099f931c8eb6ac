#include "Platform/FlaggedRename.h"

#include <cerrno>
#include <cstdio> // renameat2
#include <fcntl.h>
#include <sys/stat.h>

namespace FlaggedRename {

namespace {

int attempt(const Call &call, int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    const int result = call ? call(fromFolder, from, toFolder, to, flags) : ::renameat2(fromFolder, from, toFolder, to, flags);
    return result == 0 ? 0 : errno;
}

// The answers of a file system that does not know the flag (FUSE passes EINVAL up for flags it
// was not built for); a kernel without renameat2 says ENOSYS.
bool lacksFlag(int error)
{
    return error == EINVAL || error == ENOSYS;
}

bool exists(int folder, const char *name)
{
    struct stat st;
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

int renameAt(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags, const QByteArray &aside,
             const Call &call)
{
    const int error = attempt(call, fromFolder, from, toFolder, to, flags);
    if (error == 0 || !lacksFlag(error))
        return error;
    if (flags & RENAME_NOREPLACE) {
        if (exists(toFolder, to))
            return EEXIST;
        return attempt(call, fromFolder, from, toFolder, to, flags & ~RENAME_NOREPLACE);
    }
    if (!(flags & RENAME_EXCHANGE) || aside.isEmpty())
        return error;
    // Both must be there for a swap, as renameat2 wants them.
    if (!exists(fromFolder, from) || !exists(toFolder, to))
        return ENOENT;
    if (const int e = withoutReplacing(toFolder, to, toFolder, aside.constData(), call))
        return e;
    if (const int e = withoutReplacing(fromFolder, from, toFolder, to, call)) {
        withoutReplacing(toFolder, aside.constData(), toFolder, to, call);
        return e;
    }
    return withoutReplacing(toFolder, aside.constData(), fromFolder, from, call);
}

int withoutReplacing(int fromFolder, const char *from, int toFolder, const char *to, const Call &call)
{
    return renameAt(fromFolder, from, toFolder, to, RENAME_NOREPLACE, {}, call);
}

bool refused(int error)
{
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

} // namespace FlaggedRename
