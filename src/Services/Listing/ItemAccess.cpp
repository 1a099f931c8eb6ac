/*
 * Answers from file status and access checks, without changing anything, whether this process may
 * remove an item or list a folder. The answer is a snapshot, so the operation itself can still
 * fail.
 */
#include "Services/Listing/ItemAccess.h"

#include "Models/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ItemAccess {

bool mayRemove(const QString &path)
{
    const QString item = Paths::standardized(path);
    if (item == QLatin1String("/"))
        return false;
    const QByteArray itemNative = Paths::toNative(item);
    const QByteArray parentNative = Paths::toNative(Paths::deletingLastComponent(item));
    struct stat itemStatus {}, parentStatus {};
    if (::lstat(itemNative.constData(), &itemStatus) != 0 || ::stat(parentNative.constData(), &parentStatus) != 0)
        return false;
    // Judged with the effective ids, as the kernel judges the removal itself.
    if (::faccessat(AT_FDCWD, parentNative.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    // Without the sticky bit, write and search access to the parent is enough. With mode 1777, a
    // user owning neither item nor folder is refused unless root.
    if (!(parentStatus.st_mode & S_ISVTX))
        return true;
    const uid_t me = ::geteuid();
    return me == 0 || me == itemStatus.st_uid || me == parentStatus.st_uid;
}

bool mayList(const QString &folder)
{
    return ::faccessat(AT_FDCWD, Paths::toNative(Paths::standardized(folder)).constData(), R_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace ItemAccess
