// Replacing a file's contents so that a reader or a crash sees either the old file whole or the
// new one whole: written beside it, then renamed over it.
#pragma once

#include <QByteArray>

namespace AtomicFileWrite {
// Writes the content to a new file in the target's folder and renames it over the target. An
// existing target keeps its mode, its "user.*" extended attributes and its access control list
// (and its owner where permitted); a new one gets 0666 less the
// umask. A symbolic link at the target stays: the file it leads to is replaced. Returns 0 or the
// errno of the failing step; on failure the target is untouched and nothing is left behind.
int replace(const QByteArray &nativePath, const QByteArray &content);
} // namespace AtomicFileWrite
