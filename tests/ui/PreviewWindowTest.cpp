// The real window with rich previews: a PDF fitted to the pane and moved by Home and End, an
// animated PNG stepped with Down, movies waiting paused in the player, and the scroll keys moving the viewer
// of the pane that has the focus in the two-pane layout.
#include "BufferReuse.h"
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "MediaFixture.h"
#include "PictureFixture.h"
#include "Models/AppLanguage.h"
#include "Services/Preview/MediaModule.h"
#include "Services/Preview/PreviewPicture.h"
#include "RunningQuorin.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/RootView.h"
#include "Views/StatusBarView.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/PdfPreviewView.h"
#include "Views/Viewer/QuickLookPreviewView.h"
#include "Views/Viewer/StaticImagePreviewView.h"
#include "Views/Viewer/StillImagePreviewView.h"
#include "Views/Viewer/VideoPreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "Views/Viewer/ViewerTextLayout.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"
#include "HangBound.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QToolButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

QString lines(int count, const QString &prefix)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out.join('\n');
}

void writePDF(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
    }
}

// Holds the loading of the media module until the window, its event loop turning, has painted
// what `shown` looks for; when it cannot (the loading holds the main thread), until the ceiling.
class HeldModuleLoad : public QObject {
public:
    HeldModuleLoad(QWidget *window, std::function<bool()> shown) : m_window(window), m_shown(std::move(shown))
    {
        connect(&m_tick, &QTimer::timeout, this, [this] { count(m_turns); });
        m_tick.start(1);
        qApp->installEventFilter(this);
        MediaModule::resetForTesting([this] { hold(); });
    }
    ~HeldModuleLoad() override
    {
        qApp->removeEventFilter(this);
        MediaModule::resetForTesting();
    }
    int holds() const { return m_holds; }
    int turnsWhileHeld() const { return m_turns; }
    int paintsWhileHeld() const { return m_paints; }
    // Released because the window showed what was looked for, not by the ceiling.
    bool shownWhileHeld() const { return m_released; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            m_window->isAncestorOf(static_cast<QWidget *>(watched)))
            count(m_paints);
        return false;
    }

private:
    // On the thread that loads the module.
    void hold()
    {
        std::unique_lock locker(m_lock);
        ++m_holds;
        m_holding = true;
        m_changed.wait_for(locker, HangBound::duration, [this] { return m_released; });
        m_holding = false;
    }
    // Main thread.
    void count(int &what)
    {
        const std::lock_guard locker(m_lock);
        if (!m_holding || m_released)
            return;
        ++what;
        if (m_turns >= 3 && m_paints >= 1 && m_shown()) {
            m_released = true;
            m_changed.notify_all();
        }
    }

    QWidget *m_window;
    std::function<bool()> m_shown;
    QTimer m_tick;
    std::mutex m_lock; // guards all below: the loading thread waits on them
    std::condition_variable m_changed;
    bool m_holding = false, m_released = false;
    int m_holds = 0, m_turns = 0, m_paints = 0;
};

