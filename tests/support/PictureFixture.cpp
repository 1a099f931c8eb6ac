/*
 * Builds small picture files in memory, byte by byte, in formats from JPEG and GIF to TGA and
 * WebP. Many of the builders take the stated size apart from the amount of pixel data, so a header
 * can claim a large picture over a short body. The private helpers write numbers in the byte order
 * a format needs, and the public functions join headers, tables and data into one array. No state
 * is kept between calls.
 */
#include "PictureFixture.h"

#include "Services/Preview/ApngFile.h"

#include <QtEndian>

namespace PictureFixture {

namespace {

// Keeps the low 16 bits only: 65536 would be written as 0.
QByteArray bigEndian16(int value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(quint16(value), out.data());
    return out;
}

QByteArray littleEndian16(int value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToLittleEndian(quint16(value), out.data());
    return out;
}

QByteArray littleEndian32(qint64 value)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian(quint32(value), out.data());
    return out;
}

// The length field counts its own two bytes but not the marker: a body of 65 bytes states 67. A
// body may therefore have at most 65533 bytes.
QByteArray jpegSegment(quint8 marker, const QByteArray &body)
{
    return QByteArray(1, char(0xFF)) + char(marker) + bigEndian16(int(body.size()) + 2) + body;
}

// A Huffman table of one code, a single bit, for `symbol`.
QByteArray oneCodeTable(quint8 tableClass, quint8 symbol)
{
    // Sixteen counts, one for each code length from 1 to 16 bits. A single code of length 1 is the
    // bit 0, so zero bytes of scan data decode as that symbol over and over.
    QByteArray bits(16, '\0');
    bits[0] = 1;
    return char(tableClass << 4) + bits + char(symbol);
}

// LZW codes of `width` bits, packed from the low bit up, cut into sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(int width) : m_width(width) {}
    void put(int code)
    {
        // Fewer than 8 bits wait here between calls. With a width of 3, the codes 4, 1 and 5 make
        // 4 + 8 + 320 = 332 (0x14C): the byte 0x4C goes out and one bit, a 1, stays.
        m_accumulator |= quint32(code) << m_bits;
        m_bits += m_width;
        while (m_bits >= 8) {
            m_bytes += char(m_accumulator & 0xFF);
            m_accumulator >>= 8;
            m_bits -= 8;
        }
    }
    // Call once, after the last code: the remaining bits are padded with zeros but not cleared.
    // Blocks hold at most 255 bytes because their length is one byte, and a length of 0 ends the
    // list.
    QByteArray subBlocks()
    {
        if (m_bits > 0)
            m_bytes += char(m_accumulator & 0xFF);
        QByteArray out;
        for (qsizetype at = 0; at < m_bytes.size(); at += 255) {
            const QByteArray block = m_bytes.mid(at, 255);
            out += char(block.size()) + block;
        }
        return out + char(0);
    }

private:
    int m_width;
    quint32 m_accumulator = 0;
    int m_bits = 0;
    QByteArray m_bytes;
};

} // namespace

// Each 8 × 8 block, partial ones included, costs one bit for its DC code and, in a sequential
// scan, one more for the end of block. 1000 × 1000 has 15625 blocks: 3907 bytes sequential, 1954
// for the DC-only scan.
qint64 leastJpegData(int width, int height, JpegScan scan)
{
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    return (blocks * (scan == JpegScan::sequential ? 2 : 1) + 7) / 8;
}

// The picture is an even mid-grey, as every coefficient is 0. Fewer `dataBytes` than
// leastJpegData() gives leave the scan short of blocks, and `ended` false leaves out the end
// marker.
QByteArray flatJpeg(int width, int height, JpegScan scan, qint64 dataBytes, bool ended)
{
    const bool sequential = scan == JpegScan::sequential;
    QByteArray out("\xFF\xD8", 2);
    out += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    out += jpegSegment(sequential ? 0xC0 : 0xC2,
                       QByteArray(1, char(8)) + bigEndian16(height) + bigEndian16(width) + QByteArray("\x01\x01\x11\x00", 4));
    out += jpegSegment(0xC4, oneCodeTable(0, 0x00)); // DC: a difference of 0
    if (sequential)
        out += jpegSegment(0xC4, oneCodeTable(1, 0x00)); // AC: end of block
    // One component; the whole spectrum in one scan, or the DC coefficients alone.
    out += jpegSegment(0xDA, QByteArray("\x01\x01\x00\x00", 4) + char(sequential ? 63 : 0) + char(0));
    // Zero bytes need no stuffing, which only 0xFF does in scan data.
    out += QByteArray(dataBytes, '\0');
    if (ended)
        out += QByteArray("\xFF\xD9", 2);
    return out;
}

