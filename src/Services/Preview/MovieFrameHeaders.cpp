#include "Services/Preview/MovieFrameHeaders.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace MovieFrameHeaders {
namespace {

quint32 bigEndian16(const uchar *at) { return quint32(at[0]) << 8 | at[1]; }
quint32 bigEndian32(const uchar *at) { return bigEndian16(at) << 16 | bigEndian16(at + 2); }
quint32 littleEndian16(const uchar *at) { return quint32(at[1]) << 8 | at[0]; }
qint64 littleEndian32(const uchar *at) { return qint64(littleEndian16(at + 2)) << 16 | littleEndian16(at); }

// Two 32-bit sides multiplied, the most a qint64 holds where their product does not fit.
qint64 area(quint32 width, quint32 height)
{
    return qint64(std::min<quint64>(quint64(width) * height, quint64(std::numeric_limits<qint64>::max())));
}

// Every start-of-frame marker in the bytes: its lines and samples per line. A JPEG decoder looks
// for markers past any bytes in between, and one buffer may hold two fields, each a JPEG; in the
// entropy-coded data an 0xFF is always followed by 0 or a restart marker, so no picture data
// looks like one.
qint64 jpegPixels(const uchar *data, qsizetype size)
{
    qint64 most = 0;
    for (qsizetype i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xFF)
            continue;
        const uchar marker = data[i + 1];
        const bool startOfFrame = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                                  marker == 0xF7; // JPEG-LS
        if (startOfFrame)
            most = std::max(most, qint64(bigEndian16(data + i + 5)) * bigEndian16(data + i + 7));
    }
    return most;
}

// The header after every PNG (or MNG) signature; decoders take nothing before the signature, and
// eight bytes of it do not come by chance.
qint64 pngPixels(const uchar *data, qsizetype size)
{
    static constexpr uchar png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr uchar mng[] = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    qint64 most = 0;
    for (qsizetype i = 0; i + 24 <= size; ++i) {
        if (!std::equal(png, png + 8, data + i) && !std::equal(mng, mng + 8, data + i))
            continue;
        const uchar *chunk = data + i + 8;
        if (std::equal(chunk + 4, chunk + 8, "IHDR") || std::equal(chunk + 4, chunk + 8, "MHDR"))
            most = std::max(most, area(bigEndian32(chunk + 8), bigEndian32(chunk + 12)));
    }
    return most;
}

// A bitmap file from its first byte, as its decoders read it: the core header's 16-bit sizes or
// the later headers' 32-bit ones, a negative height meaning top-down rows.
qint64 bmpPixels(const uchar *data, qsizetype size)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return 0;
    if (littleEndian32(data + 14) == 12)
        return qint64(littleEndian16(data + 18)) * littleEndian16(data + 20);
    const auto signed32 = [](qint64 value) { return value >= (qint64(1) << 31) ? (qint64(1) << 32) - value : value; };
    return signed32(littleEndian32(data + 18)) * signed32(littleEndian32(data + 22));
}

// A ProRes frame: its size, "icpf", then the frame header with width and height. Its decoders
// take the frame only from its first byte.
qint64 proresPixels(const uchar *data, qsizetype size)
{
    if (size < 20 || !std::equal(data + 4, data + 8, "icpf"))
        return 0;
    return qint64(bigEndian16(data + 16)) * bigEndian16(data + 18);
}

// A DNxHD or DNxHR frame: its header prefix, lines at 0x18 and samples per line at 0x1A.
qint64 dnxhdPixels(const uchar *data, qsizetype size)
{
    if (size < 0x1C || data[0] != 0 || data[1] != 0 || data[2] != 2 || data[3] != 0x80 || data[4] < 1 || data[4] > 3)
        return 0;
    return qint64(bigEndian16(data + 0x18)) * bigEndian16(data + 0x1A);
}

} // namespace

Coding codingOf(QByteArrayView mediaType)
{
    if (mediaType == "image/jpeg" || mediaType == "image/x-jpeg-ls")
        return Coding::jpeg;
    if (mediaType == "image/png")
        return Coding::png;
    if (mediaType == "image/bmp" || mediaType == "image/x-bmp")
        return Coding::bmp;
    if (mediaType == "video/x-prores")
        return Coding::prores;
    if (mediaType == "video/x-dnxhd")
        return Coding::dnxhd;
    // Picture codings (JPEG 2000, TIFF, GIF, WebP, …) and FFmpeg's own names for the codings it
    // alone knows, many of them pictures of their own.
    if (mediaType.startsWith("image/") || mediaType.startsWith("video/x-gst-av-"))
        return Coding::unchecked;
    return Coding::none;
}

std::optional<qint64> statedPixels(Coding coding, QByteArrayView frame)
{
    const auto *data = reinterpret_cast<const uchar *>(frame.data());
    const qsizetype size = frame.size();
    switch (coding) {
    case Coding::jpeg:
        return jpegPixels(data, size);
    case Coding::png:
        return pngPixels(data, size);
    case Coding::bmp:
        return bmpPixels(data, size);
    case Coding::prores:
        return proresPixels(data, size);
    case Coding::dnxhd:
        return dnxhdPixels(data, size);
    case Coding::none:
        return 0;
    case Coding::unchecked:
        break;
    }
    return std::nullopt;
}

} // namespace MovieFrameHeaders