// Holds every job that passes a gate on its worker until released: the pictures of the generic
// preview (a movie's poster frame among them), or the viewer's look whether its picture is an
// animation.
class HeldWork {
public:
    using Gate = std::function<void(std::function<void()>)>;
    explicit HeldWork(Gate install) : m_install(std::move(install))
    {
        m_install([this] {
            std::unique_lock locker(m_lock);
            ++m_held;
            m_changed.wait_for(locker, HangBound::duration, [this] { return m_released; });
            --m_held;
            m_changed.notify_all();
        });
    }
    ~HeldWork()
    {
        m_install({});
        release();
        std::unique_lock locker(m_lock);
        m_changed.wait(locker, [this] { return m_held == 0; });
    }
    int held()
    {
        const std::lock_guard locker(m_lock);
        return m_held;
    }
    void release()
    {
        const std::lock_guard locker(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    Gate m_install;
    std::mutex m_lock; // guards all below: the workers wait on them
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_released = false;
};

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.file("a-long.txt", lines(400, "left").toUtf8());
        dir.file("b-long.txt", lines(400, "right").toUtf8());
        writePDF(dir("c-doc.pdf"), 3);
        dir.file("d-anim.png", MediaFixture::apng(16, 16,
                                                 {{MediaFixture::filled(16, 16, Qt::red)},
                                                  {MediaFixture::filled(16, 16, Qt::blue)},
                                                  {MediaFixture::filled(16, 16, Qt::green)}}));
        ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern("64x48", 10) +
                                             QStringList{"-pix_fmt", "yuv420p", "-c:v", "mpeg4"},
                                         dir("e-clip.mov")));
        ASSERT_TRUE(QFile::copy(dir("e-clip.mov"), dir("f-clip.mp4")));
        dir.file("g-damaged.mp4", QByteArray(4096, '\x5A'));
        ASSERT_TRUE(MediaFixture::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x24", "-frames:v", "1", "-f", "gif"},
                                         dir("h-still.mov")));
        // A TGA as most writers save it (no footer of version 2.0), one packed in runs, which no
        // reader here takes, and a WebP whose decoder would hold 1 GB.
        const PictureFixture::TgaLayout asWritten{0, 24, false, false};
        const QByteArray grey(640 * 480 * 3, '\x80');
        dir.file("i-as-written.tga", PictureFixture::tgaStating(640, 480, grey, asWritten));
        dir.file("j-runs.tga", PictureFixture::tgaStating(640, 480, grey, {0, 24, false, false, true}));
        dir.file("k-huge.webp", PictureFixture::solidWebp(16383, 16383, qRgb(1, 2, 3)));
        DOSTheme::setCurrentFontSize(13);
        app = startQuorin(settings, dir.path());
    }
    void TearDown() override
    {
        endQuorin(app);
    }

    AppState &state() { return app->state(); }
    ViewerBody *body(PaneSide side = PaneSide::right)
    {
        auto *pane = qobject_cast<EditorPaneView *>(app->window().rootView()->pane(side));
        return pane ? pane->body() : nullptr;
    }
    void settle() { processPendingEvents(); }
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, HangBound::milliseconds); }
    void key(int qtKey) { QTest::keyClick(app->window().windowHandle(), Qt::Key(qtKey)); }

    void view(const QString &name, PaneSide side = PaneSide::left) { returnOn(*app, name, side); }
    QScrollBar *textBar(PaneSide side)
    {
        ViewerBody *b = body(side);
        return b && b->textLayout() ? b->textLayout()->textView()->verticalScrollBar() : nullptr;
    }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

} // namespace

TEST_F(PreviewWindow, APdfFitsThePaneWidthAndHomeAndEndReachItsEnds)
{
    view("c-doc.pdf");
    ASSERT_TRUE(waitFor([&] { return body() && body()->pdf() && body()->pdf()->hasDocument(); }));
    FittedPDFView *pdf = body()->pdf();
    ASSERT_TRUE(waitFor([&] { return pdf->fittedWidth() > 0; }));
    settle();
    // A4 is 595 points wide: the page and its margins fill the width of the view.
    const double pageWidth = 595.0 * pdf->zoomFactor() * pdf->logicalDpiX() / 72.0;
    EXPECT_NEAR(pageWidth + 8, pdf->scrollArea()->viewport()->width(), 3);
    QScrollBar *bar = pdf->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The top of the first page is shown; the margin above it may stay out of view.
    const int top = bar->value();
    EXPECT_LE(top, 4);
    // The keys go to the viewer while the file pane keeps the focus.
    state().setFocusedSide(PaneSide::right);
    key(Qt::Key_End);
    EXPECT_NEAR(bar->value(), bar->maximum(), 4) << "the bottom of the last page";
    key(Qt::Key_Home);
    EXPECT_EQ(bar->value(), top);
    key(Qt::Key_PageDown);
    const int page = bar->value();
    EXPECT_GT(page, top);
    key(Qt::Key_Down);
    EXPECT_GT(bar->value(), page);
    EXPECT_TRUE(state().viewer().viewerIsPDF());
}

