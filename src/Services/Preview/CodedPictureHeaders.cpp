#include "Services/Preview/CodedPictureHeaders.h"

#include "Services/Preview/HeaderBits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace CodedPictureHeaders {
namespace {


quint32 bigEndian16(const uchar *at) { return quint32(at[0]) << 8 | at[1]; }
quint32 bigEndian32(const uchar *at) { return bigEndian16(at) << 16 | bigEndian16(at + 2); }
quint32 littleEndian16(const uchar *at) { return quint32(at[1]) << 8 | at[0]; }
qint64 littleEndian32(const uchar *at) { return qint64(littleEndian16(at + 2)) << 16 | littleEndian16(at); }

} // namespace

// Two sides multiplied, the most a qint64 holds where their product does not fit.
qint64 area(quint64 width, quint64 height)
{
    if (width != 0 && height > quint64(std::numeric_limits<qint64>::max()) / width)
        return std::numeric_limits<qint64>::max();
    return qint64(width * height);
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

// A DNxHD or DNxHR frame from its first byte: two zero bytes, the offset of its data (0x0280, and
// for DNxHR four more bytes for each row of macroblocks past 68), its header version (1 to 3), then
// lines at 0x18 and samples per line at 0x1A. Every prefix of that shape counts, whichever of them
// a decoder takes. An interlaced frame's header (flag 2 in its sixth byte) states the lines of one
// field; the second field's header must state the same.
qint64 dnxhdPixels(const uchar *data, qsizetype size)
{
    if (size < 0x1C || data[0] != 0 || data[1] != 0 || data[4] < 1 || data[4] > 3)
        return 0;
    const qint64 lines = qint64(bigEndian16(data + 0x18)) * (data[5] & 2 ? 2 : 1);
    return lines * bigEndian16(data + 0x1A);
}

// A VP8 key frame (the lowest bit of its first byte clear) states its width and height after its
// start code; other frames keep the size of the key frame before them.
qint64 vp8Pixels(const uchar *data, qsizetype size)
{
    if (size < 10 || (data[0] & 1) || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
        return 0;
    return qint64(littleEndian16(data + 6) & 0x3FFF) * (littleEndian16(data + 8) & 0x3FFF);
}

// One VP9 frame's uncompressed header: a key frame and an intra-only frame state their size, and
// so does an inter frame that takes its size from none of its references (a size taken from a
// reference is that of a frame read before).
qint64 vp9FramePixels(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size);
    if (bits.bits(2) != 2)
        return 0;
    const int profileLow = int(bits.bits(1));
    const int profile = profileLow | int(bits.bits(1)) << 1;
    if (profile == 3)
        bits.skip(1);
    if (bits.flag()) // shows a frame decoded before
        return 0;
    const bool keyFrame = !bits.flag();
    const bool shown = bits.flag();
    const bool errorResilient = bits.flag();
    const auto colourConfig = [&] {
        if (profile >= 2)
            bits.skip(1);
        if (bits.bits(3) != 7) // not RGB
            bits.skip(profile == 1 || profile == 3 ? 4 : 1);
        else if (profile == 1 || profile == 3)
            bits.skip(1);
    };
    const auto frameSize = [&] {
        const quint32 width = bits.bits(16) + 1;
        const quint32 height = bits.bits(16) + 1;
        return bits.ok() ? area(width, height) : 0;
    };
    const auto syncCode = [&] { return bits.bits(24) == 0x498342; };
    if (keyFrame) {
        if (!syncCode())
            return 0;
        colourConfig();
        return frameSize();
    }
    const bool intraOnly = !shown && bits.flag();
    if (!errorResilient)
        bits.skip(2);
    if (intraOnly) {
        if (!syncCode())
            return 0;
        if (profile > 0)
            colourConfig();
        bits.skip(8);
        return frameSize();
    }
    bits.skip(8 + 3 * 4);
    for (int i = 0; i < 3; ++i)
        if (bits.flag())
            return 0;
    return frameSize();
}

// A VP9 chunk may be a superframe: several frames, their sizes in an index at its end, whose
// first and last byte are the same marker.
qint64 vp9Pixels(const uchar *data, qsizetype size)
{
    if (size == 0)
        return 0;
    const uchar marker = data[size - 1];
    if ((marker & 0xE0) == 0xC0) {
        const int frames = (marker & 7) + 1;
        const int sizeBytes = ((marker >> 3) & 3) + 1;
        const qsizetype indexSize = 2 + qsizetype(sizeBytes) * frames;
        if (size >= indexSize && data[size - indexSize] == marker) {
            qint64 most = 0;
            const uchar *entry = data + size - indexSize + 1;
            qsizetype at = 0;
            for (int i = 0; i < frames; ++i, entry += sizeBytes) {
                qsizetype frameSize = 0;
                for (int b = sizeBytes - 1; b >= 0; --b)
                    frameSize = frameSize << 8 | entry[b];
                if (frameSize > size - indexSize - at)
                    break;
                most = std::max(most, vp9FramePixels(data + at, frameSize));
                at += frameSize;
            }
            return most;
        }
    }
    return vp9FramePixels(data, size);
}

// A Sorenson Spark picture header from the frame's first byte: its start code, a version of 0 or 1,
// then its size as one of five fixed sizes or as 8-bit or 16-bit width and height.
qint64 flv1Pixels(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size);
    if (bits.bits(17) != 1 || bits.bits(5) > 1)
        return 0;
    bits.skip(8);
    static constexpr int fixed[][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    const quint32 format = bits.bits(3);
    if (format >= 2)
        return format == 7 ? 0 : fixed[format - 2][0] * fixed[format - 2][1];
    const int sideBits = format == 0 ? 8 : 16;
    const quint32 width = bits.bits(sideBits);
    const quint32 height = bits.bits(sideBits);
    return bits.ok() ? area(width, height) : 0;
}

// Theora's identification header (0x80 "theora") states the frame in macroblocks; its decoders
// make the picture of that many, whatever part of it is shown.
qint64 theoraPixels(const uchar *data, qsizetype size)
{
    static constexpr char signature[] = "\x80theora";
    if (size < 14 || std::memcmp(data, signature, 7) != 0)
        return 0;
    return qint64(bigEndian16(data + 10)) * 16 * bigEndian16(data + 12) * 16;
}

// Every Theora identification header in the bytes: codec data holds the three headers after
// lengths of one kind or another.
qint64 theoraHeadersPixels(const uchar *data, qsizetype size)
{
    qint64 most = 0;
    for (qsizetype i = 0; i + 14 <= size; ++i)
        if (data[i] == 0x80)
            most = std::max(most, theoraPixels(data + i, size - i));
    return most;
}

// H.264's sequence parameter set (also a subset one), from its first byte after the unit's
// header: macroblocks across, and map units down, which are pairs of field macroblocks, that is
// two rows of the frame, where the stream may code fields.
qint64 h264SequencePixels(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size, true);
    const quint32 profile = bits.bits(8);
    bits.skip(16);
    bits.unsignedGolomb();
    static constexpr quint32 chromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(chromaProfiles), std::end(chromaProfiles), profile) != std::end(chromaProfiles)) {
        const quint32 chromaFormat = bits.unsignedGolomb();
        if (chromaFormat == 3)
            bits.skip(1);
        bits.unsignedGolomb();
        bits.unsignedGolomb();
        bits.skip(1);
        if (bits.flag()) { // scaling matrices
            for (int list = 0; list < (chromaFormat != 3 ? 8 : 12) && bits.ok(); ++list) {
                if (!bits.flag())
                    continue;
                int last = 8;
                int next = 8;
                for (int j = 0; j < (list < 6 ? 16 : 64) && bits.ok(); ++j) {
                    if (next != 0)
                        next = (last + bits.signedGolomb() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    bits.unsignedGolomb();
    const quint32 orderCountType = bits.unsignedGolomb();
    if (orderCountType == 0) {
        bits.unsignedGolomb();
    } else if (orderCountType == 1) {
        bits.skip(1);
        bits.signedGolomb();
        bits.signedGolomb();
        const quint32 cycle = bits.unsignedGolomb();
        // Decoders take no more than 255.
        if (cycle > 255)
            return 0;
        for (quint32 i = 0; i < cycle; ++i)
            bits.signedGolomb();
    }
    bits.unsignedGolomb();
    bits.skip(1);
    const quint64 widthInMacroblocks = quint64(bits.unsignedGolomb()) + 1;
    const quint64 heightInMapUnits = quint64(bits.unsignedGolomb()) + 1;
    const bool framesOnly = bits.flag();
    if (!bits.ok())
        return 0;
    return area(widthInMacroblocks * 16, heightInMapUnits * 16 * (framesOnly ? 1 : 2));
}

// HEVC's sequence parameter set, from its first byte after the unit's header: its pictures' width
// and height in luma samples. A stream of fields codes each field as a picture of its own, of
// that size.
qint64 h265SequencePixels(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size, true);
    bits.skip(4);
    const int subLayers = int(bits.bits(3));
    bits.skip(1);
    bits.skip(96); // the general profile, tier and level
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = bits.flag();
        levelPresent[i] = bits.flag();
    }
    if (subLayers > 0)
        bits.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        bits.skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    bits.unsignedGolomb();
    if (bits.unsignedGolomb() == 3)
        bits.skip(1);
    const quint32 width = bits.unsignedGolomb();
    const quint32 height = bits.unsignedGolomb();
    return bits.ok() ? area(width, height) : 0;
}

// MPEG-4 Part 2's video object layer: a rectangular layer states its width and height in 13
// bits each (other shapes state none their decoders use).
qint64 mpeg4LayerPixels(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size);
    bits.skip(1 + 8);
    int version = 1;
    if (bits.flag()) {
        version = int(bits.bits(4));
        bits.skip(3);
    }
    if (bits.bits(4) == 15) // extended pixel aspect ratio
        bits.skip(16);
    if (bits.flag()) { // control parameters
        bits.skip(3);
        if (bits.flag())
            bits.skip(79);
    }
    const quint32 shape = bits.bits(2);
    if (shape == 3 && version != 1)
        bits.skip(4);
    bits.skip(1);
    const quint32 resolution = bits.bits(16);
    bits.skip(1);
    if (bits.flag()) {
        int incrementBits = 1;
        while (incrementBits < 16 && (quint32(1) << incrementBits) < resolution)
            ++incrementBits;
        bits.skip(incrementBits);
    }
    if (shape != 0)
        return 0;
    bits.skip(1);
    const quint32 width = bits.bits(13);
    bits.skip(1);
    const quint32 height = bits.bits(13);
    return bits.ok() ? area(width, height) : 0;
}

std::optional<Av1Sequence> av1Sequence(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size);
    Av1Sequence sequence;
    bits.skip(3 + 1);
    sequence.reducedStillPicture = bits.flag();
    if (sequence.reducedStillPicture) {
        bits.skip(5);
        sequence.operatingPoints = 1;
    } else {
        int delayBits = 0;
        if (bits.flag()) { // timing information
            bits.skip(64);
            sequence.equalPictureInterval = bits.flag();
            if (sequence.equalPictureInterval)
                bits.uvlc();
            sequence.decoderModelInfo = bits.flag();
            if (sequence.decoderModelInfo) {
                delayBits = int(bits.bits(5)) + 1;
                bits.skip(32);
                sequence.removalTimeBits = int(bits.bits(5)) + 1;
                sequence.presentationTimeBits = int(bits.bits(5)) + 1;
            }
        }
        const bool initialDisplayDelay = bits.flag();
        sequence.operatingPoints = int(bits.bits(5)) + 1;
        for (int i = 0; i < sequence.operatingPoints; ++i) {
            sequence.operatingPointIdc[i] = bits.bits(12);
            if (bits.bits(5) > 7)
                bits.skip(1);
            if (sequence.decoderModelInfo) {
                sequence.decoderModelPresent[i] = bits.flag();
                if (sequence.decoderModelPresent[i])
                    bits.skip(2 * delayBits + 1);
            }
            if (initialDisplayDelay && bits.flag())
                bits.skip(4);
        }
    }
    sequence.widthBits = int(bits.bits(4)) + 1;
    sequence.heightBits = int(bits.bits(4)) + 1;
    sequence.maxWidth = bits.bits(sequence.widthBits) + 1;
    sequence.maxHeight = bits.bits(sequence.heightBits) + 1;
    if (!sequence.reducedStillPicture)
        sequence.frameIdNumbers = bits.flag();
    if (sequence.frameIdNumbers) {
        sequence.deltaFrameIdBits = int(bits.bits(4)) + 2;
        sequence.frameIdBits = int(bits.bits(3)) + 1 + sequence.deltaFrameIdBits;
    }
    bits.skip(3);
    sequence.screenContentTools = 2;
    sequence.integerMv = 2;
    if (!sequence.reducedStillPicture) {
        bits.skip(4);
        sequence.orderHint = bits.flag();
        if (sequence.orderHint)
            bits.skip(2);
        if (!bits.flag())
            sequence.screenContentTools = int(bits.bits(1));
        if (sequence.screenContentTools > 0 && !bits.flag())
            sequence.integerMv = int(bits.bits(1));
        if (sequence.orderHint)
            sequence.orderHintBits = int(bits.bits(3)) + 1;
    }
    if (!bits.ok())
        return std::nullopt;
    return sequence;
}

