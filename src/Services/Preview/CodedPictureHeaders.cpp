#include "Services/Preview/CodedPictureHeaders.h"

#include "Services/Preview/HeaderBits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace CodedPictureHeaders {
namespace {


quint32 bigEndian16(const uchar *at) { return quint32(at[0]) << 8 | at[1]; }
quint32 bigEndian32(const uchar *at) { return bigEndian16(at) << 16 | bigEndian16(at + 2); }
quint32 littleEndian16(const uchar *at) { return quint32(at[1]) << 8 | at[0]; }
qint64 littleEndian32(const uchar *at) { return qint64(littleEndian16(at + 2)) << 16 | littleEndian16(at); }

bool isJpegFrameHeader(uchar marker)
{
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
           marker == 0xF7; // JPEG-LS
}

// The frame headers among the markers: each marker is an 0xFF followed by a code other than 0
// (after fill bytes of 0xFF), wherever it comes; a decoder looks for the next one past any bytes in
// between, and one buffer may hold two fields, each a JPEG. Read `bySegments`, as libjpeg reads a
// JPEG, a marker's segment is stepped over by its length, so the bytes of a table or of metadata
// (a quantisation table holds 0xFF before 0xCB at libjpeg's quality 20, EXIF, ICC and comments
// hold anything) are never taken for a marker; entropy-coded data is looked through to its end,
// the next marker, as a decoder does: in it an 0xFF is followed by 0 (a stuffed byte) or a restart
// marker, so no picture data looks like a frame header. A segment whose length does not fit in
// the bytes is looked through, and so is everything outside a JPEG (before its start-of-image
// marker, after its end-of-image): a decoder framing its own input looks there for the next start
// of an image, so no length there hides one. A frame header whose sides the bytes cut off is read
// by some decoders with zeros for what is missing.
qint64 jpegFrameHeaders(const uchar *data, qsizetype size, bool bySegments)
{
    qint64 most = 0;
    bool inImage = false;
    for (qsizetype at = 0; at + 1 < size;) {
        const void *mark = std::memchr(data + at, 0xFF, size_t(size - 1 - at));
        const qsizetype i = mark ? static_cast<const uchar *>(mark) - data : size - 1;
        if (!ReadingSteps::step(i - at + 1))
            return unbounded;
        if (!mark)
            break;
        const uchar marker = data[i + 1];
        if (marker == 0xFF) {
            at = i + 1;
            continue;
        }
        at = i + 2;
        if (marker == 0xD8 || marker == 0xD9)
            inImage = marker == 0xD8;
        // Stuffed bytes, restart markers, the markers of no segment, and codes that no decoder
        // here takes for a marker.
        if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9))
            continue;
        if (isJpegFrameHeader(marker)) {
            if (i + 9 > size)
                return unbounded;
            most = std::max(most, qint64(bigEndian16(data + i + 5)) * bigEndian16(data + i + 7));
        }
        if (!bySegments || !inImage || i + 4 > size)
            continue;
        const qsizetype length = bigEndian16(data + i + 2);
        if (length >= 2 && length <= size - i - 2)
            at = i + 2 + length;
    }
    return most;
}

} // namespace

int chosenFrameThreads(int cores)
{
    return std::min(cores + 1, 16);
}

int frameThreads(qint64 pictureBytes, qint64 chargedBytes, int cores)
{
    const int chosen = chosenFrameThreads(std::max(cores, 1));
    if (pictureBytes <= 0)
        return chosen;
    const qint64 room = decodedPicturesBudget - chargedBytes;
    const qint64 threads = room < 0 ? 1 : 1 + room / (qint64(picturesPerFrameThread) * pictureBytes);
    return int(std::clamp<qint64>(threads, 1, chosen));
}

qint64 area(quint64 width, quint64 height)
{
    if (width != 0 && height > quint64(unbounded) / width)
        return unbounded;
    return qint64(width * height);
}

// GStreamer's JPEG decoder is libjpeg's.
qint64 jpegPixels(const uchar *data, qsizetype size)
{
    return jpegFrameHeaders(data, size, true);
}

// FFmpeg's decoder reads some segments only in part (an APP segment but its last byte, a JFIF
// header but its thumbnail) and looks for markers in what it left: a frame-header marker anywhere
// in the bytes counts.
qint64 jpegMarkersPixels(const uchar *data, qsizetype size)
{
    return jpegFrameHeaders(data, size, false);
}

