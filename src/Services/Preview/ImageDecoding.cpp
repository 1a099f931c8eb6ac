#include "Services/Preview/ImageDecoding.h"

#include "Services/Preview/PngRows.h"
#include "Services/Preview/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSemaphore>
#include <algorithm>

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

// What decoding the picture through Qt holds at its peak: the whole image and a converted copy;
// JPEG decodes scaled by up to 1/8 a side inside libjpeg.
qint64 peakBytes(const QSize &raw, const QSize &target, const QByteArray &format)
{
    qint64 pixels = qint64(raw.width()) * raw.height();
    if (format == "jpeg") {
        const qint64 ratio = std::min(raw.width() / std::max(target.width(), 1), raw.height() / std::max(target.height(), 1));
        const qint64 denominator = std::clamp<qint64>(ratio, 1, 8);
        pixels /= denominator * denominator;
    }
    return 2 * 4 * pixels;
}

Decoded decodeFrom(QIODevice &device, int longestSide)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    const QByteArray format = reader.format();
    QSize size = raw;
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    // The limit holds for the longer side whichever way the picture turns.
    const bool shrinks = raw.isValid() && std::max(raw.width(), raw.height()) > longestSide;
    const QSize target = shrinks ? raw.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : raw;
    const bool big = raw.isValid() && 4 * qint64(raw.width()) * raw.height() > wholeDecodeBytes;

    // Read a row at a time: the memory is that of the fitted copy, whatever the picture's size.
    const bool byRows = big && format == "png";
    const qint64 peak = byRows ? 4 * qint64(target.width()) * target.height() : raw.isValid() ? peakBytes(raw, target, format) : 0;
    const int share = int((peak + megabyte - 1) / megabyte);
    if (share > int(memoryBudget / megabyte))
        return {};
    // A decode waits while the others hold the part of the budget it needs.
    budget().acquire(share);
    const QSemaphoreReleaser release(budget(), share);
    QImage image;
    if (byRows) {
        if (!device.seek(0))
            return {};
        image = PngRows::decodeFitted(device, target);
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
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), size};
}

} // namespace

Decoded decodeFitted(const QString &path, int longestSide)
{
    auto handle = RegularFile::Handle::open(path);
    if (!handle)
        return {};
    // Qt reads through a file opened on our descriptor: the name may hold bytes that are not UTF-8.
    QFile file;
    if (!file.open(handle->descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return decodeFrom(file, longestSide);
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
