// Animated GIF and APNG frames: files made by ffmpeg, and hand-built APNGs for each blend and
// dispose rule and for files that lie about their frames or canvas.
#include "Services/Preview/AnimatedImageSupport.h"
#include "Services/Preview/TiledPicture.h"

#include "LargestAllocation.h"
#include "MediaFixture.h"
#include "PictureFixture.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <malloc.h>

using namespace MediaFixture;
namespace Animated = AnimatedImageSupport;

namespace {

const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0), transparent(0, 0, 0, 0);

QColor pixel(const TiledPicture &frame, int x, int y)
{
    return frame.copy(QRect(x, y, 1, 1)).pixelColor(0, 0).toRgb();
}

} // namespace

TEST(AnimatedImage, FfmpegFilesGiveEveryFrameOfTheirFormat)
{
    TestDir dir;
    struct Row {
        const char *name;
        QStringList format;
        const char *label;
    };
    const Row rows[] = {
        {"pattern.png", {"-plays", "0", "-f", "apng"}, "APNG"},
        {"pattern.gif", {"-f", "gif"}, "GIF"},
        // The leading bytes decide, not the name.
        {"pattern-apng.gif", {"-plays", "0", "-f", "apng"}, "APNG"},
    };
    for (const Row &row : rows) {
        const QString path = dir(row.name);
        ASSERT_TRUE(ffmpeg(testPattern("32x24", 3) + row.format, path)) << row.name;
        const auto info = Animated::info(path);
        ASSERT_TRUE(info) << row.name;
        EXPECT_EQ(info->frameCount, 3) << row.name;
        EXPECT_EQ(info->formatLabel, row.label) << row.name;
        const Animated::Frames frames = Animated::allFrames(path);
        ASSERT_EQ(frames.frames.size(), 3) << row.name;
        EXPECT_EQ(frames.frames[0].size(), QSize(32, 24)) << row.name;
        EXPECT_NE(frames.frames[0].toImage(), frames.frames[1].toImage()) << row.name;
        EXPECT_FALSE(frames.capped);
    }
    // A still image is no animation, and gives its one picture.
    const QString still = dir("still.png");
    ASSERT_TRUE(ffmpeg(testPattern("32x24", 1), still));
    EXPECT_FALSE(Animated::info(still));
    EXPECT_EQ(Animated::allFrames(still).frames.size(), 1);
}

// A red 4×4 first frame, then a 2×2 frame at (1,1) with the row's rules, then (for the disposal
// rows) a third 1×1 blue frame at (3,3) drawn over whatever the second frame's disposal left.
TEST(AnimatedImage, BlendAndDisposeRules)
{
    struct Row {
        const char *what;
        QColor second;
        quint8 dispose, blend;
        int frameChecked;
        QColor atOneOne;
    };
    const Row rows[] = {
        {"source blend replaces with transparency", transparent, 0, 0, 1, transparent},
        {"over blend lets the canvas show", transparent, 0, 1, 1, red},
        {"over blend of an opaque frame", blue, 0, 1, 1, blue},
        {"dispose none keeps the frame", blue, 0, 0, 2, blue},
        {"dispose background clears the rectangle", blue, 1, 0, 2, transparent},
        {"dispose previous restores the canvas", blue, 2, 0, 2, red},
    };
    for (const Row &row : rows) {
        const QByteArray data = apng(4, 4,
                                     {{filled(4, 4, red)},
                                      {filled(2, 2, row.second), 1, 1, row.dispose, row.blend},
                                      {filled(1, 1, blue), 3, 3, 0, 1}});
        const Animated::Frames frames = Animated::framesFromData(data);
        ASSERT_EQ(frames.frames.size(), 3) << row.what;
        EXPECT_EQ(pixel(frames.frames[0], 1, 1), red) << row.what;
        EXPECT_EQ(pixel(frames.frames[row.frameChecked], 1, 1), row.atOneOne) << row.what;
        EXPECT_EQ(pixel(frames.frames[row.frameChecked], 0, 0), red) << row.what;
        // The emitted frame shows its own pixels whatever its disposal.
        if (row.second == blue) {
            EXPECT_EQ(pixel(frames.frames[1], 2, 2), blue) << row.what;
        }
        EXPECT_EQ(pixel(frames.frames[2], 3, 3), blue) << row.what;
    }
}

