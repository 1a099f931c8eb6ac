#include "Platform/FlaggedRename.h"

#include "Platform/WriteJournal.h"

#include <atomic>
#include <cerrno>
#include <cstdio> // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FlaggedRename {

namespace {

std::atomic<Seams::Rename> renameSeam{nullptr};

int attempt(const Call &call, int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    const Seams::Rename seam = call ? nullptr : renameSeam.load();
    const int result = call   ? call(fromFolder, from, toFolder, to, flags)
                       : seam ? seam(fromFolder, from, toFolder, to, flags)
                              : ::renameat2(fromFolder, from, toFolder, to, flags);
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

// RENAME_NOREPLACE where the file system lacks the flag, for anything but a folder: the target's
// name is taken first by an empty file of its own (mknod fails with EEXIST in the same step as
// it looks, so no item another program makes there at that moment is ever replaced), and the
// item is then renamed over that stand-in. A hard link would take the name as surely, but the
// removal of the old name then leaves the file under a hidden name (".fuse_hidden…", ".nfs…")
// for as long as anyone holds it open, which a rename never does. -1 where no stand-in can be
// made (a folder, a name the medium refuses, a file system without mknod); else 0 or the errno.
int overStandIn(const Call &call, int fromFolder, const char *from, int toFolder, const char *to)
{
    struct stat item;
    if (::fstatat(fromFolder, from, &item, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(item.st_mode))
        return -1;
    // Recorded before it is made: should the process die before the item comes over it, a later
    // look at the name knows it for the program's stand-in by the record alone (an empty file
    // may be anyone's, whatever its access bits). Only where nothing has the name: the record
    // says the next thing made there, exclusively, is the stand-in.
    if (exists(toFolder, to))
        return EEXIST;
    WriteJournal::Record record;
    if (record.begin(toFolder, to, WriteJournal::Kind::standIn) == 0)
        record.noteMaking();
    if (::mknodat(toFolder, to, S_IFREG, 0) != 0) {
        const int error = errno;
        record.remove();
        return error == EEXIST ? EEXIST : -1;
    }
    const WriteJournal::Look standIn = WriteJournal::Look::of(toFolder, to, false);
    const int error = attempt(call, fromFolder, from, toFolder, to, 0);
    // Where the item did not come, the stand-in goes again, unless something else has the name now.
    if (error != 0 && standIn.exists() && standIn.sameItem(WriteJournal::Look::of(toFolder, to)))
        ::unlinkat(toFolder, to, 0);
    record.remove();
    return error;
}

int withoutReplacingByHand(const Call &call, int fromFolder, const char *from, int toFolder, const char *to)
{
    if (const int placed = overStandIn(call, fromFolder, from, toFolder, to); placed >= 0)
        return placed;
    if (exists(toFolder, to))
        return EEXIST;
    return attempt(call, fromFolder, from, toFolder, to, 0);
}

} // namespace

int renameAt(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags, const QByteArray &aside,
             const Call &call, bool *leftAside)
{
    if (leftAside)
        *leftAside = false;
    const int error = attempt(call, fromFolder, from, toFolder, to, flags);
    if (error == 0 || !lacksFlag(error))
        return error;
    if (flags & RENAME_NOREPLACE)
        return withoutReplacingByHand(call, fromFolder, from, toFolder, to);
    if (!(flags & RENAME_EXCHANGE) || aside.isEmpty())
        return error;
    // Both must be there for a swap, as renameat2 wants them.
    if (!exists(fromFolder, from) || !exists(toFolder, to))
        return ENOENT;
    if (const int e = withoutReplacing(toFolder, to, toFolder, aside.constData(), call))
        return e;
    // The old item under the program's name for a moment: should the process die now, the
    // journal knows that name for the program's.
    WriteJournal::noteTemporary(toFolder, aside);
    if (const int e = withoutReplacing(fromFolder, from, toFolder, to, call)) {
        if (withoutReplacing(toFolder, aside.constData(), toFolder, to, call) != 0 && leftAside)
            *leftAside = true;
        return e;
    }
    const int e = withoutReplacing(toFolder, aside.constData(), fromFolder, from, call);
    if (e != 0 && leftAside)
        *leftAside = true;
    return e;
}

int withoutReplacing(int fromFolder, const char *from, int toFolder, const char *to, const Call &call)
{
    return renameAt(fromFolder, from, toFolder, to, RENAME_NOREPLACE, {}, call);
}

int withoutReplacing(int fromFolder, const char *from, int toFolder, const char *to, std::atomic<bool> &flagLacking,
                     const Call &call)
{
    if (flagLacking)
        return withoutReplacingByHand(call, fromFolder, from, toFolder, to);
    const int error = attempt(call, fromFolder, from, toFolder, to, RENAME_NOREPLACE);
    if (error == 0 || !lacksFlag(error))
        return error;
    // EINVAL also answers a rename the system refuses whatever the flags (a folder into itself):
    // only a rename the fallback then did shows that the flag was what was lacking.
    const int byHand = withoutReplacingByHand(call, fromFolder, from, toFolder, to);
    if (byHand == 0)
        flagLacking = true;
    return byHand;
}

bool refused(int error)
{
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

void Seams::setRename(Rename rename)
{
    renameSeam = rename;
}

} // namespace FlaggedRename
