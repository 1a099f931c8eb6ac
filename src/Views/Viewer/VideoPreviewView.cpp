#include "Views/Viewer/VideoPreviewView.h"

#include "Services/Preview/MediaDemuxer.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/PreviewControls.h"
#include "Views/Viewer/QuickLookPreviewView.h"

#include <QToolButton>
#include <QVBoxLayout>

VideoPreviewView::VideoPreviewView(std::function<void()> focusPane, QWidget *parent)
    : QWidget(parent), m_focusPane(std::move(focusPane))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Only the first movie of a process waits for the module (and without it, the poster stays).
    if (MediaModule::readiness(MediaModule::Need::player) != MediaModule::Readiness::ready)
        showPoster();
    MediaModule::whenSettled(MediaModule::Need::player, this, [this] { makePlayerView(); });
}

void VideoPreviewView::showPoster()
{
    if (!m_poster) {
        m_poster = new QuickLookPreviewView(this);
        layout()->addWidget(m_poster);
        m_poster->show();
    }
    if (!m_facts.path.isEmpty())
        m_poster->setFacts(m_facts);
    if (m_view)
        m_view->widget()->hide();
}

void VideoPreviewView::showPlayer()
{
    delete m_poster;
    m_poster = nullptr;
    m_view->widget()->show();
}

VideoPreviewView::~VideoPreviewView()
{
    // The player lets go of the file before it is closed.
    if (m_view)
        m_view->attach(-1, false);
}

void VideoPreviewView::makePlayerView()
{
    if (MediaModule::readiness(MediaModule::Need::player) != MediaModule::Readiness::ready)
        return;
    // Reported by the current player only: a replaced one is gone with its signals.
    m_view = MediaModule::api()->createVideoView(this, m_focusPane, [this] { showPoster(); });
    layout()->addWidget(m_view->widget());
    // Shown before it gets a movie: a video view shown only after the player's first picture
    // came stays black.
    if (!m_opened || !m_movie.stillPicture)
        showPlayer();
    applyTheme();
    if (m_opened)
        attach(m_movie);
}

void VideoPreviewView::applyTheme()
{
    if (!m_view)
        return;
    // Like the frame badge's buttons.
    QPalette controls = PreviewControls::palette(playButton()->palette());
    controls.setColor(QPalette::Window, DOSTheme::background());
    m_view->applyTheme(DOSTheme::background(), controls);
}

void VideoPreviewView::showFile(const PreviewFacts &facts)
{
    m_facts = facts;
    if (m_poster)
        m_poster->setFacts(facts);
    if (facts.path == m_path)
        return;
    m_path = facts.path;
    m_opened = false;
    // The old movie stops at once, before the new file is even open; the new one gets the
    // player again, even where the old one could not be played.
    if (m_view) {
        m_view->pause();
        showPlayer();
    }
    const QString path = m_path;
    m_open.request(
        path, [path]() -> OpenedMovie {
            auto handle = RegularFile::Handle::open(path);
            if (!handle)
                return {};
            // Asked of the very file the player gets, through its descriptor: the player must
            // know before it opens the movie whether sound goes out.
            bool stillPicture = false;
            const auto demuxer =
                MediaDemuxer::open(QStringLiteral("/proc/self/fd/%1").arg(handle->descriptor()), &stillPicture);
            if (stillPicture)
                return {nullptr, false, true};
            return {std::make_shared<RegularFile::Handle>(std::move(*handle)), demuxer && demuxer->hasSoundTrack()};
        },
        [this](const OpenedMovie &movie) {
            m_opened = true;
            attach(movie);
        });
}

void VideoPreviewView::attach(const OpenedMovie &movie)
{
    // The old player lets go of its file before that is closed.
    if (m_view)
        m_view->attach(-1, false);
    m_movie = movie;
    // The player's decoders would make a still picture at the size it states; the poster draws it
    // within what its bytes describe, or the icon.
    if (m_movie.stillPicture) {
        showPoster();
        return;
    }
    if (m_view && m_movie.file)
        m_view->attach(m_movie.file->descriptor(), m_movie.soundTrack);
}
