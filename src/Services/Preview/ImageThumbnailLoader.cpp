/*
 * Turns a decoded picture into the outcome a gallery cell shows: a path is first tested for being
 * a picture, while bytes go straight to the decoder and so end only as image or failed.
 */
#include "Services/Preview/ImageThumbnailLoader.h"

#include "Services/Listing/ContentType.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/ImageDecoding.h"

namespace ImageThumbnailLoader {

namespace {
Thumbnail fromDecoded(const ImageDecoding::Decoded &decoded)
{
    // A picture refused as too large has a null image as well, so it ends as failed, just like a
    // damaged one.
    if (decoded.image.isNull())
        return {};
    return {Thumbnail::Outcome::image, decoded.image, {}};
}
} // namespace

Thumbnail fromFile(const QString &path, const QString &name, int maxPixel)
{
    if (!FilePreviewSupport::isImageFile(name, path)) {
        const auto type = ContentType::ofFileOrExtension(path);
        return {Thumbnail::Outcome::notImage, {}, type ? type->name() : QStringLiteral("application/octet-stream")};
    }
    return fromDecoded(ImageDecoding::decodeFitted(path, maxPixel));
}

Thumbnail fromBytes(const QByteArray &bytes, int maxPixel)
{
    return fromDecoded(ImageDecoding::decodeFittedBytes(bytes, maxPixel));
}

} // namespace ImageThumbnailLoader