// The header of each PNG (or MNG) picture in the bytes, as its decoders and parsers find it: its
// signature (they take nothing before one, and eight bytes of it do not come by chance), then its
// chunks, each stepped over by its length up to the picture data; FFmpeg's decoder takes the
// header wherever it comes before that, after other chunks too. A signature in a chunk's data is
// that chunk's data. Where the chunks stop (at the picture data, the end, a length past the bytes)
// the next signature is looked for from there: a buffer may hold another picture.
qint64 pngPixels(const uchar *data, qsizetype size)
{
    static constexpr uchar png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr uchar mng[] = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    qint64 most = 0;
    for (qsizetype at = 0; at + 24 <= size;) {
        if (!ReadingSteps::step())
            return unbounded;
        if (!std::equal(png, png + 8, data + at) && !std::equal(mng, mng + 8, data + at)) {
            ++at;
            continue;
        }
        for (at += 8; at + 16 <= size;) {
            if (!ReadingSteps::step())
                return unbounded;
            const uchar *chunk = data + at;
            if (std::equal(chunk + 4, chunk + 8, "IHDR") || std::equal(chunk + 4, chunk + 8, "MHDR"))
                most = std::max(most, area(bigEndian32(chunk + 8), bigEndian32(chunk + 12)));
            if (std::equal(chunk + 4, chunk + 8, "IDAT") || std::equal(chunk + 4, chunk + 8, "IEND"))
                break;
            // Its length, type and checksum around its data.
            const quint64 length = bigEndian32(chunk);
            if (length > quint64(size - at) - 12)
                break;
            at += qsizetype(length) + 12;
        }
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
    if (size < 6 || (data[0] & 1) || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
        return 0;
    if (size < 10)
        return unbounded;
    return qint64(littleEndian16(data + 6) & 0x3FFF) * (littleEndian16(data + 8) & 0x3FFF);
}

// One VP9 frame's uncompressed header: a key frame and an intra-only frame state their size, and
// so does an inter frame that takes its size from none of its references (a size taken from a
// reference is that of a frame read before). A frame that shows one decoded before is its header
// alone, of one byte (two in profile 3): `shownAgainBytes` tells how many.
qint64 vp9FramePixels(const uchar *data, qsizetype size, int *shownAgainBytes = nullptr)
{
    HeaderBits bits(data, size);
    if (bits.bits(2) != 2)
        return 0;
    const int profileLow = int(bits.bits(1));
    const int profile = profileLow | int(bits.bits(1)) << 1;
    if (profile == 3)
        bits.skip(1);
    if (bits.flag()) { // shows a frame decoded before
        if (shownAgainBytes)
            *shownAgainBytes = profile == 3 ? 2 : 1;
        return 0;
    }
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
    // Past its top level's picture, or cut short in its header: refused.
    const auto frameSize = [&] {
        const quint32 width = bits.bits(16) + 1;
        const quint32 height = bits.bits(16) + 1;
        const qint64 pixels = area(width, height);
        return bits.ok() && pixels <= maxLumaSamples ? pixels : unbounded;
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
            return bits.ok() ? 0 : unbounded;
    return frameSize();
}

// A VP9 chunk may be a superframe: several frames, their sizes in an index at its end, whose
// first and last byte are the same marker. libvpx decodes each frame the index names as long as
// its size fits in what is left of the chunk, the index included: an index whose sizes overrun
// the frames or leave bytes between them and the index is not one a reading here can follow.
// Without an index, libvpx decodes a frame that shows one decoded before and then goes on from
// the next byte that is not zero.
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
                    return unbounded;
                most = std::max(most, vp9FramePixels(data + at, frameSize));
                at += frameSize;
            }
            return at == size - indexSize ? most : unbounded;
        }
    }
    qint64 most = 0;
    for (qsizetype at = 0; at < size;) {
        if (!ReadingSteps::step())
            return unbounded;
        int shownAgainBytes = 0;
        most = std::max(most, vp9FramePixels(data + at, size - at, &shownAgainBytes));
        if (shownAgainBytes == 0)
            break;
        at += shownAgainBytes;
        const qsizetype zeros = at;
        while (at < size && data[at] == 0)
            ++at;
        if (!ReadingSteps::step(at - zeros))
            return unbounded;
    }
    return most;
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
    // FFmpeg's decoder reads sides the bytes cut off with zeros for what is missing.
    return bits.ok() ? area(width, height) : unbounded;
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
    for (qsizetype i = 0; i + 14 <= size; ++i) {
        if (!ReadingSteps::step())
            return unbounded;
        if (data[i] == 0x80)
            most = std::max(most, theoraPixels(data + i, size - i));
    }
    return most;
}

