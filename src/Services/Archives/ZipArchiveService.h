// The ZIP reader and writer on zlib. The archive folder listing calls archiveMembers(); the member
// viewer (and anything that copies a member out) calls readData() or, to stream, readMember().
#pragma once

#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ZipByteSource;
class ZipFileSource;

namespace ZipArchiveService {

// One central-directory record as the reader keeps it.
struct ZipMember {
    // Decoded (the Unicode path field when it matches the name), backslashes turned into "/",
    // leading "/" and "./" removed.
    // A name no encoding reads keeps its bytes as a path on disk does (Paths::fromNative), and
    // two members whose names differ in their bytes never share a path: the path is the
    // member's identity in rows, tags, reads and removals.
    QString path;
    bool isDirectory = false; // the path ends with "/" (added for the MS-DOS folder attribute)
    qint64 size = 0; // sizes and offset as the ZIP64 extra field gives them when it must
    qint64 compressedSize = 0;
    quint16 compressionMethod = 0;
    quint64 localHeaderOffset = 0; // in this file: data in front of the archive is counted
    std::optional<QDateTime> modificationDate; // the extended time stamp, else the DOS stamp
    quint32 crc32 = 0;
    quint16 flags = 0;
    // Made on Unix with the link type in the external attributes; the link text is the data.
    bool isSymbolicLink = false;
    // Made on Unix as a pipe, socket or device node: listed, never made on disk.
    bool isSpecial = false;
    // The mode in a Unix maker's external attributes; 0 when the maker kept none.
    quint16 unixMode = 0;
    // Where the record lies in the central directory (the writer copies it from there).
    qint64 centralStart = 0;
    qint64 centralEnd = 0;

    ArchiveMember archiveMember() const;
};

// Receives a member's uncompressed bytes in order; may throw to stop the read.
using ByteSink = std::function<void(const char *bytes, qsizetype length)>;

// What readData() keeps in memory at most; bigger members are streamed with readMember().
inline constexpr qint64 memoryBudget = qint64(1) << 30;

// The members of the archive at `archive` (a path) in central-directory order.
QList<ArchiveMember> archiveMembers(const QString &archive);
// The uncompressed bytes of one file member, checked against the directory's length and CRC-32.
// A trailing "/" on the path is dropped.
QByteArray readData(const QString &archive, const QString &entryPath);
// The same streamed into `sink`, for members of any size.
void readMember(const QString &archive, const QString &entryPath, const ByteSink &sink);

// The parsed directory, through the process-wide cache (keyed by the path, and valid while the
// file's device, inode, size and nanosecond change times stay the same).
QList<ZipMember> loadMembers(const QString &archive);
// The same for an archive already open, so that what is listed and what is read come from one
// file; `archive` is its standardized path, the cache key.
QList<ZipMember> loadMembers(const ZipFileSource &file, const QString &archive);
// Drops the cached directory of an archive that was just rewritten.
void forgetIndex(const QString &archive);

// The steps above on any byte source, for the writer, the tests and the fuzz target.
std::optional<qint64> findEOCD(const ZipByteSource &source);
// Where the directory lies, from the end record or, when there is one, the ZIP64 end record.
// Throws listFailed "EOCD not found", or "Invalid central directory" for a directory the file
// cannot hold.
struct EndRecord {
    qint64 position = 0; // of the end record
    qint64 count = 0;
    qint64 directorySize = 0;
    qint64 directoryOffset = 0; // in this file, `shift` included
    // Bytes in front of what the archive's own offsets count from (a self-extractor's program,
    // padding): every offset the archive states lies this much further into the file.
    qint64 shift = 0;
    bool zip64 = false;
};
EndRecord endRecord(const ZipByteSource &source);
// The directory's members; a count, size or offset the reader cannot trust throws listFailed.
QList<ZipMember> parseCentralDirectory(const ZipByteSource &source);
// Throws extractFailed naming a member whose data overlaps another member's: such an archive is
// damaged, or made to expand one block of data many times over.
void refuseOverlappingData(const QList<ZipMember> &members);
// Streams one member's checked bytes into `sink`.
void extract(const ZipByteSource &source, const ZipMember &member, const ByteSink &sink);
// The same collected, refusing members above `budget`.
QByteArray extractData(const ZipByteSource &source, const ZipMember &member, qint64 budget = memoryBudget);

// The path a member record's name bytes list under: their text (the Unicode path field's, when
// one that matches them is given) with every backslash made "/", leading "/" and "./" removed,
// and "/" added for a folder marked only by the MS-DOS attribute. `doubleByte` as for
// decodeKnownFileName, when the bytes were decoded. The writer asks it too, so that it never
// writes a name the reader would list as another.
QString listedPath(QByteArrayView raw, bool utf8Flag, const std::optional<QString> &unicodePath = std::nullopt,
                   bool dosFolder = false, bool *doubleByte = nullptr);
// Name bytes: UTF-8 when flagged or valid, else code page 932, else Shift_JIS, else UTF-8 with
// U+FFFD stand-ins.
QString decodeFileName(QByteArrayView bytes, bool utf8Flag);
// The same steps without the stand-ins: nothing when no encoding reads the bytes. `doubleByte`,
// when given, tells whether the encoding that read them has double-byte characters (code page
// 932, Shift_JIS), whose second bytes include the 0x5C of a backslash.
std::optional<QString> decodeKnownFileName(QByteArrayView bytes, bool utf8Flag, bool *doubleByte = nullptr);
// Name bytes with each backslash made "/", the separator of old makers; with `doubleByte`, a 0x5C
// that is the second byte of a double-byte character stays (表 is 95 5C in code page 932).
QByteArray slashedName(QByteArrayView bytes, bool doubleByte);
// Structure only: lead bytes and their continuation counts (overlong forms pass).
bool isValidUTF8(QByteArrayView bytes);
// A DOS date and time word in local time; out-of-range fields carry over as a calendar does.
std::optional<QDateTime> dateFromDOS(quint16 date, quint16 time);

} // namespace ZipArchiveService
