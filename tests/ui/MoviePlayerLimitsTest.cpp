// What the viewer does with movies the player must not or cannot play, in a real X window (this
// suite runs under xvfb-run; see tests/CMakeLists.txt). Movies whose pictures state more than the
// pixel limit anywhere (in a frame after the first, in a video track that starts after many sound
// packets, behind bytes before each frame's marker) are refused where the player decodes them,
// and the viewer says so; a file the media probe cannot open never goes to the player, and a movie
// the player cannot play says so on its poster.
#include "BufferReuse.h"
#include "MediaFixture.h"
#include "Services/Preview/ApngFile.h"
#include "Models/AppLanguage.h"
#include "Services/Preview/CodedPictureHeaders.h"
#include "Services/Preview/MediaDemuxer.h"
#include "StatingMovies.h"
#include "RunningQuorin.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "TestMovies.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/QuickLookPreviewView.h"
#include "Views/Viewer/VideoPreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QDeadlineTimer>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtEndian>
#include <gtest/gtest.h>
#include <span>

namespace {

// Generous: CI may run on two busy cores, where an 8K picture takes its decoder and the drawing of
// it many seconds; only a player that has stopped for good waits this long.
constexpr int ceiling = 300000;

quint32 crc32(const char *data, qsizetype size)
{
    quint32 crc = 0xFFFFFFFF;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The movie file with the frame headers after the first `kept` stating width × height: a JPEG's
// baseline frame header, or a PNG's header with its checksum made anew.
QByteArray stating(QByteArray movie, int kept, quint32 width, quint32 height)
{
    const QByteArray jpegFrame = QByteArray::fromHex("ffc0001108");
    const QByteArray pngHeader = QByteArray("\0\0\0\x0dIHDR", 8);
    int seen = 0;
    for (qsizetype at = 0; (at = movie.indexOf(jpegFrame, at)) >= 0; at += jpegFrame.size())
        if (seen++ >= kept) {
            qToBigEndian(quint16(height), movie.data() + at + 5);
            qToBigEndian(quint16(width), movie.data() + at + 7);
        }
    for (qsizetype at = 0; (at = movie.indexOf(pngHeader, at)) >= 0; at += pngHeader.size())
        if (seen++ >= kept) {
            qToBigEndian(width, movie.data() + at + 8);
            qToBigEndian(height, movie.data() + at + 12);
            qToBigEndian(crc32(movie.constData() + at + 4, 17), movie.data() + at + 21);
        }
    return movie;
}

// The process's peak resident size in MB since it was last set back to the present size.
qint64 peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.simplified().split(' ').value(1).toLongLong() / 1024;
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

class MoviePlayerLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never skipped: a run of these tests with no display to draw on is no run of them.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_FAIL() << "needs an X display: run with QUORIN_TEST_PRIVATE_DISPLAY=1, or under xvfb-run with "
                            "QT_QPA_PLATFORM=xcb";
        // The movies here are small: the probe reads ahead no more than their first packets, as it
        // does of a long movie, so that the headers after those reach the player's decoders.
        MediaDemuxer::setProbeBytesForTesting(1);
    }
    void TearDown() override
    {
        endQuorin(app);
        MediaDemuxer::setProbeBytesForTesting(0);
    }

