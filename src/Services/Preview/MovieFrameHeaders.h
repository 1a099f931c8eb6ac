// The picture size a movie's stream states in its own bytes, read before a decoder sees them. A
// decoder makes each picture at the size its coding's headers state, whatever the rest of the
// bytes hold and whatever the container said: an MJPEG frame is a JPEG of its own, a VP8 or VP9
// key frame and an AV1 frame header may state a new size at any frame, an H.264 or HEVC stream
// may bring a new sequence parameter set, an MPEG stream a new sequence header, anywhere. Pure:
// called from the player's streaming threads and the media probe.
#pragma once

#include "Services/Preview/CodedPictureHeaders.h"
#include "Services/Preview/StreamFraming.h"

#include <QByteArrayView>
#include <cstddef>
#include <optional>

namespace MovieFrameHeaders {

enum class Coding {
    none,      // decoders take the stream's size alone, or its headers cannot state more than the limit
    jpeg,      // MJPEG frames, which GStreamer's JPEG decoder (libjpeg) takes
    jpegMarkers, // JPEG frames as FFmpeg's decoder takes them: JPEG-LS, AMV, and MJPEG where
                 // GStreamer's JPEG decoder is not the one that decodes it
    png,
    bmp,
    prores,
    dnxhd,     // DNxHD and DNxHR
    vp8,
    vp9,
    av1,
    h264,
    h265,
    mpegVideo, // MPEG-1 and MPEG-2
    mpeg4,     // MPEG-4 Part 2 (and DivX, Xvid)
    theora,
    flv1,      // Sorenson Spark
    unchecked, // frames state their own size in headers not read here
};

// The field of a media type that tells its codings apart ("mpegversion" for "video/mpeg"), or null.
const char *versionField(QByteArrayView mediaType);
// The coding of a decoder's input, by its media type as GStreamer names it ("video/x-vp8", …), the
// value of its version field, where it has one, and its stream format: AV1's units are read as
// they come in Matroska, MP4 and WebM, with their sizes in their headers, not in Annex B's
// framing, which is refused.
Coding codingOf(QByteArrayView mediaType, int version = 0, QByteArrayView streamFormat = {});

// One stream's pictures, read frame after frame: a frame may state its size through what came
// before it (an AV1 frame header through its sequence header, an MPEG-2 sequence extension
// through the sequence header).
class Stream {
public:
    // `streamFormat` as GStreamer's caps name it: H.264 and HEVC units come with their sizes
    // before them ("avc", "hvc1", …) or after start codes ("byte-stream"), as the codec data
    // says where it comes.
    explicit Stream(Coding coding, QByteArrayView streamFormat = {});

    // What the container or the caps carry for the stream before its frames (H.264's avcC,
    // HEVC's hvcC, AV1's av1C, an MPEG sequence header, MPEG-4's VOL, Theora's headers). Each
    // gives the most pixels a header in it states (0 for none), or none for a coding not read; a
    // reading past its budget of steps (`ReadingSteps`) counts as `unbounded`.
    std::optional<qint64> codecData(QByteArrayView bytes);
    std::optional<qint64> frame(QByteArrayView bytes);
    // A piece of a stream that the element it goes to frames itself, read with the pieces before it
    // as one stream, frame by frame or unit by unit as that element cuts it (`StreamFraming`):
    // MJPEG as GStreamer's JPEG decoder frames it, PNG as its PNG decoder does, the units after start
    // codes one by one; a piece of any other coding is read as a frame. Gives the most pixels the
    // frames or units it completed state (each frame's reading counted against its own bytes).
    std::optional<qint64> piece(QByteArrayView bytes);
    // That stream ends: the element takes what it holds as its last frame or unit.
    std::optional<qint64> end();
    // That stream is flushed (a seek): the element drops what it held.
    void flush();
    // The steps the last of those readings took.
    qint64 lastSteps() const { return m_lastSteps; }
    // H.264 and HEVC: the decoder keeps `pictures` more, those of its frame threads past the
    // first, which every parameter set read from now on is charged too.
    void setThreadPictures(quint64 pictures) { m_threadPictures = pictures; }
    // The most bytes of pictures a parameter set read so far makes the decoder hold (none read:
    // none); the frame threads' not counted.
    std::optional<CodedPictureHeaders::HeldPictures> heldPictures() const { return m_held; }

private:
    std::optional<qint64> readCodecData(const uchar *data, qsizetype size);
    std::optional<qint64> readPiece(QByteArrayView bytes, bool atEnd);
    qint64 startCodeUnit(const uchar *unit, qsizetype length);
    std::optional<qint64> readFrame(const uchar *data, qsizetype size);
    qint64 av1(const uchar *data, qsizetype size);
    qint64 avcConfiguration(const uchar *data, qsizetype size, qint64 overrun);
    qint64 nalUnits(const uchar *data, qsizetype size);
    qint64 sequencePixels(bool h265, const uchar *data, qsizetype size);
    qint64 mpegVideo(const uchar *data, qsizetype size);
    qint64 mpegVideoUnit(const uchar *unit, qsizetype length);

    Coding m_coding;
    // H.264 and HEVC: the bytes of each unit's size, 0 for start codes.
    int m_nalLengthSize = 0;
    // MPEG-1 and 2: the size a sequence header stated, which its extension widens.
    quint32 m_mpegWidth = 0;
    quint32 m_mpegHeight = 0;
    // AV1: the sequence header in force.
    std::optional<CodedPictureHeaders::Av1Sequence> m_av1;
    qint64 m_lastSteps = 0;
    quint64 m_threadPictures = 0;
    std::optional<CodedPictureHeaders::HeldPictures> m_held;
    // What the element that frames the stream holds between its pieces.
    StreamFraming::JpegFrames m_jpegFrames;
    StreamFraming::PngFrames m_pngFrames;
    StreamFraming::StartCodeUnits m_units;
};

// The most pixels a header in a single frame states, as a fresh stream of the coding reads it.
std::optional<qint64> statedPixels(Coding coding, QByteArrayView frame);

} // namespace MovieFrameHeaders
