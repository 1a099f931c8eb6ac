// Pictures of every kind and size decode fitted, within the memory budget: the big ones Qt's own
// reader refuses as a whole image included.
#include "Services/Preview/ImageDecoding.h"
#include "Services/Preview/ImageThumbnailLoader.h"

#include "BigPicture.h"
#include "LargestAllocation.h"
#include "MediaFixture.h"
#include "PictureFixture.h"
#include "TestDir.h"

#include <QFileInfo>
#include <QImageWriter>
#include <optional>
#include <gtest/gtest.h>

using BigPicture::Kind;

namespace {

// Black on the left half, white on the right, opaque, whatever the picture's kind.
void expectHalves(const QImage &image, const char *what)
{
    ASSERT_FALSE(image.isNull()) << what;
    for (const int y : {0, image.height() / 2, image.height() - 1}) {
        const QRgb left = image.pixel(image.width() / 4, y), right = image.pixel(image.width() * 3 / 4, y);
        EXPECT_LT(qGray(left), 16) << what << " row " << y;
        EXPECT_GT(qGray(right), 240) << what << " row " << y;
        EXPECT_EQ(qAlpha(left), 255) << what << " row " << y;
        EXPECT_EQ(qAlpha(right), 255) << what << " row " << y;
    }
}

} // namespace

TEST(ImageDecoding, BigPngsOfEveryKindDecodeFitted)
{
    // Each passes Qt's 128 MB limit as a whole image, and Qt reads these kinds whole first.
    TestDir dir;
    const struct {
        const char *name;
        BigPicture::Png png;
        int longestSide;
        QSize fitted;
    } rows[] = {
        {"grey.png", {6000, 6000, Kind::grey8, false}, 240, {240, 240}},
        {"palette.png", {8000, 4500, Kind::palette, false}, 240, {240, 135}},
        {"deep.png", {6000, 6000, Kind::rgb16, false}, 240, {240, 240}},
        {"interlaced.png", {6000, 6000, Kind::rgba8, true}, 240, {240, 240}},
        {"tall-interlaced.png", {3000, 12000, Kind::grey8, true}, 240, {60, 240}},
        // Interlaced and shrunk by less than half: the rows between the kept ones are filled.
        {"interlaced-viewer.png", {6000, 6000, Kind::grey8, true}, 4096, {4096, 4096}},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(BigPicture::writePng(dir(row.name), row.png)) << row.name;
        const ImageDecoding::Decoded decoded = ImageDecoding::decodeFitted(dir(row.name), row.longestSide);
        EXPECT_EQ(decoded.image.size(), row.fitted) << row.name;
        EXPECT_EQ(decoded.pixelSize, QSize(row.png.width, row.png.height)) << row.name;
        expectHalves(decoded.image, row.name);
    }
    const ImageThumbnailLoader::Thumbnail thumbnail = ImageThumbnailLoader::fromFile(dir("grey.png"), "grey.png");
    EXPECT_EQ(thumbnail.outcome, ImageThumbnailLoader::Thumbnail::Outcome::image);
    EXPECT_EQ(thumbnail.image.size(), QSize(240, 240));
}

TEST(ImageDecoding, AHugePngDecodesWithinTheMemoryBudget)
{
    // 12000 × 12000 is 576 MB as a whole image: more than the whole budget.
    TestDir dir;
    ASSERT_TRUE(BigPicture::writePng(dir("huge.png"), {12000, 12000, Kind::grey8, false}));
    BigPicture::resetPeakResident();
    const qint64 before = BigPicture::peakResidentBytes();
    ASSERT_GT(before, 0);
    const ImageDecoding::Decoded decoded = ImageDecoding::decodeFitted(dir("huge.png"), 4096);
    const qint64 rise = BigPicture::peakResidentBytes() - before;
    EXPECT_EQ(decoded.image.size(), QSize(4096, 4096));
    expectHalves(decoded.image, "huge.png");
    EXPECT_LT(rise, ImageDecoding::memoryBudget) << rise / (1 << 20) << " MB";
}