// Keys pressed right after a PDF opens, before its document is read, fitted and shown from its
// top, and before the viewer knows that it is no animation (whose frames the arrows would step),
// are kept and made in the order pressed once both are known, whichever is known first: none is
// lost, undone by the first fit, or overtaken by a later key.
TEST_F(PreviewWindow, KeysPressedBeforeAPdfIsInTheViewMoveItOnceItIs)
{
    const struct {
        const char *name;
        std::vector<int> keys;
        bool fromEnd; // counted from the bottom of the last page, else from the top of the first
        int pages, lines;
    } rows[] = {
        {"one Down", {Qt::Key_Down}, false, 0, 1},
        {"End, then Up twice", {Qt::Key_End, Qt::Key_Up, Qt::Key_Up}, true, 0, -2},
        {"Up, then End", {Qt::Key_Up, Qt::Key_End}, true, 0, 0},
        {"Down twice, then Home", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Home}, false, 0, 0},
        {"Up at the top, then Down", {Qt::Key_Up, Qt::Key_Down}, false, 0, 1},
        {"Page Down, Up, Space", {Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Space}, false, 2, -1},
    };
    for (const bool probeLast : {false, true}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name
                                            << (probeLast ? ", known to be no animation only once in view" : ""));
            state().setFocusedSide(PaneSide::left);
            view("a-long.txt");
            ASSERT_TRUE(waitFor([&] { return textBar(PaneSide::right) != nullptr; }));
            std::optional<HeldWork> probe;
            if (probeLast)
                probe.emplace(Viewer::gateAnimationProbesForTesting);
            view("c-doc.pdf");
            state().setFocusedSide(PaneSide::right);
            ASSERT_FALSE(body()->pdf() && body()->pdf()->isInView()) << "the keys come before the document";
            for (const int k : row.keys)
                key(k);
            ASSERT_TRUE(waitFor([&] { return body() && body()->pdf() && body()->pdf()->isInView(); }));
            probe.reset();
            ASSERT_TRUE(waitFor([&] { return !state().viewer().holdsKeys(); }));
            settle();
            QScrollBar *bar = body()->pdf()->scrollArea()->verticalScrollBar();
            const int edge = row.fromEnd ? bar->maximum() : std::min(4, bar->maximum());
            // A line is 28 pixels, a page nine tenths of the view.
            const double page = 0.9 * body()->pdf()->scrollArea()->viewport()->height();
            EXPECT_NEAR(bar->value(), edge + row.pages * page + 28 * row.lines, 6) << "of " << bar->maximum();
        }
    }
}

// A picture is sized in the status line as it is shown, a TGA without the footer included; one
// that does not show says why beside its icon: too large, or not readable.
TEST_F(PreviewWindow, APictureNamesItsTrueSizeOrSaysWhyItDoesNotShow)
{
    const StatusBarView *bar = app->window().findChild<StatusBarView *>();
    ASSERT_NE(bar, nullptr);
    const struct {
        const char *name;
        const char *label; // in the status line
        const char *note;  // beside the icon; none: the picture shows
    } rows[] = {
        {"i-as-written.tga", "640\u00D7480", nullptr},
        {"j-runs.tga", "", "preview.open_failed"},
        {"k-huge.webp", "16383\u00D716383", "preview.picture_too_large"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        view(row.name);
        const auto still = [&] { return body() ? body()->stillImage() : nullptr; };
        ASSERT_TRUE(waitFor([&] { return still() && still()->path() == dir(row.name) && !still()->isLoading(); }));
        const QString label = QString::fromUtf8(row.label);
        EXPECT_TRUE(waitFor([&] { return state().viewer().viewerMediaLabel.get() == label; }))
            << state().viewer().viewerMediaLabel.get().toStdString();
        settle();
        if (!label.isEmpty()) {
            EXPECT_EQ(bar->shownRightText(), label);
        }
        const FixedFileIconView *icon = still()->findChild<FixedFileIconView *>();
        if (!row.note) {
            EXPECT_TRUE(still()->hasImage());
            EXPECT_EQ(still()->pixelSize(), QSize(640, 480));
            EXPECT_FALSE(icon->isVisible());
            continue;
        }
        EXPECT_FALSE(still()->hasImage());
        EXPECT_TRUE(icon->isVisible());
        EXPECT_TRUE(icon->lines().contains(state().localized(row.note))) << icon->lines().join(" | ").toStdString();
    }
}

TEST_F(PreviewWindow, DownStepsTheFramesOfAnAnimation)
{
    view("d-anim.png");
    ASSERT_TRUE(waitFor([&] {
        return body() && body()->animatedImage() && !body()->animatedImage()->isLoading();
    }));
    StaticImagePreviewView *anim = body()->animatedImage();
    EXPECT_EQ(anim->decodedFrameCount(), 3);
    EXPECT_EQ(anim->positionText(), "1/3");
    state().setFocusedSide(PaneSide::right);
    key(Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return anim->positionText() == "2/3"; }));
    settle();
    const QImage drawn = anim->grab().toImage();
    const QPoint middle = anim->imageFrame().center().toPoint();
    EXPECT_EQ(drawn.pixelColor(middle).rgb(), QColor(Qt::blue).rgb());
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] { return anim->positionText() == "3/3"; }));
}

