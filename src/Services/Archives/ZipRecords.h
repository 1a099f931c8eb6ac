// The little-endian record layouts of the ZIP format as the reader and the writer use them.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace ZipRecords {

inline constexpr quint32 endSignature = 0x06054b50;
inline constexpr quint32 centralSignature = 0x02014b50;
inline constexpr quint32 localSignature = 0x04034b50;
inline constexpr quint32 descriptorSignature = 0x08074b50;
inline constexpr quint32 zip64EndSignature = 0x06064b50;
inline constexpr quint32 zip64LocatorSignature = 0x07064b50;
// Stands before a central directory that is encrypted.
inline constexpr quint32 archiveExtraDataSignature = 0x08064b50;

inline constexpr int endSize = 22;
inline constexpr int centralSize = 46;
inline constexpr int localSize = 30;
inline constexpr int zip64EndSize = 56; // without its extensible data
inline constexpr int zip64LocatorSize = 20;
// The end record plus the longest comment it may carry.
inline constexpr int endSearchSpan = endSize + 0xFFFF;

inline constexpr quint16 utf8NameFlag = 0x0800;
inline constexpr quint16 descriptorFlag = 0x0008;
inline constexpr quint16 encryptedFlag = 0x0001;
// Set in local headers whose fields are masked because the central directory is encrypted.
inline constexpr quint16 maskedHeaderFlag = 0x2000;

// A 32-bit field that holds this value has its real value in the ZIP64 extra field.
inline constexpr quint32 zip64Marker = 0xFFFFFFFF;

// Extra-field ids.
inline constexpr quint16 zip64ExtraId = 0x0001;
inline constexpr quint16 extendedTimestampId = 0x5455;
// The older Info-ZIP Unix field: access and modification times, then (local header only) ids.
inline constexpr quint16 infoZipUnixId = 0x5855;
inline constexpr quint16 unicodePathId = 0x7075;

// The MS-DOS directory attribute in the low byte of the external attributes.
inline constexpr quint32 dosDirectoryAttribute = 0x10;

// The high byte of "version made by" for Unix, and the file type bits of its mode (kept in the
// upper half of the external attributes).
inline constexpr int unixHost = 3;
inline constexpr quint32 unixTypeMask = 0170000;
inline constexpr quint32 unixSymbolicLink = 0120000;
inline constexpr quint32 unixFifo = 0010000, unixCharacterDevice = 0020000, unixBlockDevice = 0060000,
                         unixSocket = 0140000;

inline constexpr quint16 methodStored = 0;
inline constexpr quint16 methodDeflate = 8;

// End record fields.
namespace End {
inline constexpr int recordCount = 10, directorySize = 12, directoryOffset = 16;
}
// ZIP64 end record and locator fields.
namespace Zip64End {
inline constexpr int recordCount = 32, directorySize = 40, directoryOffset = 48;
}
namespace Zip64Locator {
inline constexpr int endOffset = 8;
}
// Central-directory record fields.
namespace Central {
inline constexpr int versionMadeBy = 4, flags = 8, method = 10, dosTime = 12, dosDate = 14, crc = 16,
                     compressedSize = 20, size = 24, nameLength = 28, extraLength = 30, commentLength = 32,
                     externalAttributes = 38, localHeaderOffset = 42;
}
// Local header fields.
namespace Local {
inline constexpr int flags = 6, nameLength = 26, extraLength = 28;
}

inline quint16 u16(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint16(b[0] | (b[1] << 8));
}

inline quint32 u32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

inline quint64 u64(const char *p)
{
    return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

inline void appendUInt16(QByteArray &out, quint16 v)
{
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    out.append(b, 2);
}

inline void appendUInt32(QByteArray &out, quint32 v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.append(b, 4);
}

inline void putUInt32(char *p, quint32 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
}

inline void putUInt64(char *p, quint64 v)
{
    putUInt32(p, quint32(v));
    putUInt32(p + 4, quint32(v >> 32));
}

} // namespace ZipRecords