    void start() { app = startQuorin(settings, dir.path()); }
    AppState &state() { return app->state(); }
    VideoPreviewView *video()
    {
        auto *pane = qobject_cast<EditorPaneView *>(app->window().rootView()->pane(PaneSide::right));
        return pane && pane->body() ? pane->body()->video() : nullptr;
    }
    QMediaPlayer *player() { return video() ? qobject_cast<QMediaPlayer *>(video()->player()) : nullptr; }
    // The event loop runs freely while the condition is looked at now and then: a player hears of
    // its pipeline's messages one at a time, as the loop turns, and a wait that slept between turns
    // would leave the end of a movie behind hundreds of them (an 8K movie in 4:4:4 or 10 bits, the
    // first a process plays, sends that many as its output is made) for minutes.
    bool waitFor(const std::function<bool()> &condition)
    {
        if (condition())
            return true;
        QEventLoop loop;
        bool met = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            // Not again from within itself, as a click it makes turns the loop.
            look.stop();
            if ((met = condition()))
                loop.quit();
            else
                look.start();
        });
        QTimer::singleShot(ceiling, &loop, &QEventLoop::quit);
        look.start();
        loop.exec();
        return met;
    }
    bool loaded(const QMediaPlayer *p)
    {
        return p && (p->mediaStatus() == QMediaPlayer::LoadedMedia || p->mediaStatus() == QMediaPlayer::BufferedMedia);
    }
    // A ffmpeg-made movie with its frame headers after the first `kept` stating width × height.
    void makeStating(const QString &name, const QStringList &arguments, int kept, quint32 width, quint32 height)
    {
        ASSERT_TRUE(MediaFixture::ffmpeg(arguments, dir(name)));
        QFile file(dir(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        dir.file(name, stating(file.readAll(), kept, width, height));
    }
    // Return on the file, then what the viewer shows for it, whenever that comes: the poster's
    // note once the poster stands for the file with one, or empty once a new player has the movie,
    // loaded and paused, or with `play`, played through to its end with no refusal. A movie whose
    // pictures state more than the limit only from a later header on is refused where the player's
    // decoders reach that header: while it stands paused on its first picture, if they read that
    // far ahead, or as it plays.
    QString outcome(const QString &name, bool play)
    {
        const QPointer<QMediaPlayer> previous = player();
        returnOn(*app, name);
        bool clicked = false;
        QString note;
        const bool settled = waitFor([&] {
            VideoPreviewView *v = video();
            if (!v || v->currentPath() != dir(name))
                return false;
            if (QuickLookPreviewView *poster = v->poster(); poster && poster->path() == dir(name) &&
                                                            !poster->isLoading() && !poster->note().isEmpty()) {
                note = poster->note();
                return true;
            }
            QMediaPlayer *p = player();
            if (!p || p == previous || !v->showsPlayer() || (!clicked && !loaded(p)))
                return false;
            if (!play)
                return true;
            if (!std::exchange(clicked, true))
                QTest::mouseClick(v->playButton(), Qt::LeftButton);
            // Its pictures all decoded, none refused.
            return p->mediaStatus() == QMediaPlayer::EndOfMedia;
        });
        return settled ? note : QStringLiteral("(nothing settled)");
    }

    // A movie the build made (TestMovies), copied into the folder under `name`.
    void copyBuiltMovie(const QString &built, const QString &name)
    {
        QString missing;
        const QString path = TestMovies::path(built, &missing);
        ASSERT_FALSE(path.isEmpty()) << missing.toStdString();
        ASSERT_TRUE(QFile::copy(path, dir(name))) << name.toStdString();
    }
    void playX264EightK(const char *profile);

    // A movie made by StatingMovies: its headers from `from` on state `stated`; none below 0: the
    // movie as encoded, the twin of the stating rows that follow it.
    struct StatingRow {
        const char *file;
        StatingMovies::Kind kind;
        int from;
        QSize stated;
        int references = 0;
    };
    void write(std::span<const StatingRow> rows)
    {
        for (const StatingRow &row : rows)
            ASSERT_TRUE(StatingMovies::write(row.kind, dir(row.file), row.from, row.stated, row.references)) << row.file;
    }
    // Each movie played: the twins play to their end, the others are refused, their poster saying
    // so, at no more memory than their twin took.
    void expectEachRefusedAtItsTwinsCost(std::span<const StatingRow> rows)
    {
        const QString tooLarge = AppLanguages::localized(QStringLiteral("preview.movie_too_large"));
        qint64 twinPeak = 0;
        for (const StatingRow &row : rows) {
            SCOPED_TRACE(row.file);
            const bool stating = row.from >= 0;
            resetPeak();
            EXPECT_EQ(outcome(row.file, true), stating ? tooLarge : QString());
            const qint64 peak = peakMegabytes();
            if (!stating) {
                twinPeak = peak;
                continue;
            }
            EXPECT_TRUE(video()->poster() && video()->poster()->isVisible()) << "the poster stands for the movie";
            EXPECT_LE(peak, twinPeak + 300) << "peak " << peak << " MB, the movie as encoded " << twinPeak << " MB";
        }
    }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

} // namespace

TEST_F(MoviePlayerLimits, PicturesPastTheLimitAnywhereInAMovieAreRefusedWhereThePlayerDecodesThem)
{
    const QByteArray jpeg = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan));
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 30000, 30000);
    const QByteArray zeros(16, '\0');
    const QStringList pngFrames = MediaFixture::testPattern(QStringLiteral("64x48"), 10) +
                                  QStringList{"-c:v", "png", "-pix_fmt", "rgb24"};
    // A movie of true pictures, played through, first: the limit leaves ordinary movies alone.
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 10) +
                                         QStringList{"-c:v", "mjpeg", "-q:v", "3"},
                                     dir("a-true.avi")));
    dir.file("b-later-frames.avi", MediaFixture::mjpegAvi(QList<QByteArray>{jpeg} + QList<QByteArray>(9, huge), {64, 48}));
    // Video that starts 25 s in, after a thousand sound packets.
    makeStating("c-after-sound.mkv",
                {"-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-itsoffset", "25", "-f", "lavfi", "-i",
                 "testsrc=size=64x48:rate=10:duration=2", "-c:a", "pcm_s16le", "-c:v", "mjpeg"},
                0, 30000, 30000);
    makeStating("d-png-frames.mov", pngFrames, 1, 16000, 16000);
    makeStating("e-png-frames.mkv", pngFrames, 1, 16000, 16000);
    dir.file("f-zeros-before.avi", MediaFixture::mjpegAvi(QList<QByteArray>(10, zeros + huge), {64, 48}));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 6; }));
    const QString tooLarge = AppLanguages::localized(QStringLiteral("preview.movie_too_large"));
    const struct {
        const char *file;
        QString note;
    } rows[] = {
        {"a-true.avi", QString()},
        {"b-later-frames.avi", tooLarge},
        {"c-after-sound.mkv", tooLarge},
        {"d-png-frames.mov", tooLarge},
        {"e-png-frames.mkv", tooLarge},
        {"f-zeros-before.avi", tooLarge},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(outcome(row.file, true), row.note);
        if (!row.note.isEmpty()) {
            EXPECT_TRUE(video()->poster() && video()->poster()->isVisible()) << "the poster stands for the movie";
        }
    }
}

