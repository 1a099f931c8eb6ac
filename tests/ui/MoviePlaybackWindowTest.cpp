// Movies played in a real X window (this suite runs under xvfb-run; see tests/CMakeLists.txt). The
// picture is read back from the display server, which the offscreen platform has none of.
// MoviePlayback runs with no sound server: a click on the play button plays a QuickTime and an
// MPEG-4 movie without a sound track, and one with a sound track, and the picture on the screen
// changes; the position slider seeks where it is pressed and shows the frame it seeks to; movies
// opened one after another never leave the picture black before their own first picture.
// MovieSound runs against a PulseAudio of its own with a null sink
// (tests/support/with-private-pulseaudio.sh): a movie with a sound track sends a sound stream.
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

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <gtest/gtest.h>

namespace {

// Generous: CI may run on two busy cores.
constexpr int ceiling = 60000;

// Five seconds of one of ffmpeg's test patterns (the moving one unless named), with a sound track
// of the same length in the given codec, or none for an empty one.
bool makeMovie(const QString &path, const QString &videoCodec, const QString &soundCodec = {},
               const QString &pattern = QStringLiteral("testsrc"))
{
    QStringList arguments{"-f", "lavfi", "-i", pattern + "=size=160x120:rate=10:duration=5"};
    if (!soundCodec.isEmpty())
        arguments += QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", soundCodec};
    else
        arguments += "-an";
    return MediaFixture::ffmpeg(arguments + QStringList{"-pix_fmt", "yuv420p", "-c:v", videoCodec}, path);
}

class MoviePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(makeMovie(dir("a-silent.mov"), "mpeg4"));
        ASSERT_TRUE(makeMovie(dir("b-sound.mov"), "mpeg4", "aac"));
        ASSERT_TRUE(makeMovie(dir("c-silent.mp4"), "libx264"));
        ASSERT_TRUE(makeMovie(dir("d-sound.mp4"), "libx264", "aac"));
        ASSERT_TRUE(makeMovie(dir("e-sound.mkv"), "libx264", "libvorbis"));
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
    QSlider *slider() { return video() ? video()->findChild<QSlider *>() : nullptr; }
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, ceiling); }
    // Until the screen shows a picture the predicate accepts. Read at most ten times a second: a
    // read holds the main thread, and the video sink gives up starting when the main thread does
    // not answer it soon, leaving the paused movie's picture undrawn.
    bool waitForPicture(const std::function<bool(const QImage &)> &accepts)
    {
        QElapsedTimer sinceRead;
        return waitFor([&] {
            if (sinceRead.isValid() && !sinceRead.hasExpired(100))
                return false;
            sinceRead.start();
            return accepts(screenPicture());
        });
    }

    // Return on the movie, and wait until a new player has it loaded, paused.
    void open(const QString &name)
    {
        openBy([&] { returnOn(*app, name); });
    }
    // The keys that open a movie, and the same wait.
    void openBy(const std::function<void()> &keys)
    {
        const QPointer<QMediaPlayer> previous = player();
        keys();
        ASSERT_TRUE(waitFor([&] {
            const QMediaPlayer *p = player();
            return p && p != previous &&
                   (p->mediaStatus() == QMediaPlayer::LoadedMedia || p->mediaStatus() == QMediaPlayer::BufferedMedia);
        }));
        ASSERT_NE(player()->playbackState(), QMediaPlayer::PlayingState) << "a movie waits until asked";
        ASSERT_TRUE(waitFor([&] { return slider()->maximum() > 0; })) << "the slider spans the movie";
    }
    void clickPlay() { QTest::mouseClick(video()->playButton(), Qt::LeftButton); }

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

    // The player's own picture reached the video widget: a picture of the movie as the player
    // hands it on, in the movie's YUV, not its still (an RGB picture) that stands in until then.
    bool playerPictureCame()
    {
        const QVideoWidget *picture = video() ? video()->findChild<QVideoWidget *>() : nullptr;
        return picture && picture->videoSink()->videoFrame().pixelFormat() == QVideoFrameFormat::Format_YUV420P;
    }

    // What the display server shows where the movie's picture or its still stands: the player's
    // picture, or the whole view while the still stands in for the player. Null before the view.
    QImage pictureArea()
    {
        QWidget *area = video();
        if (QWidget *picture = area ? area->findChild<QVideoWidget *>() : nullptr; picture && picture->isVisible())
            area = picture;
        if (!area || !area->isVisible())
            return {};
        QWidget *window = area->window();
        const QPoint at = area->mapTo(window, QPoint(0, 0));
        return window->screen()->grabWindow(window->winId(), at.x(), at.y(), area->width(), area->height()).toImage();
    }

    // The slider's knob where it stands now.
    QRect knob()
    {
        QSlider *s = slider();
        QStyleOptionSlider option;
        option.initFrom(s);
        option.orientation = s->orientation();
        option.minimum = s->minimum();
        option.maximum = s->maximum();
        option.sliderPosition = s->sliderPosition();
        option.sliderValue = s->value();
        option.singleStep = s->singleStep();
        option.pageStep = s->pageStep();
        option.subControls = QStyle::SC_All;
        return s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s);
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