// A GIF's frames drawn by their own rectangles: a red 4×4 first frame, a 2×2 frame at (1,1) by
// the row's rule, then a blue 1×1 frame at (3,3). The screen starts transparent and a disposal to
// the background clears to transparent, as browsers show it.
TEST(AnimatedImage, GifFramesFollowTheirDisposalAndTransparency)
{
    using PictureFixture::GifFrame;
    using PictureFixture::solidFrame;
    const QList<QColor> palette{red, blue, green, Qt::black};
    // Data for 2×2 pixels under a descriptor stating 3000×3000.
    QByteArray overstated = PictureFixture::gif(4, 4, palette, {solidFrame(0, 0, 4, 4), solidFrame(1, 1, 2, 2, 1), solidFrame(3, 3, 1, 1, 1)});
    const qsizetype second = overstated.indexOf(QByteArray("\x2C\x01\x00\x01\x00\x02\x00\x02\x00", 9));
    ASSERT_GT(second, 0);
    overstated.replace(second + 5, 4, QByteArray("\xB8\x0B\xB8\x0B", 4));
    const auto file = [&](const GifFrame &frame) {
        return PictureFixture::gif(4, 4, palette, {solidFrame(0, 0, 4, 4), frame, solidFrame(3, 3, 1, 1, 1)});
    };
    struct Row {
        const char *what;
        QByteArray data;
        int frameChecked;
        QColor atOneOne;
    };
    const Row rows[] = {
        {"a frame not disposed of stays", file(solidFrame(1, 1, 2, 2, 1, 1)), 2, blue},
        {"a disposal to the background clears the rectangle", file(solidFrame(1, 1, 2, 2, 1, 2)), 2, transparent},
        {"a disposal to the previous state restores the canvas", file(solidFrame(1, 1, 2, 2, 1, 3)), 2, red},
        {"transparent pixels let the canvas show", file(GifFrame{1, 1, 2, 2, QByteArray(4, '\3'), 0, 3}), 1, red},
        {"a frame larger than its data can hold is not drawn", overstated, 1, red},
        // The last frame's one sub-block loses its second byte, its terminator and the trailer.
        {"a frame cut short draws what it has", file(solidFrame(1, 1, 2, 2, 1)).chopped(3), 2, blue},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto info = Animated::infoFromData(row.data);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->frameCount, 3);
        EXPECT_EQ(info->formatLabel, "GIF");
        const Animated::Frames frames = Animated::framesFromData(row.data);
        ASSERT_EQ(frames.frames.size(), 3);
        EXPECT_EQ(frames.frames[0].size(), QSize(4, 4));
        EXPECT_EQ(pixel(frames.frames[0], 1, 1), red);
        EXPECT_EQ(pixel(frames.frames[row.frameChecked], 1, 1), row.atOneOne);
        EXPECT_EQ(pixel(frames.frames[row.frameChecked], 0, 0), red);
        EXPECT_EQ(pixel(frames.frames[2], 3, 3), blue);
    }
}

TEST(AnimatedImage, LyingAndDamagedFilesGiveOnlyTheFramesTheyHold)
{
    const QList<ApngFrame> three{{filled(4, 4, red)}, {filled(4, 4, blue)}, {filled(4, 4, red)}};
    const QByteArray whole = apng(4, 4, three);
    // Cut inside the last chunk before IEND: the third frame's data is gone, and IEND with it.
    const QByteArray truncated = whole.left(whole.size() - 20);
    struct Row {
        const char *what;
        QByteArray data;
        int frames;
    };
    const Row rows[] = {
        {"claims 4294967295 frames", apng(4, 4, three, 0xFFFFFFFFll), 3},
        {"claims more than it holds", apng(4, 4, three, 7), 3},
        {"claims fewer than it holds", apng(4, 4, three, 2), 2},
        {"cut short in its last frame", truncated, 2},
    };
    for (const Row &row : rows) {
        const auto info = Animated::infoFromData(row.data);
        ASSERT_TRUE(info) << row.what;
        EXPECT_EQ(info->frameCount, row.frames) << row.what;
        const Animated::Frames frames = Animated::framesFromData(row.data);
        EXPECT_EQ(frames.frames.size(), row.frames) << row.what;
        EXPECT_EQ(pixel(frames.frames[1], 0, 0), blue) << row.what;
    }
    // One frame left is no animation.
    EXPECT_FALSE(Animated::infoFromData(whole.left(whole.indexOf("fcTL", whole.indexOf("fdAT")))));
}