QByteArray gif(int screenWidth, int screenHeight, const QList<QColor> &palette, const QList<GifFrame> &frames)
{
    // The colour table's length is a power of two: 3 colours take 2 bits and 4 entries, the last
    // filled with black. The palette may have at most 256 colours, since the size field has three
    // bits.
    int tableBits = 1;
    while ((1 << tableBits) < palette.size())
        ++tableBits;
    QByteArray out = QByteArray("GIF89a") + littleEndian16(screenWidth) + littleEndian16(screenHeight);
    out += char(0x80 | 0x70 | (tableBits - 1));
    out += QByteArray(2, '\0');
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QColor colour = palette.value(i, Qt::black);
        // The middle byte is a QByteArray because adding two chars would sum them as integers.
        out += char(colour.red()) + QByteArray(1, char(colour.green())) + char(colour.blue());
    }
    out += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    // GIF allows no code size below 2, even for two colours. Then clear is 4, the end code 5, and
    // codes are 3 bits wide. Pixel indices must stay below clear.
    const int codeSize = std::max(2, tableBits);
    const int clear = 1 << codeSize;
    for (const GifFrame &frame : frames) {
        out += QByteArray("\x21\xF9\x04", 3);
        out += char(frame.disposal << 2 | (frame.transparentIndex >= 0 ? 1 : 0));
        out += QByteArray(2, '\0') + char(std::max(frame.transparentIndex, 0)) + char(0);
        // A stated side of 0 means the real one. Another value changes the descriptor alone; the
        // codes still cover width × height pixels.
        out += char(0x2C) + littleEndian16(frame.left) + littleEndian16(frame.top) +
               littleEndian16(frame.statedWidth ? frame.statedWidth : frame.width) +
               littleEndian16(frame.statedHeight ? frame.statedHeight : frame.height) + char(0);
        out += char(codeSize);
        // A clear code before each pixel: the table never grows, so every code keeps its width.
        CodeWriter codes(codeSize + 1);
        for (qint64 i = 0; i < qint64(frame.width) * frame.height; ++i) {
            codes.put(clear);
            // Pixels missing at the end become index 0. The cast keeps indices above 127 from
            // turning negative.
            codes.put(i < frame.pixels.size() ? quint8(frame.pixels[qsizetype(i)]) : 0);
        }
        codes.put(clear + 1);
        out += codes.subBlocks();
    }
    return out + char(0x3B);
}

