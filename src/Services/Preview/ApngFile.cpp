/*
 * Parses a PNG or APNG into frames and writes any one of them back as a plain PNG. layout() checks
 * the signature, cuts the bytes into chunks, takes the canvas size from IHDR, keeps the chunks
 * ahead of the image data and lets FrameCollector group the compressed data into frames.
 * framePNG() then takes that Layout and one of its frames, puts the frame's size into a copy of
 * IHDR and has buildPNG() write each chunk anew with a fresh checksum.
 */
#include "Services/Preview/ApngFile.h"

#include "Services/Preview/PngRows.h"

#include <array>

namespace ApngFile {

namespace {

const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

QString asciiType(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            return {};
    return QString::fromLatin1(bytes);
}

QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

// The first of these ends the prefix that layout() collects, so animation and image chunks never
// reach a rebuilt frame through it.
bool isFrameChunk(const QString &type)
{
    return type == QLatin1String("acTL") || type == QLatin1String("fcTL") || type == QLatin1String("fdAT") ||
           type == QLatin1String("IDAT") || type == QLatin1String("IEND");
}

// Walks the chunks and collects the frames: image data before the first usable fcTL is the
// default image (a whole-canvas frame); data after an fcTL belongs to that fcTL's frame.
class FrameCollector {
public:
    FrameCollector(quint32 width, quint32 height) : m_width(width), m_height(height) {}

    // A frame is closed only when the next fcTL or IEND arrives, so acTL, IDAT, fcTL A, fdAT,
    // fdAT, fcTL B, fdAT, IEND gives three frames: the whole canvas, A with two payloads, B with
    // one. Without an IEND the data gathered last yields no frame.
    void add(const Chunk &chunk)
    {
        if (chunk.type == QLatin1String("fcTL")) {
            // Must come before readControl(), which overwrites the geometry that the pending data
            // belongs to.
            flush();
            // readControl() reads up to byte 25. A shorter fcTL is ignored, and data after it
            // falls under the control read before, or the whole canvas if there was none.
            if (chunk.data.size() >= 26)
                readControl(chunk.data);
        } else if (chunk.type == QLatin1String("IDAT")) {
            m_pending.append(chunk.data);
        } else if (chunk.type == QLatin1String("fdAT")) {
            // The first four bytes are fdAT's sequence number; the rest is what an IDAT would
            // hold.
            if (chunk.data.size() > 4)
                m_pending.append(chunk.data.mid(4));
        } else if (chunk.type == QLatin1String("IEND")) {
            flush();
        }
    }
    QList<FrameSpec> frames() const { return m_frames; }

private:
    void readControl(const QByteArray &data)
    {
        m_current = FrameSpec{};
        m_current.width = readUInt32BE(data, 4);
        m_current.height = readUInt32BE(data, 8);
        m_current.xOffset = readUInt32BE(data, 12);
        m_current.yOffset = readUInt32BE(data, 16);
        // The delay at 20 is never read: frames are stepped by hand, never played.
        m_current.disposeOp = quint8(data[24]);
        m_current.blendOp = quint8(data[25]);
        m_seenControl = true;
    }
    void flush()
    {
        // An fcTL with no data after it makes no frame.
        if (m_pending.isEmpty())
            return;
        FrameSpec frame = m_seenControl ? m_current : FrameSpec{m_width, m_height, 0, 0, 0, 0, {}};
        frame.idatPayloads = m_pending;
        m_frames.append(frame);
        m_pending.clear();
    }