// The cases that start the movie player: a suite of their own, whose name puts them among the
// movie tests, which run with the player's libraries' leak suppressions.
namespace {
class MoviePreviewWindow : public PreviewWindow {};
} // namespace

// Every movie opens in the player, paused until asked; a file the player cannot open, or a still
// picture under a movie's name, shows the generic preview's still in its place. Playing itself is seen in a real window (MoviePlayback).
TEST_F(MoviePreviewWindow, EveryMovieWaitsPausedInThePlayerAndOneItCannotOpenShowsItsStill)
{
    view("e-clip.mov");
    ASSERT_TRUE(waitFor([&] { return body() && body()->video() && body()->video()->player(); }));
    VideoPreviewView *video = body()->video();
    const auto player = [&] { return qobject_cast<QMediaPlayer *>(video->player()); };
    const auto opened = [&] {
        const auto status = player() ? player()->mediaStatus() : QMediaPlayer::NoMedia;
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
               status == QMediaPlayer::InvalidMedia;
    };
    ASSERT_TRUE(waitFor(opened));
    EXPECT_NE(player()->mediaStatus(), QMediaPlayer::InvalidMedia) << player()->errorString().toStdString();
    EXPECT_NE(player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(waitFor([&] { return state().viewer().viewerMediaLabel.get() == QString::fromUtf8("64×48"); }));
    // A movie without a sound track gets no audio output, now or when it plays.
    EXPECT_EQ(video->audioOutput(), nullptr);

    // The play control stands out from the pane in the dark themes.
    const ColorTheme theme = DOSTheme::currentTheme();
    for (ColorTheme dark : {ColorTheme::retro, ColorTheme::dark}) {
        DOSTheme::setCurrentTheme(dark);
        video->applyTheme();
        const QImage button = video->playButton()->grab().toImage();
        const QColor back = DOSTheme::background();
        int contrast = 0;
        for (int y = 0; y < button.height(); ++y)
            for (int x = 0; x < button.width(); ++x) {
                const QColor c = button.pixelColor(x, y);
                contrast = std::max(contrast, std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                                                  std::abs(c.blue() - back.blue()));
            }
        EXPECT_GT(contrast, 300) << ColorThemes::rawValue(dark).toStdString();
    }
    DOSTheme::setCurrentTheme(theme);
    video->applyTheme();

    // A press on the play control focuses the viewer's pane and plays.
    state().setFocusedSide(PaneSide::left);
    settle();
    QTest::mouseClick(video->playButton(), Qt::LeftButton);
    EXPECT_EQ(state().focusedSide(), PaneSide::right);
    EXPECT_EQ(player()->playbackState(), QMediaPlayer::PlayingState);
    QTest::mouseClick(video->playButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return player()->playbackState() != QMediaPlayer::PlayingState; }));

    // Any other movie too, in the same player view.
    QPointer<QObject> before = video->player();
    view("f-clip.mp4");
    ASSERT_TRUE(waitFor([&] { return body()->video() == video && player() && player() != before && opened(); }));
    EXPECT_NE(player()->mediaStatus(), QMediaPlayer::InvalidMedia) << player()->errorString().toStdString();
    EXPECT_NE(player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(video->showsPlayer());

    // A movie the player cannot open: the generic preview stands in, and leaves with it.
    before = video->player();
    view("g-damaged.mp4");
    ASSERT_TRUE(waitFor([&] { return video->poster() && video->poster()->path() == dir("g-damaged.mp4"); }));
    EXPECT_FALSE(video->showsPlayer());
    EXPECT_TRUE(video->poster()->isVisible());
    // A still picture under a movie's name is no movie: the player never gets it, and the poster
    // shows the picture.
    // (The poster may be made before the file is open: the player let go of the file before
    // only then.)
    view("h-still.mov");
    ASSERT_TRUE(waitFor([&] {
        return video->poster() && video->poster()->path() == dir("h-still.mov") && video->poster()->hasPicture() &&
               !video->player();
    }));
    EXPECT_TRUE(video->poster()->isVisible());
    before = video->player();
    view("f-clip.mp4");
    ASSERT_TRUE(waitFor([&] { return player() && player() != before && opened(); }));
    EXPECT_TRUE(video->showsPlayer());
    EXPECT_EQ(video->poster(), nullptr);
}

