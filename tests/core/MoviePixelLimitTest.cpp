// What a movie's pictures state decides whether a player may have it: a player decodes each
// picture at the size its header states, whatever its bytes hold, so a movie whose track, or whose
// first picture, states more than the pixel limit is never given to one. Normal movies are.
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaPreviewInfo.h"
#include "Services/Preview/PreviewPicture.h"

#include "LargestAllocation.h"
#include "MediaFixture.h"
#include "StatingMovies.h"
#include "TestDir.h"

#include <gtest/gtest.h>

TEST(MoviePixelLimit, AMovieWhoseTrackOrFirstPictureStatesMoreThanTheLimitIsNoneForThePlayer)
{
    TestDir dir;
    const QByteArray jpeg = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan));
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 16000, 16000);
    ASSERT_FALSE(huge.isEmpty());
    // 8192 × 8192 is the limit itself.
    const QByteArray atLimit = MediaFixture::jpegStating(jpeg, 8192, 8192);
    const struct {
        const char *name;
        QByteArray bytes;
        bool playable;
    } rows[] = {
        {"small.avi", MediaFixture::mjpegAvi(jpeg, {64, 48}, 10), true},
        // The scan of a 64 × 48 picture, each frame's header stating 16000 × 16000.
        {"frames-huge.avi", MediaFixture::mjpegAvi(huge, {64, 48}, 10), false},
        {"container-huge.avi", MediaFixture::mjpegAvi(jpeg, {16000, 16000}, 10), false},
        {"both-huge.avi", MediaFixture::mjpegAvi(huge, {16000, 16000}, 10), false},
        {"frames-at-limit.avi", MediaFixture::mjpegAvi(atLimit, {64, 48}, 10), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dir.file(row.name, row.bytes);
        const auto demuxer = MediaDemuxer::open(dir(row.name));
        ASSERT_TRUE(demuxer);
        ASSERT_TRUE(demuxer->firstVideoStream());
        EXPECT_EQ(demuxer->picturesWithinLimit(), row.playable);
    }
    // Movies of codings that state their size once, for the whole track.
    for (const char *codec : {"mpeg4", "libx264", "mjpeg"}) {
        SCOPED_TRACE(codec);
        ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern("160x120", 10) +
                                             QStringList{"-pix_fmt", codec == QLatin1String("mjpeg") ? "yuvj420p" : "yuv420p",
                                                         "-c:v", codec},
                                         dir("clip.mkv")));
        const auto demuxer = MediaDemuxer::open(dir("clip.mkv"));
        ASSERT_TRUE(demuxer);
        EXPECT_TRUE(demuxer->picturesWithinLimit());
    }
}