// Nothing but black: an empty video view.
bool allBlack(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) > 8)
                return false;
    return true;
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
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        open(row.file);
        EXPECT_EQ(player()->audioOutput() != nullptr, row.sound) << "sound goes out only for a sound track";
        ASSERT_TRUE(waitForPicture(showsPattern)) << "the paused movie shows its first picture";
        const QImage paused = screenPicture();

        clickPlay();
        EXPECT_TRUE(waitFor([&] { return player()->position() > 0; })) << "the position moves";
        EXPECT_TRUE(waitForPicture([&](const QImage &now) { return showsPattern(now) && now != paused; }))
            << "the picture on the screen changes";
        EXPECT_EQ(player()->audioOutput() != nullptr, row.sound) << "sound goes out only for a sound track";

        clickPlay();
        EXPECT_TRUE(waitFor([&] { return player()->playbackState() != QMediaPlayer::PlayingState; }));
    }
}

// A loaded machine's first drawing of a movie picture (the OpenGL contexts and shaders, made on the
// main thread) holds the main thread for a second and more; GStreamer's video sink, starting as a
// paused movie reaches its first picture, gives up when the main thread does not answer within a
// second, and the picture stays black. Such a drawing is played here: the first drawing is done,
// and then the main thread is held two and a half seconds more.
TEST_F(MoviePlayback, APausedMovieShowsItsFirstPictureAfterASlowFirstDrawing)
{
    struct SlowFirstDrawing final : QObject {
        bool held = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (held || event->type() != QEvent::UpdateRequest || !watched->inherits("QVideoWindow"))
                return false;
            held = true;
            QCoreApplication::sendEvent(watched, event);
            QThread::msleep(2500);
            return true;
        }
    } slowFirstDrawing;
    QCoreApplication::instance()->installEventFilter(&slowFirstDrawing);
    open("a-silent.mov");
    ASSERT_TRUE(waitFor([&] { return playerPictureCame(); })) << "the paused movie's first picture came";
    EXPECT_TRUE(waitForPicture(showsPattern)) << "and shows";
    EXPECT_TRUE(slowFirstDrawing.held);
}

// Down and Return on one movie after another, as a user looks through a folder of them: each one
// waits paused on its own first picture, not on the picture of the one before; and from the key
// until that picture is on the screen, the picture area is never black (its still stands there
// until the player's picture has come).
TEST_F(MoviePlayback, MoviesOpenedOneAfterAnotherNeverGoBlackBeforeTheirFirstPicture)
{
    // Patterns that differ from the first picture on.
    ASSERT_TRUE(makeMovie(dir("f-bars.mov"), "mpeg4", "aac", "smptebars"));
    ASSERT_TRUE(makeMovie(dir("g-grid.mp4"), "libx264", "aac", "testsrc2"));
    ASSERT_TRUE(makeMovie(dir("h-colours.mkv"), "libx264", "libvorbis", "rgbtestsrc"));
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 8; }));
    QImage before;
    for (const char *file : {"f-bars.mov", "g-grid.mp4", "h-colours.mkv"}) {
        SCOPED_TRACE(file);
        const QPointer<QMediaPlayer> previous = player();
        if (before.isNull()) {
            returnOn(*app, file);
        } else {
            QTest::keyClick(app->window().windowHandle(), Qt::Key_Down);
            QTest::keyClick(app->window().windowHandle(), Qt::Key_Return);
        }
        // Read on every turn of the event loop: a read holds the main thread a few milliseconds,
        // and a paused movie whose picture the sink gave up on is loaded again.
        int samples = 0, black = 0;
        QImage shown;
        ASSERT_TRUE(waitFor([&] {
            const QImage now = pictureArea();
            if (now.isNull())
                return false;
            ++samples;
            black += allBlack(now);
            shown = now;
            const QMediaPlayer *p = player();
            return p && p != previous && p->mediaStatus() == QMediaPlayer::LoadedMedia && playerPictureCame() &&
                   showsPattern(now) && now != before;
        })) << "the paused movie shows its own first picture";
        EXPECT_EQ(black, 0) << "of " << samples << " samples of the picture area";
        ASSERT_EQ(video()->currentPath(), dir(file));
        EXPECT_NE(player()->playbackState(), QMediaPlayer::PlayingState);
        before = shown;
    }
}

