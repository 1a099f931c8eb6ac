// Media files made at test time: ffmpeg's test pattern as APNG, GIF or movie, and hand-built
// APNG and EXIF structures for the cases no tool writes on request.
#pragma once

#include "Services/Preview/ApngFile.h"

#include <QBuffer>
#include <QList>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <algorithm>

namespace MediaFixture {

// Runs ffmpeg quietly with the given arguments followed by the output path; true on success. It is
// waited for to its end, however long a loaded machine makes it take: every encode here ends by
// what it is asked (a few frames), and the test run's own limit ends a test whose ffmpeg hangs.
inline bool ffmpeg(const QStringList &arguments, const QString &output)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                              QStringLiteral("-nostdin")} +
                      arguments + QStringList{output});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// ffmpeg's moving test pattern: `frames` frames of the given size.
inline QStringList testPattern(const QString &size, int frames)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=%1:rate=10").arg(size), QStringLiteral("-frames:v"), QString::number(frames)};
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

inline QByteArray encodePNG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

inline QByteArray encodeJPEG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

inline QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

struct ApngFrame {
    QImage image;
    int x = 0, y = 0;
    quint8 dispose = 0, blend = 0;
};

// An APNG of the given canvas whose acTL claims `claimedFrames` (the frames' number when < 0);
// the first frame is the IDAT image with its own fcTL, the others fdAT frames.
inline QByteArray apng(int width, int height, const QList<ApngFrame> &frames, qint64 claimedFrames = -1)
{
    using namespace ApngFile;
    const QList<Chunk> first = iterateChunks(encodePNG(frames.first().image));
    QByteArray ihdr = firstChunk(first, QStringLiteral("IHDR"))->data;
    ihdr.replace(0, 8, bigEndian32(quint32(width)) + bigEndian32(quint32(height)));
    QByteArray out = QByteArrayLiteral("\x89PNG\r\n\x1a\n") + makeChunk(QStringLiteral("IHDR"), ihdr);
    const quint32 claimed = claimedFrames < 0 ? quint32(frames.size()) : quint32(claimedFrames);
    out += makeChunk(QStringLiteral("acTL"), bigEndian32(claimed) + bigEndian32(0));
    quint32 sequence = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const ApngFrame &frame = frames[i];
        QByteArray control = bigEndian32(sequence++) + bigEndian32(quint32(frame.image.width())) +
                             bigEndian32(quint32(frame.image.height())) + bigEndian32(quint32(frame.x)) +
                             bigEndian32(quint32(frame.y)) + QByteArray("\0\1\0\1", 4);
        control += char(frame.dispose);
        control += char(frame.blend);
        out += makeChunk(QStringLiteral("fcTL"), control);
        for (const Chunk &chunk : iterateChunks(encodePNG(frame.image))) {
            if (chunk.type != QLatin1String("IDAT"))
                continue;
            out += i == 0 ? makeChunk(QStringLiteral("IDAT"), chunk.data)
                          : makeChunk(QStringLiteral("fdAT"), bigEndian32(sequence++) + chunk.data);
        }
    }
    return out + makeChunk(QStringLiteral("IEND"), {});
}

// The JPEG with a segment of the marker and data right after its start.
inline QByteArray withJpegSegment(const QByteArray &jpeg, quint8 marker, const QByteArray &data)
{
    QByteArray segment(1, '\xFF');
    segment += char(marker);
    segment += char((data.size() + 2) >> 8);
    segment += char((data.size() + 2) & 0xFF);
    return jpeg.left(2) + segment + data + jpeg.mid(2);
}

// The JPEG made `bytes` long by a comment after its start (at least 4 bytes longer than it is).
inline QByteArray jpegOfSize(const QByteArray &jpeg, qsizetype bytes)
{
    return withJpegSegment(jpeg, 0xFE, QByteArray(bytes - jpeg.size() - 4, ' '));
}

// A raw MJPEG stream (JPEG after JPEG, as a camera sends them or a file holds them, with no
// container) of `before`, then a frame of `jpeg` with an APP1 segment after its start whose data
// holds a false start of image and an APP1 segment whose length runs on past the frame header that
// follows the real segment, then `after`. The false start lies 8 bytes past the first multiple of
// `piece` in the real segment's data: a reader of each piece on its own, which begins inside the
// real segment, takes it for a new image and the frame header for the false segment's data. With
// `fake` false, the same bytes hold no false start: the stream's twin.
inline QByteArray mjpegWithFalseStartPastAPiece(const QByteArray &before, const QByteArray &jpeg, const QByteArray &after,
                                               qsizetype piece, bool fake = true)
{
    // The real segment's data begins after the start of image and the segment's marker and length.
    const qsizetype dataAt = before.size() + 6;
    const qsizetype boundary = (dataAt / piece + 1) * piece;
    const qsizetype falseAt = boundary + 8 - dataAt;
    QByteArray data(falseAt + 6 + 16, 'x');
    QByteArray frame = withJpegSegment(jpeg, 0xE1, data);
    // The real frame header's end, from the false segment's length on.
    qsizetype at = 2;
    while (at + 4 <= frame.size() && (quint8(frame[at + 1]) < 0xC0 || quint8(frame[at + 1]) > 0xC3))
        at += 2 + (quint8(frame[at + 2]) << 8 | quint8(frame[at + 3]));
    const qsizetype lengthAt = 6 + falseAt + 4;
    const qsizetype headerEnd = at + 2 + (quint8(frame[at + 2]) << 8 | quint8(frame[at + 3]));
    if (fake) {
        const QByteArray falseStart = QByteArray::fromHex("ffd8ffe1");
        frame.replace(6 + falseAt, 4, falseStart);
        qToBigEndian(quint16(headerEnd + 8 - lengthAt), frame.data() + lengthAt);
    }
    return before + frame + after;
}

