// What a movie's pictures state decides whether a player may have it: a player decodes each
// picture at the size its header states, whatever its bytes hold, so a movie whose track, or whose
// first picture, states more than the pixel limit is never given to one. Normal movies are.
#include "Services/Preview/MediaDemuxer.h"

#include "MediaFixture.h"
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