TEST(ImageDecoding, OtherFormatsPastQtsLimitDecodeWithinTheBudgetOrNotAtAll)
{
    TestDir dir;
    // 6000 × 6000: 144 MB whole, which Qt's default limit refuses, well within the budget.
    QImage picture(6000, 6000, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < picture.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(picture.scanLine(y)) + 3000, 3000, qRgb(255, 255, 255));
    QImageWriter writer(dir("photo.tif"), "tiff");
    writer.setCompression(1);
    ASSERT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    picture = QImage();
    const ImageDecoding::Decoded decoded = ImageDecoding::decodeFitted(dir("photo.tif"), 240);
    EXPECT_EQ(decoded.image.size(), QSize(240, 240));
    EXPECT_EQ(decoded.pixelSize, QSize(6000, 6000));
    expectHalves(decoded.image, "photo.tif");

    // A BMP header claiming 30000 × 30000 would need more than the whole budget: no decode is
    // tried, and nothing is allocated for it.
    QByteArray bmp("BM");
    const auto le32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp += char((v >> (8 * i)) & 0xFF);
    };
    le32(54 + 16);
    le32(0);
    le32(54);
    le32(40);
    le32(30000);
    le32(30000);
    bmp += QByteArray("\x01\x00\x20\x00", 4); // one plane, 32 bits
    le32(0);
    le32(16);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    bmp += QByteArray(16, '\xFF');
    dir.file("claims.bmp", bmp);
    EXPECT_TRUE(ImageDecoding::decodeFitted(dir("claims.bmp"), 240).image.isNull());
}

// WebPs that truly describe huge pictures (a lossless one of one colour in a few dozen bytes, a
// lossy one) decode at the size shown, in the viewer and as a thumbnail: never into an image of
// the whole picture. A lossless picture's decoder keeps its own copy of the whole, no more.
TEST(ImageDecoding, WebpsOfHugePicturesDecodeAtTheSizeShown)
{
    TestDir dir;
    const QRgb colour = qRgb(0x33, 0x66, 0x99);
    dir.file("lossless.webp", PictureFixture::solidWebp(8000, 8000, colour));
    ASSERT_LT(QFileInfo(dir("lossless.webp")).size(), 64);
    dir.file("wide.webp", PictureFixture::solidWebp(16000, 4000, colour));
    dir.file("small.webp", PictureFixture::solidWebp(64, 32, colour));
    ASSERT_TRUE(MediaFixture::ffmpeg({"-f", "lavfi", "-i", "color=c=0x336699:s=6000x6000", "-frames:v", "1",
                                      "-c:v", "libwebp", "-lossless", "0"},
                                     dir("lossy.webp")));
    const struct {
        const char *name;
        QSize picture;
        int longestSide;
        QSize fitted;
        bool lossless;
    } rows[] = {
        {"lossless.webp", {8000, 8000}, 4096, {4096, 4096}, true},
        {"lossless.webp", {8000, 8000}, 240, {240, 240}, true},
        {"wide.webp", {16000, 4000}, 4096, {4096, 1024}, true},
        {"small.webp", {64, 32}, 4096, {64, 32}, true},
        {"lossy.webp", {6000, 6000}, 4096, {4096, 4096}, false},
        {"lossy.webp", {6000, 6000}, 240, {240, 240}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " at " << row.longestSide);
        std::optional<LargestAllocation> probe(std::in_place);
        const ImageDecoding::Decoded decoded = ImageDecoding::decodeFitted(dir(row.name), row.longestSide);
        const std::size_t total = probe->total();
        probe.reset();
        EXPECT_EQ(decoded.image.size(), row.fitted);
        EXPECT_EQ(decoded.pixelSize, row.picture);
        if (!decoded.image.isNull()) {
            const QRgb shown = decoded.image.pixel(decoded.image.width() / 2, decoded.image.height() / 2);
            EXPECT_NEAR(qRed(shown), qRed(colour), 3);
            EXPECT_NEAR(qGreen(shown), qGreen(colour), 3);
            EXPECT_NEAR(qBlue(shown), qBlue(colour), 3);
        }
        // All that was taken on the way: the fitted image, the decoder's rows, and for a lossless
        // picture the decoder's copy of it.
        const std::size_t whole = row.lossless ? 4 * std::size_t(row.picture.width()) * row.picture.height() : 0;
        if (LargestAllocation::available()) {
            EXPECT_LE(total, whole + 4 * std::size_t(row.fitted.width()) * row.fitted.height() + (std::size_t(8) << 20));
        }
    }
}

