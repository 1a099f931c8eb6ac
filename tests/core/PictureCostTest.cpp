// What a picture costs follows the bytes its file holds: a file of a few dozen or hundred bytes
// that states a huge picture costs next to nothing on the viewer's and the gallery's paths, and
// real pictures as compressible as their formats allow still decode whole.
#include "Services/Preview/AnimatedImageSupport.h"
#include "Services/Preview/ImageDecoding.h"
#include "Services/Preview/ImageThumbnailLoader.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaPreviewInfo.h"
#include "Services/Preview/PreviewPicture.h"

#include "BigPicture.h"
#include "LargestAllocation.h"
#include "MediaFixture.h"
#include "PictureFixture.h"
#include "TestDir.h"

#include <QBuffer>
#include <QImageWriter>
#include <climits>
#include <tuple>
#include <gtest/gtest.h>

using namespace PictureFixture;

namespace {

constexpr std::size_t megabyte = std::size_t(1) << 20;
// The viewer's still preview decodes at most this many pixels a side.
constexpr int viewerSide = 4096;

struct Cost {
    std::size_t largest = 0, total = 0;
};

template <typename Work>
Cost measure(Work work)
{
    LargestAllocation probe;
    work();
    return {probe.bytes(), probe.total()};
}

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y).toRgb();
}

} // namespace