// Raw MJPEG in a file (a camera's stream, no container), which GStreamer's JPEG decoder frames
// itself, reading it in pieces of 4096 bytes: after 1,500 pairs of small frames, a frame stating
// 16384 x 16384 whose EXIF segment holds a false start of image and a segment whose length runs
// past the real frame header, the false start just past a piece boundary, is refused before its
// decoder makes that picture, its poster saying so, at no more memory than its twin without the
// false start; so is such a frame whose header a piece boundary splits. Small frames whose header
// a boundary splits play.
TEST_F(MoviePlayerLimits, RawMjpegIsReadAsItsDecoderFramesItAcrossItsPieces)
{
    // Frames of 1 KB: no other frame's header meets a piece boundary.
    const QByteArray jpeg = MediaFixture::jpegOfSize(MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan)), 1024);
    const QByteArray other = MediaFixture::jpegOfSize(MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkRed)), 1024);
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 16384, 16384);
    const QByteArray pairs = (jpeg + other).repeated(1500);
    // Fewer before the others: what comes before the frame changes nothing of it.
    const QByteArray fewPairs = (jpeg + other).repeated(50);
    // Before a frame whose header then begins 4 bytes before a piece's end.
    const QByteArray lead = MediaFixture::jpegOfSize(jpeg, 4096 - 4 - jpeg.indexOf("\xff\xc0"));
    dir.file("a-twin.mpg", MediaFixture::mjpegWithFalseStartPastAPiece(fewPairs, huge, jpeg + other, 4096, false));
    dir.file("b-false-start.mpg", MediaFixture::mjpegWithFalseStartPastAPiece(pairs, huge, jpeg + other, 4096));
    dir.file("c-header-split.mpg", fewPairs + lead + huge + jpeg + other);
    dir.file("d-small-header-split.mpg", fewPairs + lead + jpeg + other);
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 4; }));
    const QString tooLarge = AppLanguages::localized(QStringLiteral("preview.movie_too_large"));
    resetPeak();
    EXPECT_EQ(outcome(QStringLiteral("a-twin.mpg"), true), tooLarge);
    const qint64 twinPeak = peakMegabytes();
    for (const char *file : {"b-false-start.mpg", "c-header-split.mpg"}) {
        SCOPED_TRACE(file);
        resetPeak();
        EXPECT_EQ(outcome(file, true), tooLarge);
        const qint64 peak = peakMegabytes();
        EXPECT_LE(peak, twinPeak + 300) << "peak " << peak << " MB, its twin " << twinPeak << " MB";
    }
    EXPECT_EQ(outcome(QStringLiteral("d-small-header-split.mpg"), true), QString()) << "played to its end";
}