// A JPEG of the given size whose EXIF names the orientation, make and model (little-endian TIFF).
inline QByteArray jpegWithExif(int width, int height, quint16 orientation, const QByteArray &make,
                               const QByteArray &model)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        filled(width, height, Qt::gray).save(&buffer, "JPEG");
    }
    auto le16 = [](quint16 v) { QByteArray b(2, Qt::Uninitialized); qToLittleEndian(v, b.data()); return b; };
    auto le32 = [](quint32 v) { QByteArray b(4, Qt::Uninitialized); qToLittleEndian(v, b.data()); return b; };
    const QByteArray makeZ = make + '\0', modelZ = model + '\0';
    const quint32 entries = 3, ifdSize = 2 + entries * 12 + 4;
    const quint32 makeAt = 8 + ifdSize, modelAt = makeAt + quint32(makeZ.size());
    QByteArray tiff = QByteArray("II") + le16(42) + le32(8) + le16(entries);
    tiff += le16(0x010F) + le16(2) + le32(quint32(makeZ.size())) + le32(makeAt);
    tiff += le16(0x0110) + le16(2) + le32(quint32(modelZ.size())) + le32(modelAt);
    tiff += le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0);
    tiff += le32(0) + makeZ + modelZ;
    return withJpegSegment(jpeg, 0xE1, QByteArrayLiteral("Exif\0\0") + tiff);
}

// The JPEG with its frame header stating another size; its scan still holds the picture it was.
// Empty when it has no frame header.
inline QByteArray jpegStating(QByteArray jpeg, int width, int height)
{
    for (qsizetype at = 2; at + 9 <= jpeg.size() && quint8(jpeg[at]) == 0xFF;) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            qToBigEndian(quint16(height), jpeg.data() + at + 5);
            qToBigEndian(quint16(width), jpeg.data() + at + 7);
            return jpeg;
        }
        at += 2 + (quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]));
    }
    return {};
}

// An MJPEG AVI of the given JPEG frames, ten a second, whose headers state `size`.
inline QByteArray mjpegAvi(const QList<QByteArray> &jpegs, QSize size)
{
    const auto le = [](quint32 value, int bytes = 4) {
        QByteArray out(4, Qt::Uninitialized);
        qToLittleEndian(value, out.data());
        return out.left(bytes);
    };
    const auto chunk = [&](const char *id, const QByteArray &data) {
        return QByteArray(id, 4) + le(quint32(data.size())) + data + QByteArray(data.size() % 2, '\0');
    };
    const auto list = [&](const char *kind, const QByteArray &data) { return chunk("LIST", QByteArray(kind, 4) + data); };
    const quint32 w = quint32(size.width()), h = quint32(size.height()), count = quint32(jpegs.size());
    quint32 largest = 0;
    for (const QByteArray &jpeg : jpegs)
        largest = std::max(largest, quint32(jpeg.size()));
    const QByteArray avih = le(100000) + le(0) + le(0) + le(0x10) + le(count) + le(0) + le(1) + le(largest) + le(w) +
                            le(h) + QByteArray(16, '\0');
    const QByteArray strh = QByteArray("vidsMJPG") + le(0) + le(0) + le(0) + le(1) + le(10) + le(0) + le(count) +
                            le(largest) + le(0xFFFFFFFF) + le(0) + le(0, 2) + le(0, 2) + le(w, 2) + le(h, 2);
    const QByteArray strf = le(40) + le(w) + le(h) + le(1, 2) + le(24, 2) + QByteArray("MJPG") + le(w * h * 3) +
                            QByteArray(16, '\0');
    const QByteArray headers =
        list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi, index;
    for (const QByteArray &jpeg : jpegs) {
        index += QByteArray("00dc") + le(0x10) + le(quint32(4 + movi.size())) + le(quint32(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ") + headers + list("movi", movi) + chunk("idx1", index);
    return QByteArray("RIFF") + le(quint32(body.size())) + body;
}

// An MJPEG AVI of `frames` copies of one JPEG.
inline QByteArray mjpegAvi(const QByteArray &jpeg, QSize size, int frames)
{
    return mjpegAvi(QList<QByteArray>(frames, jpeg), size);
}

} // namespace MediaFixture
