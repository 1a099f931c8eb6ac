// The chunk layout of a PNG or APNG file, as the animated image viewer needs it: the chunks in
// file order, the canvas size, the frame count the file claims, the frames it really holds (their
// geometry, disposal, blending and compressed data), and a frame rebuilt as a stand-alone PNG that
// an ordinary PNG decoder reads. CRCs are not checked; a chunk cut short ends the file. Pure data
// work on a byte buffer: thread-safe, never throws.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ApngFile {

struct Chunk {
    QString type; // the four type bytes as ASCII; empty when they are not ASCII
    QByteArray data;
};

struct FrameSpec {
    qint64 width = 0;
    qint64 height = 0;
    qint64 xOffset = 0;
    qint64 yOffset = 0;
    quint8 disposeOp = 0; // 0 none, 1 background, 2 previous; anything else acts as none
    quint8 blendOp = 0;   // 0 source; anything else acts as over
    QList<QByteArray> idatPayloads;
};

struct Layout {
    quint32 canvasWidth = 0;
    quint32 canvasHeight = 0;
    QByteArray ihdr;              // the whole IHDR data, copied into every rebuilt frame
    QList<Chunk> prefixChunks;    // palette, transparency, colour chunks before the image data
    QList<FrameSpec> frames;      // in file order; the default image first when it has no fcTL
};

bool isPNG(const QByteArray &data);
bool isGIF(const QByteArray &data);

quint32 readUInt32BE(const QByteArray &data, qsizetype offset);
// Every chunk after the signature up to and including IEND.
QList<Chunk> iterateChunks(const QByteArray &data);
std::optional<Chunk> firstChunk(const QList<Chunk> &chunks, const QString &type);
// acTL's num_frames: what the file claims, which may be anything up to 4,294,967,295.
std::optional<quint32> apngFrameCount(const QList<Chunk> &chunks);

// The canvas and the frames the file holds; none without an IHDR that libpng takes (sizes,
// bit depth, colour type, methods) or without any frame.
std::optional<Layout> layout(const QByteArray &data);

quint32 pngCRC32(const QByteArray &bytes);
QByteArray makeChunk(const QString &type, const QByteArray &data);
// Signature, IHDR, the prefix chunks, one IDAT per payload, IEND.
QByteArray buildPNG(const QByteArray &ihdr, const QList<Chunk> &prefixChunks, const QList<QByteArray> &idatPayloads);
// The frame as a PNG of its own size.
QByteArray framePNG(const Layout &layout, const FrameSpec &frame);

} // namespace ApngFile
