#include "Services/Preview/AnimatedImageSupport.h"

#include "Services/Preview/ApngFile.h"
#include "Services/Preview/PictureCost.h"
#include "Services/Preview/RegularFile.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

namespace AnimatedImageSupport {

namespace {

const QString apngLabel = QStringLiteral("APNG");
const QString gifLabel = QStringLiteral("GIF");

// What a QImage of a frame costs beyond its pixels, so that a file of a million tiny frames is
// capped too.
constexpr qint64 frameOverhead = 256;

std::optional<QByteArray> readWhole(const QString &path, const Limits &limits)
{
    auto bytes = RegularFile::whole(path, limits.fileBytes);
    if (bytes && bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

// The frames an APNG lists: as many as acTL claims, never more than the file holds.
qint64 apngFramesToShow(const ApngFile::Layout &layout, quint32 claimed)
{
    return std::min<qint64>(claimed, layout.frames.size());
}

// One frame of an animation as the canvas takes it: where it draws, how, what becomes of its
// rectangle afterwards, and how to decode it. Offsets and sizes come from the file unchecked.
struct Step {
    qint64 x = 0, y = 0, width = 0, height = 0;
    enum class Dispose { none, background, previous } dispose = Dispose::none;
    bool over = false;
    // Within the pixel cap and no larger than its data can describe: a frame that is not is never
    // decoded, and the canvas stays as it was.
    bool decodable = false;
    std::function<QImage()> decode;
};

// The part of a frame's rectangle that lies on the canvas; offsets and sizes may be far outside.
QRect onCanvas(const Step &step, const QSize &canvas)
{
    const qint64 left = std::min<qint64>(step.x, canvas.width());
    const qint64 top = std::min<qint64>(step.y, canvas.height());
    const qint64 right = std::min<qint64>(step.x + step.width, canvas.width());
    const qint64 bottom = std::min<qint64>(step.y + step.height, canvas.height());
    return QRect(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
}

// What one step may hold at most on `canvas`: new tiles for drawing, a frame that is drawn, and
// again for a disposal to the background; meanwhile the decoded frame. A disposal to the previous
// state puts back the canvas as it was, which costs nothing. `kept` is set to the part the
// finished frames go on holding (the tiles they drew on).
qint64 stepBytes(const TiledPicture &canvas, const Step &step, qint64 &kept)
{
    const qint64 change = canvas.changeCost(onCanvas(step, canvas.size()));
    kept = (step.decodable ? change : 0) + (step.dispose == Step::Dispose::background ? change : 0) + frameOverhead;
    return kept + (step.decodable ? 4 * step.width * step.height : 0);
}

// Draws the frames in order on a canvas that exists only where they drew, each finished frame a
// copy of it that shares what it left unchanged. A step changes the canvas only within its frame's
// rectangle (drawing, and disposing of it to the background or to the state before it), so that
// rectangle is what it costs, not the canvas.
Frames composite(const QSize &canvasSize, qint64 count, const std::function<Step(qint64)> &stepAt,
                 const std::function<bool()> &cancelled, const Limits &limits, const FrameSink &finished)
{
    Frames out;
    out.fileFrameCount = int(std::min<qint64>(count, INT_MAX));
    if (!fitsPixelCap(canvasSize.width(), canvasSize.height(), limits.canvasPixels)) {
        out.capped = true;
        return out;
    }
    TiledPicture canvas(canvasSize);
    qint64 held = 0; // the canvas's parts and the finished frames' own
    for (qint64 i = 0; i < std::min<qint64>(count, limits.frames); ++i) {
        if (cancelled && cancelled())
            break;
        const Step step = stepAt(i);
        const QRect rect = onCanvas(step, canvas.size());
        qint64 kept = 0;
        if (held + stepBytes(canvas, step, kept) > limits.decodeBytes) {
            out.capped = true;
            break;
        }
        // The step changes the canvas only within its rectangle: the state before it is the
        // canvas as it was, a copy that shares every tile.
        const TiledPicture before = step.dispose == Step::Dispose::previous ? canvas : TiledPicture();
        {
            const QImage image = step.decodable ? step.decode() : QImage();
            if (!image.isNull() && !rect.isEmpty())
                canvas.draw(rect.topLeft(), image, step.over);
        }
        out.frames.append(canvas);
        held += kept;
        if (finished)
            finished(out.frames.last());
        if (step.dispose == Step::Dispose::background)
            canvas.clear(rect);
        else if (step.dispose == Step::Dispose::previous)
            canvas = before;
    }
    return out;
}

Step apngStep(const ApngFile::Layout &layout, const ApngFile::FrameSpec &frame, const Limits &limits)
{
    qint64 dataBytes = 0;
    for (const QByteArray &payload : frame.idatPayloads)
        dataBytes += payload.size();
    const int bitsPerPixel = PictureCost::pngBitsPerPixel(quint8(layout.ihdr[8]), quint8(layout.ihdr[9]));
    const Step::Dispose dispose = frame.disposeOp == 1   ? Step::Dispose::background
                                  : frame.disposeOp == 2 ? Step::Dispose::previous
                                                         : Step::Dispose::none;
    return {frame.xOffset, frame.yOffset, frame.width, frame.height, dispose, frame.blendOp != 0,
            fitsPixelCap(frame.width, frame.height, limits.canvasPixels) &&
                PictureCost::deflateHolds(frame.width, frame.height, bitsPerPixel, dataBytes),
            [&layout, &frame] { return QImage::fromData(ApngFile::framePNG(layout, frame), "PNG"); }};
}

Frames apngFrames(const ApngFile::Layout &layout, qint64 count, const std::function<bool()> &cancelled,
                  const Limits &limits, const FrameSink &finished)
{
    const QSize canvas = fitsPixelCap(layout.canvasWidth, layout.canvasHeight, limits.canvasPixels)
                             ? QSize(int(layout.canvasWidth), int(layout.canvasHeight))
                             : QSize();
    return composite(
        canvas, count, [&](qint64 i) { return apngStep(layout, layout.frames[i], limits); }, cancelled, limits,
        finished);
}

// A GIF frame is decoded alone, as a GIF of its own rectangle, and drawn over the canvas: its
// transparent pixels let the canvas show. The canvas starts transparent, and a disposal to the
// background clears the rectangle, as browsers show GIFs.
Step gifStep(const GifFile::Layout &layout, const GifFile::Frame &frame, const Limits &limits)
{
    const Step::Dispose dispose = frame.disposal == GifFile::Disposal::background ? Step::Dispose::background
                                  : frame.disposal == GifFile::Disposal::previous ? Step::Dispose::previous
                                                                                  : Step::Dispose::none;
    return {frame.left, frame.top, frame.width, frame.height, dispose, true, gifFrameDecodable(frame, limits),
            [&layout, &frame] { return gifFrameImage(layout, frame); }};
}

Frames gifFrames(const GifFile::Layout &layout, const std::function<bool()> &cancelled, const Limits &limits,
                 const FrameSink &finished)
{
    return composite(
        QSize(layout.screenWidth, layout.screenHeight), layout.frames.size(),
        [&](qint64 i) { return gifStep(layout, layout.frames[i], limits); }, cancelled, limits, finished);
}

Frames stillFrame(const QByteArray &data, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    Frames out;
    if (PictureCost::overstatedXbm(buffer))
        return out;
    QImageReader reader(&buffer);
    const PictureCost::Claim claim = PictureCost::read(buffer, reader.format(), reader.size());
    // A reader that states no size makes whatever its file states before anything can weigh it.
    if (!claim.held || !claim.size.isValid())
        return out;
    // The image, its converted copy and what the decoder holds beside them.
    const QSize size = claim.size;
    if (qint64(size.width()) * size.height() > limits.canvasPixels ||
        2 * 4 * qint64(size.width()) * size.height() + claim.workingBytes > limits.decodeBytes) {
        out.capped = true;
        return out;
    }
    const QImage image = reader.read();
    if (!image.isNull()) {
        out.frames.append(TiledPicture::whole(image));
        out.fileFrameCount = 1;
    }
    return out;
}

} // namespace

bool fitsPixelCap(qint64 width, qint64 height, qint64 cap)
{
    // Each side first: the product of two sides a file gives may pass any signed 64-bit value.
    if (width < 1 || height < 1 || width > cap || height > cap)
        return false;
    quint64 pixels = 0;
    return !__builtin_mul_overflow(quint64(width), quint64(height), &pixels) && pixels <= quint64(cap);
}

int frameIndex(qint64 index, qint64 n)
{
    if (n < 1)
        return 0;
    return int(((index % n) + n) % n);
}

std::optional<AnimatedImageInfo> infoFromData(const QByteArray &data)
{
    if (ApngFile::isPNG(data)) {
        const auto claimed = ApngFile::apngFrameCount(ApngFile::iterateChunks(data));
        if (claimed && *claimed >= 2) {
            if (const auto layout = ApngFile::layout(data)) {
                const qint64 count = apngFramesToShow(*layout, *claimed);
                if (count >= 2)
                    return AnimatedImageInfo{int(count), apngLabel};
            }
        }
        // Qt reads no APNG: a PNG that is not animated by its own chunks is a still image.
        return std::nullopt;
    }
    if (ApngFile::isGIF(data)) {
        const auto layout = GifFile::layout(data);
        if (layout && layout->frames.size() >= 2)
            return AnimatedImageInfo{int(std::min<qsizetype>(layout->frames.size(), INT_MAX)), gifLabel};
    }
    return std::nullopt;
}

std::optional<AnimatedImageInfo> info(const QString &path, const Limits &limits)
{
    // Only the signature decides whether the rest is worth reading.
    const auto head = RegularFile::head(path, 8);
    if (!head || (!ApngFile::isPNG(*head) && !ApngFile::isGIF(*head)))
        return std::nullopt;
    const auto data = readWhole(path, limits);
    return data ? infoFromData(*data) : std::nullopt;
}

Frames framesFromData(const QByteArray &data, const std::function<bool()> &cancelled, const Limits &limits,
                      const FrameSink &finished)
{
    // A GIF, still or not, is composited frame by frame: Qt's reader would make every frame at
    // the size of the screen.
    if (ApngFile::isGIF(data)) {
        const auto layout = GifFile::layout(data);
        return layout ? gifFrames(*layout, cancelled, limits, finished) : Frames{};
    }
    const auto animated = infoFromData(data);
    if (!animated)
        return stillFrame(data, limits);
    const auto layout = ApngFile::layout(data);
    return apngFrames(*layout, animated->frameCount, cancelled, limits, finished);
}

bool gifFrameDecodable(const GifFile::Frame &frame, const Limits &limits)
{
    return fitsPixelCap(frame.width, frame.height, limits.canvasPixels) &&
           PictureCost::lzwHolds(frame.width, frame.height, frame.dataBytes);
}

QImage gifFrameImage(const GifFile::Layout &layout, const GifFile::Frame &frame)
{
    return QImage::fromData(GifFile::framePicture(layout, frame), "GIF");
}

Frames allFrames(const QString &path, const std::function<bool()> &cancelled, const Limits &limits,
                 const FrameSink &finished)
{
    const auto data = readWhole(path, limits);
    return data ? framesFromData(*data, cancelled, limits, finished) : Frames{};
}

} // namespace AnimatedImageSupport
