// What this user may do with an item, as the kernel will judge it: the owner's permission bits
// alone say nothing about another user, a group member or a folder's sticky bit.
#pragma once

#include <QString>

namespace ItemAccess {
// Whether this user may remove (or move away) the item: it needs write and search access to the
// folder that holds it, and in a sticky folder (/tmp) must own the item or the folder. A link is
// judged as itself. False when the item is not there.
bool mayRemove(const QString &path);
// Whether this user may list the folder (read and search access); links are followed.
bool mayList(const QString &folder);
} // namespace ItemAccess
