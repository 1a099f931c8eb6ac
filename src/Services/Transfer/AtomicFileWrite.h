// Replacing a file's contents so that a reader or a crash sees either the old file whole or the
// new one whole: written beside it, then renamed over it. Where the folder refuses renames, the
// new content is first kept whole beside the file under a name tied to the file's own
// (keptName), and only then written into the old file.
#pragma once

#include <QByteArray>
#include <vector>

namespace AtomicFileWrite {

struct Written {
    int error = 0; // 0, or the errno of the failing step
    // Bits of ItemAttributesCopy::Aspect: what of the old file the new one could not keep,
    // because the folder's file system refused it (a USB stick keeps no modes of its own).
    unsigned notKept = 0;
    // Where the folder refuses renames and the write into the old file failed (`error` says why):
    // the path under which the complete new content is kept beside it.
    QByteArray keptBeside;
    // Where the folder refuses renames and the new content of an earlier save that did not finish
    // is still kept beside the file: its path. Nothing was written (`error` is EEXIST); that
    // content is the user's to look at first.
    QByteArray earlierKept;
    // What stopped saves and copies left in the folder that changed since, kept as it is now:
    // their names, to be said once.
    std::vector<QByteArray> keptLeftovers;
};

// Writes the content to a new file in the target's folder and renames it over the target. An
// existing target keeps its mode (the new file is made with it, so that a medium that refuses
// changes of modes keeps it all the same, as far as the umask lets it), its "user.*" extended
// attributes and its access control list (and its owner where permitted), as far as its file
// system keeps them; a new one gets 0666 less the umask. A symbolic link at the target stays: the
// file it leads to is replaced. The new file is written under a temporary name of the copy
// engine's kind, which names this process: what a killed save left there is removed by the next
// save or copy into the folder. Where the folder refuses renames, the complete new content is
// kept under keptName() beside the old file, and the old file is written in place only then; the
// kept file goes once that is done. On failure the target is untouched and nothing is left
// behind, but for `keptBeside`.
Written replace(const QByteArray &nativePath, const QByteArray &content);

// The name beside a file of the name `name` under which a save keeps the file's new content while
// it writes the old file in place: the first one, or where the user has a file of that name, the
// `number`th (from 2 on) that is free.
QByteArray keptName(const QByteArray &name, int number = 1);

// The path of the complete new content that a save which did not finish kept beside the file
// (links followed), as the journal proves it (a file of a kept name that nothing proves a save's
// is the user's), or empty. A kept content, whole, that the file itself holds by now is removed
// first: it says nothing new.
QByteArray keptNewContent(const QByteArray &nativePath);

} // namespace AtomicFileWrite