TEST_F(MoviePlayerLimits, AFileThePlayerMustNotOrCannotPlaySaysSo)
{
    // 22 bytes of WBMP stating 8000 × 8000, which neither FFmpeg nor Qt's readers take as it is.
    dir.file("a-picture.mov", QByteArray::fromHex("0000be40be40") + QByteArray(16, '\xff'));
    // A container FFmpeg reads and the player has no reader for.
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 10) +
                                         QStringList{"-c:v", "snow"},
                                     dir("b-other-container.avi")));
    // An MPEG-2 program stream, as cameras and discs write them.
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("160x120"), 10) +
                                         QStringList{"-c:v", "mpeg2video"},
                                     dir("c-program-stream.mpg")));
    // Frames that state their own size in a coding whose headers are not read: never decoded.
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 10) +
                                         QStringList{"-c:v", "jpeg2000"},
                                     dir("d-jpeg2000.mov")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 4; }));
    const QString unplayable = AppLanguages::localized(QStringLiteral("preview.movie_unplayable"));
    const struct {
        const char *file;
        QString note;
    } rows[] = {
        {"a-picture.mov", unplayable},
        {"b-other-container.avi", unplayable},
        {"c-program-stream.mpg", QString()},
        {"d-jpeg2000.mov", AppLanguages::localized(QStringLiteral("preview.movie_coding_not_given"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(outcome(row.file, false), row.note);
        if (row.note.isEmpty())
            continue;
        ASSERT_TRUE(video()->poster());
        EXPECT_TRUE(video()->poster()->iconView()->lines().contains(row.note) || video()->poster()->hasPicture())
            << "the note shows with the icon or under the picture";
        if (QByteArray(row.file) == "a-picture.mov") {
            EXPECT_EQ(player(), nullptr) << "the player was not given the file";
        }
    }
}

// Every coding whose headers state its pictures' size, in the containers that carry it: a movie
// whose headers state more than the limit, in its first header or in a later one (VP8's and VP9's
// key frames, an H.264 or HEVC stream joined to one of another size, AV1's sequence headers, also
// in units naming a layer the first did not, which AV1's parser drops with all that follows them,
// MPEG-2's, Theora's, DNxHR's frame headers of the prefix 00 00 02 90 03), is refused, its poster
// saying so, and costs no more memory than the same movie as encoded, which plays to its end. A
// first header is refused before the player; a later one where the player's decoders reach it,
// paused or playing: each movie is played, and its refusal waited for whenever it comes.
TEST_F(MoviePlayerLimits, EveryCodingsHeadersStatingMoreThanTheLimitAreRefusedAnywhere)
{
    using StatingMovies::Kind;
    const StatingRow rows[] = {
        {"a1-vp8.webm", Kind::vp8, -1, {}},
        {"a2-vp8-later.webm", Kind::vp8, 1, {16383, 16383}},
        {"a3-vp8-first.webm", Kind::vp8, 0, {16383, 16383}},
        {"b1-vp9.webm", Kind::vp9, -1, {}},
        {"b2-vp9-later.webm", Kind::vp9, 1, {16383, 16383}},
        {"b3-vp9-first.webm", Kind::vp9, 0, {16383, 16383}},
        {"c1-h264.mkv", Kind::h264, -1, {}},
        {"c2-h264-joined.mkv", Kind::h264, 1, {8208, 8208}},
        {"c3-h264.mp4", Kind::h264, -1, {}},
        {"c4-h264-joined.mp4", Kind::h264, 1, {8208, 8208}},
        {"d1-av1.mkv", Kind::av1, -1, {}},
        {"d2-av1-later.mkv", Kind::av1, 1, {16383, 16383}},
        {"d3-av1-later-layer.mkv", Kind::av1Layered, 1, {12000, 12000}},
        {"e1-hevc.mkv", Kind::hevc, -1, {}},
        {"e2-hevc-joined.mkv", Kind::hevc, 1, {12288, 12288}},
        {"f1-mpeg2.mpg", Kind::mpeg2, -1, {}},
        {"f2-mpeg2-later.mpg", Kind::mpeg2, 1, {16383, 16383}},
        {"g1-theora.ogg", Kind::theora, -1, {}},
        {"g2-theora.ogg", Kind::theora, 0, {16384, 16384}},
        {"h1-dnxhr.mov", Kind::dnxhr, -1, {}},
        {"h2-dnxhr-later.mov", Kind::dnxhr, 1, {16000, 16000}},
    };
    ASSERT_NO_FATAL_FAILURE(write(rows));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= int(std::size(rows)); }));
    expectEachRefusedAtItsTwinsCost(rows);
}