// The codings whose headers state a size of their own are read ahead too: a movie whose first
// header (a VP8 key frame, an H.264 sequence parameter set, Theora's identification header, …)
// states more than the limit, whatever its container says, never goes to a player; nor does one
// whose first header no reading here follows to its end as its decoders would (a VP9 superframe
// whose index claims more than its frame, within the limit too), one of a layout of its own
// (MPEG-4's studio profiles, whose 14-bit sides state 16255 x 16255 under a container of
// 64 x 48), or one stating what no level of its coding allows (H.264's 8192 x 8192, the pixel
// limit itself). The same movies as their encoders wrote them do.
TEST(MoviePixelLimit, AMovieWhoseFirstHeaderStatesMoreThanTheLimitIsNoneForThePlayer)
{
    using StatingMovies::Kind;
    TestDir dir;
    const struct {
        const char *file;
        Kind kind;
        QSize stated;
    } rows[] = {
        {"vp8.webm", Kind::vp8, {16383, 16383}},   {"vp9.webm", Kind::vp9, {16383, 16383}},
        {"h264.mkv", Kind::h264, {8208, 8208}}, {"h264.mp4", Kind::h264, {8208, 8208}},
        {"hevc.mkv", Kind::hevc, {12288, 12288}}, {"av1.mkv", Kind::av1, {16383, 16383}},
        {"mpeg2.mpg", Kind::mpeg2, {16383, 16383}}, {"theora.ogg", Kind::theora, {16384, 16384}},
        {"dnxhr.mov", Kind::dnxhr, {16000, 16000}},
        {"vp9-index.webm", Kind::vp9OverrunningIndex, {16383, 16383}},
        {"vp9-index-within-the-limit.webm", Kind::vp9OverrunningIndex, {1024, 768}},
        {"studio.avi", Kind::mpeg4Studio, {16255, 16255}},
        {"h264-level.mkv", Kind::h264, {8192, 8192}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        for (const bool stating : {false, true}) {
            const QString path = dir(QStringLiteral("%1-%2").arg(stating ? "stating" : "true", row.file));
            ASSERT_TRUE(StatingMovies::write(row.kind, path, stating ? 0 : -1, row.stated));
            const auto demuxer = MediaDemuxer::open(path);
            ASSERT_TRUE(demuxer);
            ASSERT_TRUE(demuxer->firstVideoStream());
            EXPECT_EQ(demuxer->picturesWithinLimit(), !stating) << (stating ? "stating more" : "as encoded");
        }
    }
}

// No decoder of the previews makes a picture past the limit, nor one it need not: not the
// probe's (the player's view and the media label open the movie), not the poster's. Neither for a
// track its container makes only as it comes upon it in the packets (FLV, as an MPEG program
// stream does), whose decoder FFmpeg's probe would open without the options asked for the tracks
// known from the start; nor for a movie whose codec data and first frame are true and whose
// parameter sets state what no level allows from the second frame on (H.264 High 4:4:4 at
// 8192 x 8192, the pixel limit itself), which the probe would decode. A movie whose container
// states its tracks' codings and sizes is not probed at all: the probe decodes up to seven
// pictures of a track, holding those its stream refers back to, which for tiny frames stating a
// legal 8192 x 4320 was half a gigabyte to learn what the container said. The movies as encoded
// keep their size known and their poster drawn.
TEST(MoviePixelLimit, NoDecoderOfThePreviewsMakesAPicturePastTheLimitOrOneItNeedNot)
{
    if (!LargestAllocation::available())
        GTEST_SKIP() << "the allocator is not counted here";
    using StatingMovies::Kind;
    TestDir dir;
    const struct {
        const char *file;
        Kind kind;
        int from;
        QSize stated;
        int references;
        bool playable;
        QSize shown; // the size known; the poster's too, where it is that small
    } rows[] = {
        {"true-made-later.flv", Kind::h264, -1, {}, 0, true, {64, 48}},
        {"stating-made-later.flv", Kind::h264, 0, {12288, 12288}, 0, false, {}},
        {"true-from-the-second-frame.mkv", Kind::h264EachFrame, -1, {}, 0, true, {64, 48}},
        {"stating-from-the-second-frame.mkv", Kind::h264EachFrame, 1, {8192, 8192}, 0, false, {}},
        {"legal-8k.mkv", Kind::h264, 0, {8192, 4320}, 5, true, {8192, 4320}},
    };
    constexpr std::size_t bound = std::size_t(16) << 20; // a plane of 8192 x 4320 takes 34 MB
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = dir(row.file);
        ASSERT_TRUE(StatingMovies::write(row.kind, path, row.from, row.stated, row.references));
        std::unique_ptr<MediaDemuxer> demuxer;
        QString label;
        std::size_t opening = 0;
        {
            const LargestAllocation probe;
            demuxer = MediaDemuxer::open(path);
            label = MediaPreviewInfo::label(path);
            opening = probe.bytes();
        }
        QImage poster;
        std::size_t posterLargest = 0;
        {
            const LargestAllocation probe;
            poster = PreviewPicture::videoFrame(path, 256);
            posterLargest = probe.bytes();
        }
        ASSERT_TRUE(demuxer);
        ASSERT_TRUE(demuxer->firstVideoStream());
        EXPECT_LT(opening, bound);
        EXPECT_EQ(demuxer->picturesWithinLimit(), row.playable);
        if (!row.playable || row.shown == QSize(64, 48)) {
            EXPECT_LT(posterLargest, bound) << "the poster";
        }
        if (row.playable) {
            EXPECT_EQ(MediaDemuxer::displaySize(demuxer->firstVideoStream()), row.shown);
            EXPECT_EQ(label, MediaPreviewInfo::dimensionText(row.shown));
        }
        if (row.shown == QSize(64, 48)) {
            EXPECT_EQ(poster.size(), row.shown);
        }
    }
}
