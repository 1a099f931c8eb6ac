// The editor's file on disk. Reading: only a regular file is opened (a FIFO or device named
// like a text file must never hold the window), the read stops at the editor's limit, and the
// bytes are decoded with no partial character allowed and nothing damaged repaired. Writing:
// atomically in the encoding, keeping the UTF-8 byte-order mark a file had.
#pragma once

#include "Services/Listing/FileSystemService.h"
#include "Services/Text/TextFileEncoding.h"

#include <QString>
#include <optional>

namespace EditorFile {

struct Loaded {
    QString text;
    QString encodingLabel;
    qint64 byteSize = 0;
};

// The size of the file, links followed; none when it cannot be read.
std::optional<qint64> byteSize(const QString &path);

// Whether the path names a FIFO, socket or device (links followed).
bool isSpecialFile(const QString &path);

// The whole text of a file smaller than `limit` bytes; none when the file turns out to be that
// large or larger. Throws FileSystemError: the system's reason when it cannot be opened or read,
// unreadableText when no known encoding decodes it.
std::optional<Loaded> read(const QString &path, qint64 limit);

// The path of the new text that a save of the file which did not finish kept beside it, or none
// (see AtomicFileWrite::keptNewContent, which also removes what says nothing).
std::optional<QString> keptNewText(const QString &path);

// Replaces the file with the text in the encoding. A UTF-8 file that began with a byte-order mark
// keeps it (decoding drops it from the text); UTF-16 gets exactly one. Throws FileSystemError.
// Returns what of the old file its file system did not keep (bits of ItemAttributesCopy::Aspect),
// and what stopped runs left in the folder that was kept.
FileSystemService::TextWritten write(const QString &text, const QString &path, TextFileEncoding encoding);

} // namespace EditorFile