// A movie refused as it plays goes no further: its sound does not play on behind the note. Its
// pictures state more than the limit from the fourth second on, later than any decoder reads
// ahead of a paused movie's first picture.
TEST_F(MoviePlayerLimits, AMovieRefusedAsItPlaysStopsWithItsSound)
{
    const QByteArray jpeg = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan));
    const QByteArray huge = MediaFixture::jpegStating(jpeg, 30000, 30000);
    dir.file("pictures.avi", MediaFixture::mjpegAvi(QList<QByteArray>(30, jpeg) + QList<QByteArray>(30, huge), {64, 48}));
    ASSERT_TRUE(MediaFixture::ffmpeg({"-i", dir("pictures.avi"), "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                                      "-c:v", "copy", "-c:a", "libvorbis"},
                                     dir("a-with-sound.mkv")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 2; }));
    EXPECT_EQ(outcome(QStringLiteral("a-with-sound.mkv"), true),
              AppLanguages::localized(QStringLiteral("preview.movie_too_large")));
    // The refusal came three seconds before the sound's end.
    const QPointer<QMediaPlayer> refused = player();
    bool ended = false;
    QObject watch; // the watch on the player goes with `ended`
    if (refused)
        QObject::connect(refused, &QMediaPlayer::mediaStatusChanged, &watch, [&ended](QMediaPlayer::MediaStatus status) {
            ended |= status == QMediaPlayer::EndOfMedia;
        });
    EXPECT_TRUE(waitFor([&] { return !refused || refused->playbackState() != QMediaPlayer::PlayingState; }))
        << "the refused movie stops";
    EXPECT_FALSE(ended) << "the refused movie's sound played on to its end";
}

// A player replaced while its decoder is busy with a large picture (within the limit) stops
// without holding the window: a key pressed meanwhile moves the cursor before the next movie's
// player comes.
TEST_F(MoviePlayerLimits, AReplacedPlayerStopsWithoutHoldingTheWindow)
{
    using StatingMovies::Kind;
    ASSERT_TRUE(StatingMovies::write(Kind::vp8, dir("a-busy.webm"), 1, {8000, 8000}));
    ASSERT_TRUE(StatingMovies::write(Kind::vp8, dir("b-next.webm")));
    ASSERT_TRUE(StatingMovies::write(Kind::vp8, dir("c-below.webm")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 3; }));
    // Paused on its first picture, its decoder goes on to the next: 8000 x 8000.
    EXPECT_EQ(outcome(QStringLiteral("a-busy.webm"), false), QString());
    returnOn(*app, QStringLiteral("b-next.webm"));
    const auto cursorRow = [&] { return state().selection(PaneSide::left); };
    const int onNext = cursorRow();
    bool pressed = false;
    bool movedWhileStopping = false;
    EXPECT_TRUE(waitFor([&] {
        VideoPreviewView *v = video();
        if (!v || v->currentPath() != dir(QStringLiteral("b-next.webm")))
            return false;
        // The next movie is open; its player waits for the one replaced to stop.
        const bool stopping = !player() && v->showsPlayer();
        if (stopping && !pressed) {
            pressed = true;
            QTest::keyClick(app->window().windowHandle(), Qt::Key_Down);
        }
        movedWhileStopping |= pressed && stopping && cursorRow() != onNext;
        return movedWhileStopping;
    })) << "a key pressed while the replaced player stopped was taken only after it had";
    EXPECT_TRUE(waitFor([&] { return player() && loaded(player()); })) << "the next movie's player has it";
}

