// The size each movie frame states for itself is found where its decoders look for it: a JPEG's
// frame header past any bytes before it and in each field of a buffer, a PNG's after its
// signature, a bitmap's, ProRes' and DNxHD's from the first byte; codings whose frames are not read
// here are told apart from those whose size comes from the stream alone.
#include "Services/Preview/MovieFrameHeaders.h"

#include "MediaFixture.h"

#include <QBuffer>
#include <QtEndian>
#include <limits>
#include <gtest/gtest.h>

namespace {

using MovieFrameHeaders::Coding;

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The PNG with its header stating another size (its CRC left as it was: no check here reads it).
QByteArray pngStating(QByteArray png, quint32 width, quint32 height)
{
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    return png;
}

QByteArray bigEndian16(quint16 value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray proresFrame(quint16 width, quint16 height)
{
    return MediaFixture::bigEndian32(200) + "icpf" + bigEndian16(148) + bigEndian16(0) + "apl0" + bigEndian16(width) +
           bigEndian16(height) + QByteArray(180, '\0');
}

QByteArray dnxhdFrame(quint16 width, quint16 height)
{
    QByteArray frame = QByteArray::fromHex("0000028001") + QByteArray(0x200, '\0');
    qToBigEndian(height, frame.data() + 0x18);
    qToBigEndian(width, frame.data() + 0x1A);
    return frame;
}

} // namespace

TEST(MovieFrameHeaders, EachFrameStatesTheSizeItsDecodersFind)
{
    const QImage picture = MediaFixture::filled(64, 48, Qt::darkCyan);
    const QByteArray jpeg = MediaFixture::encodeJPEG(picture);
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 30000, 30000);
    const QByteArray png = MediaFixture::encodePNG(picture);
    const QByteArray bmp = encoded(picture, "BMP");
    QByteArray topDownBmp = bmp;
    qToLittleEndian(qint32(-20000), topDownBmp.data() + 22);
    qToLittleEndian(qint32(20000), topDownBmp.data() + 18);
    const QByteArray zeros(16, '\0');
    const struct Row {
        const char *name;
        Coding coding;
        QByteArray frame;
        qint64 pixels;
    } rows[] = {
        {"jpeg", Coding::jpeg, jpeg, 64 * 48},
        {"jpeg stating more", Coding::jpeg, huge, 30000LL * 30000},
        {"jpeg after zeros", Coding::jpeg, zeros + huge, 30000LL * 30000},
        {"second field states more", Coding::jpeg, jpeg + huge, 30000LL * 30000},
        {"no jpeg", Coding::jpeg, zeros, 0},
        {"png", Coding::png, png, 64 * 48},
        {"png stating more after zeros", Coding::png, zeros + pngStating(png, 16000, 16000), 16000LL * 16000},
        {"png's largest header", Coding::png, pngStating(png, 0xFFFFFFFF, 0xFFFFFFFF), std::numeric_limits<qint64>::max()},
        {"bmp", Coding::bmp, bmp, 64 * 48},
        {"top-down bmp", Coding::bmp, topDownBmp, 20000LL * 20000},
        {"bmp not at the start", Coding::bmp, zeros + bmp, 0},
        {"prores", Coding::prores, proresFrame(65535, 65535), 65535LL * 65535},
        {"dnxhd", Coding::dnxhd, dnxhdFrame(1920, 1080), 1920 * 1080},
        {"cut dnxhd", Coding::dnxhd, dnxhdFrame(1920, 1080).left(20), 0},
        {"size from the stream", Coding::none, huge, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MovieFrameHeaders::statedPixels(row.coding, row.frame), row.pixels) << row.name;
    EXPECT_EQ(MovieFrameHeaders::statedPixels(Coding::unchecked, jpeg), std::nullopt);
}

TEST(MovieFrameHeaders, CodingsWhoseFramesStateTheirOwnSizeAreKnownByTheirMediaType)
{
    const struct {
        const char *mediaType;
        Coding coding;
    } rows[] = {
        {"image/jpeg", Coding::jpeg},         {"image/png", Coding::png},         {"video/x-prores", Coding::prores},
        {"video/x-dnxhd", Coding::dnxhd},     {"image/x-j2c", Coding::unchecked}, {"image/tiff", Coding::unchecked},
        {"video/x-h264", Coding::none},       {"video/mpeg", Coding::none},       {"video/x-raw", Coding::none},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MovieFrameHeaders::codingOf(row.mediaType), row.coding) << row.mediaType;
}
