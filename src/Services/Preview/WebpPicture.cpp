#include "Services/Preview/WebpPicture.h"

#include <QSysInfo>
#include <webp/decode.h>

namespace WebpPicture {

namespace {
// Qt's premultiplied ARGB32 is one 32-bit word a pixel: B, G, R, A in memory on a little-endian
// machine, A, R, G, B on a big-endian one.
constexpr WEBP_CSP_MODE premultipliedArgb = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? MODE_bgrA : MODE_Argb;
} // namespace

bool looksLikeWebp(const QByteArray &head)
{
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

std::optional<Facts> facts(const QByteArray &bytes)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), &features) !=
        VP8_STATUS_OK)
        return std::nullopt;
    Facts out;
    out.size = QSize(features.width, features.height);
    out.animation = features.has_animation != 0;
    const qint64 width = features.width, height = features.height;
    // A lossless picture is decoded whole, 32 bits a pixel, whatever the scale: its pixels refer
    // back to any pixel before them. A lossy one is decoded a row of macroblocks at a time, but
    // its alpha plane whole, a byte a pixel (and once more while that plane itself is decoded
    // losslessly). Either keeps some tens of rows at the full width beside (caches, the scaler).
    const bool lossless = features.format != 1;
    const qint64 whole = lossless ? 4 * width * height : features.has_alpha ? 2 * width * height : 0;
    out.workingBytes = whole + 64 * 4 * width;
    return out;
}

QImage decodeScaled(const QByteArray &bytes, const QSize &target)
{
    if (target.isEmpty())
        return {};
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    if (WebPGetFeatures(data, size_t(bytes.size()), &config.input) != VP8_STATUS_OK || config.input.has_animation)
        return {};
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const bool scales = target != QSize(config.input.width, config.input.height);
    config.options.use_scaling = scales ? 1 : 0;
    config.options.scaled_width = target.width();
    config.options.scaled_height = target.height();
    config.output.colorspace = premultipliedArgb;
    // Into the image itself: no copy of the picture is made.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size_t(bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    // A picture without alpha is written opaque.
    return status == VP8_STATUS_OK ? image : QImage();
}

} // namespace WebpPicture