// A header whose layout no reading here follows as its decoder does (a VP9 superframe whose index
// claims a byte more than its frame, the studio profiles' MPEG-4 object layer stating 16255 x 16255
// under a container of 64 x 48) or stating what no level of its coding allows (H.264 sequence
// parameter sets of 8192 x 8192, the pixel limit itself, from the second stream or from a High
// 4:4:4 stream's second frame on) is refused, before the player or where it
// decodes, its poster saying so, at no more memory than the same movie as encoded, which plays;
// so does a real 8K movie. Each is played, so that a refusal at a later header comes while it plays.
TEST_F(MoviePlayerLimits, HeadersNoReadingFollowsOrNoLevelAllowsAreRefused)
{
    using StatingMovies::Kind;
    const StatingRow rows[] = {
        {"a1-vp9.webm", Kind::vp9OverrunningIndex, -1, {}},
        {"a2-vp9-index-later.webm", Kind::vp9OverrunningIndex, 1, {16383, 16383}},
        {"b1-mpeg4.avi", Kind::mpeg4Studio, -1, {}},
        {"b2-mpeg4-studio.avi", Kind::mpeg4Studio, 0, {16255, 16255}},
        {"c1-h264.mkv", Kind::h264, -1, {}},
        {"c2-h264-level-joined.mkv", Kind::h264, 1, {8192, 8192}},
        {"e1-h264-444.mkv", Kind::h264EachFrame, -1, {}},
        {"e2-h264-444-level-from-the-second-frame.mkv", Kind::h264EachFrame, 1, {8192, 8192}},
    };
    ASSERT_NO_FATAL_FAILURE(write(rows));
    ASSERT_NO_FATAL_FAILURE(copyBuiltMovie(QStringLiteral("x264-7680x4320-ultrafast-high.mkv"), QStringLiteral("d-8k.mkv")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= int(std::size(rows)) + 1; }));
    expectEachRefusedAtItsTwinsCost(rows);
    EXPECT_EQ(outcome(QStringLiteral("d-8k.mkv"), true), QString()) << "an 8K movie plays to its end";
}

// Tiny frames whose parameter sets state sizes their coding allows, within the budget of the
// pictures their decoder holds (8192 x 4320 with five reference pictures, HEVC's with a buffer of
// six, 4096 x 2304 with sixteen), each play to their end and take no more than that budget beyond
// the same movie as encoded: the decoder of pictures that large works on one at a time, not on one
// for each core, and what a decoder frees goes back to the system.
TEST_F(MoviePlayerLimits, TinyFramesStatingLegalSizesPlayWithinTheBudget)
{
    using StatingMovies::Kind;
    const StatingRow rows[] = {
        {"a1-h264.mkv", Kind::h264, -1, {}, 5},
        {"a2-h264-8k.mkv", Kind::h264, 0, {8192, 4320}, 5},
        {"b1-hevc.mkv", Kind::hevc, -1, {}, 5},
        {"b2-hevc-8k.mkv", Kind::hevc, 0, {8192, 4320}, 5},
        {"c1-h264.mkv", Kind::h264, -1, {}, 16},
        {"c2-h264-4k.mkv", Kind::h264, 0, {4096, 2304}, 16},
    };
    ASSERT_NO_FATAL_FAILURE(write(rows));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= int(std::size(rows)); }));
    const qint64 budget = CodedPictureHeaders::decodedPicturesBudget >> 20;
    qint64 twinPeak = 0;
    for (const StatingRow &row : rows) {
        SCOPED_TRACE(row.file);
        resetPeak();
        EXPECT_EQ(outcome(row.file, true), QString()) << "played to its end";
        const qint64 peak = peakMegabytes();
        if (row.from < 0)
            twinPeak = peak;
        else if (BufferReuse::cLibraryAllocator) // what a decoder frees goes back only through it
            EXPECT_LE(peak, twinPeak + budget) << "peak " << peak << " MB, the movie as encoded " << twinPeak << " MB";
    }
}