// Files of a few dozen or hundred bytes, each stating a picture its bytes cannot hold, but for the
// GIFs with a still picture: their screens are real, and empty but for a pixel a frame, which is
// all they may cost. Measured on every path that reads a picture file: the viewer's still and
// animated previews, the gallery, the generic preview and the media label (the last two take a
// file whose name says movie to FFmpeg).
TEST(PictureCost, SmallFilesStatingHugePicturesCostWhatTheirBytesHold)
{
    if (!LargestAllocation::available())
        GTEST_SKIP() << "the allocator belongs to a sanitizer";
    TestDir dir;
    const QList<QColor> palette{Qt::red, Qt::blue};
    const QList<GifFrame> corners{solidFrame(0, 0), solidFrame(7999, 7999), solidFrame(4000, 4000)};
    const auto progressive = [](int side) { return flatJpeg(side, side, JpegScan::progressive, 61, false); };
    // Enough bytes for every block, and a coefficient buffer of 578 MB: more than the whole budget.
    const QByteArray pastBudget =
        flatJpeg(17000, 17000, JpegScan::progressive, leastJpegData(17000, 17000, JpegScan::progressive), true);
    // One frame of a pixel's data under a descriptor stating 8000 × 8000.
    GifFrame overstated = solidFrame(0, 0);
    overstated.statedWidth = overstated.statedHeight = 8000;
    // A pixel, then a frame past the pixel cap that is to be disposed of to the state before it:
    // never drawn, it has nothing to restore.
    GifFrame restoring = solidFrame(4000, 160, 1, 1, 0, 3);
    restoring.statedWidth = 18701;
    restoring.statedHeight = 35072;
    const QByteArray iconOfAHugePng = iconHolding(pngStating(11000, 11000, 4000));
    struct Row {
        const char *name;
        QByteArray bytes;
        qsizetype fileBytes;
        bool still;  // the still preview and the gallery show a picture
        int frames;  // the animation's frames
        QPoint drawn{7999, 7999}; // a pixel of the last frame a frame drew
    };
    const Row rows[] = {
        {"progressive-cut-20000.jpg", progressive(20000), 177, false, 0},
        {"progressive-cut-40000.jpg", progressive(40000), 177, false, 0},
        {"baseline-cut-60000.jpg", flatJpeg(60000, 60000, JpegScan::sequential, 64, false), 0, false, 0},
        {"progressive-past-the-budget.jpg", pastBudget, pastBudget.size(), false, 0},
        {"three-pixels.gif", gif(8000, 8000, palette, corners), 108, true, 3},
        {"one-pixel.gif", gif(8000, 8000, palette, {solidFrame(7999, 7999)}), 62, true, 1},
        // Its one frame is not drawn: the animation has the empty screen, the still preview nothing.
        {"frame-stating.gif", gif(8000, 8000, palette, {overstated}), 62, false, 1},
        {"restore-unpainted.gif", gif(8000, 8000, palette, {solidFrame(0, 0), restoring}), 85, true, 2, {0, 0}},
        {"run-length.bmp", rleBitmap(8000, 8000, QByteArray("\x00\x01", 2)), 64, false, 0},
        {"stating.png", pngStating(10000, 10000, 4000), 0, false, 0},
        {"png-stating.ico", iconOfAHugePng, 0, false, 0},
        // The same bytes under a movie's name, and a PNG just within the previews' pixel limit.
        {"png-stating-icon.avi", iconOfAHugePng, 0, false, 0},
        {"stating-8000.avi", pngStating(8000, 8000, 4000), 0, false, 0},
        // Still pictures FFmpeg's picture readers would decode at the size they state, whatever the
        // file is called: a GIF (its frame states the whole screen, and with a second frame), a QOI
        // and a PPM.
        {"frame-stating.mov", gif(8000, 8000, palette, {overstated}), 62, false, 1},
        {"frame-stating-two.mov", gif(8000, 8000, palette, {overstated, solidFrame(7999, 7999)}), 85, false, 2},
        {"qoi-stating.avi", qoiStating(8192, 8192), 54, false, 0},
        {"ppm-stating.avi", ppmStating(8000, 8000, 64), 81, false, 0},
        {"commented-stating.ppm", ppmStating(8000, 8000, 64, QByteArray(5000, 'x')), 0, false, 0},
        // Pictures only Qt reads, under their own names, under a movie's and (the gallery takes any
        // picture by its name) a PNG's: an MNG, whose reader states no size, XBMs and a TGA, whose
        // readers state the size their headers do and would read on past the end of the data.
        {"mng-stating.mng", mngStating(8192, 8192), 119, false, 0},
        {"mng-stating.png", mngStating(8192, 8192), 119, false, 0},
        {"mng-stating.mov", mngStating(8192, 8192), 119, false, 0},
        {"xbm-stating.xbm", xbmStating(8192, 8192, 1), 72, false, 0},
        {"xbm-stating.mov", xbmStating(8192, 8192, 1), 72, false, 0},
        {"xbm-wide.png", xbmStating(16384, 4096, 1), 73, false, 0},
        {"xbm-wide.mov", xbmStating(16384, 4096, 1), 73, false, 0},
        {"tga-stating.tga", tgaStating(8000, 6000, QByteArray(7, '\0')), 52, false, 0},
        {"tga-stating.mov", tgaStating(8000, 6000, QByteArray(7, '\0')), 52, false, 0},
    };
    // The type database and FFmpeg's libraries load at their first use: no picture's cost.
    dir.file("warm-up.avi", "no movie");
    PreviewPicture::render(dir("warm-up.avi"), 2048);
    MediaPreviewInfo::label(dir("warm-up.avi"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.fileBytes > 0) {
            EXPECT_EQ(row.bytes.size(), row.fileBytes);
        }
        dir.file(row.name, row.bytes);
        const QString path = dir(row.name);

        ImageDecoding::Decoded still;
        const Cost viewer = measure([&] { still = ImageDecoding::decodeFitted(path, viewerSide); });
        std::optional<AnimatedImageInfo> info;
        AnimatedImageSupport::Frames frames;
        QImage fitted;
        const Cost animation = measure([&] {
            info = AnimatedImageSupport::info(path);
            frames = AnimatedImageSupport::allFrames(path);
            if (!frames.frames.isEmpty())
                fitted = frames.frames.last().scaled(QSize(800, 1));
        });
        ImageThumbnailLoader::Thumbnail thumbnail;
        const Cost gallery = measure([&] { thumbnail = ImageThumbnailLoader::fromFile(path, row.name); });
        QImage generic;
        const Cost quickLook = measure([&] { generic = PreviewPicture::render(path, 2048); });
        const Cost label = measure([&] { MediaPreviewInfo::label(path); });
        // Under a movie's name, no player gets it: its decoders would make the stated size.
        if (QString(row.name).endsWith(".mov") || QString(row.name).endsWith(".avi")) {
            bool stillPicture = false;
            MediaDemuxer::open(path, &stillPicture);
            EXPECT_TRUE(stillPicture);
        }

        // Beside reading the file, a megabyte; and a preview's fitted copy, the one thing a
        // picture that decodes may cost beyond that.
        const std::size_t allowed = megabyte + 2 * std::size_t(row.bytes.size());
        const std::size_t shown = std::size_t(still.image.sizeInBytes());
        const std::tuple<const char *, Cost, std::size_t> paths[] = {
            {"viewer", viewer, shown},
            {"animation", animation, 0},
            {"gallery", gallery, 0},
            {"generic preview", quickLook, std::size_t(generic.sizeInBytes())},
            {"media label", label, 0}};
        for (const auto &[where, cost, copy] : paths) {
            EXPECT_LE(cost.largest, std::max(allowed, copy)) << where << ": " << cost.largest / megabyte << " MB";
            EXPECT_LE(cost.total, 2 * allowed + copy) << where << ": " << cost.total / megabyte << " MB in all";
        }

        ASSERT_EQ(frames.frames.size(), row.frames);
        EXPECT_EQ(generic.isNull(), !row.still);
        if (!row.still) {
            EXPECT_TRUE(still.image.isNull());
            EXPECT_NE(thumbnail.outcome, ImageThumbnailLoader::Thumbnail::Outcome::image);
            continue;
        }
        // A GIF shows its screen, empty but for the pixels its frames drew.
        EXPECT_EQ(still.pixelSize, QSize(8000, 8000));
        EXPECT_EQ(still.image.size(), QSize(viewerSide, viewerSide));
        EXPECT_EQ(thumbnail.outcome, ImageThumbnailLoader::Thumbnail::Outcome::image);
        EXPECT_EQ(thumbnail.image.size(), QSize(240, 240));
        EXPECT_EQ(info.has_value(), row.frames > 1);
        EXPECT_FALSE(frames.capped);
        const TiledPicture &last = frames.frames.last();
        EXPECT_EQ(pixel(last.copy(QRect(row.drawn, QSize(1, 1))), 0, 0), QColor(Qt::red));
        EXPECT_EQ(pixel(last.copy(QRect(1, 1, 1, 1)), 0, 0), QColor(Qt::transparent));
        EXPECT_EQ(fitted.size(), QSize(800, 1));
    }
}

