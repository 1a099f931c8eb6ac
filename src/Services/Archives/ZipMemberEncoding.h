// The records of one new member as `zip -r -y` writes them: UTF-8 names, Unix modes in the
// external attributes, the DOS stamp and the extended-timestamp extra field.
#pragma once

#include "Services/Archives/ZipArchiveWriter.h"

#include <QByteArray>

namespace ZipArchiveService {

struct EncodedMember {
    QByteArray name;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    qint64 size = 0;
    QByteArray payload; // what follows the local header: deflated or stored bytes
    qint64 payloadSize = 0; // of a member streamed straight to the file, whose payload is not kept
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    qint32 unixTime = 0;
    quint32 externalAttributes = 0;
};

// Members whose source file is larger than this are deflated while they are written, on the
// writing thread; smaller ones are encoded in memory, several at once.
inline constexpr qint64 streamedMemberSize = 32 * 1024 * 1024;

// A member's name field: the path's bytes, flagged as UTF-8 unless they are not UTF-8 (bytes from
// a disk that uses another encoding are written as they are, without the flag, as zip does).
struct NameField {
    QByteArray bytes;
    quint16 flags = 0;
};
NameField nameField(const QString &path);
// Throws ZipArchiveError::nameNotKept naming the first member whose name would not come back out of the
// archive as it went in: one the reader would list under another path (a backslash it takes for
// a folder separator, bytes that are not UTF-8 but read as another encoding), or one extraction
// refuses (a line break). Asked before anything is written.
void refuseNamesNotKept(const QList<NewMember> &members);

// The name, stamp and attributes of a member; no content yet. Throws "Name or file is too large".
EncodedMember describe(const NewMember &member);
// The member with its content encoded in memory. Throws the read error of a source file, and
// ZipArchiveError::cutShort when the file got shorter while it was read. `sourceOpened` (may be
// empty) is called once the source file is open, before it is read.
EncodedMember encode(const NewMember &member, const std::function<void(const LocalPath &)> &sourceOpened = {});
// Raw deflate of a whole buffer.
QByteArray deflateRaw(QByteArrayView data);

QByteArray localHeader(const EncodedMember &member);
QByteArray centralRecord(const EncodedMember &member, quint32 localOffset);
// Where the CRC-32 and the two sizes sit in the local header, to fill in after streaming.
inline constexpr int localCrcOffset = 14;

} // namespace ZipArchiveService
