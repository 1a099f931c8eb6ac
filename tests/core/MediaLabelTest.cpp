// The status line's media text: a photo's size as shown and its camera from EXIF, a movie's size
// and camera from its container; a TGA's size as the viewer reads it.
#include "Services/Preview/MediaPreviewInfo.h"

#include "MediaFixture.h"
#include "PictureFixture.h"
#include "TestDir.h"

#include <gtest/gtest.h>

using namespace MediaFixture;

TEST(MediaLabel, PhotosAndMoviesFromRealFiles)
{
    TestDir dir;
    const auto tga = [](int width, int height, const PictureFixture::TgaLayout &layout) {
        return PictureFixture::tgaStating(width, height,
                                          QByteArray(qsizetype(width) * height * layout.bitsPerPixel / 8, '\x40'), layout);
    };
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
        // A TGA is sized as it is shown, with the footer of version 2.0 or, as most writers save
        // one, without it; one that no reader takes (packed in runs) states nothing.
        {dir.file("footer.tga", tga(640, 480, {0, 24, false, true})), QString::fromUtf8("640×480")},
        {dir.file("as-written.tga", tga(640, 480, {0, 24, false, false})), QString::fromUtf8("640×480")},
        {dir.file("with-id.tga", tga(640, 480, {1, 32, true, false})), QString::fromUtf8("640×480")},
        {dir.file("runs.tga", tga(640, 480, {0, 24, false, false, true})), QString()},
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
