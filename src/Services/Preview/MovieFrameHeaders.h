// The picture size each frame of a movie states for itself, read from the frame's own bytes before
// a decoder sees them. In codings whose every frame is a picture file of its own (an MJPEG frame
// is a JPEG, a PNG track's frame a PNG) each frame may state another size than the container and
// the frames before it, and a decoder makes the picture at the size stated, whatever the bytes
// hold. Pure and stateless: called from the player's streaming threads.
#pragma once

#include <QByteArrayView>
#include <cstddef>
#include <optional>

namespace MovieFrameHeaders {

enum class Coding {
    none,      // sizes come from the stream's caps alone (H.264, MPEG-2, raw video, …)
    jpeg,      // MJPEG and JPEG-LS frames
    png,
    bmp,
    prores,
    dnxhd,
    unchecked, // every frame states its own size, in a header not read here
};

// The coding of a decoder's input, by its media type as GStreamer names it ("image/jpeg", …).
Coding codingOf(QByteArrayView mediaType);

// The most pixels a picture header in the frame states, as the coding's decoders find their
// headers (a JPEG decoder skips bytes before a marker, so every start-of-frame counts wherever it
// sits); 0 when none is found; none for a coding not read here.
std::optional<qint64> statedPixels(Coding coding, QByteArrayView frame);

} // namespace MovieFrameHeaders
