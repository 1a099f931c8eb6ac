// Movie frames as the player's decoders get them: every coding's header reader over any bytes,
// as one frame of a fresh stream, as the stream's codec data, as a stream of frames cut where
// the bytes say (so that what one frame states is read with what the frames before it stated: an
// AV1 sequence header, an MPEG-2 sequence header, an H.264 unit's size field), and as the pieces of
// a stream that the element it goes to frames itself, cut at the same places.
#include "Services/Preview/MovieFrameHeaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(std::optional<qint64> pixels)
{
    if (!pixels || *pixels < 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    using MovieFrameHeaders::Coding;
    for (const Coding coding : {Coding::jpeg, Coding::jpegMarkers, Coding::png, Coding::bmp, Coding::prores,
                                Coding::dnxhd, Coding::vp8, Coding::vp9, Coding::av1, Coding::h264, Coding::h265,
                                Coding::mpegVideo, Coding::mpeg4, Coding::theora, Coding::flv1}) {
        check(MovieFrameHeaders::statedPixels(coding, bytes));
        for (const char *format : {"", "avc"}) {
            MovieFrameHeaders::Stream stream(coding, format);
            check(stream.codecData(bytes));
            // The first byte tells how long each frame is.
            const qsizetype frameSize = size > 0 ? 1 + data[0] : 1;
            for (qsizetype at = 1; at < qsizetype(size); at += frameSize)
                check(stream.frame(bytes.sliced(at, std::min(frameSize, qsizetype(size) - at))));
            MovieFrameHeaders::Stream pieces(coding, format);
            for (qsizetype at = 1; at < qsizetype(size); at += frameSize)
                check(pieces.piece(bytes.sliced(at, std::min(frameSize, qsizetype(size) - at))));
            check(pieces.end());
        }
    }
    return 0;
}
