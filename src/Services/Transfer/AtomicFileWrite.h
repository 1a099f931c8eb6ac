// Replacing a file's contents so that a reader or a crash sees either the old file whole or the
// new one whole: written beside it, then renamed over it.
#pragma once

#include <QByteArray>

namespace AtomicFileWrite {

struct Written {
    int error = 0; // 0, or the errno of the failing step
    // Bits of ItemAttributesCopy::Aspect: what of the old file the new one could not keep,
    // because the folder's file system refused it (a USB stick keeps no modes of its own).
    unsigned notKept = 0;
    // Where the folder refuses renames and the write into the old file failed (`error` says why):
    // the path under which the complete new content is kept beside it.
    QByteArray keptBeside;
};

// Writes the content to a new file in the target's folder and renames it over the target. An
// existing target keeps its mode, its "user.*" extended attributes and its access control list
// (and its owner where permitted), as far as its file system keeps them; a new one gets 0666
// less the umask. A symbolic link at the target stays: the file it leads to is replaced. Where
// the folder refuses renames, the old file is written in place once the new content is complete
// beside it. On failure the target is untouched and nothing is left behind, but for
// `keptBeside`.
Written replace(const QByteArray &nativePath, const QByteArray &content);

} // namespace AtomicFileWrite