// A movie goes to FFmpeg: the player's view opens it to learn whether it has sound, and the media
// label for its size; both probe the tracks by decoding a first picture of each. One past the
// previews' pixel limit is not decoded there, however well its bytes hold it: here a movie of one
// PNG picture.
TEST(PictureCost, MovieProbesDecodeNoPicturePastThePixelLimit)
{
    if (!LargestAllocation::available())
        GTEST_SKIP() << "the allocator belongs to a sanitizer";
    TestDir dir;
    ASSERT_TRUE(BigPicture::writePng(dir("grey.png"), {9000, 9000, BigPicture::Kind::grey8, false, true}));
    ASSERT_TRUE(MediaFixture::ffmpeg({"-i", dir("grey.png"), "-c:v", "copy"}, dir("grey.avi")));
    const Cost player = measure([&] { MediaDemuxer::open(dir("grey.avi")); });
    const Cost label = measure([&] { MediaPreviewInfo::label(dir("grey.avi")); });
    for (const auto &[where, cost] : {std::pair{"player", player}, std::pair{"media label", label}})
        EXPECT_LT(cost.largest, 16 * megabyte) << where << ": " << cost.largest / megabyte << " MB";
}

// A decode whose view is gone (the animation's view took the still one's place) makes no fitted
// copy that nobody will show, whether it learns before the copy is made or while it is filled.
TEST(PictureCost, ACancelledDecodeMakesNoFittedCopy)
{
    if (!LargestAllocation::available())
        GTEST_SKIP() << "the allocator belongs to a sanitizer";
    TestDir dir;
    dir.file("three-pixels.gif", gif(8000, 8000, {Qt::red, Qt::blue}, {solidFrame(0, 0), solidFrame(7999, 7999)}));
    dir.file("big.png", pngStating(3000, 3000, 3000 * (4 * 3000 + 1)));
    constexpr int never = INT_MAX;
    const struct {
        const char *name;
        int answersBeforeCancel; // how often the decode asks before its view is gone
        bool copyMade;           // the copy was begun before it learnt
    } rows[] = {
        {"three-pixels.gif", never, true}, {"three-pixels.gif", 0, false}, {"three-pixels.gif", 1, true},
        {"big.png", never, true},          {"big.png", 0, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " cancelled after " << row.answersBeforeCancel << " answers");
        int asked = 0;
        ImageDecoding::Decoded decoded;
        const Cost cost = measure([&] {
            decoded = ImageDecoding::decodeFitted(dir(row.name), viewerSide,
                                                  [&] { return asked++ >= row.answersBeforeCancel; });
        });
        EXPECT_EQ(decoded.image.isNull(), row.answersBeforeCancel != never);
        if (!row.copyMade) {
            EXPECT_LT(cost.largest, 2 * megabyte);
        }
    }
}