TEST(AnimatedImage, CanvasAndMemoryAreCapped)
{
    // A tiny file that claims a canvas of 100000×100000 and four billion frames.
    QByteArray huge = apng(4, 4, {{filled(2, 2, red)}, {filled(2, 2, blue)}}, 0xFFFFFFFFll);
    huge.replace(16, 8, bigEndian32(100000) + bigEndian32(100000));
    ASSERT_LT(huge.size(), 400);
    const Animated::Frames none = Animated::framesFromData(huge);
    EXPECT_TRUE(none.capped);
    EXPECT_TRUE(none.frames.isEmpty());

    // Past the memory cap the frames decoded so far stay, with the file's real count beside them;
    // a larger budget never gives fewer. Each is handed on as it is made, and none past the cap.
    QList<ApngFrame> many;
    for (int i = 0; i < 10; ++i)
        many.append({filled(8, 8, i % 2 ? red : blue), 0, 0, quint8(i == 2 ? 2 : 0)});
    const Animated::Frames all = Animated::framesFromData(apng(8, 8, many));
    ASSERT_EQ(all.frames.size(), 10);
    qsizetype before = 0;
    for (const qint64 budget : {qint64(2000), qint64(2500), qint64(3000)}) {
        Animated::Limits limits;
        limits.decodeBytes = budget;
        QList<QImage> handed;
        const Animated::Frames some = Animated::framesFromData(
            apng(8, 8, many), {}, limits, [&](const TiledPicture &frame) { handed.append(frame.toImage()); });
        EXPECT_TRUE(some.capped) << budget;
        ASSERT_EQ(handed.size(), some.frames.size()) << budget;
        EXPECT_EQ(some.fileFrameCount, 10) << budget;
        ASSERT_GE(some.frames.size(), 1) << budget;
        EXPECT_LT(some.frames.size(), 10) << budget;
        EXPECT_GE(some.frames.size(), before) << budget;
        before = some.frames.size();
        for (int i = 0; i < some.frames.size(); ++i) {
            EXPECT_EQ(some.frames[i].toImage(), all.frames[i].toImage()) << budget << " frame " << i;
            EXPECT_EQ(handed[i], all.frames[i].toImage()) << budget << " frame " << i;
        }
    }
}

// An animation is decoded on a worker and let go on the main thread. The C library's heaps would
// keep its frames' memory for the worker's own later use, and the next animation, decoded on
// another worker, would take as much again: the frames' pixels take pages of their own instead,
// which go back to the system as soon as the last frame holding them is gone.
TEST(AnimatedImage, FramesHoldNoMemoryOfTheHeaps)
{
    // Ten frames, each over the whole 512 × 512 screen in a colour of its own: 10 MB of pixels.
    QList<PictureFixture::GifFrame> frames;
    for (int i = 0; i < 10; ++i)
        frames.append(PictureFixture::solidFrame(0, 0, 512, 512, quint8(i % 4)));
    const QByteArray file = PictureFixture::gif(512, 512, {red, blue, green, Qt::white}, frames);
    const auto heapInUse = [] {
        const struct mallinfo2 heaps = mallinfo2();
        return heaps.uordblks + heaps.hblkhd;
    };
    const std::size_t before = heapInUse();
    Animated::Frames decoded = Animated::framesFromData(file);
    const std::size_t held = heapInUse() - std::min(before, heapInUse());
    ASSERT_EQ(decoded.frames.size(), 10);
    EXPECT_EQ(pixel(decoded.frames[9], 511, 511), blue);
    EXPECT_LT(held, std::size_t(1) << 20) << held / 1024 << " KiB on the heaps";

    // Let go, the tiles wait for the next animation, which takes them instead of new pages; once
    // nothing takes tiles any more, a release hands them back to the system.
    ASSERT_TRUE(waitUntil([] { return TiledPicture::releaseSpareTiles(); }));
    decoded = {};
    const qint64 spare = TiledPicture::spareBytes();
    EXPECT_GE(spare, qint64(512) * 512 * 4);
    // The next one draws a few pixels in each tile: the rest of a reused tile must be transparent.
    QList<PictureFixture::GifFrame> dots;
    for (int y = 0; y < 512; y += TiledPicture::tileSide)
        for (int x = 0; x < 512; x += TiledPicture::tileSide)
            dots.append(PictureFixture::solidFrame(x, y, 2, 2, 2));
    Animated::Frames again = Animated::framesFromData(PictureFixture::gif(512, 512, {red, blue, green, Qt::white}, dots));
    ASSERT_EQ(again.frames.size(), dots.size());
    const TiledPicture &last = again.frames.last();
    EXPECT_EQ(pixel(last, 0, 0), green);
    EXPECT_EQ(pixel(last, 511, 511), transparent) << "a reused tile starts transparent";
    EXPECT_EQ(pixel(last, TiledPicture::tileSide + 100, 5), transparent) << "a reused tile starts transparent";
    EXPECT_LT(TiledPicture::spareBytes(), spare);
    again = {};
    ASSERT_TRUE(waitUntil([] { return TiledPicture::releaseSpareTiles(); }));
    EXPECT_EQ(TiledPicture::spareBytes(), 0);
}

