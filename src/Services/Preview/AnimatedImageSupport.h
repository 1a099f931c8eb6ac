// Animated GIF and APNG files: whether a file is one and how many frames it really holds, and all
// its frames as finished, composited images. Frames of both are composited here on our own canvas
// (position, blending, disposal), each decoded alone at its own size by an ordinary decoder.
// Frames are stepped by the user, never played, so delays and loop counts are not read.
//
// A file may claim any number of frames and any canvas size: the frame list never holds more
// than the frames really decoded, a header that libpng refuses is no APNG, the canvas and the
// decoded frames' memory are capped, and past a cap the frames decoded so far are what there is.
// A frame larger than its own data can describe is not decoded. The canvas exists only where
// frames drew on it and the frames share what they left unchanged, so that what a frame costs
// follows its own size, not the canvas's (or a GIF's screen). Only regular files are read.
// Blocking: for a worker thread. Never throws.
#pragma once

#include "Models/ViewerTypes.h"
#include "Services/Preview/GifFile.h"
#include "Services/Preview/TiledPicture.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <climits>
#include <functional>
#include <optional>

namespace AnimatedImageSupport {

struct Limits {
    qint64 canvasPixels = qint64(1) << 26; // about 64 megapixels, for the canvas and for each frame
    // All that a decode holds at once: the finished frames, and for an APNG also the parts of the
    // canvas it composites on, the pixels kept for a frame disposed to the previous state and the
    // frame being decoded.
    qint64 decodeBytes = qint64(512) << 20;
    qint64 fileBytes = qint64(256) << 20; // a larger file is not read whole
    qint64 frames = INT_MAX;              // the most frames made; fewer than the file holds is no cap
};

struct Frames {
    QList<TiledPicture> frames; // in order, each of the whole canvas; at most the frames decoded
    int fileFrameCount = 0; // the frames the file holds; more than frames.size() past a cap
    bool capped = false;
};

// The positive modulo rule by which any index selects one of n frames.
int frameIndex(qint64 index, qint64 n);

// Whether a picture of width × height (each side as a file gives it, up to 4,294,967,295) has at
// least one pixel and at most `cap`.
bool fitsPixelCap(qint64 width, qint64 height, qint64 cap);

// An animated APNG or GIF with the number of frames it holds (at least 2); none for anything
// else. The leading bytes decide, never the name.
std::optional<AnimatedImageInfo> info(const QString &path, const Limits &limits = {});
std::optional<AnimatedImageInfo> infoFromData(const QByteArray &data);

// Each frame of an animation as soon as it is finished, in order, on the decoding thread: a
// viewer shows the first while the others are still being decoded.
using FrameSink = std::function<void(const TiledPicture &frame)>;

// Every frame as an image of the whole canvas; a still image gives its one image. `cancelled`
// is polled between frames; `finished` gets each frame of an animation as it is made (the
// result lists them all again).
Frames allFrames(const QString &path, const std::function<bool()> &cancelled = {}, const Limits &limits = {},
                 const FrameSink &finished = {});
Frames framesFromData(const QByteArray &data, const std::function<bool()> &cancelled = {}, const Limits &limits = {},
                      const FrameSink &finished = {});

// Whether a GIF frame is decoded at all: within the pixel cap and no larger than its data can
// describe. One that is not leaves the canvas as it was.
bool gifFrameDecodable(const GifFile::Frame &frame, const Limits &limits = {});
// The frame alone at its own size, with its colours and transparency; null when it does not decode.
QImage gifFrameImage(const GifFile::Layout &layout, const GifFile::Frame &frame);

} // namespace AnimatedImageSupport
