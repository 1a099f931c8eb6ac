// What opening a movie for the previews costs beyond its container's own reading: the packets read
// ahead of the probe are bounded in number as well as in bytes, and the container is read once.
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaLibraries.h"

#include "LargestAllocation.h"
#include "MediaFixture.h"
#include "TestDir.h"

#include <gtest/gtest.h>

// An AVI listing 200,000 frames of one byte each: millions of bytes of probe would have every
// one of them read ahead, and each packet read costs its own blocks; reading the container a
// second time would cost its index again.
TEST(MovieOpening, AMovieListingAGreatManyTinyFramesCostsLittleMoreThanItsContainer)
{
    if (!LargestAllocation::available())
        GTEST_SKIP() << "the allocator is not counted here";
    const MediaLibraries::Video *av = MediaLibraries::video();
    ASSERT_TRUE(av);
    TestDir dir;
    dir.file("tiny-frames.avi", MediaFixture::mjpegAvi(QByteArray(1, '\xff'), {64, 48}, 200000));
    const QByteArray path = dir("tiny-frames.avi").toLocal8Bit();

    std::size_t container = 0;
    {
        AVFormatContext *format = nullptr;
        const LargestAllocation counted;
        ASSERT_EQ(av->avformat_open_input(&format, path.constData(), nullptr, nullptr), 0);
        container = counted.total();
        av->avformat_close_input(&format);
    }
    std::size_t opening = 0;
    {
        const LargestAllocation counted;
        const auto demuxer = MediaDemuxer::open(dir("tiny-frames.avi"));
        opening = counted.total();
        ASSERT_TRUE(demuxer);
        EXPECT_TRUE(demuxer->picturesWithinLimit());
        EXPECT_EQ(MediaDemuxer::displaySize(demuxer->firstVideoStream()), QSize(64, 48));
    }
    EXPECT_LT(opening, container + (std::size_t(8) << 20)) << "the container's own reading: " << container;
}