// Codings the player's decoders are not given by design (JPEG 2000, TIFF, CineForm) say so, not
// only that the movie cannot be played; a movie in an ASF file is a movie.
TEST_F(MoviePlayerLimits, ACodingThePlayerIsNotGivenSaysSo)
{
    const struct {
        const char *file;
        QStringList codec;
    } codings[] = {
        {"a-jpeg2000.mov", {"-c:v", "jpeg2000"}},
        {"b-tiff.mov", {"-c:v", "tiff"}},
        {"c-cineform.mov", {"-c:v", "cfhd", "-pix_fmt", "yuv422p10le"}},
    };
    for (const auto &row : codings)
        ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 10) + row.codec, dir(row.file)))
            << row.file;
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 10) + QStringList{"-c:v", "wmv2"},
                                     dir("d-windows-media.asf")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 4; }));
    const QString notGiven = AppLanguages::localized(QStringLiteral("preview.movie_coding_not_given"));
    ASSERT_NE(notGiven, AppLanguages::localized(QStringLiteral("preview.movie_unplayable")));
    for (const auto &row : codings) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(outcome(row.file, false), notGiven);
        ASSERT_TRUE(video()->poster());
        EXPECT_TRUE(video()->poster()->iconView()->lines().contains(notGiven) || video()->poster()->hasPicture())
            << "the note shows with the icon or under the picture";
    }
    EXPECT_EQ(outcome(QStringLiteral("d-windows-media.asf"), true), QString()) << "played in the player";
}

// A PNG movie whose frames hold private chunks, each holding a PNG signature and the header of a
// chunk that ends with it (1 MB and 8 MB of them a frame), as valid as any: the guard reads each
// frame once, and the movie plays to its end with no note.
TEST_F(MoviePlayerLimits, APngMovieWhoseChunksHoldSignaturesPlays)
{
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 3) +
                                         QStringList{"-c:v", "png", "-pix_fmt", "rgb24"},
                                     dir("pattern-%02d.png")));
    const QByteArray signature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    const QByteArray privateChunk = ApngFile::makeChunk(
        QStringLiteral("prIv"), signature + MediaFixture::bigEndian32(4) + "prIv" + QByteArray(4, '\0'));
    for (const int megabytes : {1, 8}) {
        for (int i = 1; i <= 3; ++i) {
            QFile file(dir(QString::asprintf("pattern-%02d.png", i)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray png = file.readAll();
            png.insert(png.indexOf("IDAT") - 4, privateChunk.repeated((megabytes << 20) / privateChunk.size()));
            dir.file(QString::asprintf("chunked-%d-%02d.png", megabytes, i), png);
        }
        ASSERT_TRUE(MediaFixture::ffmpeg({"-framerate", "10", "-i", dir(QStringLiteral("chunked-%1-%02d.png").arg(megabytes)),
                                          "-c:v", "copy"},
                                         dir(QStringLiteral("movie-%1mb.mov").arg(megabytes))));
    }
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 11; }));
    for (const char *file : {"movie-1mb.mov", "movie-8mb.mov"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(outcome(file, true), QString()) << "played to its end";
    }
}

// What real encoders make plays, with no note: an MJPEG AVI of libjpeg's pictures at quality 20,
// whose quantisation tables hold the bytes of a frame header.
TEST_F(MoviePlayerLimits, MoviesRealEncodersMakePlay)
{
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("640x480"), 20), dir("pattern-%02d.png")));
    for (int i = 1; i <= 20; ++i) {
        const QImage frame(dir(QString::asprintf("pattern-%02d.png", i)));
        ASSERT_TRUE(frame.save(dir(QString::asprintf("quality-20-%02d.jpg", i)), "JPEG", 20)) << i;
    }
    ASSERT_TRUE(MediaFixture::ffmpeg({"-framerate", "10", "-i", dir("quality-20-%02d.jpg"), "-c:v", "copy"},
                                     dir("a-mjpeg-quality-20.avi")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 41; }));
    EXPECT_EQ(outcome(QStringLiteral("a-mjpeg-quality-20.avi"), true), QString()) << "played to its end";
}