QByteArray rleBitmap(int width, int height, const QByteArray &data)
{
    // File header, info header and two palette entries: the pixel data starts at byte 62.
    constexpr int headers = 14 + 40 + 8;
    QByteArray out = QByteArray("BM") + littleEndian32(headers + data.size()) + littleEndian32(0) + littleEndian32(headers);
    out += littleEndian32(40) + littleEndian32(width) + littleEndian32(height) + littleEndian16(1) + littleEndian16(8);
    out += littleEndian32(1) + littleEndian32(data.size()) + littleEndian32(2835) + littleEndian32(2835);
    out += littleEndian32(2) + littleEndian32(0);
    out += QByteArray("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    return out + data;
}

// A run's length is one byte, so a width of 600 becomes runs of 255, 255 and 90. 00 00 ends each
// row and 00 01 the bitmap. With rleBitmap()'s palette, index 0 is black and 1 white.
QByteArray flatRleRows(int width, int height, quint8 index)
{
    QByteArray row;
    for (int left = width; left > 0; left -= 255)
        row += char(std::min(left, 255)) + QByteArray(1, char(index));
    row += QByteArray("\x00\x00", 2);
    return row.repeated(height) + QByteArray("\x00\x01", 2);
}

// The PNG starts at 22, after the 6-byte header and one 16-byte entry. Sides of 0 in the entry
// stand for 256, whatever the PNG itself states.
QByteArray iconHolding(const QByteArray &png)
{
    return littleEndian16(0) + littleEndian16(1) + littleEndian16(1) + QByteArray("\x00\x00\x00\x00", 4) +
           littleEndian16(1) + littleEndian16(32) + littleEndian32(png.size()) + littleEndian32(22) + png;
}

// `rawBytes` is the length after decompression and need not fit the size. A whole picture takes
// height × (1 + 4 × width) bytes, a filter byte before each row: 18 for 2 × 2.
QByteArray pngStating(int width, int height, int rawBytes)
{
    using namespace ApngFile;
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = 6;
    // qCompress puts the length in front of the zlib stream.
    const QByteArray zlib = qCompress(QByteArray(rawBytes, '\0'), 9).mid(4);
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + makeChunk(QStringLiteral("IHDR"), header) +
           makeChunk(QStringLiteral("IDAT"), zlib) + makeChunk(QStringLiteral("IEND"), {});
}

// The 32 runs cover 1984 pixels whatever size is stated, in the opaque black that QOI decoding
// starts from.
QByteArray qoiStating(int width, int height)
{
    QByteArray header(8, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    // RGBA, sRGB; each 0xFD a run of 62 pixels.
    return QByteArray("qoif") + header + QByteArray("\x04\x00", 2) + QByteArray(32, char(0xFD)) +
           QByteArray(7, '\0') + char(1);
}

// A full picture needs 3 bytes a pixel, 15000 for 100 × 50. The comment must hold no line break,
// or its rest would be read as header fields.
QByteArray ppmStating(int width, int height, int dataBytes, const QByteArray &comment)
{
    const QByteArray commentLine = comment.isEmpty() ? QByteArray() : "#" + comment + "\n";
    return "P6\n" + commentLine + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n" +
           QByteArray(dataBytes, '\0');
}

// Only the MHDR frame states the given size. The image inside is one grey pixel, whose raw data is
// a filter byte and a sample.
QByteArray mngStating(int width, int height)
{
    using namespace ApngFile;
    QByteArray frame(28, '\0');
    qToBigEndian(quint32(width), frame.data());
    qToBigEndian(quint32(height), frame.data() + 4);
    qToBigEndian(quint32(1), frame.data() + 8); // a tick a second
    qToBigEndian(quint32(1), frame.data() + 24); // the simplest profile
    QByteArray pixel(13, '\0');
    qToBigEndian(quint32(1), pixel.data());
    qToBigEndian(quint32(1), pixel.data() + 4);
    pixel[8] = 8;
    return QByteArrayLiteral("\x8aMNG\r\n\x1a\n") + makeChunk(QStringLiteral("MHDR"), frame) +
           makeChunk(QStringLiteral("IHDR"), pixel) + makeChunk(QStringLiteral("IDAT"), qCompress(QByteArray(2, '\0'), 9).mid(4)) +
           makeChunk(QStringLiteral("IEND"), {}) + makeChunk(QStringLiteral("MEND"), {});
}

// Rows are padded to whole bytes, so a complete 9 × 2 picture needs 4 hex bytes.
QByteArray xbmStating(int width, int height, int hexBytes)
{
    QByteArray data;
    for (int i = 0; i < hexBytes; ++i)
        data += i == 0 ? "0x00" : ",0x00";
    return "#define a_width " + QByteArray::number(width) + "\n#define a_height " + QByteArray::number(height) +
           "\nstatic char a_bits[]={" + data + "};\n";
}

// `pixels` goes in as given, so the caller supplies blue before red and the rows in the order that
// `topRowFirst` states.
QByteArray tgaStating(int width, int height, const QByteArray &pixels, const TgaLayout &layout)
{
    // Uncompressed true colour. The default has an ID of a byte: a TGA without one begins as an
    // icon's directory does, and Qt's icon reader may take it first.
    QByteArray header(18 + layout.idBytes, '\0');
    header[0] = char(layout.idBytes);
    header[2] = char(layout.runLength ? 10 : 2);
    header.replace(12, 4, littleEndian16(width) + littleEndian16(height));
    header[16] = char(layout.bitsPerPixel);
    header[17] = char(layout.topRowFirst ? 0x20 : 0);
    QByteArray data = pixels;
    if (layout.runLength) {
        // Packets of up to 128 pixels as they are.
        data.clear();
        const int pixelBytes = layout.bitsPerPixel / 8;
        // A packet's first byte is its pixel count less one, with the top bit clear for raw
        // pixels: 300 pixels give 127, 127 and 43. Fewer than 8 bits a pixel would make the step 0
        // and the loop endless.
        for (qsizetype at = 0; at < pixels.size(); at += 128 * pixelBytes) {
            const QByteArray packet = pixels.mid(at, 128 * pixelBytes);
            data += char(packet.size() / pixelBytes - 1);
            data += packet;
        }
    }
    const QByteArray footer = littleEndian32(0) + littleEndian32(0) + QByteArray("TRUEVISION-XFILE.", 18);
    return header + data + (layout.footer ? footer : QByteArray());
}

// A prefix code of one symbol takes no bits to read, so no pixel data follows the codes and the
// file stays tiny at any size. Opaque red takes 77 bits, 10 bytes. Sides must be 1 to 16384, as 14
// bits hold the side less one.
QByteArray solidWebp(int width, int height, QRgb colour)
{
    // The bits of a lossless stream go in from the least significant bit of each byte.
    QByteArray data;
    int bitCount = 0;
    const auto put = [&](quint32 value, int bits) {
        for (int i = 0; i < bits; ++i, ++bitCount) {
            if (bitCount % 8 == 0)
                data += '\0';
            data[data.size() - 1] = char(quint8(data.back()) | (((value >> i) & 1) << (bitCount % 8)));
        }
    };
    put(0x2f, 8); // the signature
    put(quint32(width - 1), 14);
    put(quint32(height - 1), 14);
    put(1, 1); // alpha is used
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // one set of prefix codes for the whole picture
    // Green, red, blue, alpha and distance, each a simple code of one symbol.
    for (const int symbol : {qGreen(colour), qRed(colour), qBlue(colour), qAlpha(colour), 0}) {
        put(1, 1); // simple
        put(0, 1); // one symbol
        // Symbols 0 and 1 fit the one-bit form; larger ones need the eight-bit form, announced by
        // the bit before.
        const bool wide = symbol > 1;
        put(wide ? 1 : 0, 1);
        put(quint32(symbol), wide ? 8 : 1);
    }
    if (data.size() % 2)
        data += '\0';
    const QByteArray chunk = "VP8L" + littleEndian32(data.size()) + data;
    // The RIFF size counts the four letters of WEBP and the chunk, but not the eight bytes before
    // them.
    return "RIFF" + littleEndian32(4 + chunk.size()) + "WEBP" + chunk;
}

} // namespace PictureFixture
