// Movies played in a real X window (this suite runs under xvfb-run; see tests/CMakeLists.txt): a
// click on the play button plays a QuickTime and an MPEG-4 movie without a sound track, and one
// with a sound track, with no sound server running, and the picture on the screen changes. The
// picture is read back from the display server, which the offscreen platform has none of.
#include "MediaFixture.h"
#include "RunningQuorin.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/VideoPreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVideoWidget>
#include <gtest/gtest.h>

namespace {

// Generous: CI may run on two busy cores.
constexpr int ceiling = 60000;

class MoviePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        // Five seconds of ffmpeg's moving test pattern.
        const QStringList pattern = MediaFixture::testPattern("160x120", 50) + QStringList{"-pix_fmt", "yuv420p"};
        ASSERT_TRUE(MediaFixture::ffmpeg(pattern + QStringList{"-c:v", "mpeg4", "-an"}, dir("a-silent.mov")));
        ASSERT_TRUE(MediaFixture::ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=5"} + pattern +
                                             QStringList{"-c:v", "mpeg4", "-c:a", "aac"},
                                         dir("b-sound.mov")));
        ASSERT_TRUE(MediaFixture::ffmpeg(pattern + QStringList{"-c:v", "libx264", "-an"}, dir("c-silent.mp4")));
        app = startQuorin(settings, dir.path());
    }
    void TearDown() override { endQuorin(app); }

    AppState &state() { return app->state(); }
    VideoPreviewView *video()
    {
        auto *pane = qobject_cast<EditorPaneView *>(app->window().rootView()->pane(PaneSide::right));
        return pane && pane->body() ? pane->body()->video() : nullptr;
    }
    QMediaPlayer *player() { return video() ? qobject_cast<QMediaPlayer *>(video()->player()) : nullptr; }
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, ceiling); }

    // What the display server shows where the movie's picture is drawn.
    QImage screenPicture()
    {
        const QVideoWidget *picture = video() ? video()->findChild<QVideoWidget *>() : nullptr;
        if (!picture || !picture->isVisible())
            return {};
        QWidget *window = picture->window();
        const QPoint at = picture->mapTo(window, QPoint(0, 0));
        return window->screen()->grabWindow(window->winId(), at.x(), at.y(), picture->width(), picture->height())
            .toImage();
    }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

// A picture of more than one colour: the pattern, not the empty black of a video view.
bool showsPattern(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

TEST_F(MoviePlayback, APlayClickPlaysMoviesWithAndWithoutASoundTrack)
{
    const struct {
        const char *file;
        bool sound;
    } rows[] = {
        {"a-silent.mov", false},
        {"b-sound.mov", true},
        // After a movie with sound: the audio output made for that one is not given to this one.
        {"c-silent.mp4", false},
    };
    QPointer<QMediaPlayer> previous;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        returnOn(*app, row.file);
        ASSERT_TRUE(waitFor([&] {
            const QMediaPlayer *p = player();
            return p && p != previous &&
                   (p->mediaStatus() == QMediaPlayer::LoadedMedia || p->mediaStatus() == QMediaPlayer::BufferedMedia);
        }));
        previous = player();
        EXPECT_NE(player()->playbackState(), QMediaPlayer::PlayingState) << "a movie waits until asked";
        ASSERT_TRUE(waitFor([&] { return showsPattern(screenPicture()); })) << "the paused movie shows its first picture";
        const QImage paused = screenPicture();

        QTest::mouseClick(video()->playButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return player()->position() > 0; })) << "the position moves";
        EXPECT_TRUE(waitFor([&] {
            const QImage now = screenPicture();
            return showsPattern(now) && now != paused;
        })) << "the picture on the screen changes";
        EXPECT_EQ(player()->audioOutput() != nullptr, row.sound) << "sound goes out only for a sound track";

        QTest::mouseClick(video()->playButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return player()->playbackState() != QMediaPlayer::PlayingState; }));
    }
}
