// What a copy keeps of an item besides its data: the owner where the system permits it, the
// mode bits, the extended attributes of the user namespace and the access control lists where
// the target file system takes them, and the access and modification times. Each call returns 0 or the errno of a failure
// that matters (a target that takes no extended attributes is not one).
//
// A USB stick's file system keeps no modes and owners of its own (FAT refuses a mode its mount
// options do not give, fusefat implements no chmod at all), and a FUSE mount may refuse them
// outright. Given `notKept`, a call records there what the target refused to keep of the item
// the copy made (EPERM, ENOSYS, ENOTSUP) and returns 0, so that the data still arrives and the
// caller can say once what was lost; without it such a refusal is returned as before.
#pragma once

#include <functional>
#include <sys/stat.h>

namespace ItemAttributesCopy {

// What of an item a target may not keep; bits of `notKept`.
enum Aspect : unsigned {
    permissions = 1u << 0,
    owner = 1u << 1, // owner or group
    attributes = 1u << 2,
    accessLists = 1u << 3,
    times = 1u << 4,
};
constexpr int aspectCount = 5;

// Extended attributes "user.*" from one open item to another. `mayHaveLists`, when given, is set
// to whether the source may carry an access control list: false only when its attribute names,
// among which a list would be, were read and name none, so that the caller need not look.
int copyUserAttributes(int from, int to, bool *mayHaveLists = nullptr, unsigned *notKept = nullptr);
// The access control list of an open file or folder, and a folder's default list, where the
// source has them. Call it once a folder's contents are in, so that they do not inherit the
// copied default list, and before applyOwnerAndMode, whose mode then agrees with the list.
int copyAccessControlLists(int from, int to, bool isFolder, unsigned *notKept = nullptr);
// Owner (when permitted) and mode of an open file or folder. Set-user and set-group bits are
// kept only where the owner or group could be kept too. `inNewFolder`: the item was made in a
// folder of this copy, so it has the copier's own owner and group already. An owner the user may
// not give away is not the target's refusal and is never noted.
int applyOwnerAndMode(int to, const struct stat &source, bool inNewFolder, unsigned *notKept = nullptr);
// Access and modification times of an open file or folder; a folder's after its contents.
int applyTimes(int to, const struct stat &source, unsigned *notKept = nullptr);
// Owner (when permitted) and times of a symbolic link, named in its folder; the link is not
// followed. A link has no mode of its own on Linux.
int applyToLink(int folder, const char *name, const struct stat &source, unsigned *notKept = nullptr);

namespace Seams {
// Asked before each change of the copy's item; a non-zero errno fails that change as if the
// target's file system had refused it. Tests only; an empty function restores the system's.
void setRefusal(std::function<int(Aspect)> refusal);
} // namespace Seams

} // namespace ItemAttributesCopy
