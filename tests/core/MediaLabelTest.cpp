// The status line's media text: a photo's size as shown and its camera from EXIF, a movie's size
// and camera from its container.
#include "Services/Preview/MediaPreviewInfo.h"

#include "MediaFixture.h"
#include "TestDir.h"

#include <gtest/gtest.h>

using namespace MediaFixture;

TEST(MediaLabel, PhotosAndMoviesFromRealFiles)
{
    TestDir dir;
    // Orientation 6 turns the 40×30 picture a quarter: it is shown 30×40.
    const QString turned = dir.file("turned.jpg", jpegWithExif(40, 30, 6, "Acme", "Snap 3"));
    const QString upright = dir.file("upright.jpg", jpegWithExif(40, 30, 1, "Acme", "Acme Snap 3"));
    const QString movie = dir("clip.mov");
    ASSERT_TRUE(ffmpeg(testPattern("64x48", 5) + QStringList{"-metadata", "make=Acme", "-metadata", "model=Cam 9",
                                                               "-pix_fmt", "yuv420p", "-c:v", "mpeg4"},
                       movie));
    const QString plainMovie = dir("plain.mp4");
    ASSERT_TRUE(ffmpeg(testPattern("64x48", 5) + QStringList{"-pix_fmt", "yuv420p", "-c:v", "mpeg4"}, plainMovie));
    const struct {
        QString path;
        QString label;
    } rows[] = {
        {turned, QString::fromUtf8("30×40 · Acme Snap 3")},
        // A model that names its make already is not doubled.
        {upright, QString::fromUtf8("40×30 · Acme Snap 3")},
        {movie, QString::fromUtf8("64×48 · Acme Cam 9")},
        {plainMovie, QString::fromUtf8("64×48")},
        {dir.file("notes.txt", "words"), QString()},
        // A file named like a photo that is no photo has no label.
        {dir.file("broken.jpg", "not a picture"), QString()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MediaPreviewInfo::label(row.path), row.label) << row.path.toStdString();
}

// Only regular files are read: a FIFO named like a movie would block the reader for ever.
TEST(MediaLabel, AFifoIsNotRead)
{
    TestDir dir;
    EXPECT_EQ(MediaPreviewInfo::label(dir.fifo("pipe.mp4")), QString());
    EXPECT_EQ(MediaPreviewInfo::label(dir.fifo("pipe.jpg")), QString());
}