// A decoder that falls behind its movie (8K on a few cores) gives each picture late; left to
// itself, GStreamer drops every late picture and shows one a second. Here the pictures come late
// after the window's thread is held a moment as the movie plays: each is shown all the same.
TEST_F(MoviePlayerLimits, PicturesThatComeLateAreShownNotDropped)
{
    constexpr int frames = 200;
    ASSERT_TRUE(MediaFixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=100", "-frames:v",
                                      QString::number(frames), "-an", "-pix_fmt", "yuv420p", "-c:v", "libx264"},
                                     dir("a-late.mkv")));
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= 1; }));
    ASSERT_EQ(outcome(QStringLiteral("a-late.mkv"), false), QString());
    const QPointer<QMediaPlayer> playing = player();
    const auto *picture = video()->findChild<QVideoWidget *>();
    ASSERT_TRUE(playing && picture);
    QSet<qint64> shown;
    QObject watch; // the watch on the sink goes with `shown`
    QObject::connect(picture->videoSink(), &QVideoSink::videoFrameChanged, &watch, [&shown, playing](const QVideoFrame &frame) {
        if (!frame.isValid())
            return;
        shown.insert(frame.startTime());
        if (shown.size() != 20 || !playing)
            return;
        // Held until the movie's clock is five pictures past this one, so that those come late; the
        // ceiling lies well within the sink's own wait for the window's thread (300 ms), past which
        // Qt drops a picture.
        const qint64 late = frame.startTime() / 1000 + 50;
        const QDeadlineTimer ceiling(200);
        while (playing->position() < late && !ceiling.hasExpired())
            QThread::yieldCurrentThread();
    });
    QTest::mouseClick(video()->playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !playing || playing->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    // The paused first picture may have come before the watch.
    EXPECT_GE(shown.size(), frames - 1);
}

// x264's 8K as the build made it, one frame of each of its presets from medium to placebo at
// 7680 x 4320 and 8192 x 4320 in one of its profiles: whichever its decoder's pictures fit in the
// budget plays to its end with no note (x264 writes escapes in its parameter sets' timing, after
// the sides, which its decoder reads without them), and the rest, High 10's and High 4:4:4's at
// veryslow and placebo (23 pictures of 99.5 or 106 MB), keeps the note that the movie is too large.
void MoviePlayerLimits::playX264EightK(const char *profile)
{
    const QString tooLarge = AppLanguages::localized(QStringLiteral("preview.movie_too_large"));
    struct Row {
        QString file;
        bool past;
    };
    std::vector<Row> rows;
    for (const char *size : {"7680x4320", "8192x4320"})
        for (const char *preset : {"medium", "slower", "veryslow", "placebo"}) {
            const QString name = QStringLiteral("x264-%1-%2-%3.mkv").arg(size, preset, profile);
            ASSERT_NO_FATAL_FAILURE(copyBuiltMovie(name, name));
            const bool slowest = QByteArray(preset) == "veryslow" || QByteArray(preset) == "placebo";
            rows.push_back({name, slowest && QByteArray(profile) != "high"});
        }
    start();
    ASSERT_TRUE(waitFor([&] { return state().displayedEntries(PaneSide::left).size() >= int(rows.size()); }));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        EXPECT_EQ(outcome(row.file, true), row.past ? tooLarge : QString());
    }
}

TEST_F(MoviePlayerLimits, X264sEightKHighPlaysAtEveryPreset)
{
    playX264EightK("high");
}

TEST_F(MoviePlayerLimits, X264sEightKHigh10PlaysUpToSlowerAndIsRefusedPastIt)
{
    playX264EightK("high10");
}

TEST_F(MoviePlayerLimits, X264sEightKHigh444PlaysUpToSlowerAndIsRefusedPastIt)
{
    playX264EightK("high444");
}