// A TGA as most writers save it (no ID, no footer of version 2.0, the bottom row first) shows as
// one with the footer does; one whose bytes cannot hold the size it states is refused either way.
TEST(ImageDecoding, ATgaWithoutTheFooterDecodesByItsName)
{
    TestDir dir;
    using PictureFixture::TgaLayout;
    const auto red = [](int width, int height) { return QByteArray("\x00\x00\xFF", 3).repeated(qsizetype(width) * height); };
    // No ID, 24 bits a pixel, the bottom row first, no footer.
    const TgaLayout plain{0, 24, false, false};
    const struct {
        const char *name;
        QByteArray bytes;
        QSize shown; // 0 × 0: nothing decodes
    } rows[] = {
        {"as-written.tga", PictureFixture::tgaStating(256, 256, red(256, 256), plain), {256, 256}},
        {"TOP-FIRST.TGA", PictureFixture::tgaStating(64, 32, red(64, 32), {0, 24, true, false}), {64, 32}},
        {"with-footer.tga", PictureFixture::tgaStating(64, 32, red(64, 32), {0, 24, true, true}), {64, 32}},
        {"stating.tga", PictureFixture::tgaStating(8000, 6000, QByteArray(7, '\0'), plain), {0, 0}},
        {"words.tga", QByteArray("not a picture at all, only words in a file named as one"), {0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dir.file(row.name, row.bytes);
        const ImageDecoding::Decoded decoded = ImageDecoding::decodeFitted(dir(row.name), 4096);
        EXPECT_EQ(decoded.image.size(), row.shown);
        if (!decoded.image.isNull()) {
            EXPECT_EQ(decoded.image.pixel(decoded.image.width() / 2, decoded.image.height() / 2), qRgb(255, 0, 0));
        }
    }
}

// A picture that does not decode says whether it was refused for what it would cost, which the
// viewer tells the user: a picture past the whole budget or the pixel cap is too large; one no
// reader takes (a TGA packed in runs, a header its bytes cannot hold, words) is not readable.
TEST(ImageDecoding, ARefusedPictureSaysWhetherItIsTooLarge)
{
    TestDir dir;
    const QByteArray red = QByteArray("\x00\x00\xFF", 3).repeated(64 * 32);
    const struct {
        const char *name;
        QByteArray bytes;
        bool decodes, tooLarge;
    } rows[] = {
        {"small.webp", PictureFixture::solidWebp(64, 32, qRgb(1, 2, 3)), true, false},
        // Its decoder would hold the whole picture: 1 GB.
        {"huge.webp", PictureFixture::solidWebp(16383, 16383, qRgb(1, 2, 3)), false, true},
        {"screen.gif", PictureFixture::gif(60000, 60000, {Qt::black, Qt::white}, {PictureFixture::solidFrame(0, 0)}),
         false, true},
        {"runs.tga", PictureFixture::tgaStating(64, 32, red, {0, 24, false, false, true}), false, false},
        {"runs-footer.tga", PictureFixture::tgaStating(64, 32, red, {0, 24, false, true, true}), false, false},
        {"stating.tga", PictureFixture::tgaStating(8000, 6000, QByteArray(7, '\0'), {0, 24, false, false}), false,
         false},
        {"words.png", QByteArray("not a picture at all"), false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dir.file(row.name, row.bytes);
        const ImageDecoding::Decoded decoded = ImageDecoding::decodeFitted(dir(row.name), 4096);
        EXPECT_EQ(!decoded.image.isNull(), row.decodes);
        EXPECT_EQ(decoded.tooLarge, row.tooLarge);
    }
}