// Tiny files whose headers state huge canvases: one libpng refuses is no animation at all, and
// one it takes costs no more than the frames drawn on it, wherever they lie, to decode and to
// show fitted into a pane.
TEST(AnimatedImage, AHugeCanvasCostsWhatItsFramesCost)
{
    struct Row {
        const char *what;
        quint32 width, height;
        quint8 bitDepth;
        bool animated;
    };
    const Row rows[] = {
        {"wider than libpng takes", 11862022, 5, 8, false},
        {"a bit depth libpng refuses", 2, 11796479, 255, false},
        {"as large as libpng takes within the pixel cap", 999999, 67, 8, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Three 2×2 frames: at the top left, the bottom right corner and the middle.
        const QPoint corner(int(row.width) - 2, int(row.height) - 2), middle(int(row.width) / 2, int(row.height) / 2);
        QByteArray file = apng(4, 4,
                               {{filled(2, 2, red)},
                                {filled(2, 2, blue), corner.x(), corner.y(), 0, 1},
                                {filled(2, 2, green), middle.x(), middle.y(), 0, 1}});
        file.replace(16, 9, bigEndian32(row.width) + bigEndian32(row.height) + char(row.bitDepth));
        ASSERT_LT(file.size(), 400);

        LargestAllocation peak;
        const auto info = Animated::infoFromData(file);
        const Animated::Frames frames = Animated::framesFromData(file);
        const QImage fitted = frames.frames.isEmpty() ? QImage() : frames.frames.last().scaled(QSize(800, 1));
        if (LargestAllocation::available()) {
            EXPECT_LT(peak.bytes(), std::size_t(1) << 20);
        }
        if (!row.animated) {
            EXPECT_FALSE(info);
            EXPECT_TRUE(frames.frames.isEmpty());
            continue;
        }
        ASSERT_TRUE(info);
        EXPECT_EQ(info->frameCount, 3);
        ASSERT_EQ(frames.frames.size(), 3);
        EXPECT_FALSE(frames.capped);
        EXPECT_EQ(frames.frames[0].size(), QSize(int(row.width), int(row.height)));
        EXPECT_EQ(pixel(frames.frames[0], 1, 1), red);
        EXPECT_EQ(pixel(frames.frames[0], corner.x(), corner.y()), transparent);
        EXPECT_EQ(pixel(frames.frames[1], corner.x() + 1, corner.y() + 1), blue);
        EXPECT_EQ(pixel(frames.frames[2], middle.x(), middle.y()), green);
        EXPECT_EQ(pixel(frames.frames[2], 0, 0), red);
        EXPECT_EQ(fitted.size(), QSize(800, 1));
    }
}

TEST(AnimatedImage, PixelCapHoldsForSidesWhoseProductPassesSixtyFourBits)
{
    const qint64 cap = qint64(1) << 26, most = 0xFFFFFFFFll;
    const struct {
        qint64 width, height;
        bool fits;
    } rows[] = {
        {1, 1, true},        {8192, 8192, true}, {8192, 8193, false},          {1, cap, true},
        {cap + 1, 1, false}, {0, 5, false},      {5, 0, false},                {most, most, false},
        {most, 1, false},    {1, most, false},   {qint64(1) << 32, qint64(1) << 32, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Animated::fitsPixelCap(row.width, row.height, cap), row.fits) << row.width << " x " << row.height;

    // A second frame of 4294967295 × 4294967295 is not drawn: it repeats the first composite.
    QByteArray file = apng(4, 4, {{filled(4, 4, red)}, {filled(4, 4, blue)}});
    const qsizetype second = file.indexOf("fcTL", file.indexOf("fcTL") + 4);
    ASSERT_GT(second, 0);
    file.replace(second + 8, 8, bigEndian32(quint32(most)) + bigEndian32(quint32(most)));
    const Animated::Frames frames = Animated::framesFromData(file);
    ASSERT_EQ(frames.frames.size(), 2);
    EXPECT_EQ(pixel(frames.frames[1], 1, 1), red);
}

TEST(AnimatedImage, FrameIndexWrapsBothWays)
{
    const struct {
        qint64 index, n;
        int expected;
    } rows[] = {{0, 3, 0}, {3, 3, 0}, {-1, 3, 2}, {-4, 3, 2}, {qint64(1) << 40, 3, int((qint64(1) << 40) % 3)}, {5, 0, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(Animated::frameIndex(row.index, row.n), row.expected) << row.index << " of " << row.n;
}