namespace {

// A unit as FFmpeg's decoder takes it apart: it ends at a start code (00 00 01 or 00 00 02)
// wherever one comes, even inside a unit its size framed; its payload is its bytes with the escapes
// (the 03 of 00 00 03) taken out, up to its stop bit, trailing zero bytes left aside.
struct H264Unit {
    qsizetype rawSize = 0;
    std::vector<uchar> payload;
    qint64 payloadBits = 0;
};

H264Unit h264Unit(const uchar *data, qsizetype size)
{
    H264Unit unit;
    unit.payload.reserve(size_t(size));
    int zeros = 0;
    qsizetype at = 0;
    for (; at < size; ++at) {
        const uchar byte = data[at];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        if (zeros >= 2 && (byte == 1 || byte == 2)) {
            unit.payload.resize(unit.payload.size() - 2);
            at -= 2;
            break;
        }
        unit.payload.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    ReadingSteps::step(at);
    unit.rawSize = at;
    while (!unit.payload.empty() && unit.payload.back() == 0)
        unit.payload.pop_back();
    if (!unit.payload.empty())
        unit.payloadBits = qint64(unit.payload.size()) * 8 - (std::countr_zero(unit.payload.back()) + 1);
    return unit;
}

// What sizes an H.264 stream's pictures and the buffer of pictures its decoders keep, as one
// reading of its sequence parameter set gives it.
struct H264Sequence {
    // Every check FFmpeg's decoder makes of the fields passed (read past the end too); also false
    // for a field of a length its readers take otherwise than the standard, which no encoder writes.
    bool accepted = true;
    bool complete = false;  // every field up to the frame's size lay within the bits
    bool overread = false;  // the reading went past the bits
    quint64 widthInMacroblocks = 0;
    quint64 heightInMacroblocks = 0; // of a frame: a map unit of fields is two rows of macroblocks
    quint32 chromaFormat = 1;
    bool deep = false; // luma's or chroma's samples are deeper than 8 bits
    quint64 referenceFrames = 0;
    // What the usability information's restrictions say the decoder holds back and holds, if they do.
    bool restricted = false;
    quint64 reorderedFrames = 0;
    quint64 bufferedFrames = 0;
};

// FFmpeg's readers of Exp-Golomb codes: the short one takes codes of values up to 30 and reads
// any longer one as 32, the common one takes codes of up to 12 zeros and fails on longer ones.
constexpr quint32 longerThanShortCodes = 32;
quint32 shortGolomb(HeaderBits &bits)
{
    const quint32 value = bits.unsignedGolomb();
    return value <= 30 ? value : longerThanShortCodes;
}

// The hypothetical reference decoder's parameters; false where the decoder refuses them.
bool skipH264Hrd(HeaderBits &bits)
{
    const quint32 count = shortGolomb(bits) + 1;
    if (count > 32)
        return false;
    bits.skip(8);
    for (quint32 i = 0; i < count && bits.ok(); ++i) {
        bits.unsignedGolomb();
        bits.unsignedGolomb();
        bits.skip(1);
    }
    bits.skip(20);
    return true;
}

// Video usability information, as FFmpeg's decoder reads it: up to the restrictions of the
// bitstream, which it drops where they run past the bits.
void readH264Usability(HeaderBits &bits, qint64 end, H264Sequence &sequence)
{
    if (bits.flag()) {
        const quint32 aspect = bits.bits(8);
        if (aspect == 255)
            bits.skip(32);
        else if (aspect > 16) // no aspect ratio of the standard's table
            sequence.accepted = false;
    }
    if (bits.flag())
        bits.skip(1);
    if (bits.flag()) {
        bits.skip(4);
        if (bits.flag())
            bits.skip(24);
    }
    if (bits.flag()) { // chroma sample locations, of values up to 5
        sequence.accepted &= bits.unsignedGolomb() <= 30;
        sequence.accepted &= bits.unsignedGolomb() <= 30;
    }
    if (!sequence.accepted)
        return;
    // Timing cut off: the decoder reads no further.
    HeaderBits ahead = bits;
    if (ahead.flag() && end - bits.position() < 10)
        return;
    if (bits.flag())
        bits.skip(65);
    const bool nalHrd = bits.flag();
    if (nalHrd && !skipH264Hrd(bits)) {
        sequence.accepted = false;
        return;
    }
    const bool vclHrd = bits.flag();
    if (vclHrd && !skipH264Hrd(bits)) {
        sequence.accepted = false;
        return;
    }
    if (nalHrd || vclHrd)
        bits.skip(1);
    bits.skip(1);
    if (bits.position() == end || !bits.flag())
        return;
    bits.skip(1);
    for (int i = 0; i < 4; ++i)
        sequence.accepted &= shortGolomb(bits) != longerThanShortCodes;
    const quint32 reordered = shortGolomb(bits);
    const quint32 buffered = shortGolomb(bits);
    sequence.accepted &= buffered != longerThanShortCodes;
    if (bits.position() > end)
        return;
    if (reordered > 16)
        sequence.accepted = false;
    sequence.restricted = true;
    sequence.reorderedFrames = reordered;
    sequence.bufferedFrames = buffered;
}

// One reading of the parameter set, of `end` bits, as FFmpeg's decoder makes it, with each check
// it makes (those whose failure makes it drop the unit).
H264Sequence readH264Sequence(HeaderBits &bits, qint64 end, bool chromaFields)
{
    H264Sequence sequence;
    const auto common = [&bits, &sequence] {
        const quint32 value = bits.unsignedGolomb();
        sequence.accepted &= value <= 8190;
        return value;
    };
    bits.skip(8 + 16);
    sequence.accepted &= shortGolomb(bits) < 32; // the set's number
    if (chromaFields) {
        const quint32 chromaFormat = shortGolomb(bits);
        sequence.accepted &= chromaFormat <= 3;
        sequence.chromaFormat = chromaFormat;
        // Colour planes coded apart: the decoder takes none.
        if (chromaFormat == 3 && bits.flag())
            sequence.accepted = false;
        const quint32 lumaDepth = common();
        const quint32 chromaDepth = common();
        sequence.accepted &= lumaDepth <= 6 && chromaDepth == lumaDepth;
        sequence.deep = lumaDepth > 0 || chromaDepth > 0;
        bits.skip(1);
        if (bits.flag()) { // scaling matrices
            for (int list = 0; list < (chromaFormat != 3 ? 8 : 12) && bits.ok(); ++list) {
                if (!bits.flag())
                    continue;
                int last = 8;
                int next = 8;
                for (int j = 0; j < (list < 6 ? 16 : 64) && next != 0 && bits.ok(); ++j) {
                    const qint32 delta = bits.signedGolomb();
                    sequence.accepted &= delta >= -128 && delta <= 127;
                    next = (last + delta + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    sequence.accepted &= common() <= 12; // frame numbers' bits, less 4
    const quint32 orderCountType = shortGolomb(bits);
    if (orderCountType == 0) {
        sequence.accepted &= common() <= 12;
    } else if (orderCountType == 1) {
        bits.skip(1);
        // Offsets of 32 bits: the decoder refuses the lowest, which reads past 31 zeros here.
        bits.signedGolomb();
        bits.signedGolomb();
        const quint32 cycle = common();
        // Decoders take no more than 255.
        if (cycle > 255 || !bits.ok()) {
            sequence.accepted = false;
            return sequence;
        }
        for (quint32 i = 0; i < cycle && bits.ok(); ++i)
            bits.signedGolomb();
    } else if (orderCountType != 2) {
        sequence.accepted = false;
    }
    sequence.referenceFrames = shortGolomb(bits);
    sequence.accepted &= sequence.referenceFrames <= 16;
    bits.skip(1);
    sequence.widthInMacroblocks = quint64(common()) + 1;
    const quint64 heightInMapUnits = quint64(common()) + 1;
    const bool framesOnly = bits.flag();
    sequence.heightInMacroblocks = heightInMapUnits * (framesOnly ? 1 : 2);
    sequence.complete = bits.ok() && bits.position() <= end;
    // FFmpeg's decoder takes no picture whose sides, 128 more each, multiply past 2^28 / 8.
    const quint64 width = sequence.widthInMacroblocks * 16;
    const quint64 height = sequence.heightInMacroblocks * 16;
    sequence.accepted &= (width + 128) * (height + 128) < quint64(std::numeric_limits<qint32>::max()) / 8;
    if (!framesOnly)
        bits.skip(1);
    bits.skip(1);
    if (bits.flag()) { // cropping, which must leave something of the picture
        const quint64 left = common();
        const quint64 right = common();
        const quint64 top = common();
        const quint64 bottom = common();
        const quint64 stepX = sequence.chromaFormat == 1 || sequence.chromaFormat == 2 ? 2 : 1;
        const quint64 stepY = (framesOnly ? 1 : 2) * (sequence.chromaFormat == 1 ? 2 : 1);
        sequence.accepted &= (left + right) * stepX < width && (top + bottom) * stepY < height;
    }
    if (bits.flag())
        readH264Usability(bits, end, sequence);
    sequence.overread = !bits.ok() || bits.position() > end;
    return sequence;
}

// Whether `pictures` of `samples` luma samples, of the chroma format, `deep` where samples are
// deeper than 8 bits, and the pipeline's own pictures after them fit in the memory budget.
bool picturesWithinBudget(quint64 pictures, quint64 samples, quint32 chromaFormat, bool deep)
{
    const quint64 bytes = pictureBytes(samples, chromaFormat, deep);
    const quint64 held = pictures + pipelinePictures;
    return bytes == 0 || held <= quint64(decodedPicturesBudget) / bytes;
}

// The pixels of the sequence's frames, or `unbounded` for a frame of more macroblocks than the top
// level's, or for more frames than the memory budget holds: FFmpeg's decoder keeps its references
// and, apart from them, the frames it holds back for their order (where the stream does not say how
// many, it comes to hold back as many as their order asks, up to 16), the one it decodes, and one
// more for each frame thread past the first.
qint64 h264Charge(const H264Sequence &sequence, quint64 threadPictures, HeldPictures *held)
{
    if (!sequence.complete)
        return unbounded;
    const quint64 width = sequence.widthInMacroblocks;
    const quint64 height = sequence.heightInMacroblocks;
    if (width > quint64(h264MaxFrameMacroblocks) || height > quint64(h264MaxFrameMacroblocks) ||
        width * height > quint64(h264MaxFrameMacroblocks))
        return unbounded;
    const quint64 samples = width * height * 256;
    const quint64 reordered = sequence.restricted ? sequence.reorderedFrames : 16;
    const quint64 pictures = std::max(sequence.referenceFrames + reordered, sequence.bufferedFrames) + 1;
    if (held)
        *held = {pictures, pictureBytes(samples, sequence.chromaFormat, sequence.deep)};
    if (!picturesWithinBudget(pictures + threadPictures, samples, sequence.chromaFormat, sequence.deep))
        return unbounded;
    return qint64(samples);
}

} // namespace

quint64 pictureBytes(quint64 samples, quint32 chromaFormat, bool deep)
{
    // Quarters of a byte a luma sample brings: 4:2:0 (and monochrome, decoded as 4:2:0) adds half a
    // sample of chroma to each, 4:2:2 one, 4:4:4 two.
    const quint64 quarters = chromaFormat <= 1 ? 6 : chromaFormat == 2 ? 8 : 12;
    return samples * quarters / 4 * (deep ? 2 : 1);
}

// H.264's sequence parameter set (also a subset one), from its first byte after the unit's
// header, read as FFmpeg's decoder reads it: with its escapes taken out, as the standard lays it
// out (the chroma fields in the profiles its decoder reads them for, the old High 4:4:4 profile,
// 144, among them, some of the multiview ones not), and only where that reading fails its checks
// or runs past the unit, again with the escapes left in, and where that fails too, the first
// reading with its end let go. A unit that the standard's reading does not take is charged the most
// the decoder may make of it, whichever of those it falls back to.
qint64 h264SequencePixels(const uchar *data, qsizetype size, quint64 threadPictures, HeldPictures *held)
{
    if (size < 1)
        return unbounded;
    static constexpr quint32 chromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 144};
    const bool chroma = std::find(std::begin(chromaProfiles), std::end(chromaProfiles), quint32(data[0])) !=
                        std::end(chromaProfiles);
    const H264Unit unit = h264Unit(data, size);
    HeaderBits standardBits(unit.payload.data(), qsizetype(unit.payload.size()));
    const H264Sequence standard = readH264Sequence(standardBits, unit.payloadBits, chroma);
    if (standard.accepted && !standard.overread)
        return h264Charge(standard, threadPictures, held);
    // Its end let go, or taken though a check here refuses it.
    qint64 most = h264Charge(standard, threadPictures, held);
    HeaderBits rawBits(data, unit.rawSize);
    const H264Sequence raw = readH264Sequence(rawBits, qint64(unit.rawSize) * 8, chroma);
    HeldPictures rawHeld;
    if (!raw.overread) {
        const qint64 charge = h264Charge(raw, threadPictures, &rawHeld);
        if (charge > most) {
            most = charge;
            if (held)
                *held = rawHeld;
        }
    }
    return most;
}

// HEVC's sequence parameter set, from its first byte after the unit's header: its pictures' width
// and height in luma samples. A stream of fields codes each field as a picture of its own, of
// that size. A picture larger than the top level's no level allows; the pictures its decoder holds
// (those buffered, the one it decodes and one more for each frame thread past the first) are
// charged against the memory budget.
qint64 h265SequencePixels(const uchar *data, qsizetype size, quint64 threadPictures, HeldPictures *held)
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
    const quint32 chromaFormat = bits.unsignedGolomb();
    if (chromaFormat == 3)
        bits.skip(1);
    const quint32 width = bits.unsignedGolomb();
    const quint32 height = bits.unsignedGolomb();
    const qint64 samples = area(width, height);
    if (!bits.ok() || samples > maxLumaSamples)
        return unbounded;
    if (bits.flag()) // conformance window
        for (int i = 0; i < 4; ++i)
            bits.unsignedGolomb();
    const quint32 lumaDepth = bits.unsignedGolomb();
    const quint32 chromaDepth = bits.unsignedGolomb();
    bits.unsignedGolomb(); // picture order count
    // FFmpeg's decoder keeps at least one picture more than it reorders.
    quint64 buffered = 0;
    for (int i = bits.flag() ? 0 : subLayers; i <= subLayers && bits.ok(); ++i) {
        const quint64 decoded = quint64(bits.unsignedGolomb()) + 1;
        const quint64 reordered = quint64(bits.unsignedGolomb()) + 1;
        bits.unsignedGolomb();
        buffered = std::max({buffered, decoded, reordered});
    }
    const bool deep = lumaDepth > 0 || chromaDepth > 0;
    if (!bits.ok())
        return unbounded;
    if (held)
        *held = {buffered + 1, pictureBytes(quint64(samples), chromaFormat, deep)};
    if (!picturesWithinBudget(buffered + 1 + threadPictures, quint64(samples), chromaFormat, deep))
        return unbounded;
    return samples;
}

// MPEG-4 Part 2's video object layer: a rectangular layer states its width and height in 13
// bits each (other shapes state none their decoders use), which cannot state more than the limit
// whatever their bytes cut off.
qint64 mpeg4LayerPixels(const uchar *data, qsizetype size)
{
    HeaderBits bits(data, size);
    bits.skip(1);
    const quint32 objectType = bits.bits(8);
    // The studio profiles' layer (object types 14 and 15) is laid out as FFmpeg's decoder reads it:
    // its shape first, then the colour format and bit depth, then 14-bit sides.
    if (objectType == 14 || objectType == 15) {
        bits.skip(4);
        const quint32 shape = bits.bits(2);
        bits.skip(4 + 1);
        if (shape != 0) // refused by the decoder
            return bits.ok() ? 0 : unbounded;
        bits.skip(1 + 2 + 4 + 1);
        const quint32 width = bits.bits(14);
        bits.skip(1);
        const quint32 height = bits.bits(14);
        return bits.ok() ? area(width, height) : unbounded;
    }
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
        const quint32 width = sizeOverride ? bits.bits(sequence.widthBits) + 1 : sequence.maxWidth;
        const quint32 height = sizeOverride ? bits.bits(sequence.heightBits) + 1 : sequence.maxHeight;
        const qint64 pixels = area(width, height);
        return bits.ok() && pixels <= maxLumaSamples ? pixels : unbounded;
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
                return bits.ok() ? 0 : unbounded;
    return frameSize();
}

} // namespace CodedPictureHeaders
