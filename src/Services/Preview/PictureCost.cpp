#include "Services/Preview/PictureCost.h"

#include <QIODevice>
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace PictureCost {

namespace {

using Wide = unsigned __int128; // products of sizes, bits and byte counts never overflow it

// Bytes of the device at an offset; shorter at the end.
QByteArray bytesAt(QIODevice &device, qint64 offset, qint64 count)
{
    if (offset < 0 || !device.seek(offset))
        return {};
    return device.read(count);
}

quint32 bigEndian(const QByteArray &data, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | quint8(data[at + i]);
    return value;
}

quint32 littleEndian(const QByteArray &data, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | quint8(data[at + i]);
    return value;
}

// The device's bytes from where it stands, read a few KiB at a time: headers are read a byte at
// a time, and the segments between them stepped over.
class BufferedBytes {
public:
    explicit BufferedBytes(QIODevice &device) : m_device(device) {}

    bool peek(quint8 &byte)
    {
        if (m_at == m_buffer.size()) {
            m_buffer = m_device.read(4096);
            m_at = 0;
            if (m_buffer.isEmpty())
                return false;
        }
        byte = quint8(m_buffer[m_at]);
        return true;
    }
    bool next(quint8 &byte)
    {
        if (!peek(byte))
            return false;
        ++m_at;
        return true;
    }
    void skip(qint64 count)
    {
        const qint64 buffered = m_buffer.size() - m_at;
        if (count <= buffered) {
            m_at += count;
            return;
        }
        m_device.seek(m_device.pos() + count - buffered);
        m_buffer.clear();
        m_at = 0;
    }
    QByteArray read(qint64 count)
    {
        QByteArray out = m_buffer.mid(m_at, count);
        m_at += out.size();
        if (out.size() < count)
            out += m_device.read(count - out.size());
        return out;
    }

private:
    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_at = 0;
};

// --- PNG -------------------------------------------------------------------------------------

struct PngHeader {
    quint32 width = 0, height = 0;
    int bitsPerPixel = 0;
};

std::optional<PngHeader> pngHeader(const QByteArray &head)
{
    if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    return PngHeader{bigEndian(head, 16, 4), bigEndian(head, 20, 4), pngBitsPerPixel(quint8(head[24]), quint8(head[25]))};
}

// A PNG in `bytes` bytes at `offset`; unknown bit depths and colour types are left to the decoder,
// which refuses them.
Claim pngClaim(QIODevice &device, qint64 offset, qint64 bytes, const QSize &reported)
{
    const auto header = pngHeader(bytesAt(device, offset, 26));
    if (!header || header->bitsPerPixel == 0 || header->width > INT_MAX || header->height > INT_MAX)
        return {reported};
    const QSize size(int(header->width), int(header->height));
    return {size, deflateHolds(header->width, header->height, header->bitsPerPixel, bytes)};
}

// --- JPEG ------------------------------------------------------------------------------------

// Reads the markers of a JPEG from its start up to its first scan, as libjpeg reads its header:
// bytes between markers are skipped, fill bytes too.
class JpegMarkers {
public:
    explicit JpegMarkers(QIODevice &device) : m_bytes(device) {}

    // The next marker's code and, for a marker with a segment, the segment's data; none at the end
    // of the data.
    std::optional<std::pair<quint8, QByteArray>> next()
    {
        quint8 code = 0;
        // 0xFF 0x00 is a stuffed byte of entropy-coded data, not a marker.
        while (code == 0x00) {
            do {
                if (!m_bytes.next(code))
                    return std::nullopt;
            } while (code != 0xFF);
            do {
                if (!m_bytes.next(code))
                    return std::nullopt;
            } while (code == 0xFF);
        }
        if (code == 0x01 || code == 0xD8 || code == 0xD9 || (code >= 0xD0 && code <= 0xD7))
            return std::make_pair(code, QByteArray());
        quint8 high = 0, low = 0;
        if (!m_bytes.next(high) || !m_bytes.next(low))
            return std::nullopt;
        const qint64 length = high << 8 | low;
        if (length < 2)
            return std::nullopt;
        // Only a frame's and a scan's header are read; other segments (metadata of up to 64 KiB
        // each) are stepped over.
        if (!isStartOfFrame(code) && code != 0xDA) {
            m_bytes.skip(length - 2);
            return std::make_pair(code, QByteArray());
        }
        const QByteArray segment = m_bytes.read(length - 2);
        if (segment.size() < length - 2)
            return std::nullopt;
        return std::make_pair(code, segment);
    }

    static bool isStartOfFrame(quint8 code)
    {
        return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    }

private:
    BufferedBytes m_bytes;
};

struct JpegComponent {
    int h = 0, v = 0;
};

struct JpegFrame {
    quint8 marker = 0;
    int width = 0, height = 0;
    std::vector<JpegComponent> components;
    int componentsInFirstScan = 0;

    bool progressive() const { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }
    bool arithmetic() const { return marker >= 0xC9; }
    bool lossless() const { return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF; }
};

std::optional<JpegFrame> jpegFrame(QIODevice &device)
{
    if (!device.seek(0))
        return std::nullopt;
    JpegMarkers markers(device);
    std::optional<JpegFrame> frame;
    while (const auto marker = markers.next()) {
        const auto &[code, segment] = *marker;
        if (code == 0xD9)
            break;
        if (JpegMarkers::isStartOfFrame(code) && !frame) {
            if (segment.size() < 6)
                return std::nullopt;
            JpegFrame read;
            read.marker = code;
            read.height = int(bigEndian(segment, 1, 2));
            read.width = int(bigEndian(segment, 3, 2));
            const int count = quint8(segment[5]);
            if (segment.size() < 6 + 3 * count)
                return std::nullopt;
            for (int i = 0; i < count; ++i) {
                const quint8 sampling = quint8(segment[6 + 3 * i + 1]);
                read.components.push_back({sampling >> 4, sampling & 0x0F});
            }
            frame = read;
        } else if (code == 0xDA) {
            if (frame && !segment.isEmpty())
                frame->componentsInFirstScan = quint8(segment[0]);
            break;
        }
    }
    return frame;
}

// libjpeg refuses sampling factors outside 1 to 4; such a frame is left to it.
bool samplingKnown(const JpegFrame &frame)
{
    if (frame.components.empty() || frame.width == 0 || frame.height == 0)
        return false;
    return std::all_of(frame.components.begin(), frame.components.end(),
                       [](const JpegComponent &c) { return c.h >= 1 && c.h <= 4 && c.v >= 1 && c.v <= 4; });
}

qint64 divideUp(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

qint64 roundUp(qint64 a, qint64 b)
{
    return divideUp(a, b) * b;
}

// libjpeg's size of a component in blocks (samples, for a lossless frame), each side.
std::pair<qint64, qint64> componentUnits(const JpegFrame &frame, const JpegComponent &c, int unit)
{
    int hMax = 0, vMax = 0;
    for (const JpegComponent &each : frame.components) {
        hMax = std::max(hMax, each.h);
        vMax = std::max(vMax, each.v);
    }
    return {divideUp(qint64(frame.width) * c.h, qint64(hMax) * unit), divideUp(qint64(frame.height) * c.v, qint64(vMax) * unit)};
}

Claim jpegClaim(QIODevice &device, qint64 bytes, const QSize &reported)
{
    const auto frame = jpegFrame(device);
    if (!frame || !samplingKnown(*frame))
        return {reported};
    Claim claim{QSize(frame->width, frame->height)};
    // Every block of every component takes a Huffman code for its DC coefficient, a sequential
    // scan one for its end of block too, and no Huffman code is shorter than a bit. Arithmetic
    // coding can take a small fraction of a bit: it has no useful bound.
    const int unit = frame->lossless() ? 1 : 8;
    const int leastBits = frame->arithmetic() ? 0 : frame->progressive() || frame->lossless() ? 1 : 2;
    Wide bits = 0;
    for (const JpegComponent &c : frame->components) {
        const auto [wide, high] = componentUnits(*frame, c, unit);
        bits += Wide(wide) * Wide(high) * Wide(leastBits);
        // A file of several scans is decoded into a buffer of all its coefficients first: 64 of
        // two bytes a block, the blocks rounded up to whole sampling units, at full size whatever
        // the scale asked.
        if (!frame->lossless() && (frame->progressive() || frame->componentsInFirstScan < int(frame->components.size())))
            claim.workingBytes += roundUp(wide, c.h) * roundUp(high, c.v) * 128;
    }
    claim.held = bits <= Wide(bytes) * 8;
    return claim;
}

// --- BMP and ICO ------------------------------------------------------------------------------

Claim bmpClaim(QIODevice &device, qint64 bytes, const QSize &reported)
{
    const QByteArray head = bytesAt(device, 0, 34);
    if (head.size() < 26 || !head.startsWith("BM"))
        return {reported};
    const quint32 infoSize = littleEndian(head, 14, 4);
    qint64 width = 0, height = 0;
    quint32 bits = 0, compression = 0;
    // The sizes Qt's reader reads as a Windows header; any other as the old one of 16-bit sides.
    if (infoSize == 40 || infoSize == 64 || infoSize == 108 || infoSize == 124) {
        if (head.size() < 34)
            return {reported};
        width = qint32(littleEndian(head, 18, 4));
        height = qint32(littleEndian(head, 22, 4));
        bits = littleEndian(head, 28, 2);
        compression = littleEndian(head, 30, 4);
    } else {
        width = qint16(littleEndian(head, 18, 2));
        height = qint16(littleEndian(head, 20, 2));
        bits = littleEndian(head, 24, 2);
    }
    height = std::abs(height); // a negative height is a picture stored top down
    if (width <= 0 || height == 0 || width > INT_MAX || height > INT_MAX || bits == 0)
        return {reported};
    Claim claim{QSize(int(width), int(height))};
    const Wide pixels = Wide(width) * Wide(height);
    // A run of at most 255 pixels takes two bytes; what the escapes for the end of a row, a jump
    // and the end of the picture skip, the file does not hold.
    if (compression == 1 || compression == 2)
        claim.held = pixels * 2 <= Wide(bytes) * 255;
    else
        claim.held = pixels * bits <= Wide(bytes) * 8;
    return claim;
}

// Qt reads the first icon of the directory; one held as a PNG it decodes at the size the PNG's own
// header states, whatever size the directory gives (at most 256 a side).
Claim icoClaim(QIODevice &device, qint64 bytes, const QSize &reported)
{
    const QByteArray entry = bytesAt(device, 0, 22);
    if (entry.size() < 22)
        return {reported};
    const qint64 inResource = littleEndian(entry, 14, 4);
    const qint64 offset = littleEndian(entry, 18, 4);
    if (bytesAt(device, offset, 8) != "\x89PNG\r\n\x1a\n")
        return {reported};
    return pngClaim(device, offset, std::clamp<qint64>(std::min(inResource, bytes - offset), 0, bytes), reported);
}

bool isIcon(QIODevice &device)
{
    const QByteArray head = bytesAt(device, 0, 4);
    return head == QByteArray("\0\0\1\0", 4) || head == QByteArray("\0\0\2\0", 4);
}

// --- PNM ------------------------------------------------------------------------------------

// The numbers of a PNM header after its magic, as Qt's reader takes them: whitespace and comments
// from '#' to the end of the line between them, however long.
class PnmHeader {
public:
    explicit PnmHeader(QIODevice &device) : m_bytes(device) {}

    std::optional<qint64> next()
    {
        quint8 c = 0;
        for (;;) {
            if (!m_bytes.peek(c))
                return std::nullopt;
            if (c == '#') {
                while (m_bytes.peek(c) && c != '\n' && c != '\r')
                    m_bytes.skip(1);
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                m_bytes.skip(1);
            } else {
                break;
            }
        }
        qint64 value = 0;
        int digits = 0;
        for (; digits < 10 && m_bytes.peek(c) && c >= '0' && c <= '9'; ++digits, m_bytes.skip(1))
            value = value * 10 + (c - '0');
        return digits > 0 ? std::optional<qint64>(value) : std::nullopt;
    }

private:
    BufferedBytes m_bytes;
};

// A binary PNM holds every sample in one or two bytes (a bitmap's pixels in bits); a plain one
// writes each as at least one digit.
Claim pnmClaim(QIODevice &device, qint64 bytes, const QSize &reported)
{
    const QByteArray magic = bytesAt(device, 0, 2);
    if (magic.size() < 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return {reported};
    const int type = magic[1] - '0';
    PnmHeader numbers(device);
    const auto width = numbers.next(), height = numbers.next();
    const bool bitmap = type == 1 || type == 4;
    const auto maxValue = bitmap ? std::optional<qint64>(1) : numbers.next();
    if (!width || !height || !maxValue || *width == 0 || *height == 0 || *width > INT_MAX || *height > INT_MAX)
        return {reported};
    Claim claim{QSize(int(*width), int(*height))};
    const int channels = type == 3 || type == 6 ? 3 : 1;
    const Wide samples = Wide(*width) * Wide(*height) * Wide(channels);
    Wide least = samples;
    if (type == 4)
        least = Wide((*width + 7) / 8) * Wide(*height);
    else if (type >= 5 && *maxValue > 255)
        least = samples * 2;
    claim.held = least <= Wide(bytes);
    return claim;
}

// --- Formats whose reader reports the size ------------------------------------------------------

// An XBM writes each byte of a row (8 pixels) as "0x" and two hex digits; Qt's reader takes the
// next "0x" from just after the digits before, so one may share a byte with the last: at least 3
// bytes of the file for every 8 pixels. Rows past the data are left blank.
Claim xbmClaim(qint64 bytes, const QSize &reported)
{
    const Wide rowBytes = (Wide(reported.width()) + 7) / 8;
    return {reported, rowBytes * Wide(reported.height()) * 3 <= Wide(bytes)};
}

// The number of an XBM's "#define name number" line, as Qt's reader takes it; 0 for any other line.
qint64 xbmDefine(const QByteArray &line)
{
    if (!line.startsWith("#define"))
        return 0;
    qsizetype at = 7;
    const auto skip = [&](auto &&is) {
        while (at < line.size() && is(line[at]))
            ++at;
    };
    skip([](char c) { return c == ' ' || c == '\t'; });
    skip([](char c) { return std::isalnum(quint8(c)) || c == '_' || c == '.'; });
    skip([](char c) { return c == ' ' || c == '\t'; });
    bool number = false;
    const qint64 value = line.mid(at).trimmed().toLongLong(&number);
    return number ? value : 0;
}

// An XPM writes each pixel as at least one character of a quoted row.
Claim xpmClaim(qint64 bytes, const QSize &reported)
{
    return {reported, Wide(reported.width()) * Wide(reported.height()) <= Wide(bytes)};
}

// A WBMP holds a bit a pixel, rows rounded up to whole bytes.
Claim wbmpClaim(qint64 bytes, const QSize &reported)
{
    const Wide rowBytes = (Wide(reported.width()) + 7) / 8;
    return {reported, rowBytes * Wide(reported.height()) <= Wide(bytes)};
}

// A TGA stores its pixels whole, or (the run-length types) in packets: one of a header byte and a
// pixel stands for at most 128 pixels. Qt's reader reads on past the end of a cut file, a pixel
// at a time, into an image of the stated size.
Claim tgaClaim(QIODevice &device, qint64 bytes, const QSize &reported)
{
    const QByteArray head = bytesAt(device, 0, 18);
    if (head.size() < 18)
        return {reported};
    const int type = quint8(head[2]);
    const qint64 pixelBytes = std::max(1, (quint8(head[16]) + 7) / 8);
    const Wide pixels = Wide(reported.width()) * Wide(reported.height());
    if (type >= 9 && type <= 11)
        return {reported, pixels * Wide(1 + pixelBytes) <= Wide(bytes) * 128};
    return {reported, pixels * Wide(pixelBytes) <= Wide(bytes)};
}

} // namespace

bool overstatedXbm(QIODevice &device)
{
    const qint64 position = device.pos();
    // Qt's reader looks for the width's line (the first to begin with '#') within 4 KiB, and takes
    // the height from the line after it.
    qint64 width = 0, height = 0;
    if (device.seek(0)) {
        qint64 read = 0;
        QByteArray line;
        do {
            line = device.readLine(300);
            read += line.size();
        } while (!line.isEmpty() && !line.startsWith('#') && read < 4096);
        width = xbmDefine(line);
        height = width > 0 ? xbmDefine(device.readLine(300)) : 0;
    }
    const bool overstated = width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
                            !xbmClaim(device.size(), QSize(int(width), int(height))).held;
    device.seek(position);
    return overstated;
}

int pngBitsPerPixel(quint8 bitDepth, quint8 colorType)
{
    static constexpr std::array<int, 7> channels{1, 0, 3, 1, 2, 0, 4};
    if (colorType >= channels.size() || channels[colorType] == 0)
        return 0;
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
        return 0;
    return bitDepth * channels[colorType];
}

bool deflateHolds(qint64 width, qint64 height, int bitsPerPixel, qint64 bytes)
{
    // Deflate's densest code is a match of 258 bytes in two bits (a length and a distance code of
    // a bit each): 1032 bytes out for a byte in. The picture's rows are at least its pixels' bits.
    if (width < 0 || height < 0 || bytes < 0)
        return false;
    return Wide(width) * Wide(height) * Wide(bitsPerPixel) <= Wide(bytes) * 8 * 1032;
}

bool lzwHolds(qint64 width, qint64 height, qint64 bytes)
{
    // A code of n bits names a string of at most 2^n pixels (the table gains one entry a code,
    // each at most one longer than the one before, and codes widen as the table grows), and n is
    // at most 12: at most 4096 pixels for 12 bits.
    if (width < 0 || height < 0 || bytes < 0)
        return false;
    return Wide(width) * Wide(height) * 12 <= Wide(bytes) * 8 * 4096;
}

Claim read(QIODevice &device, const QByteArray &format, const QSize &reported)
{
    const qint64 position = device.pos();
    const qint64 bytes = device.size();
    Claim claim{reported};
    if (format == "png")
        claim = pngClaim(device, 0, bytes, reported);
    else if (format == "jpeg")
        claim = jpegClaim(device, bytes, reported);
    else if (format == "bmp")
        claim = bmpClaim(device, bytes, reported);
    else if (format == "pbm" || format == "pgm" || format == "ppm")
        claim = pnmClaim(device, bytes, reported);
    else if (format == "xbm" && reported.isValid())
        claim = xbmClaim(bytes, reported);
    else if (format == "xpm" && reported.isValid())
        claim = xpmClaim(bytes, reported);
    else if (format == "wbmp" && reported.isValid())
        claim = wbmpClaim(bytes, reported);
    else if (format == "tga" && reported.isValid())
        claim = tgaClaim(device, bytes, reported);
    else if (format.isEmpty() || format == "ico" || format == "cur") {
        // Qt's icon reader names no format for what it reads.
        if (isIcon(device))
            claim = icoClaim(device, bytes, reported);
    }
    device.seek(position);
    return claim;
}

std::optional<Claim> readBySignature(QIODevice &device)
{
    const qint64 position = device.pos();
    const QByteArray head = bytesAt(device, 0, 8);
    QByteArray format;
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        format = "png";
    else if (head.startsWith("\xFF\xD8\xFF"))
        format = "jpeg";
    else if (head.startsWith("BM"))
        format = "bmp";
    else if (isIcon(device))
        format = "ico";
    std::optional<Claim> claim;
    if (!format.isEmpty())
        claim = read(device, format, QSize());
    device.seek(position);
    return claim;
}

} // namespace PictureCost