// While a movie's player is open, a block of 4 MB and more that the process frees goes back to the
// system at once: a 4K movie's decoders free their tables and pictures on threads whose heaps
// would otherwise keep them, a hundred MB more while it plays. Once the player is gone, such a
// block is kept for its next use again, as the rest of the program reuses its buffers.
TEST_F(MoviePreviewWindow, WhileAPlayerIsOpenLargeFreedBlocksGoBackToTheSystemAndOnceItIsGoneTheyAreKept)
{
    if (!BufferReuse::cLibraryAllocator)
        GTEST_SKIP() << "the C library's allocator is replaced by AddressSanitizer's";
    constexpr std::size_t bytes = std::size_t(12) << 20; // a 4K picture
    constexpr long pages = long(bytes / 4096);
    view("e-clip.mov");
    ASSERT_TRUE(waitFor([&] { return body() && body()->video() && body()->video()->player(); }));
    EXPECT_GT(BufferReuse::pagesFaultedOnLastUse(bytes), pages * 9 / 10) << "given back while the player is open";
    const QPointer<VideoPreviewView> video = body()->video();
    view("a-long.txt");
    ASSERT_TRUE(waitFor([&] { return (!video || !video->player()) && !MediaModule::playersStopping(); }));
    settle();
    // The heaps are trimmed on a worker as the player goes: that is over first.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_LT(BufferReuse::pagesFaultedOnLastUse(bytes), pages / 10) << "kept once it is gone";
}

// The player gets a movie as soon as its file is open, not once its poster frame is made, which
// would hold it back; from the key on, the picture holds a still (the one before, the poster's once
// made) until the player's own first picture replaces it, and is never empty.
TEST_F(MoviePreviewWindow, AMovieGoesToThePlayerBeforeItsPosterFrameAndThePictureIsNeverEmpty)
{
    const auto loaded = [](const QObject *player) {
        const auto status = player ? player->property("mediaStatus").value<QMediaPlayer::MediaStatus>()
                                   : QMediaPlayer::NoMedia;
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
    };
    view("e-clip.mov");
    ASSERT_TRUE(waitFor([&] { return body() && body()->video() && loaded(body()->video()->player()); }));
    VideoPreviewView *video = body()->video();
    const QVideoSink *sink = video->findChild<QVideoWidget *>()->videoSink();
    ASSERT_TRUE(waitFor([&] { return sink->videoFrame().isValid(); }));
    {
        HeldWork held(PreviewPicture::gateForTesting);
        const QPointer<QObject> before = video->player();
        view("f-clip.mp4");
        int empty = 0;
        ASSERT_TRUE(waitFor([&] {
            empty += !sink->videoFrame().isValid();
            return video->player() && video->player() != before && loaded(video->player());
        })) << "the player has the movie while its poster frame is being made";
        EXPECT_EQ(held.held(), 1) << "the poster frame is still being made";
        EXPECT_EQ(empty, 0) << "turns with no picture";
        held.release();
        ASSERT_TRUE(waitFor([&] {
            empty += !sink->videoFrame().isValid();
            return held.held() == 0;
        }));
        settle();
        EXPECT_EQ(empty, 0) << "turns with no picture";
        EXPECT_TRUE(video->showsPlayer());
    }
}

// A movie whose pictures state more than the pixel limit never goes to the player, which would make
// each at the size stated: its poster stands in, the icon, with a note that the movie is too large
// to play. Here the scan of a 64 × 48 picture whose every frame header states 16000 × 16000, and
// one whose container states that size. The next movie gets the player again.
TEST_F(MoviePreviewWindow, AMovieWhosePicturesStateMoreThanThePixelLimitNeverGoesToThePlayer)
{
    const QByteArray jpeg = MediaFixture::encodeJPEG(MediaFixture::filled(64, 48, Qt::darkCyan));
    dir.file("i-frames-huge.avi", MediaFixture::mjpegAvi(MediaFixture::jpegStating(jpeg, 16000, 16000), {64, 48}, 10));
    dir.file("j-track-huge.avi", MediaFixture::mjpegAvi(jpeg, {16000, 16000}, 10));
    const auto listed = [&](const QString &name) {
        const QList<FileEntry> rows = state().displayedEntries(PaneSide::left);
        return std::any_of(rows.begin(), rows.end(), [&](const FileEntry &row) { return row.name == name; });
    };
    ASSERT_TRUE(waitFor([&] { return listed("i-frames-huge.avi") && listed("j-track-huge.avi"); }));
    const QString note = AppLanguages::localized(QStringLiteral("preview.movie_too_large"));
    view("e-clip.mov");
    ASSERT_TRUE(waitFor([&] { return body() && body()->video() && body()->video()->player(); }));
    VideoPreviewView *video = body()->video();
    for (const char *name : {"i-frames-huge.avi", "j-track-huge.avi"}) {
        SCOPED_TRACE(name);
        const QPointer<QObject> previous = video->player();
        bool handed = false;
        view(name);
        ASSERT_TRUE(waitFor([&] {
            handed |= video->player() && video->player() != previous;
            return video->poster() && video->poster()->path() == dir(name) && !video->poster()->isLoading() &&
                   video->poster()->note() == note;
        }));
        EXPECT_FALSE(handed) << "a player was given the movie";
        EXPECT_EQ(video->player(), nullptr);
        EXPECT_TRUE(video->poster()->isVisible());
        EXPECT_TRUE(video->poster()->iconView()->lines().contains(note)) << "the icon shows with the note";
    }
    view("e-clip.mov");
    ASSERT_TRUE(waitFor([&] { return video->player() && video->showsPlayer(); }));
    EXPECT_EQ(video->poster(), nullptr);
}

