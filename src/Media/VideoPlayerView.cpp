// The module's movie view: the picture above a play button and a position slider, and one
// player. A movie with a sound track gets the audio output before its source: Qt 6.4's backend
// starts no sound stream for an output given to a player that already has its source. A movie
// without one gets none: given after the source (as it once was, at the first play), it stalls the
// backend's paused pipeline, which then never plays; and a silent movie need not connect to the
// sound server. A press on the controls is reported, so that the pane can take the focus, and so
// is a file the player cannot open or play, telling whether its pictures were refused for their
// size (FrameGuard, installed with the first player); that player then goes, as a replaced one does.
//
// Qt 6.4's video widget draws through a window of its own. Where that window draws with OpenGL,
// its first drawing on the screen holds the main thread: it makes an OpenGL context for itself and
// one for GStreamer, and compiles its shaders, which the software drivers take a second and more
// for on a busy machine. GStreamer's video sink, starting as a paused movie reaches its first
// picture, waits at most a second for the main thread (and at most 300 ms for it to take that
// picture) and then gives up: the paused movie stays black until played. So a player gets its
// movie only once the picture has been drawn on the screen: nothing of that is left to do then.
// The main thread may still be held at that moment for later movies (a repaint on a busy machine,
// the software driver drawing the last frame): a paused movie whose picture has not reached the
// video widget well after its preroll is loaded again, a few times at most.
// Until a movie's own first picture has come, the picture shows a still, given to the video sink
// as a frame of its own: the movie's, once it is made, and the one before until then. The sink
// never stands empty before then, also not when the player replaced lets go of its picture, so
// the picture is never black in between. Drawn as the player's frames are, the still gives way to
// the first of them in place. Each still after the first is made into a frame on a worker: the
// main thread only hands it to the sink.
#include "Media/MediaViews.h"

#include "Media/FrameGuard.h"
#include "Media/PlayerMemory.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gst/gst.h>

namespace {

// A press on the slider's track puts the knob there and drags it from there, instead of stepping a
// page (a few milliseconds) towards the press.
class JumpingSliderStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The window a new video widget draws through, where that draws with OpenGL; null otherwise. The
// widget makes it itself and names it nowhere: it is the one video window that was not there before.
QWindow *openGLVideoWindow(const QWindowList &before)
{
    for (QWindow *window : QGuiApplication::allWindows())
        if (!before.contains(window) && window->inherits("QVideoWindow"))
            return window->surfaceType() == QSurface::OpenGLSurface || window->surfaceType() == QSurface::RasterGLSurface
                       ? window
                       : nullptr;
    return nullptr;
}

// The still as a frame of the video sink, opaque; invalid when there is none. The poster's
// pictures come as 32-bit pixels whose fourth byte the frame ignores, and are copied as they are.
QVideoFrame stillFrame(const QImage &still)
{
    const bool copied = still.format() == QImage::Format_RGB32 || still.format() == QImage::Format_ARGB32;
    const QImage image = copied ? still : still.convertToFormat(QImage::Format_RGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(),
                                        QVideoFrameFormat::pixelFormatFromImageFormat(QImage::Format_RGB32)));
    if (image.isNull() || !frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(image.width()) * 4);
    frame.unmap();
    return frame;
}

// Stops the pipelines of the players replaced, each on a thread of its own: one may wait seconds.
QThreadPool &playerStopper()
{
    static QThreadPool pool;
    return pool;
}
// The pipelines handed to it that have not stopped yet.
std::atomic<int> pipelinesStopping{0};

