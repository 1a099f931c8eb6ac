// The frames of a stream that arrives in pieces and is framed by the element it goes to, cut where
// that element cuts them: GStreamer's JPEG decoder and PNG decoder when they are not told their
// input is parsed (raw MJPEG from a file, a camera's stream), and the parsers of the codings of
// start codes (H.264 and HEVC byte streams, MPEG video), which take the units their input holds
// wherever the pieces split them. A reading of each piece on its own would take a segment or a
// unit that a piece boundary splits for something else (the bytes of an EXIF segment for a new
// image, whose lengths then step over the real frame header) or miss a header cut in two: these
// keep what the element keeps between pieces and hand on each frame or unit whole, once the
// element has it whole. They hold what the element holds (the frame or unit it is gathering) and
// count their steps (`ReadingSteps`). Pure; one stream each.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace StreamFraming {

using Take = std::function<void(QByteArrayView)>;

// JPEG as GStreamer's JPEG decoder frames its input: from a start-of-image marker, marker by
// marker, each segment stepped over by its length and entropy-coded data to the next marker; a
// marker out of place is looked for byte by byte, taken where the segment it begins is followed
// by another marker; a frame ends at an end-of-image or a start-of-image marker, or at the end of
// the stream.
class JpegFrames {
public:
    void take(QByteArrayView piece, const Take &frame);
    void end(const Take &frame);
    void flush();

private:
    enum class Step { needData, frame, dropped };
    Step parse(bool atEnd);

    QByteArray m_pending; // what the decoder has not added to a frame yet
    QByteArray m_frame;   // what it has
    bool m_sawStart = false;
    qsizetype m_entropyLength = 0;
};

// PNG as GStreamer's PNG decoder frames its input: from a PNG signature, chunk by chunk by their
// lengths, to the end of an image end chunk.
class PngFrames {
public:
    void take(QByteArrayView piece, const Take &frame);
    void flush();

private:
    bool parse(QByteArray &frame);

    QByteArray m_pending;
    quint64 m_read = 0; // the chunks walked so far, the signature's 8 bytes included; 0 before one
};

// The units after start codes (00 00 01), each from the byte after its start code to the next
// start code, wherever the pieces split them. Only the units `kept` says are read are held and
// handed on (a unit's first byte tells its kind); one longer than `longestKept` is handed on when
// it reaches that length, as far as it goes.
class StartCodeUnits {
public:
    explicit StartCodeUnits(std::function<bool(uchar)> kept) : m_kept(std::move(kept)) {}
    void take(QByteArrayView piece, const Take &unit);
    void end(const Take &unit);
    void flush();

    static constexpr qsizetype longestKept = 65536;

private:
    void finish(const Take &unit);

    std::function<bool(uchar)> m_kept;
    QByteArray m_unit;
    bool m_inUnit = false;    // after a start code
    bool m_kindNext = false;  // the next byte is a unit's first
    bool m_keeping = false;
    int m_zeros = 0;          // the zero bytes just before, up to 2
};

} // namespace StreamFraming