// The first movie or PDF of a process: the module that draws them loads in the background while
// the window goes on turning and painting; then the player or the pages come.
TEST_F(MoviePreviewWindow, TheWindowGoesOnWhileTheMediaModuleLoads)
{
    struct Case {
        const char *file;
        // The generic preview with the file's picture stands in while the module loads.
        std::function<QuickLookPreviewView *(ViewerBody *)> standIn;
        std::function<bool(ViewerBody *)> live;
    };
    const Case cases[] = {
        {"e-clip.mov", [](ViewerBody *b) { return b->video() ? b->video()->poster() : nullptr; },
         [](ViewerBody *b) {
             const QObject *player = b->video() ? b->video()->player() : nullptr;
             const auto status = player ? player->property("mediaStatus").value<QMediaPlayer::MediaStatus>()
                                        : QMediaPlayer::NoMedia;
             return b->video()->showsPlayer() && !b->video()->poster() &&
                    (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia);
         }},
        {"c-doc.pdf", [](ViewerBody *b) { return b->quickLook(); },
         [](ViewerBody *b) { return b->pdf() && b->pdf()->hasDocument(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        state().viewer().clearViewerPreview();
        settle();
        HeldModuleLoad held(&app->window(), [&] {
            QuickLookPreviewView *standIn = body() ? c.standIn(body()) : nullptr;
            return standIn && standIn->isVisible() && standIn->hasPicture();
        });
        view(c.file);
        ASSERT_TRUE(waitFor([&] { return body() && c.live(body()); }));
        EXPECT_EQ(held.holds(), 1);
        EXPECT_TRUE(held.shownWhileHeld()) << "the file's picture stood in while the module loaded";
        EXPECT_GE(held.turnsWhileHeld(), 3) << "the event loop turned while the module loaded";
        EXPECT_GE(held.paintsWhileHeld(), 1) << "the window was painted while the module loaded";
    }
}

TEST_F(PreviewWindow, ScrollKeysMoveTheViewerOfTheFocusedPaneInTheTwoPaneLayout)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    settle();
    state().refreshAllFilers(false);
    ASSERT_TRUE(waitFor([&] { return !state().displayedEntries(PaneSide::right).isEmpty(); }));
    view("a-long.txt", PaneSide::left);
    ASSERT_TRUE(waitFor([&] { return textBar(PaneSide::left) && textBar(PaneSide::left)->maximum() > 0; }));
    view("b-long.txt", PaneSide::right);
    ASSERT_TRUE(waitFor([&] { return textBar(PaneSide::right) && textBar(PaneSide::right)->maximum() > 0; }));
    ASSERT_TRUE(textBar(PaneSide::left));

    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        QScrollBar *mine = textBar(side);
        QScrollBar *theirs = textBar(other(side));
        state().setFocusedSide(side);
        settle();
        const int before = theirs->value();
        key(Qt::Key_Home);
        ASSERT_EQ(mine->value(), 0);
        key(Qt::Key_Down);
        EXPECT_EQ(mine->value(), 1) << "a line";
        key(Qt::Key_PageDown);
        EXPECT_EQ(mine->value(), 1 + mine->pageStep() - 1) << "a page less one line";
        key(Qt::Key_PageUp);
        EXPECT_EQ(mine->value(), 1);
        key(Qt::Key_End);
        EXPECT_EQ(mine->value(), mine->maximum());
        EXPECT_EQ(theirs->value(), before) << "the other pane's viewer stays";
    }
}