    quint32 m_width, m_height;
    bool m_seenControl = false;
    FrameSpec m_current;
    QList<QByteArray> m_pending;
    QList<FrameSpec> m_frames;
};

} // namespace

bool isPNG(const QByteArray &data)
{
    return data.startsWith(pngSignature);
}

bool isGIF(const QByteArray &data)
{
    return data.startsWith("GIF87a") || data.startsWith("GIF89a");
}

// The caller must make sure that four bytes exist at the offset. The quint8 cast keeps a byte such
// as 0x89 from sign-extending over the higher bits.
quint32 readUInt32BE(const QByteArray &data, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(data[offset + i]);
    return value;
}

QList<Chunk> iterateChunks(const QByteArray &data)
{
    QList<Chunk> chunks;
    qsizetype offset = 8;
    while (data.size() - offset >= 8) {
        // Held in 64 bits so that a length near 4 GiB cannot wrap the sum below. The 12 bytes
        // added there are the length, type and checksum fields: an IHDR of 13 bytes at offset 8
        // puts the next chunk at 33.
        const qint64 length = readUInt32BE(data, offset);
        if (offset + 12 + length > data.size())
            break;
        Chunk chunk{asciiType(data.mid(offset + 4, 4)), data.mid(offset + 8, qsizetype(length))};
        const bool end = chunk.type == QLatin1String("IEND");
        chunks.append(std::move(chunk));
        if (end)
            break;
        offset += 12 + qsizetype(length);
    }
    return chunks;
}

std::optional<Chunk> firstChunk(const QList<Chunk> &chunks, const QString &type)
{
    for (const Chunk &chunk : chunks)
        if (chunk.type == type)
            return chunk;
    return std::nullopt;
}

std::optional<quint32> apngFrameCount(const QList<Chunk> &chunks)
{
    const auto actl = firstChunk(chunks, QStringLiteral("acTL"));
    if (!actl || actl->data.size() < 8)
        return std::nullopt;
    return readUInt32BE(actl->data, 0);
}

std::optional<Layout> layout(const QByteArray &data)
{
    if (!isPNG(data))
        return std::nullopt;
    const QList<Chunk> chunks = iterateChunks(data);
    const auto ihdr = firstChunk(chunks, QStringLiteral("IHDR"));
    // A header libpng refuses would be refused for every frame rebuilt from it, after the canvas
    // it states had been made.
    if (!ihdr || !PngRows::acceptsHeader(ihdr->data))
        return std::nullopt;
    Layout out;
    out.ihdr = ihdr->data;
    out.canvasWidth = readUInt32BE(ihdr->data, 0);
    out.canvasHeight = readUInt32BE(ihdr->data, 4);
    if (out.canvasWidth == 0 || out.canvasHeight == 0)
        return std::nullopt;
    for (const Chunk &chunk : chunks) {
        if (chunk.type == QLatin1String("IHDR"))
            continue;
        if (isFrameChunk(chunk.type))
            break;
        out.prefixChunks.append(chunk);
    }
    FrameCollector collector(out.canvasWidth, out.canvasHeight);
    for (const Chunk &chunk : chunks)
        collector.add(chunk);
    out.frames = collector.frames();
    if (out.frames.isEmpty())
        return std::nullopt;
    return out;
}

quint32 pngCRC32(const QByteArray &bytes)
{
    // Built once, on first use; the polynomial is in its reflected form, so bits are taken lowest
    // first.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    if (bytes.isEmpty())
        return 0;
    quint32 crc = 0xFFFFFFFFu;
    for (const char b : bytes)
        crc = table[(crc ^ quint8(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray makeChunk(const QString &type, const QByteArray &data)
{
    const QByteArray typeBytes = type.toUtf8();
    // The checksum covers the type and the data but not the length.
    return bigEndian(quint32(data.size())) + typeBytes + data + bigEndian(pngCRC32(typeBytes + data));
}

QByteArray buildPNG(const QByteArray &ihdr, const QList<Chunk> &prefixChunks, const QList<QByteArray> &idatPayloads)
{
    QByteArray png = pngSignature + makeChunk(QStringLiteral("IHDR"), ihdr);
    for (const Chunk &chunk : prefixChunks)
        png += makeChunk(chunk.type, chunk.data);
    for (const QByteArray &payload : idatPayloads)
        png += makeChunk(QStringLiteral("IDAT"), payload);
    return png + makeChunk(QStringLiteral("IEND"), {});
}

QByteArray framePNG(const Layout &layout, const FrameSpec &frame)
{
    // Only the first eight bytes, width and height, change; bit depth and colour type stay, since
    // the frame's data was compressed under them.
    QByteArray ihdr = layout.ihdr;
    ihdr.replace(0, 4, bigEndian(quint32(frame.width)));
    ihdr.replace(4, 4, bigEndian(quint32(frame.height)));
    return buildPNG(ihdr, layout.prefixChunks, frame.idatPayloads);
}

} // namespace ApngFile
