// What a copy keeps of an item besides its data: the owner where the system permits it, the
// mode bits, the extended attributes of the user namespace and the access control lists where
// the target file system takes them, and the access and modification times. Each call returns 0 or the errno of a failure
// that matters (a target that takes no extended attributes is not one).
#pragma once

#include <sys/stat.h>

namespace ItemAttributesCopy {

// Extended attributes "user.*" from one open item to another. `mayHaveLists`, when given, is set
// to whether the source may carry an access control list: false only when its attribute names,
// among which a list would be, were read and name none, so that the caller need not look.
int copyUserAttributes(int from, int to, bool *mayHaveLists = nullptr);
// The access control list of an open file or folder, and a folder's default list, where the
// source has them. Call it once a folder's contents are in, so that they do not inherit the
// copied default list, and before applyOwnerAndMode, whose mode then agrees with the list.
int copyAccessControlLists(int from, int to, bool isFolder);
// Owner (when permitted) and mode of an open file or folder. Set-user and set-group bits are
// kept only where the owner or group could be kept too. `inNewFolder`: the item was made in a
// folder of this copy, so it has the copier's own owner and group already.
int applyOwnerAndMode(int to, const struct stat &source, bool inNewFolder);
// Access and modification times of an open file or folder; a folder's after its contents.
int applyTimes(int to, const struct stat &source);
// Owner (when permitted) and times of a symbolic link, named in its folder; the link is not
// followed. A link has no mode of its own on Linux.
int applyToLink(int folder, const char *name, const struct stat &source);

} // namespace ItemAttributesCopy
