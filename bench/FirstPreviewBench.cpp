// `quorin-bench first-preview FILE [ROUNDS]`: Return on FILE in a fresh process, as a user who
// starts the program and looks at a movie (or a PDF, or a text) first. Each round is this program
// started again as `first-preview-window FILE`, which builds the window as the program's main does
// on a temporary folder holding two copies of FILE, puts the cursor on the first, lets the window
// settle and then presses Return. It
// reports the time from the key to the first frame painted after it, to the preview being live (a
// movie's player on its first picture, or its poster with the note for a movie too large to play,
// whether refused before the player or by the player's decoders at a picture past the limit,
// a PDF's pages fitted, a text in its view), and the longest
// time the main thread went without turning its event loop between the key and half a second after
// the preview was live; then the same for the second copy, as later previews are. Under a
// display (xvfb-run) the child draws in a real X window. Each round also reports the peak resident
// size of its process. With `play SECONDS`, the second copy's movie is then played (its play
// button pressed, and pressed again each time it has played to its end) for that long, and the
// round reports the largest resident size sampled every 100 ms meanwhile, the size at the end, and
// the longest hold of the main thread while it played.
#include "BenchMode.h"
#include "PaneWait.h"
#include "ResidentSize.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/PdfPreviewView.h"
#include "Views/Viewer/QuickLookPreviewView.h"
#include "Views/Viewer/VideoPreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "Views/Viewer/ViewerTextLayout.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <dlfcn.h>

namespace {

constexpr int defaultRounds = 5;
constexpr int deadlineMilliseconds = 60000;
// How long after the preview is live the main thread is still watched: a player's first picture
// may be drawn only then.
constexpr int afterLiveMilliseconds = 500;

// The first paint of any widget after the key, and the longest gap between turns of the event
// loop, seen by a timer that asks for a turn every millisecond.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(const QElapsedTimer &clock) : m_clock(clock)
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            longestHold = std::max(longestHold, double(now - m_lastTurn) / 1e6);
            m_lastTurn = now;
        });
    }
    void start()
    {
        m_lastTurn = m_clock.nsecsElapsed();
        m_tick.start();
        qApp->installEventFilter(this);
    }
    void stop()
    {
        m_tick.stop();
        qApp->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !firstFrame && watched->isWidgetType())
            firstFrame = double(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

    std::optional<double> firstFrame;
    double longestHold = 0;

private:
    const QElapsedTimer &m_clock;
    QTimer m_tick;
    qint64 m_lastTurn = 0;
};

// A player that was there before the key: the preview of another file.
const char *const earlierPlayer = "quorinBenchEarlierPlayer";

bool isLive(ViewerBody *body, const AppState &state, const QString &path)
{
    if (!body)
        return false;
    if (VideoPreviewView *video = body->video()) {
        // A movie too large to play: its poster settled, with the note saying so.
        if (const QuickLookPreviewView *poster = video->poster();
            poster && poster->path() == path && !poster->isLoading() && !poster->note().isEmpty())
            return true;
        // Loaded or buffered: paused on its first picture, with the controls shown. No player
        // yet: the file is still opening, or the module is not ready.
        const QObject *player = video->player();
        if (!player || player->property(earlierPlayer).toBool())
            return false;
        const int status = player->property("mediaStatus").toInt();
        return video->playButton()->isVisible() && (status == 2 || status == 5);
    }
    if (FittedPDFView *pdf = body->pdf())
        return pdf->path() == path && pdf->hasDocument() && pdf->fittedWidth() > 0;
    if (ViewerTextLayout *text = body->textLayout())
        return state.editor().editorURL.get() == path && !state.viewer().previewLoadTask &&
               !text->textView()->document()->isEmpty();
    return body->content() != ViewerBody::Content::none;
}

struct Timing {
    double frame, live, hold;
};

