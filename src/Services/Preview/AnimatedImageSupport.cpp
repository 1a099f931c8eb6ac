#include "Services/Preview/AnimatedImageSupport.h"

#include "Services/Preview/ApngFile.h"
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

int gifFrameCount(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return std::max(reader.imageCount(), 0);
}

// The part of a frame's rectangle that lies on the canvas; offsets and sizes come from the file
// unchecked and may be far outside.
QRect onCanvas(const ApngFile::FrameSpec &frame, const QSize &canvas)
{
    const qint64 left = std::min<qint64>(frame.xOffset, canvas.width());
    const qint64 top = std::min<qint64>(frame.yOffset, canvas.height());
    const qint64 right = std::min<qint64>(frame.xOffset + frame.width, canvas.width());
    const qint64 bottom = std::min<qint64>(frame.yOffset + frame.height, canvas.height());
    return QRect(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
}

QImage decodeFrame(const ApngFile::Layout &layout, const ApngFile::FrameSpec &frame, const Limits &limits)
{
    if (!fitsPixelCap(frame.width, frame.height, limits.canvasPixels))
        return {};
    QImage image;
    image.loadFromData(ApngFile::framePNG(layout, frame), "PNG");
    return image;
}

// The bytes a frame of the file takes to decode, before it is drawn onto the canvas.
qint64 frameDecodeBytes(const ApngFile::FrameSpec &frame, const Limits &limits)
{
    return fitsPixelCap(frame.width, frame.height, limits.canvasPixels) ? 4 * frame.width * frame.height : 0;
}

Frames apngFrames(const ApngFile::Layout &layout, qint64 count, const std::function<bool()> &cancelled,
                  const Limits &limits)
{
    Frames out;
    out.fileFrameCount = int(std::min<qint64>(count, INT_MAX));
    if (!fitsPixelCap(layout.canvasWidth, layout.canvasHeight, limits.canvasPixels)) {
        out.capped = true;
        return out;
    }
    // Every step changes the canvas only within its frame's rectangle: drawing, and disposing of
    // it to the background or to the state before it. So that rectangle is all it touches.
    TiledPicture canvas(QSize(int(layout.canvasWidth), int(layout.canvasHeight)));
    qint64 held = 0; // the canvas's parts and the finished frames' own
    for (qint64 i = 0; i < count; ++i) {
        if (cancelled && cancelled())
            break;
        const ApngFile::FrameSpec &frame = layout.frames[i];
        const QRect rect = onCanvas(frame, canvas.size());
        const bool disposed = frame.disposeOp == 1 || frame.disposeOp == 2;
        // A step may take new tiles for drawing and again for its disposal (the finished frame
        // keeps the ones it drew on), and holds meanwhile the decoded frame and, for a disposal
        // to the previous state, the pixels under it.
        const qint64 kept = frame.disposeOp == 2 ? 4 * qint64(rect.width()) * rect.height() : 0;
        const qint64 step = canvas.changeCost(rect) * (disposed ? 2 : 1) + frameOverhead;
        if (held + step + kept + frameDecodeBytes(frame, limits) > limits.decodeBytes) {
            out.capped = true;
            break;
        }
        const QImage before = frame.disposeOp == 2 ? canvas.copy(rect) : QImage();
        {
            const QImage image = decodeFrame(layout, frame, limits);
            if (!image.isNull() && !rect.isEmpty())
                canvas.draw(rect.topLeft(), image, frame.blendOp != 0);
        }
        out.frames.append(canvas);
        held += step;
        if (frame.disposeOp == 1)
            canvas.clear(rect);
        else if (frame.disposeOp == 2)
            canvas.draw(rect.topLeft(), before, false);
    }
    return out;
}

Frames gifFrames(const QByteArray &data, int count, const std::function<bool()> &cancelled, const Limits &limits)
{
    Frames out;
    out.fileFrameCount = count;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    const QSize screen = reader.size();
    if (!screen.isValid() || qint64(screen.width()) * screen.height() > limits.canvasPixels) {
        out.capped = true;
        return out;
    }
    qint64 spent = 0;
    for (int i = 0; i < count; ++i) {
        if (cancelled && cancelled())
            break;
        const QImage image = reader.read();
        if (image.isNull())
            break;
        const qint64 cost = image.sizeInBytes() + frameOverhead;
        if (spent + cost > limits.decodeBytes) {
            out.capped = true;
            break;
        }
        spent += cost;
        out.frames.append(TiledPicture::whole(image));
    }
    return out;
}

Frames stillFrame(const QByteArray &data, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Frames out;
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > limits.canvasPixels) {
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
        const int count = gifFrameCount(data);
        if (count >= 2)
            return AnimatedImageInfo{count, gifLabel};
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

Frames framesFromData(const QByteArray &data, const std::function<bool()> &cancelled, const Limits &limits)
{
    const auto animated = infoFromData(data);
    if (!animated)
        return stillFrame(data, limits);
    if (animated->formatLabel == gifLabel)
        return gifFrames(data, animated->frameCount, cancelled, limits);
    const auto layout = ApngFile::layout(data);
    return apngFrames(*layout, animated->frameCount, cancelled, limits);
}

Frames allFrames(const QString &path, const std::function<bool()> &cancelled, const Limits &limits)
{
    const auto data = readWhole(path, limits);
    return data ? framesFromData(*data, cancelled, limits) : Frames{};
}

} // namespace AnimatedImageSupport
