#include "Services/Preview/ImageDecoding.h"

#include "Services/Preview/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>

namespace ImageDecoding {

namespace {
Decoded decodeFrom(QIODevice &device, int longestSide)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    // The limit holds for the longer side whichever way the picture turns.
    if (raw.isValid() && std::max(raw.width(), raw.height()) > longestSide)
        reader.setScaledSize(raw.scaled(longestSide, longestSide, Qt::KeepAspectRatio));
    QSize size = raw;
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    QImage image = reader.read();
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
