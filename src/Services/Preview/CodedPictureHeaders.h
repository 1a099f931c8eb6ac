// The picture size one coded header states, read as the coding's standard lays it out and
// as its decoders take it: a picture file's header (JPEG, PNG, bitmap), a frame's (ProRes, DNx,
// VP8, VP9, Sorenson Spark), a sequence's (H.264's and HEVC's parameter sets, MPEG-4 Part 2's
// video object layer, Theora's identification header, AV1's sequence header, with which its frame
// headers are read). Each gives the pixels stated, 0 for bytes not of its kind, which its
// decoders refuse too. A header of its kind that is not followed to its end here (an index or a
// size field that does not fit in its bytes, a profile or layout not read) or that states what no
// level of its coding allows (a larger picture, more reference pictures than the level's picture
// buffer holds at that size) counts as `unbounded`: its decoders may well take it, and no reading
// here can say what they would make of it.
// Pure; `MovieFrameHeaders` finds the headers in a stream and keeps what one tells of the next.
#pragma once

#include <QtGlobal>
#include <cstring>
#include <limits>
#include <optional>

namespace CodedPictureHeaders {

// More than any limit: the frame is refused.
constexpr qint64 unbounded = std::numeric_limits<qint64>::max();

// The most the top level of each coding allows a frame: H.264's in macroblocks, with its picture
// buffer; HEVC's, VP9's and AV1's in luma samples.
constexpr qint64 h264MaxFrameMacroblocks = 139264;
constexpr qint64 h264MaxBufferMacroblocks = 696320;
constexpr qint64 maxLumaSamples = 35651584;

// Two sides multiplied, `unbounded` where their product does not fit.
qint64 area(quint64 width, quint64 height);

qint64 jpegPixels(const uchar *data, qsizetype size);
qint64 pngPixels(const uchar *data, qsizetype size);
qint64 bmpPixels(const uchar *data, qsizetype size);
qint64 proresPixels(const uchar *data, qsizetype size);
qint64 dnxhdPixels(const uchar *data, qsizetype size);
qint64 vp8Pixels(const uchar *data, qsizetype size);
qint64 vp9Pixels(const uchar *data, qsizetype size);
qint64 flv1Pixels(const uchar *data, qsizetype size);
qint64 theoraPixels(const uchar *data, qsizetype size);
qint64 theoraHeadersPixels(const uchar *data, qsizetype size);
// From the first byte after the unit's header.
qint64 h264SequencePixels(const uchar *data, qsizetype size);
qint64 h265SequencePixels(const uchar *data, qsizetype size);
// From the first byte after the layer's start code.
qint64 mpeg4LayerPixels(const uchar *data, qsizetype size);

// What an AV1 frame header is read with, from the sequence header before it.
struct Av1Sequence {
    bool reducedStillPicture = false;
    bool decoderModelInfo = false;
    bool equalPictureInterval = false;
    int presentationTimeBits = 0;
    int removalTimeBits = 0;
    int operatingPoints = 0;
    quint32 operatingPointIdc[32] = {};
    bool decoderModelPresent[32] = {};
    int widthBits = 0;
    int heightBits = 0;
    quint32 maxWidth = 0;
    quint32 maxHeight = 0;
    bool frameIdNumbers = false;
    int frameIdBits = 0;
    int deltaFrameIdBits = 0;
    int screenContentTools = 0;
    int integerMv = 0;
    bool orderHint = false;
    int orderHintBits = 0;
};
// A sequence header unit's payload; none when cut short.
std::optional<Av1Sequence> av1Sequence(const uchar *data, qsizetype size);
// A frame header's (or a frame unit's) payload, of the layers the unit's extension names.
qint64 av1FramePixels(const Av1Sequence &sequence, const uchar *data, qsizetype size, int temporalId, int spatialId);

// Calls `unit` with the bytes after each start code (00 00 01) up to the next one, as decoders of
// the codings that use them split their input, wherever it may begin.
template <typename Unit>
void eachStartCodeUnit(const uchar *data, qsizetype size, Unit unit)
{
    qsizetype start = -1;
    for (qsizetype i = 2; i < size;) {
        const void *one = std::memchr(data + i, 0x01, size_t(size - i));
        if (!one)
            break;
        i = static_cast<const uchar *>(one) - data;
        if (data[i - 1] == 0 && data[i - 2] == 0) {
            if (start >= 0)
                unit(data + start, i - 2 - start);
            start = i + 1;
        }
        i += 1;
    }
    if (start >= 0 && start < size)
        unit(data + start, size - start);
}


} // namespace CodedPictureHeaders
