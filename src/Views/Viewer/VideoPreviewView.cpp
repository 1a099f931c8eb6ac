#include "Views/Viewer/VideoPreviewView.h"

#include "Models/AppLanguage.h"
#include "Services/Preview/MediaDemuxer.h"
#include "Services/Preview/MediaLibraries.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/PreviewControls.h"
#include "Views/Viewer/QuickLookPreviewView.h"

#include <QToolButton>
#include <QVBoxLayout>

VideoPreviewView::VideoPreviewView(std::function<void()> focusPane, QWidget *parent)
    : QWidget(parent), m_focusPane(std::move(focusPane)), m_poster(new QuickLookPreviewView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_poster);
    connect(m_poster, &QuickLookPreviewView::pictureSettled, this, [this] { posterSettled(); });
    MediaModule::whenSettled(MediaModule::Need::player, this, [this] { makePlayerView(); });
}

bool VideoPreviewView::showsPlayer() const
{
    return m_view && !m_view->widget()->isHidden();
}

void VideoPreviewView::showPoster()
{
    m_poster->show();
    if (m_view)
        m_view->widget()->hide();
}

void VideoPreviewView::showPlayer()
{
    m_poster->hide();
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
    m_view = MediaModule::api()->createVideoView(this, m_focusPane, [this](MediaModule::Unplayable why) {
        m_poster->setNote(note(why));
        showPoster();
    });
    layout()->addWidget(m_view->widget());
    // Shown with the first movie's still.
    m_view->widget()->hide();
    applyTheme();
    present();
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
    m_poster->setFacts(facts);
    if (facts.path == m_path)
        return;
    m_path = facts.path;
    m_opened.reset();
    // The old movie stops at once, before the new file is even open.
    if (m_view)
        m_view->pause();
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
            // What the probe cannot open, the player is not given either: a player's readers take
            // files none of ours knows and decode them at whatever size they state.
            if (!demuxer && MediaLibraries::video())
                return {nullptr, false, false, false, true};
            if (demuxer && !demuxer->picturesWithinLimit())
                return {nullptr, false, false, true};
            return {std::make_shared<RegularFile::Handle>(std::move(*handle)), demuxer && demuxer->hasSoundTrack()};
        },
        [this](const OpenedMovie &movie) {
            m_opened = movie;
            present();
        });
}

// The player gets the movie once its file is open: decoding the still would only hold it back. The
// new one gets the player again, even where the old one could not be played.
void VideoPreviewView::present()
{
    if (!m_view || !m_opened)
        return;
    // The old player lets go of its file before that is closed.
    m_view->attach(-1, false);
    m_movie = *std::exchange(m_opened, std::nullopt);
    // A file that cannot be opened, a still picture under a movie's name and a movie whose pictures
    // state more than the limit, which the player's decoders would make at the size stated: the
    // poster draws it within what its bytes describe, or the icon.
    if (!m_movie.file || m_movie.stillPicture || m_movie.tooLarge || m_movie.unreadable) {
        if (m_movie.tooLarge || m_movie.unreadable)
            m_poster->setNote(note(m_movie.tooLarge ? MediaModule::Unplayable::tooLarge : MediaModule::Unplayable::failed));
        showPoster();
        return;
    }
    // The picture shown until the player's own: the still, where it is made already. A player
    // view that stood hidden shows the poster as it stands: a video view must be shown before its
    // player gets the movie, or it stays black.
    if (!showsPlayer() || (m_poster->path() == m_path && !m_poster->isLoading()))
        m_view->showStill(still());
    showPlayer();
    m_view->attach(m_movie.file->descriptor(), m_movie.soundTrack);
}

QString VideoPreviewView::note(MediaModule::Unplayable why)
{
    switch (why) {
    case MediaModule::Unplayable::tooLarge:
        return AppLanguages::localized(QStringLiteral("preview.movie_too_large"));
    case MediaModule::Unplayable::codingNotGiven:
        return AppLanguages::localized(QStringLiteral("preview.movie_coding_not_given"));
    case MediaModule::Unplayable::failed:
        break;
    }
    return AppLanguages::localized(QStringLiteral("preview.movie_unplayable"));
}

// The still made after the player got its movie covers only until the player's own first picture.
void VideoPreviewView::posterSettled()
{
    if (m_view && m_poster->path() == m_path && !m_opened && showsPlayer())
        m_view->showStill(still());
}

// The poster's picture of the movie; without one, the poster itself, showing the movie's type
// icon, name and size, as it stands in the view.
QImage VideoPreviewView::still()
{
    if (m_poster->hasPicture())
        return m_poster->picture();
    m_poster->resize(size());
    return m_poster->grab().toImage();
}