// Return on the file under the cursor, timed until its preview is live and half a second after.
std::optional<Timing> pressReturn(QuorinApp &quorin, const std::function<ViewerBody *()> &body, const QString &path)
{
    if (VideoPreviewView *video = body() ? body()->video() : nullptr)
        if (QObject *player = video->player())
            player->setProperty(earlierPlayer, true);
    QElapsedTimer clock;
    clock.start();
    FrameWatch watch(clock);
    watch.start();
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &quorin.window();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    std::optional<double> live;
    while (!live || clock.elapsed() < *live + afterLiveMilliseconds) {
        if (clock.elapsed() > deadlineMilliseconds)
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        if (!live && watch.firstFrame && isLive(body(), quorin.state(), path))
            live = double(clock.nsecsElapsed()) / 1e6;
    }
    watch.stop();
    return Timing{*watch.firstFrame, *live, watch.longestHold};
}

struct Played {
    double peakMegabytes, endMegabytes, hold;
    int framesShown;
};

// Counts the pictures the player hands its video sink, as they are shown. The program links no
// multimedia library (the module brings it when a preview first needs it): the player's sink is
// asked of the library the module loaded.
class ShownFrames : public QObject {
    Q_OBJECT
public:
    // False where the player has no sink to watch.
    bool watch(QObject *player)
    {
        using VideoSink = QObject *(*)(const QObject *);
        void *library = dlopen("libQt6Multimedia.so.6", RTLD_LAZY | RTLD_NOLOAD);
        const auto videoSink =
            library ? reinterpret_cast<VideoSink>(dlsym(library, "_ZNK12QMediaPlayer9videoSinkEv")) : nullptr;
        QObject *sink = player && videoSink ? videoSink(player) : nullptr;
        if (library)
            dlclose(library);
        return sink &&
               connect(sink, SIGNAL(videoFrameChanged(QVideoFrame)), this, SLOT(shown()), Qt::DirectConnection);
    }
    int count() const { return m_count.load(); }

public slots:
    void shown() { ++m_count; }

private:
    std::atomic<int> m_count{0}; // the sink may call from its rendering thread
};

// The movie in the viewer played for `seconds`, started again whenever it has played to its end.
std::optional<Played> play(VideoPreviewView *video, int seconds)
{
    QObject *player = video ? video->player() : nullptr;
    if (!player || !video->playButton()->isEnabled())
        return std::nullopt;
    ShownFrames frames;
    if (!frames.watch(player))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    FrameWatch watch(clock);
    watch.start();
    qint64 peak = ResidentSize::currentKilobytes();
    qint64 sampled = 0;
    while (clock.elapsed() < seconds * 1000) {
        // Stopped (at its end, or before it began): pressed again. A player refused as it plays
        // goes, and the poster shows.
        player = video->player();
        if (player && player->property("playbackState").toInt() != 1 && video->playButton()->isEnabled())
            video->playButton()->click();
        // Waits as the program's own loop does: processEvents with a time does not wait for events
        // but spins, and the main thread so spinning took a core of those the player was given.
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
        if (clock.elapsed() - sampled >= 100) {
            sampled = clock.elapsed();
            peak = std::max(peak, ResidentSize::currentKilobytes());
        }
    }
    watch.stop();
    return Played{double(peak) / 1024, double(ResidentSize::currentKilobytes()) / 1024, watch.longestHold, frames.count()};
}

