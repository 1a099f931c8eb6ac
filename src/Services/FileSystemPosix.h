// Small POSIX helpers shared by the FileSystemService sources.
#pragma once

#include <QString>
#include <optional>

namespace FileSystemPosix {
// lstat-based: a dangling link exists.
bool itemExists(const QString &path);
// The path with every link resolved; none when some part of it does not exist.
std::optional<QString> realPath(const QString &path);
// The home folder of a named account; none for an unknown account.
std::optional<QString> homeFolderOf(const QString &account);
} // namespace FileSystemPosix