// GStreamer's video sink hands each picture to the main thread and waits at most 300 ms for it to
// be taken; a paused movie has one picture, and one the main thread takes too late is gone. A main
// thread that is busy elsewhere at that moment (a repaint of a busy machine, the software GL
// driver drawing the last movie's frame) is played here: the sink's second call (after the start,
// the picture) is held back and handed on only once the player has the movie loaded, which it
// reports after the sink stopped waiting.
TEST_F(MoviePlayback, APausedMovieShowsItsFirstPictureWhenTheMainThreadTakesItLate)
{
    struct LatePicture final : QObject {
        int calls = 0;
        // Counting from when the next movie's player is made: the player replaced stops on a
        // worker first, and its sink's calls of the main thread are none for the next picture.
        std::function<bool()> counting;
        QPointer<QObject> renderer; // the sink's, whose call for the picture is held back
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (!counting || !counting() || event->type() != QEvent::UpdateRequest ||
                !watched->inherits("QGstVideoRenderer"))
                return false;
            if (++calls != 2)
                return false;
            renderer = watched;
            return true;
        }
    } late;
    QCoreApplication::instance()->installEventFilter(&late);
    ASSERT_TRUE(makeMovie(dir("f-bars.mov"), "mpeg4", {}, "smptebars"));
    open("a-silent.mov");
    ASSERT_TRUE(waitForPicture(showsPattern));
    const QImage first = screenPicture();
    late.counting = [&, previous = QPointer<QMediaPlayer>(player())] { return player() && player() != previous; };
    open("f-bars.mov");
    ASSERT_TRUE(late.renderer) << "the call for the picture was held back";
    late.counting = {};
    QCoreApplication::postEvent(late.renderer, new QEvent(QEvent::UpdateRequest));
    EXPECT_TRUE(waitFor([&] { return playerPictureCame(); })) << "the paused movie's first picture came";
    EXPECT_TRUE(waitForPicture([&](const QImage &now) { return showsPattern(now) && now != first; }))
        << "the paused movie shows its first picture";
    EXPECT_NE(player()->playbackState(), QMediaPlayer::PlayingState);
}

// A press on the track, away from the knob, moves the movie there, not a page step of a few
// milliseconds towards the press.
TEST_F(MoviePlayback, APressOnTheSliderTrackSeeksThere)
{
    open("c-silent.mp4");
    QSlider *track = slider();
    ASSERT_LT(knob().right(), track->width() / 2) << "the knob stands at the start";
    const qint64 duration = player()->duration();
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->width() * 3 / 4, track->height() / 2));
    EXPECT_TRUE(waitFor([&] { return player()->position() > duration / 2; }))
        << "at " << player()->position() << " of " << duration << " ms";
    EXPECT_LT(player()->position(), duration);
    EXPECT_GT(track->value(), track->maximum() / 2);
}

// After the movie has played to its end, the knob dragged back to the middle shows the movie's
// picture of that moment, not a black view until the next play.
TEST_F(MoviePlayback, DraggingTheKnobBackAfterTheEndShowsTheFrameThere)
{
    open("c-silent.mp4");
    clickPlay();
    ASSERT_TRUE(waitFor([&] { return player()->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    ASSERT_TRUE(waitFor([&] { return slider()->value() == slider()->maximum(); }));
    QImage last;
    ASSERT_TRUE(waitForPicture([&](const QImage &now) {
        last = now;
        return showsPattern(now);
    })) << "the movie's last picture stays";

    QSlider *track = slider();
    const QPoint from = knob().center();
    const QPoint to(track->width() / 2, from.y());
    QTest::mousePress(track, Qt::LeftButton, {}, from);
    QTest::mouseMove(track, (from + to) / 2);
    QTest::mouseMove(track, to);
    QTest::mouseRelease(track, Qt::LeftButton, {}, to);

    const qint64 duration = player()->duration();
    EXPECT_TRUE(waitFor([&] {
        const qint64 at = player()->position();
        return at > duration / 4 && at < duration * 3 / 4;
    })) << "at " << player()->position() << " of " << duration << " ms";
    EXPECT_TRUE(waitForPicture([&](const QImage &now) { return showsPattern(now) && now != last; }))
        << "a picture of the middle of the movie, not a black view";
    EXPECT_NE(player()->playbackState(), QMediaPlayer::PlayingState) << "dragging does not play";
}

namespace {

class MovieSound : public MoviePlayback {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs a sound server of its own: run under tests/support/with-private-pulseaudio.sh";
        MoviePlayback::SetUp();
    }

    // The sound server's streams that are being played: a paused player's stream is corked.
    static int playingSoundStreams()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
            return 0;
        return int(pactl.readAllStandardOutput().count("Corked: no"));
    }
};

} // namespace

TEST_F(MovieSound, AMovieWithASoundTrackSendsASoundStreamWhilePlaying)
{
    for (const char *file : {"d-sound.mp4", "e-sound.mkv"}) {
        SCOPED_TRACE(file);
        open(file);
        clickPlay();
        EXPECT_TRUE(waitFor([&] {
            return player()->playbackState() == QMediaPlayer::PlayingState && player()->position() > 0 &&
                   playingSoundStreams() > 0;
        })) << "a sound stream while it plays";
        clickPlay();
        EXPECT_TRUE(waitFor([&] { return player()->playbackState() != QMediaPlayer::PlayingState; }));
    }
}
