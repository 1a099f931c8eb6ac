// Small POSIX helpers shared by the FileSystemService sources and the models. Paths reach the
// system through Paths::toNative, so a name that is not UTF-8 names its own item.
#pragma once

#include <QString>
#include <optional>

namespace FileSystemPosix {
// lstat-based: a dangling link exists.
bool itemExists(const QString &path);
// Whether a folder is there, a link to one included.
bool isDirectory(const QString &path);
// The shown name of an arbitrary path for which no entry exists, its kind read from the disk.
QString iconPreviewName(const QString &path, bool localized, bool showAllExtensions);
// The path with every link resolved; none when some part of it does not exist.
std::optional<QString> realPath(const QString &path);
// The home folder of a named account; none for an unknown account.
std::optional<QString> homeFolderOf(const QString &account);

// The last steps of create and rename, which must hold even when an item appears at the target
// after the caller looked: each returns 0 or the errno, and EEXIST whenever anything (a dangling
// link too) is at the target, which is then left untouched.
// Creates an empty file; never follows a link and never truncates.
int createEmptyFileExclusively(const QByteArray &path);
} // namespace FileSystemPosix