qint64 av1FramePixels(const Av1Sequence &sequence, const uchar *data, qsizetype size, int temporalId, int spatialId)
{
    enum { key = 0, inter = 1, intraOnly = 2, switchFrame = 3 };
    HeaderBits bits(data, size);
    int frameType = key;
    bool shown = true;
    bool errorResilient = true;
    if (!sequence.reducedStillPicture) {
        if (bits.flag()) // shows a frame decoded before
            return 0;
        frameType = int(bits.bits(2));
        shown = bits.flag();
        if (shown && sequence.decoderModelInfo && !sequence.equalPictureInterval)
            bits.skip(sequence.presentationTimeBits);
        if (!shown)
            bits.skip(1);
        errorResilient = frameType == switchFrame || (frameType == key && shown) ? true : bits.flag();
    }
    const bool intra = frameType == key || frameType == intraOnly;
    bits.skip(1);
    int screenContentTools = sequence.screenContentTools;
    if (screenContentTools == 2)
        screenContentTools = int(bits.bits(1));
    if (screenContentTools && sequence.integerMv == 2)
        bits.skip(1);
    if (sequence.frameIdNumbers)
        bits.skip(sequence.frameIdBits);
    const bool sizeOverride =
        frameType == switchFrame ? true : sequence.reducedStillPicture ? false : bits.flag();
    bits.skip(sequence.orderHintBits);
    if (!intra && !errorResilient)
        bits.skip(3);
    if (sequence.decoderModelInfo && bits.flag()) {
        for (int i = 0; i < sequence.operatingPoints; ++i) {
            if (!sequence.decoderModelPresent[i])
                continue;
            const quint32 idc = sequence.operatingPointIdc[i];
            if (idc == 0 || ((idc >> temporalId) & 1 && (idc >> (spatialId + 8)) & 1))
                bits.skip(sequence.removalTimeBits);
        }
    }
    quint32 refreshFlags = 0xFF;
    if (!(frameType == switchFrame || (frameType == key && shown)))
        refreshFlags = bits.bits(8);
    if ((!intra || refreshFlags != 0xFF) && errorResilient && sequence.orderHint)
        bits.skip(8 * sequence.orderHintBits);
    const auto frameSize = [&]() -> qint64 {
        if (!sizeOverride)
            return area(sequence.maxWidth, sequence.maxHeight);
        const quint32 width = bits.bits(sequence.widthBits) + 1;
        const quint32 height = bits.bits(sequence.heightBits) + 1;
        return bits.ok() ? area(width, height) : 0;
    };
    if (intra)
        return frameSize();
    bool shortSignaling = false;
    if (sequence.orderHint) {
        shortSignaling = bits.flag();
        if (shortSignaling)
            bits.skip(6);
    }
    for (int i = 0; i < 7; ++i) {
        if (!shortSignaling)
            bits.skip(3);
        if (sequence.frameIdNumbers)
            bits.skip(sequence.deltaFrameIdBits);
    }
    if (sizeOverride && !errorResilient)
        for (int i = 0; i < 7; ++i)
            if (bits.flag())
                return 0;
    return frameSize();
}

} // namespace CodedPictureHeaders
