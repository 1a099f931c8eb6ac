#include "Services/Preview/ImageDecoding.h"

#include "Models/Paths.h"
#include "Services/Preview/AnimatedImageSupport.h"
#include "Services/Preview/GifFile.h"
#include "Services/Preview/PictureCost.h"
#include "Services/Preview/PngRows.h"
#include "Services/Preview/RegularFile.h"
#include "Services/Preview/TgaFooter.h"
#include "Services/Preview/WebpPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSemaphore>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <optional>

namespace ImageDecoding {

namespace {

constexpr qint64 megabyte = qint64(1) << 20;
// Above this a PNG is read a row at a time: Qt's reader would decode most kinds whole first.
constexpr qint64 wholeDecodeBytes = qint64(64) << 20;

// Qt refuses any one image above its own allocation limit (128 MB unless raised): the budget is
// the cap for pictures, so Qt's limit is raised to it once, before any thread reads a picture.
[[maybe_unused]] const bool allocationLimitRaised = [] {
    QImageReader::setAllocationLimit(int(memoryBudget / megabyte));
    return true;
}();

// The megabytes of the budget left for decodes that hold much memory at once.
QSemaphore &budget()
{
    static QSemaphore free(int(memoryBudget / megabyte));
    return free;
}

// The pixels of the image libjpeg makes for `target`: Qt asks it for the smallest scale of M/8
// (M from 1 to 8) that is not below the target.
qint64 jpegOutputPixels(const QSize &raw, const QSize &target)
{
    const double ratio = std::min(double(raw.width()) / std::max(target.width(), 1),
                                  double(raw.height()) / std::max(target.height(), 1));
    const qint64 eighths = std::clamp(qint64(std::ceil(8 / ratio)), qint64(1), qint64(8));
    return ((raw.width() * eighths + 7) / 8) * ((raw.height() * eighths + 7) / 8);
}

// What decoding the picture through Qt holds at its peak: the image the decoder makes and a
// converted copy, and what the decoder holds beside them (a progressive JPEG's coefficients).
qint64 peakBytes(const QSize &raw, const QSize &target, const QByteArray &format, qint64 workingBytes)
{
    const qint64 pixels = format == "jpeg" ? jpegOutputPixels(raw, target) : qint64(raw.width()) * raw.height();
    return 2 * 4 * pixels + workingBytes;
}

QSize fittedSize(const QSize &raw, int longestSide)
{
    const bool shrinks = std::max(raw.width(), raw.height()) > longestSide;
    return shrinks ? raw.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : raw;
}

int megabytesOf(qint64 bytes)
{
    return int(std::min<qint64>((bytes + megabyte - 1) / megabyte, INT_MAX));
}

// A decode that needs more than the whole budget never runs, however long it would wait.
bool pastBudget(qint64 bytes)
{
    return megabytesOf(bytes) > int(memoryBudget / megabyte);
}

// Nothing decoded, and whether for what the picture would cost.
Decoded refused(bool tooLarge)
{
    Decoded none;
    none.tooLarge = tooLarge;
    return none;
}

// A decode waits while the others hold the part of the budget it needs; none when the part is
// more than the whole budget, or when the decode was cancelled meanwhile: what it would make is
// wanted no more.
std::optional<QSemaphoreReleaser> shareOfBudget(qint64 bytes, const std::function<bool()> &cancelled)
{
    const int share = megabytesOf(bytes);
    if (pastBudget(bytes))
        return std::nullopt;
    budget().acquire(share);
    QSemaphoreReleaser release(budget(), share);
    if (cancelled && cancelled())
        return std::nullopt;
    return std::make_optional<QSemaphoreReleaser>(std::move(release));
}

// A GIF shows its first frame, drawn where it lies on its screen: decoded at the frame's own size,
// never at the screen's, which a file may state at any size around a frame of a pixel, and scaled
// once into the fitted copy. A frame that covers its screen, as most do, is that copy itself.
Decoded decodeGif(QIODevice &device, int longestSide, const std::function<bool()> &cancelled)
{
    const AnimatedImageSupport::Limits limits;
    if (device.size() > limits.fileBytes || !device.seek(0))
        return {};
    const QByteArray data = device.readAll();
    const auto layout = GifFile::layout(data);
    if (!layout)
        return {};
    const QSize screen(layout->screenWidth, layout->screenHeight);
    const GifFile::Frame &first = layout->frames.first();
    if (!AnimatedImageSupport::fitsPixelCap(screen.width(), screen.height(), limits.canvasPixels) ||
        !AnimatedImageSupport::gifFrameDecodable(first, limits))
        return refused(true);
    const QSize target = fittedSize(screen, longestSide);
    const double scaleX = double(target.width()) / screen.width(), scaleY = double(target.height()) / screen.height();
    const QRect placed(QPoint(qRound(first.left * scaleX), qRound(first.top * scaleY)),
                       QSize(std::max(1, qRound(first.width * scaleX)), std::max(1, qRound(first.height * scaleY))));
    const bool covers = placed == QRect(QPoint(0, 0), target);
    // The file, the frame, the frame scaled, and the fitted copy it is drawn on.
    const qint64 frameBytes = 4 * qint64(first.width) * first.height;
    const qint64 placedBytes = 4 * qint64(placed.width()) * placed.height();
    const qint64 copyBytes = covers ? 0 : 4 * qint64(target.width()) * target.height();
    const qint64 needed = data.size() + frameBytes + placedBytes + copyBytes;
    const auto share = shareOfBudget(needed, cancelled);
    if (!share)
        return refused(pastBudget(needed));
    QImage frame = AnimatedImageSupport::gifFrameImage(*layout, first);
    if (frame.isNull())
        return {};
    if (frame.size() != placed.size())
        frame = frame.scaled(placed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (covers)
        return {frame.convertToFormat(QImage::Format_ARGB32_Premultiplied), screen};
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // A band of rows at a time: a decode cancelled meanwhile (its view gave way to the animation's)
    // lets go of the copy at once, instead of filling all of it first.
    constexpr int bandRows = 256;
    for (int top = 0; top < target.height(); top += bandRows) {
        if (cancelled && cancelled())
            return {};
        const int rows = std::min(bandRows, target.height() - top);
        std::memset(image.scanLine(top), 0, size_t(image.bytesPerLine()) * size_t(rows));
    }
    QPainter(&image).drawImage(placed.topLeft(), frame);
    return {image, screen};
}

// A still WebP is decoded by libwebp into the fitted size, holding the file, the fitted image and
// what the decoder holds (a lossless picture's decoder the whole picture). None when libwebp does
// not take it as one (an animation, a damaged header): Qt's reader decides then.
std::optional<Decoded> decodeWebp(QIODevice &device, int longestSide, const std::function<bool()> &cancelled)
{
    if (!WebpPicture::looksLikeWebp(device.peek(12)) || device.size() > AnimatedImageSupport::Limits().fileBytes ||
        !device.seek(0))
        return std::nullopt;
    const QByteArray data = device.readAll();
    device.seek(0);
    const auto facts = WebpPicture::facts(data);
    if (!facts || facts->animation || facts->size.isEmpty())
        return std::nullopt;
    const QSize target = fittedSize(facts->size, longestSide);
    const qint64 needed = data.size() + 4 * qint64(target.width()) * target.height() + facts->workingBytes;
    const auto share = shareOfBudget(needed, cancelled);
    if (!share)
        return refused(pastBudget(needed));
    QImage image = WebpPicture::decodeScaled(data, target);
    if (image.isNull())
        return Decoded{};
    return Decoded{image, facts->size};
}

// `format`, where given, names the one reader to read with (the file's name told, not its content).
Decoded decodeFrom(QIODevice &device, int longestSide, const std::function<bool()> &cancelled = {},
                   const QByteArray &format = {})
{
    if (PictureCost::overstatedXbm(device))
        return {};
    if (auto webp = decodeWebp(device, longestSide, cancelled))
        return *webp;
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    reader.setAutoTransform(true);
    const QByteArray readAs = reader.format();
    if (readAs == "gif")
        return decodeGif(device, longestSide, cancelled);
    const QSize raw = reader.size();
    QSize size = raw;
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    const PictureCost::Claim claim = PictureCost::read(device, readAs, raw);
    // A reader that states no size (MNG's makes its canvas at whatever size the file states)
    // would decode outside the budget, at a size nothing asked for.
    if (!claim.held || !claim.size.isValid())
        return {};
    // The limit holds for the longer side whichever way the picture turns.
    const bool shrinks = raw.isValid() && std::max(raw.width(), raw.height()) > longestSide;
    const QSize target = raw.isValid() ? fittedSize(raw, longestSide) : raw;
    const bool big = raw.isValid() && 4 * qint64(raw.width()) * raw.height() > wholeDecodeBytes;

    // Read a row at a time: the memory is that of the fitted copy, whatever the picture's size.
    const bool byRows = big && readAs == "png";
    // A decoder may make its image at another size than its reader reports (an icon held as a PNG).
    const QSize made = claim.size;
    const qint64 peak = byRows ? 4 * qint64(target.width()) * target.height()
                               : peakBytes(made, made == raw ? target : made, readAs, claim.workingBytes);
    const auto share = shareOfBudget(peak, cancelled);
    if (!share)
        return refused(pastBudget(peak));
    QImage image;
    if (byRows) {
        if (!device.seek(0))
            return {};
        image = PngRows::decodeFitted(device, target, cancelled);
        size = raw; // drawn as stored: this path turns nothing
    } else {
        if (shrinks)
            reader.setScaledSize(target);
        image = reader.read();
    }
    if (image.isNull())
        return {};
    if (!size.isValid())
        size = image.size();
    // Whatever size the decoder made its image at, what is shown is no larger than asked.
    if (std::max(image.width(), image.height()) > longestSide)
        image = image.scaled(fittedSize(image.size(), longestSide), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), size};
}

// Whether Qt's TGA reader takes what the device holds; the position is put back.
bool readsAsTga(QIODevice &device)
{
    QImageReader reader(&device, "tga");
    reader.setAutoDetectImageFormat(false);
    const bool takes = reader.canRead();
    return device.seek(0) && takes;
}

} // namespace

void readAs(QIODevice &file, const QString &name, const std::function<void(QIODevice &, const QByteArray &)> &read)
{
    // A TGA has no signature at its start: its name tells. Qt's reader knows one by its content only
    // from the footer of version 2.0, which most writers leave out, and takes one without an ID
    // for a cursor (both begin 0, 0, 2, 0). What its TGA reader does not take is read as what it is.
    if (name.endsWith(QLatin1String(".tga"), Qt::CaseInsensitive)) {
        if (TgaFooter::hasFooter(file)) {
            if (readsAsTga(file))
                return read(file, "tga");
        } else {
            TgaFooter::FooterDevice withFooter(file);
            if (readsAsTga(withFooter))
                return read(withFooter, "tga");
        }
    }
    read(file, {});
}

Decoded decodeFitted(const QString &path, int longestSide, const std::function<bool()> &cancelled)
{
    auto handle = RegularFile::Handle::open(path);
    if (!handle)
        return {};
    // Qt reads through a file opened on our descriptor: the name may hold bytes that are not UTF-8.
    QFile file;
    if (!file.open(handle->descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    Decoded decoded;
    readAs(file, Paths::lastComponent(path), [&](QIODevice &device, const QByteArray &format) {
        decoded = decodeFrom(device, longestSide, cancelled, format);
    });
    return decoded;
}

Decoded decodeFittedBytes(const QByteArray &bytes, int longestSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decodeFrom(buffer, longestSide);
}

} // namespace ImageDecoding
