/*
 * Assembles a compound file in memory as four blocks, each a whole number of 512-byte sectors, and
 * writes them in one go. Sector numbers leave out the header, so sector n starts at byte (n + 1) *
 * 512: the FAT is sector 0, the directory sector 1 and the stream runs from sector 2. The header,
 * the FAT chain and the directory entries repeat these numbers, so moving a block means changing
 * them all.
 */
#include "WordDocumentFixture.h"

#include <QFile>
#include <QStringEncoder>
#include <QtEndian>

namespace {

constexpr int sectorSize = 512;
constexpr quint32 endOfChain = 0xFFFFFFFE, freeSector = 0xFFFFFFFF, fatSector = 0xFFFFFFFD, noStream = 0xFFFFFFFF;

// Overwrites bytes in place without growing the array, so b must already reach past at.
void put16(QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    const QString terminated = name + QChar(0);
    for (int i = 0; i < name.size() + 1 && !name.isEmpty(); ++i)
        put16(e, 2 * i, terminated[i].unicode());
    // The length is in bytes and counts the terminator: "WordDocument" gives 2 * 13 = 26.
    if (!name.isEmpty())
        put16(e, 0x40, quint16(2 * terminated.size()));
    e[0x42] = char(type);
    e[0x43] = 1; // black
    put32(e, 0x44, noStream);
    put32(e, 0x48, noStream);
    put32(e, 0x4C, child);
    put32(e, 0x74, start);
    put32(e, 0x78, size);
    return e;
}

} // namespace

bool writeMinimalWordDocument(const QString &path, const QString &text)
{
    QStringEncoder cp1252("windows-1252");
    const QByteArray textBytes = cp1252.encode(text);
    // At least the 4096 bytes below which a stream would move into the mini stream.
    const int textStart = 1024;
    // Rounds up to whole sectors: 5000 text bytes need 6024, hence 12 sectors. The FAT sector has
    // 128 entries and two are taken, which leaves 126.
    const int streamSectors = qMax(8, (textStart + int(textBytes.size()) + sectorSize - 1) / sectorSize);
    if (streamSectors > 126)
        return false; // one FAT sector is enough for a fixture

    QByteArray header(sectorSize, '\0');
    header.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
    put16(header, 0x18, 0x3E); // minor version
    put16(header, 0x1A, 3);    // major version: 512-byte sectors
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, 9); // sector shift
    put16(header, 0x20, 6); // mini sector shift
    put32(header, 0x2C, 1); // FAT sectors
    put32(header, 0x30, 1); // first directory sector
    put32(header, 0x38, 0x1000);
    put32(header, 0x3C, endOfChain);
    put32(header, 0x44, endOfChain);
    // The 109 slots fill the header exactly to byte 512.
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, freeSector);
    put32(header, 0x4C, 0); // the FAT is sector 0

    QByteArray fat(sectorSize, '\0');
    for (int i = 0; i < sectorSize / 4; ++i)
        put32(fat, 4 * i, freeSector);
    put32(fat, 0, fatSector);
    put32(fat, 4, endOfChain); // the directory
    // With 8 sectors, entries 2 to 8 point to the next one and entry 9 ends the chain.
    for (int s = 2; s < 2 + streamSectors; ++s)
        put32(fat, 4 * s, s + 1 < 2 + streamSectors ? quint32(s + 1) : endOfChain);

    // Four 128-byte entries fill the sector; the root's child 1 is the index of the second.
    const QByteArray directory = directoryEntry(QStringLiteral("Root Entry"), 5, 1, endOfChain, 0)
        + directoryEntry(QStringLiteral("WordDocument"), 2, noStream, 2, quint32(streamSectors * sectorSize))
        + directoryEntry(QString(), 0, noStream, 0, 0) + directoryEntry(QString(), 0, noStream, 0, 0);

    QByteArray stream(streamSectors * sectorSize, '\0');
    put16(stream, 0, 0xA5EC); // Word's file identifier
    put16(stream, 2, 0xC1);
    put32(stream, 0x18, textStart);                           // first character
    // An offset in the stream, not a length: 5 text bytes give 1029.
    put32(stream, 0x1C, textStart + quint32(textBytes.size())); // end of the text
    stream.replace(textStart, textBytes.size(), textBytes);

    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(header + fat + directory + stream) == header.size() + fat.size() + directory.size() + stream.size();
}
