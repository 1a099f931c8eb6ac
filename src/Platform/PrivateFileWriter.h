// Replaces a file in one step with content only its owner may read (0600), creating missing
// folders private too (0700): the file never exists half-written or readable by others.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace PrivateFileWriter {

// The hidden temporary the content is written to before it takes the file's place; one per file
// and process, so that a folder watcher can tell it from anything else in the folder.
QString temporaryPathFor(const QString &path);

// Writes the bytes to the path; returns the reason when that failed (the old file is then
// untouched). Not safe for two threads writing the same path at once: callers serialize.
std::optional<QString> write(const QString &path, const QByteArray &bytes);
// The same with content that `fill` writes to the descriptor piece by piece, so that a large one
// is never held whole; `fill` returns false on an error (errno then tells which).
std::optional<QString> write(const QString &path, const std::function<bool(int fd)> &fill);

// Writes all the bytes to the descriptor, again after an interruption; false on an error (errno
// then tells which).
bool writeAll(int fd, const QByteArray &bytes);
// The whole of the open file `fd`, a regular one of at most `maxBytes` (and, with `owner`, of that
// owner), read from its start; none for anything else. A read that fails ends it early.
std::optional<QByteArray> readAll(int fd, qint64 maxBytes, std::optional<uid_t> owner = std::nullopt);

} // namespace PrivateFileWriter