int runWindow(const QStringList &args)
{
    QTextStream err(stderr);
    if (args.size() != 1 && args.size() != 2)
        return 2;
    const int playSeconds = args.size() == 2 ? args[1].toInt() : 0;
    // Two copies of the file in a folder of their own: the first shown, then the second, as a
    // later preview is.
    const QFileInfo file(args[0]);
    QTemporaryDir folder;
    const QString names[] = {QStringLiteral("1-") + file.fileName(), QStringLiteral("2-") + file.fileName()};
    for (const QString &name : names)
        if (!folder.isValid() || !QFile::copy(file.absoluteFilePath(), folder.filePath(name))) {
            err << "cannot copy the file into a temporary folder\n";
            return 1;
        }
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    SettingsStore::shared().set(QStringLiteral("startupDirectory"), folder.path());
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    QuorinApp quorin;
    quorin.show();
    AppState &state = quorin.state();
    if (!PaneWait::listed(state, PaneSide::left, deadlineMilliseconds)) {
        err << "the listing did not arrive\n";
        return 1;
    }
    state.setFocusedSide(PaneSide::left);
    const auto select = [&state](const QString &name) {
        const QList<FileEntry> rows = state.displayedEntries(PaneSide::left);
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                state.setSelection(i, PaneSide::left, true);
    };
    select(names[0]);
    // The window settles: its first frames, the icons and the background work of the start.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    Jobs::waitForIdle(std::chrono::seconds(10));
    QCoreApplication::processEvents();

    const auto body = [&quorin]() -> ViewerBody * {
        auto *pane = qobject_cast<EditorPaneView *>(quorin.window().rootView()->pane(PaneSide::right));
        return pane ? pane->body() : nullptr;
    };
    const auto first = pressReturn(quorin, body, folder.filePath(names[0]));
    select(names[1]);
    QCoreApplication::processEvents();
    const auto again = first ? pressReturn(quorin, body, folder.filePath(names[1])) : std::nullopt;
    if (!again) {
        err << "the preview did not come\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "frame " << first->frame << " live " << first->live << " hold " << first->hold << " again-frame "
        << again->frame << " again-live " << again->live << " again-hold " << again->hold;
    if (playSeconds > 0) {
        const auto played = play(body() ? body()->video() : nullptr, playSeconds);
        if (!played) {
            err << "the movie cannot be played\n";
            return 1;
        }
        out << " play-peak " << played->peakMegabytes << " play-end " << played->endMegabytes << " play-hold "
            << played->hold << " play-fps " << double(played->framesShown) / playSeconds;
    }
    out << " peak " << ResidentSize::peakKilobytes() << Qt::endl;
    return 0;
}

// FFmpeg's own decoder on the file, with the threads it chooses on the cores this process may run
// on (as the player's decoder would be given at most): frames decoded a second, none where it fails.
std::optional<double> ffmpegFramesASecond(const QString &path)
{
    QProcess ffmpeg;
    QElapsedTimer clock;
    clock.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                                            QStringLiteral("-threads"), QString::number(QThread::idealThreadCount() + 1),
                                            QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"),
                                            QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return std::nullopt;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    int frames = 0;
    for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n'))
        if (line.startsWith("frame="))
            frames = line.mid(6).toInt();
    return frames > 0 ? std::optional<double>(frames / seconds) : std::nullopt;
}

// The movie's own frames a second (its first video stream's average), as ffprobe reads it: a
// player shows no more than that however fast its decoder is. None where it cannot tell.
std::optional<double> movieFramesASecond(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                              QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                              QStringLiteral("stream=avg_frame_rate"), QStringLiteral("-of"),
                                              QStringLiteral("csv=p=0"), path});
    if (!ffprobe.waitForFinished(-1) || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> ratio = ffprobe.readAllStandardOutput().trimmed().split('/');
    const double over = ratio.size() == 2 ? ratio[1].toDouble() : 0;
    return over > 0 && ratio[0].toDouble() > 0 ? std::optional<double>(ratio[0].toDouble() / over) : std::nullopt;
}

QString summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return QString::asprintf("median %7.1f ms   best %7.1f ms   worst %7.1f ms", values[values.size() / 2],
                             values.front(), values.back());
}

