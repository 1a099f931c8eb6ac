#include "Views/Viewer/VideoPreviewView.h"

#include "Theme/ColorTheme.h"
#include "Views/Viewer/PreviewControls.h"

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

VideoPreviewView::VideoPreviewView(std::function<void()> focusPane, QWidget *parent)
    : QWidget(parent), m_focusPane(std::move(focusPane)), m_video(new QVideoWidget(this)), m_play(new QToolButton(this)),
      m_position(new QSlider(Qt::Horizontal, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_play->setFocusPolicy(Qt::NoFocus);
    m_play->setAutoRaise(true);
    m_position->setFocusPolicy(Qt::NoFocus);
    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(6, 2, 6, 4);
    controls->addWidget(m_play);
    controls->addWidget(m_position, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_video, 1);
    column->addLayout(controls);
    connect(m_play, &QToolButton::clicked, this, &VideoPreviewView::togglePlay);
    connect(m_position, &QSlider::sliderMoved, this, [this](int at) {
        if (m_player)
            m_player->setPosition(at);
    });
    // The controls take their presses themselves; the pane learns of them here.
    m_play->installEventFilter(this);
    m_position->installEventFilter(this);
    setAutoFillBackground(true);
    m_play->setAutoFillBackground(true);
    m_play->setBackgroundRole(QPalette::Button);
    m_play->setMinimumSize(24, 22);
    applyTheme();
    syncControls();
}

void VideoPreviewView::applyTheme()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DOSTheme::background());
    setPalette(pal);
    // Like the frame badge's buttons.
    QPalette controls = PreviewControls::palette(m_play->palette());
    controls.setColor(QPalette::Window, DOSTheme::background());
    m_play->setPalette(controls);
    m_position->setPalette(controls);
}

bool VideoPreviewView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_focusPane)
        m_focusPane();
    return QWidget::eventFilter(watched, event);
}

VideoPreviewView::~VideoPreviewView()
{
    tearDown();
}

void VideoPreviewView::showFile(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    // The old movie stops at once, before the new file is even open.
    if (m_player)
        m_player->pause();
    m_open.request(
        path, [path]() -> OpenedFile {
            auto handle = RegularFile::Handle::open(path);
            return handle ? std::make_shared<RegularFile::Handle>(std::move(*handle)) : nullptr;
        },
        [this](const OpenedFile &file) { attach(file); });
}

void VideoPreviewView::attach(const OpenedFile &file)
{
    tearDown();
    m_file = file;
    if (!m_file)
        return;
    m_player = new QMediaPlayer(this);
    if (m_audio)
        m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPreviewView::syncControls);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPreviewView::syncControls);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 at) {
        if (!m_position->isSliderDown())
            m_position->setValue(int(at));
    });
    // The player opens the file by our descriptor: a plain name that reaches the same file.
    m_player->setSource(QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(m_file->descriptor())));
    m_player->pause();
    syncControls();
}

void VideoPreviewView::tearDown()
{
    if (m_player) {
        m_player->pause();
        m_player->setVideoOutput(nullptr);
        m_player->setSource(QUrl());
        delete m_player;
        m_player = nullptr;
    }
    // The audio output, once made, serves the next movie too.
    m_file.reset();
}

void VideoPreviewView::togglePlay()
{
    if (!m_player)
        return;
    if (m_player->playbackState() == QMediaPlayer::PlayingState) {
        m_player->pause();
        return;
    }
    if (!m_audio) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    m_player->play();
}

void VideoPreviewView::syncControls()
{
    const bool playing = m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
    m_play->setText(playing ? QStringLiteral("\u2016") : QStringLiteral("\u25B6"));
    m_play->setEnabled(m_player != nullptr);
    m_position->setEnabled(m_player != nullptr);
    m_position->setRange(0, m_player ? int(m_player->duration()) : 0);
}