// At the application's end, before it drops the events still to come (among them the messages of
// the pipelines stopped, whose last references then take the video sinks down with the events'
// lock held): the pipelines still stopping are waited for, and the players let go of. A video sink
// stopping waits for the main thread to take its call, which comes as one of those events.
void finishStoppingPlayers()
{
    while (!playerStopper().waitForDone(20))
        QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// One thread makes the stills after the first, in the order asked.
QThreadPool &stillMaker()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

class VideoPlayerView final : public QWidget, public MediaModule::VideoView {
public:
    VideoPlayerView(QWidget *parent, std::function<void()> pressed, std::function<void(MediaModule::Unplayable)> unplayable)
        : QWidget(parent), m_pressed(std::move(pressed)), m_unplayable(std::move(unplayable)), m_play(new QToolButton(this)),
          m_position(new QSlider(Qt::Horizontal, this))
    {
        const QWindowList windows = QGuiApplication::allWindows();
        m_video = new QVideoWidget(this);
        m_drawing = openGLVideoWindow(windows);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        m_play->setFocusPolicy(Qt::NoFocus);
        m_play->setAutoRaise(true);
        m_position->setFocusPolicy(Qt::NoFocus);
        auto *sliderStyle = new JumpingSliderStyle;
        sliderStyle->setParent(m_position);
        m_position->setStyle(sliderStyle);
        auto *controls = new QHBoxLayout;
        controls->setContentsMargins(6, 2, 6, 4);
        controls->addWidget(m_play);
        controls->addWidget(m_position, 1);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_video, 1);
        column->addLayout(controls);
        connect(m_play, &QToolButton::clicked, this, [this] { togglePlay(); });
        // Every move the user makes: a press on the track, a drag, the wheel (the value itself
        // follows only after this, and also follows the playing movie).
        connect(m_position, &QSlider::actionTriggered, this, [this] { seek(m_position->sliderPosition()); });
        // The controls take their presses themselves; the pane learns of them here.
        m_play->installEventFilter(this);
        m_position->installEventFilter(this);
        if (m_drawing)
            m_drawing->installEventFilter(this);
        connect(m_video->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (m_givingStill)
                return;
            if (frame.isValid()) {
                m_pictureCame = true;
                m_pictureWait.stop();
            } else if (!m_pictureCame) {
                giveStill();
            }
        });
        m_pictureWait.setSingleShot(true);
        m_pictureWait.setInterval(pictureGiveUp);
        connect(&m_pictureWait, &QTimer::timeout, this, [this] { pictureLate(); });
        setAutoFillBackground(true);
        m_play->setAutoFillBackground(true);
        m_play->setBackgroundRole(QPalette::Button);
        m_play->setMinimumSize(24, 22);
        syncControls();
    }

    ~VideoPlayerView() override
    {
        retire();
        if (m_retiring->players == 0)
            return;
        // The players still stopping keep the picture and the sound output until they are gone:
        // taken from a player, either makes its pipeline start anew, and waits for it.
        if (m_drawing)
            m_drawing->removeEventFilter(this);
        m_retiring->keep(m_video);
        if (m_audio)
            m_retiring->keep(m_audio);
    }

    QWidget *widget() override { return this; }
    QObject *player() const override { return m_player; }
    QObject *audioOutput() const override { return m_audio; }
    QToolButton *playButton() const override { return m_play; }

    void applyTheme(const QColor &background, const QPalette &controls) override
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, background);
        setPalette(pal);
        m_play->setPalette(controls);
        m_position->setPalette(controls);
    }

    void showStill(const QImage &still) override
    {
        const quint64 generation = ++m_stillsAsked;
        // The first still is made at once: until it is there the picture would be empty. Later
        // ones are made on a worker (a copy of up to 2048 × 2048 pixels, and a conversion for
        // most), the picture showing the one before meanwhile.
        if (!m_still.isValid()) {
            stillMade(stillFrame(still));
            return;
        }
        stillMaker().start([view = QPointer<VideoPlayerView>(this), still, generation] {
            QVideoFrame frame = stillFrame(still);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [view, frame, generation] {
                    if (view && view->m_stillsAsked == generation)
                        view->stillMade(frame);
                },
                Qt::QueuedConnection);
        });
    }

    void pause() override
    {
        if (m_player && m_source.isEmpty())
            m_player->pause();
    }

    void attach(int descriptor, bool soundTrack) override
    {
        retire();
        m_source.clear();
        if (descriptor < 0)
            return;
        // The player let go of its picture.
        giveStill();
        // The player opens the file by our descriptor: a plain name that reaches the same file.
        m_source = QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
        m_soundTrack = soundTrack;
        m_reloads = 0;
        makePlayer();
        syncControls();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_drawing) {
            // Seen before the window draws: the player gets its movie on a later turn, once the
            // drawing is done.
            if (event->type() == QEvent::UpdateRequest && m_drawing->isExposed() && !m_drawnOnScreen) {
                m_drawnOnScreen = true;
                m_drawing->removeEventFilter(this);
                QMetaObject::invokeMethod(this, [this] { giveSource(); }, Qt::QueuedConnection);
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress && m_pressed)
            m_pressed();
        return QWidget::eventFilter(watched, event);
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        giveSource();
    }