// The densest files each coding allows: every one holds just enough bytes for its picture.
TEST(PictureCost, LargeCompressiblePicturesStillDecode)
{
    TestDir dir;
    ASSERT_TRUE(BigPicture::writePng(dir("flat.png"), {6000, 6000, BigPicture::Kind::grey8, false, true}));
    ASSERT_TRUE(MediaFixture::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=2000x2000", "-frames:v", "1"}, dir("flat.gif")));
    {
        QImage grey(3000, 3000, QImage::Format_Grayscale8);
        grey.fill(QColor(128, 128, 128));
        QImageWriter writer(dir("written-progressive.jpg"), "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setOptimizedWrite(true);
        ASSERT_TRUE(writer.write(grey)) << writer.errorString().toStdString();
    }
    const auto atTheBound = [](JpegScan scan) {
        return flatJpeg(4000, 4000, scan, leastJpegData(4000, 4000, scan), true);
    };
    dir.file("least-sequential.jpg", atTheBound(JpegScan::sequential));
    dir.file("least-progressive.jpg", atTheBound(JpegScan::progressive));
    dir.file("flat-run-length.bmp", rleBitmap(4000, 4000, flatRleRows(4000, 4000, 1)));
    // A bitmap's pixel in a bit, a plain one's in a digit and a space (Qt reads no fewer), a 16-bit
    // sample in two bytes.
    dir.file("least.pbm", "P4\n4000 4000\n" + QByteArray(500 * 4000, '\0'));
    dir.file("plain.pbm", "P1\n1000 1000\n" + QByteArray("0 ").repeated(1000 * 1000));
    dir.file("least-16-bit.pgm", "P5\n2000 2000\n65535\n" + QByteArray(2 * 2000 * 2000, '\x80'));
    // An XBM as Qt writes it (six characters a byte) and a TGA of just its pixels.
    {
        QImage black(2000, 2000, QImage::Format_Mono);
        black.fill(1);
        black.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        ASSERT_TRUE(QImageWriter(dir("written.xbm"), "xbm").write(black));
    }
    dir.file("least.tga", tgaStating(1000, 1000, QByteArray(4 * 1000 * 1000, char(0xff))));

    const struct {
        const char *name;
        QSize size;
        QColor colour;
    } rows[] = {
        {"flat.png", {6000, 6000}, Qt::black},
        {"flat.gif", {2000, 2000}, Qt::black},
        {"written-progressive.jpg", {3000, 3000}, QColor(128, 128, 128)},
        {"least-sequential.jpg", {4000, 4000}, QColor(128, 128, 128)},
        {"least-progressive.jpg", {4000, 4000}, QColor(128, 128, 128)},
        {"flat-run-length.bmp", {4000, 4000}, Qt::white},
        {"least.pbm", {4000, 4000}, Qt::white},
        {"plain.pbm", {1000, 1000}, Qt::white},
        {"least-16-bit.pgm", {2000, 2000}, QColor(128, 128, 128)},
        {"written.xbm", {2000, 2000}, Qt::black},
        {"least.tga", {1000, 1000}, Qt::white},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ImageDecoding::Decoded still = ImageDecoding::decodeFitted(dir(row.name), viewerSide);
        ASSERT_FALSE(still.image.isNull());
        EXPECT_EQ(still.pixelSize, row.size);
        EXPECT_EQ(still.image.size(), row.size.scaled(viewerSide, viewerSide, Qt::KeepAspectRatio).boundedTo(row.size));
        const ImageThumbnailLoader::Thumbnail thumbnail = ImageThumbnailLoader::fromFile(dir(row.name), row.name);
        ASSERT_EQ(thumbnail.outcome, ImageThumbnailLoader::Thumbnail::Outcome::image);
        for (const QImage &image : {still.image, thumbnail.image}) {
            const QColor middle = pixel(image, image.width() / 2, image.height() / 2);
            EXPECT_NEAR(middle.red(), row.colour.red(), 2);
            EXPECT_NEAR(middle.blue(), row.colour.blue(), 2);
            EXPECT_EQ(middle.alpha(), 255);
        }
    }
}

// Whatever size its reader reports, a decode gives no image larger than asked: here an icon whose
// directory says 16 × 16, holding a PNG of 600 × 600, which Qt decodes at the PNG's size.
TEST(PictureCost, ADecodeIsNeverLargerThanAsked)
{
    TestDir dir;
    QImage picture(600, 600, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    QByteArray icon = iconHolding(png);
    icon[6] = icon[7] = 16;
    dir.file("understated.ico", icon);
    for (const int side : {240, 64}) {
        SCOPED_TRACE(side);
        const ImageDecoding::Decoded still = ImageDecoding::decodeFitted(dir("understated.ico"), side);
        ASSERT_FALSE(still.image.isNull());
        EXPECT_EQ(still.image.size(), QSize(side, side));
        const ImageThumbnailLoader::Thumbnail thumbnail = ImageThumbnailLoader::fromFile(dir("understated.ico"), "understated.ico", side);
        EXPECT_EQ(thumbnail.image.size(), QSize(side, side));
    }
}
