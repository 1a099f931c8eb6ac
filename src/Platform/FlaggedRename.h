// The renames that ask renameat2(2) for a flag (RENAME_NOREPLACE, RENAME_EXCHANGE), with the one
// fallback for the file systems that answer the flag with EINVAL or ENOSYS (sshfs, bindfs, many
// other FUSE mounts): every such rename of the program goes through here.
#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>

namespace FlaggedRename {

// The renameat2-like call underneath: 0, or -1 with errno set.
using Call = std::function<int(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)>;

// renameat2 with `flags`; 0 or the errno. Where the file system lacks the flag:
// - RENAME_NOREPLACE takes the target's name for anything but a folder with an empty file of
//   its own, made only where nothing has the name (EEXIST, in the same step as it looks), and
//   renames the item over it. For a folder, and where no such file can be made, it looks at
//   the target right before a plain rename (EEXIST whenever something is there, which then
//   stays untouched): a very short window, in which a folder can take the place only of an
//   empty folder;
// - RENAME_EXCHANGE swaps in three renames through `aside`, a free name in the folder of `to`:
//   `to` goes aside, `from` takes its name, the old item takes the name `from` had, each step
//   never replacing anything. A step that fails undoes the ones before where it can; where the
//   old item stays under `aside` (something took its name meanwhile, or the last step failed)
//   `leftAside`, when given, is set, and the errno says why. Without `aside` the lack is
//   answered with its errno.
// `call` stands in for the system's renameat2 (tests); empty for the system's.
int renameAt(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags,
             const QByteArray &aside = {}, const Call &call = {}, bool *leftAside = nullptr);

// renameAt with RENAME_NOREPLACE.
int withoutReplacing(int fromFolder, const char *from, int toFolder, const char *to, const Call &call = {});

// The same for the many renames of a batch into one folder. `flagLacking` carries what the batch
// learned: once the file system turned the flag down and the fallback then did the rename, the
// later renames go straight to the fallback instead of asking again (over FUSE a round trip each,
// a fifth of what sending a file to the Trash costs there).
int withoutReplacing(int fromFolder, const char *from, int toFolder, const char *to, std::atomic<bool> &flagLacking,
                     const Call &call = {});

// Whether a rename's errno says the folder renames nothing: a FUSE mount made so (bindfs
// --rename-deny) or one without renames.
bool refused(int error);

namespace Seams {
using Rename = int (*)(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags);
// Stands in for the system's renameat2 wherever no `call` is given: tests make a file system lack
// the flags, or another program act between two steps. nullptr restores the system's.
void setRename(Rename rename);
} // namespace Seams

} // namespace FlaggedRename
