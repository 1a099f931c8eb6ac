// The picture size one coded header states, read as the coding's standard lays it out and
// as its decoders take it: a picture file's header (JPEG, PNG, bitmap), a frame's (ProRes, DNx,
// VP8, VP9, Sorenson Spark), a sequence's (H.264's and HEVC's parameter sets, MPEG-4 Part 2's
// video object layer, Theora's identification header, AV1's sequence header, with which its frame
// headers are read). Each gives the pixels stated, 0 for bytes not of its kind, which its
// decoders refuse too. A header of its kind that is not followed to its end here (an index or a
// size field that does not fit in its bytes, a profile or layout not read), that states what no
// level of its coding allows (a larger picture) or that makes its decoder hold pictures past the
// memory budget below counts as `unbounded`: its decoders may well take it, and no reading here
// can say what they would make of it. Every reader counts its steps (`ReadingSteps`), linear in
// its bytes. Pure; `MovieFrameHeaders` finds the headers in a stream and keeps what one tells of
// the next.
#pragma once

#include "Services/Preview/ReadingSteps.h"

#include <QtGlobal>
#include <cstring>
#include <limits>
#include <optional>

namespace CodedPictureHeaders {

// More than any limit: the frame is refused.
constexpr qint64 unbounded = std::numeric_limits<qint64>::max();

// The most the top level of each coding allows a frame: H.264's in macroblocks; HEVC's, VP9's and
// AV1's in luma samples.
constexpr qint64 h264MaxFrameMacroblocks = 139264;
constexpr qint64 maxLumaSamples = 35651584;

// What the pictures an H.264 or HEVC decoder holds at once may take, in bytes: the reference
// pictures and those it holds back to put them in order, as its sequence parameter set states them
// (an H.264 stream that states no order is charged the 16 its decoder may come to hold back), the
// picture it decodes, and `pipelinePictures` more that the player's pipeline holds after it (the
// picture shown, the one before it, and the conversion's), each of the picture's bytes by its
// chroma format and bit depth (a sample deeper than 8 bits takes two bytes). Real encoders' 8K
// streams are well within it: x264's preset veryslow (16 references, 2 held back) charges 23
// pictures of 49.8 MB, 1.14 GB.
constexpr qint64 decodedPicturesBudget = qint64(1536) << 20;
constexpr quint64 pipelinePictures = 4;

// The pictures each frame thread of FFmpeg's H.264 and HEVC decoders past the first is charged:
// the one it decodes, those its copy of the decoder's state still refers to, and its tables. Played
// at 8K, each thread past the first took 3.4 to 6 pictures' bytes more (180 to 320 MB), beside what
// one thread took of the stream's own pictures, 1.6 times their charge (850 MB of tiny frames
// stating 8192 x 4320 charged 531 MB): counted as 8, so that what is measured stays within the budget.
constexpr quint64 picturesPerFrameThread = 8;
// The frame threads FFmpeg's decoders take where they choose: a thread more than the cores, at most 16.
int chosenFrameThreads(int cores);
// The frame threads a decoder of pictures of `pictureBytes` gets on `cores` cores where its stream's
// own pictures and the pipeline's after it take `chargedBytes` of the budget: as many as it would
// choose, or fewer where the pictures of each thread past the first do not fit in what the budget
// has left; 1 where none does (the decoder then decodes each picture on its slices' threads alone).
int frameThreads(qint64 pictureBytes, qint64 chargedBytes, int cores);

// Two sides multiplied, `unbounded` where their product does not fit.
qint64 area(quint64 width, quint64 height);

// A JPEG as libjpeg reads it; every frame-header marker in the bytes, for FFmpeg's decoder.
qint64 jpegPixels(const uchar *data, qsizetype size);
qint64 jpegMarkersPixels(const uchar *data, qsizetype size);
qint64 pngPixels(const uchar *data, qsizetype size);
qint64 bmpPixels(const uchar *data, qsizetype size);
qint64 proresPixels(const uchar *data, qsizetype size);
qint64 dnxhdPixels(const uchar *data, qsizetype size);
qint64 vp8Pixels(const uchar *data, qsizetype size);
qint64 vp9Pixels(const uchar *data, qsizetype size);
qint64 flv1Pixels(const uchar *data, qsizetype size);
qint64 theoraPixels(const uchar *data, qsizetype size);
qint64 theoraHeadersPixels(const uchar *data, qsizetype size);
// The pictures an H.264 or HEVC sequence parameter set makes its decoder hold (those it refers
// back to, those held back for their order and the one it decodes), and the bytes of each.
struct HeldPictures {
    quint64 pictures = 0;
    quint64 pictureBytes = 0;
};
// The bytes of a decoded picture of `samples` luma samples, of the chroma format (0 to 3), `deep`
// where its samples are deeper than 8 bits.
quint64 pictureBytes(quint64 samples, quint32 chromaFormat, bool deep);
// From the first byte after the unit's header. `threadPictures` more pictures are charged: those
// the decoder's frame threads past the first keep. `held`, where given, is what the set makes
// its decoder hold.
qint64 h264SequencePixels(const uchar *data, qsizetype size, quint64 threadPictures = 0, HeldPictures *held = nullptr);
qint64 h265SequencePixels(const uchar *data, qsizetype size, quint64 threadPictures = 0, HeldPictures *held = nullptr);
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
        const qsizetype found = one ? static_cast<const uchar *>(one) - data : size;
        if (!ReadingSteps::step(found - i + 1))
            return;
        if (!one)
            break;
        i = found;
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