int runFirstPreview(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    const int rounds = args.size() >= 2 ? args[1].toInt() : defaultRounds;
    const bool playing = args.size() == 4 && args[2] == QLatin1String("play");
    const int playSeconds = playing ? args[3].toInt() : 0;
    if (args.isEmpty() || (args.size() > 2 && !playing) || rounds < 1 || (playing && playSeconds < 1)) {
        err << "usage: quorin-bench first-preview FILE [ROUNDS [play SECONDS]]\n";
        return 2;
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    if (!QFileInfo(path).isFile()) {
        err << "not a file: " << path << "\n";
        return 2;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A real window when there is a display to draw it on.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    std::vector<double> frames, lives, holds, againFrames, againLives, againHolds, peaks, playPeaks, playEnds, playHolds,
        playRates;
    for (int i = 0; i < rounds; ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        QStringList childArguments{QStringLiteral("first-preview-window"), path};
        if (playing)
            childArguments << QString::number(playSeconds);
        child.start(QCoreApplication::applicationFilePath(), childArguments);
        if (!child.waitForFinished(2 * deadlineMilliseconds) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            err << "round " << i + 1 << " failed: " << child.readAllStandardError() << "\n";
            child.kill();
            child.waitForFinished();
            return 1;
        }
        const QStringList report = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        const auto figure = [&](const QString &name) { return report.value(int(report.indexOf(name)) + 1).toDouble(); };
        frames.push_back(figure(QStringLiteral("frame")));
        lives.push_back(figure(QStringLiteral("live")));
        holds.push_back(figure(QStringLiteral("hold")));
        againFrames.push_back(figure(QStringLiteral("again-frame")));
        againLives.push_back(figure(QStringLiteral("again-live")));
        againHolds.push_back(figure(QStringLiteral("again-hold")));
        peaks.push_back(figure(QStringLiteral("peak")) / 1024);
        out << QString::asprintf("round %d: key to first frame %7.1f ms, to live %7.1f ms, longest hold %7.1f ms; "
                                 "again %7.1f, %7.1f, %7.1f ms; peak %6.0f MB",
                                 i + 1, frames.back(), lives.back(), holds.back(), againFrames.back(),
                                 againLives.back(), againHolds.back(), peaks.back());
        if (playing) {
            playPeaks.push_back(figure(QStringLiteral("play-peak")));
            playEnds.push_back(figure(QStringLiteral("play-end")));
            playHolds.push_back(figure(QStringLiteral("play-hold")));
            playRates.push_back(figure(QStringLiteral("play-fps")));
            out << QString::asprintf("; played %d s: %5.1f frames shown a second, resident at most %6.0f MB, at the end "
                                     "%6.0f MB, longest hold %7.1f ms",
                                     playSeconds, playRates.back(), playPeaks.back(), playEnds.back(), playHolds.back());
        }
        out << "\n";
    }
    out << "file: " << path << " (" << env.value(QStringLiteral("QT_QPA_PLATFORM")) << ", " << rounds
        << " fresh processes)\n";
    out << "first preview of the process:\n";
    out << "  key to first frame:          " << summary(frames) << "\n";
    out << "  key to preview live:         " << summary(lives) << "\n";
    out << "  longest hold of main thread: " << summary(holds) << "\n";
    out << "a second file of the kind (module loaded):\n";
    out << "  key to first frame:          " << summary(againFrames) << "\n";
    out << "  key to preview live:         " << summary(againLives) << "\n";
    out << "  longest hold of main thread: " << summary(againHolds) << "\n";
    const auto megabytes = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return QString::asprintf("median %6.0f MB   worst %6.0f MB", values[values.size() / 2], values.back());
    };
    if (playing) {
        std::sort(playRates.begin(), playRates.end());
        out << "played for " << playSeconds << " s:\n";
        out << "  frames shown a second:       "
            << QString::asprintf("median %7.1f   worst %7.1f", playRates[playRates.size() / 2], playRates.front());
        if (const auto ffmpeg = ffmpegFramesASecond(path)) {
            const double shown = playRates[playRates.size() / 2];
            out << QString::asprintf("   ffmpeg -threads %d: %.1f (%.2fx)", QThread::idealThreadCount() + 1, *ffmpeg,
                                     shown / *ffmpeg);
            // Where the decoder outruns the movie, the pace to hold is the movie's own.
            if (const auto own = movieFramesASecond(path); own && *own < *ffmpeg)
                out << QString::asprintf("; the movie's own %.1f (%.2fx)", *own, shown / *own);
        }
        out << "\n";
        out << "  resident size while playing: " << megabytes(playPeaks) << "\n";
        out << "  resident size at the end:    " << megabytes(playEnds) << "\n";
        out << "  longest hold of main thread: " << summary(playHolds) << "\n";
    }
    out << "peak resident size: " << megabytes(peaks) << "\n";
    return 0;
}

const BenchMode::Registration firstPreviewMode(
    QStringLiteral("first-preview"),
    QStringLiteral("first-preview FILE [ROUNDS [play SECONDS]]   Return on FILE in a fresh process: key to first frame, "
                   "to live preview (then play the movie for SECONDS)"),
    runFirstPreview);
const BenchMode::Registration windowMode(QStringLiteral("first-preview-window"),
                                         QStringLiteral("first-preview-window FILE [SECONDS]   (the process `first-preview` times)"),
                                         runWindow, BenchMode::Needs::widgets);

} // namespace

#include "FirstPreviewBench.moc"