private:
    // The player for the movie waiting, once the players before it have stopped: the picture and
    // the sound output serve one player at a time.
    void makePlayer()
    {
        if (m_player || m_source.isEmpty() || m_retiring->players > 0)
            return;
        PlayerMemory::opened();
        m_pipeline = FrameGuard::pipelineMadeBy([this] { m_player = new QMediaPlayer; });
        m_sizeRefusals = FrameGuard::sizeRefusals();
        m_codingRefusals = FrameGuard::codingRefusals();
        if (m_soundTrack) {
            if (!m_audio)
                m_audio = new QAudioOutput(this);
            m_player->setAudioOutput(m_audio);
        }
        m_player->setVideoOutput(m_video);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { syncControls(); });
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia)
                failed();
            // A refused decoder's error may be taken by the decoding bin that made it: the
            // movie then loads with nothing to show or play.
            if (status == QMediaPlayer::LoadedMedia && !m_player->hasVideo() && !m_player->hasAudio())
                failed();
            else if (status == QMediaPlayer::LoadedMedia)
                prerolled();
        });
        // A stream that fails while it plays (a later frame refused) leaves the status as it was.
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { failed(); });
        connect(m_player, &QMediaPlayer::durationChanged, this, [this] { syncControls(); });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 at) {
            if (!m_position->isSliderDown())
                m_position->setValue(int(at));
        });
        // Hidden, the picture is not drawn, and nothing holds the main thread for it.
        if (!m_drawing || m_drawnOnScreen || !m_video->isVisible())
            giveSource();
        syncControls();
    }

    // Reported once for each player, which then goes: a stream refused as the movie plays fails
    // alone, and the rest of the movie (its sound) would play on behind the note. It goes once the
    // backend, which is still at work under its signal, has returned.
    void failed()
    {
        if (std::exchange(m_failed, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, player = QPointer<QMediaPlayer>(m_player)] {
                if (player && player == m_player)
                    retire();
            },
            Qt::QueuedConnection);
        if (!m_unplayable)
            return;
        using MediaModule::Unplayable;
        const QString error = m_player->errorString();
        if (error == FrameGuard::refusal() || FrameGuard::sizeRefusals() != m_sizeRefusals)
            m_unplayable(Unplayable::tooLarge);
        else if (error == FrameGuard::codingRefusal() || FrameGuard::codingRefusals() != m_codingRefusals)
            m_unplayable(Unplayable::codingNotGiven);
        else
            m_unplayable(Unplayable::failed);
    }

    void stillMade(const QVideoFrame &frame)
    {
        m_still = frame;
        // Once the movie's own picture has come, the still only waits for the next movie.
        if (!m_pictureCame)
            giveStill();
    }

    void giveStill()
    {
        if (!m_still.isValid())
            return;
        m_givingStill = true;
        m_video->videoSink()->setVideoFrame(m_still);
        m_givingStill = false;
    }

    // The movie waiting for the picture's first drawing, if any, goes to the player, paused.
    void giveSource()
    {
        if (!m_player || m_source.isEmpty())
            return;
        m_loaded = std::exchange(m_source, {});
        load();
    }

    void load()
    {
        m_pictureWait.stop();
        m_pictureCame = false;
        m_awaitsPreroll = true;
        m_player->setSource(m_loaded);
        m_player->pause();
        syncControls();
    }

    // The pipeline is paused now, but its picture may still be on its way: the video sink of a
    // movie's first player can preroll after the pipeline reports it. Only a picture that has not
    // come a while later was given up on by the sink. A movie that plays draws its next pictures.
    void prerolled()
    {
        if (std::exchange(m_awaitsPreroll, false) && !m_pictureCame && m_player->hasVideo() &&
            m_reloads < maxReloads)
            m_pictureWait.start();
    }

    void pictureLate()
    {
        if (!m_player || m_pictureCame || m_player->playbackState() == QMediaPlayer::PlayingState)
            return;
        ++m_reloads;
        // A new player, as for a new movie: taking the source away from this one would wait for its
        // decoders.
        const QUrl movie = m_loaded;
        retire();
        m_source = movie;
        makePlayer();
    }

    // The player goes, its pipeline stopped on a worker: stopping waits for each decoder to finish
    // the frame it is decoding, which for a large picture takes seconds. The next player is made
    // once it is gone.
    void retire()
    {
        if (!m_player)
            return;
        QMediaPlayer *player = std::exchange(m_player, nullptr);
        GstElement *pipeline = std::exchange(m_pipeline, nullptr);
        QObject::disconnect(player, nullptr, this, nullptr);
        m_failed = false;
        m_loaded.clear();
        m_awaitsPreroll = false;
        m_pictureCame = false;
        m_pictureWait.stop();
        if (!pipeline) {
            delete player;
            PlayerMemory::closed();
            return;
        }
        static const bool finishedAtTheEnd = (qAddPostRoutine(finishStoppingPlayers), true);
        Q_UNUSED(finishedAtTheEnd);
        ++m_retiring->players;
        ++pipelinesStopping;
        playerStopper().start([pipeline, player, retiring = m_retiring, view = QPointer<VideoPlayerView>(this)] {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            --pipelinesStopping;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [player, retiring, view] {
                    // Stopped, it lets go of its pipeline at once.
                    delete player;
                    PlayerMemory::closed();
                    if (--retiring->players > 0)
                        return;
                    for (const QPointer<QObject> &object : std::exchange(retiring->kept, {}))
                        delete object.data();
                    if (view)
                        view->makePlayer();
                },
                Qt::QueuedConnection);
        });
    }

    void togglePlay()
    {
        if (!m_player || !m_source.isEmpty())
            return;
        if (m_player->playbackState() == QMediaPlayer::PlayingState) {
            m_player->pause();
            return;
        }
        m_player->play();
    }

    void seek(int at)
    {
        if (!m_player || !m_source.isEmpty())
            return;
        // A movie played to its end has stopped, and a stopped player seeks without drawing: the
        // picture would stay black until played again. Paused, it shows the frame it seeks to.
        if (m_player->playbackState() == QMediaPlayer::StoppedState)
            m_player->pause();
        m_player->setPosition(at);
    }

    void syncControls()
    {
        const bool hasMovie = m_player && m_source.isEmpty();
        const bool playing = hasMovie && m_player->playbackState() == QMediaPlayer::PlayingState;
        m_play->setText(playing ? QStringLiteral("\u2016") : QStringLiteral("\u25B6"));
        m_play->setEnabled(hasMovie);
        m_position->setEnabled(hasMovie);
        m_position->setRange(0, hasMovie ? int(m_player->duration()) : 0);
    }

    std::function<void()> m_pressed;
    std::function<void(MediaModule::Unplayable)> m_unplayable;
    bool m_failed = false; // the player's failure was reported
    quint64 m_sizeRefusals = 0; // the guard's counts when the player was made
    quint64 m_codingRefusals = 0;
    QVideoWidget *m_video;
    QPointer<QWindow> m_drawing; // the video widget's window, where it draws with OpenGL
    bool m_drawnOnScreen = false;
    QToolButton *m_play;
    QSlider *m_position;
    QMediaPlayer *m_player = nullptr;
    GstElement *m_pipeline = nullptr; // the player's, with a reference of ours
    bool m_soundTrack = false;
    // The players whose pipelines are stopping, and what they go on using after the view is gone,
    // deleted on the main thread once they are (and left to the end of the process if that comes
    // first). Touched on the main thread only.
    struct Retiring {
        int players = 0;
        std::vector<QPointer<QObject>> kept;
        void keep(QObject *object)
        {
            if (auto *widget = qobject_cast<QWidget *>(object))
                widget->setParent(nullptr);
            else
                object->setParent(nullptr);
            kept.emplace_back(object);
        }
    };
    std::shared_ptr<Retiring> m_retiring = std::make_shared<Retiring>();
    QUrl m_source; // the movie the player is still to get
    QUrl m_loaded; // the movie the player has
    bool m_awaitsPreroll = false;
    bool m_pictureCame = false; // a picture of the player's movie reached the video widget
    QVideoFrame m_still;        // shown until then
    quint64 m_stillsAsked = 0;  // the latest still asked for is the one shown
    bool m_givingStill = false;
    QTimer m_pictureWait; // from the end of the preroll until the sink counts as having given up
    int m_reloads = 0;
    static constexpr int maxReloads = 3;
    // Well beyond the sink's own waits (a second to start, 300 ms for a picture).
    static constexpr std::chrono::milliseconds pictureGiveUp{1500};
    QAudioOutput *m_audio = nullptr;
};

} // namespace

namespace MediaViews {

MediaModule::VideoView *createVideoView(QWidget *parent, std::function<void()> pressed,
                                        std::function<void(MediaModule::Unplayable)> unplayable)
{
    FrameGuard::install();
    return new VideoPlayerView(parent, std::move(pressed), std::move(unplayable));
}

bool playersStopping()
{
    return pipelinesStopping > 0;
}

void preparePlayer()
{
    // Asking what the backend decodes starts it: its plugin is loaded and GStreamer initialised,
    // reading its plugin registry (or, on a first run, building it).
    QMediaFormat().supportedFileFormats(QMediaFormat::Decode);
    FrameGuard::install();
}

} // namespace MediaViews
