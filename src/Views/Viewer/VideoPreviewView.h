// A movie in the viewer: a video view with a play button and a position slider, and one player.
// Nothing plays by itself: a new file pauses the old player, and the new one waits, paused on its
// first picture, until the play button is pressed. The file is opened by us on a worker (a
// regular file only) and handed to the player by its descriptor, whatever bytes its name holds.
// The picture, the controls and the player are the media module's view, which this one holds.
// The worker that opens the file also reads whether the movie has a sound track: only such a
// movie gets an audio output, and it gets it before the player gets the file (see there).
// Each movie's poster, the generic preview, draws a frame from the movie's start: its still. The
// player gets a movie as soon as its file is open and known to be within the pixel limit, and the
// poster is drawn meanwhile: until the player's own first picture has come, the picture shows what
// it showed (the movie before, or the poster), and then the still once that is made, never an
// empty picture. The poster stands in for the player while the module loads and the multimedia
// backend starts on a worker (for the first movie of a process); without the module it stays, and
// it comes back for a file the player cannot open.
// A still picture under a movie's name never goes to the player: the poster shows it. Nor does a
// movie whose pictures state more than the pixel limit, which a player would make at that size
// whatever its bytes hold: the poster or the icon shows, with a note that it is too large to play.
// Nor does a file the media probe cannot open, whose poster or icon says it cannot be played, as
// the poster of a movie the player fails on does (with the note that it is too large where the
// player refused a picture past the limit, anywhere in the movie, and that its coding is not
// given to the player where the player's decoders are not given pictures of that coding).
// A press on the controls focuses the pane, as a press anywhere in the viewer does.
#pragma once

#include "Services/Preview/MediaModule.h"
#include "Services/Preview/RegularFile.h"
#include "Views/Viewer/LatestJob.h"
#include "Views/Viewer/PreviewFacts.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QuickLookPreviewView;

class VideoPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreviewView(std::function<void()> focusPane, QWidget *parent = nullptr);
    ~VideoPreviewView() override;

    // Attaches a new paused player when the path differs from the current one.
    void showFile(const PreviewFacts &facts);
    const QString &currentPath() const { return m_path; }
    // The module's QMediaPlayer and QAudioOutput; null before a file is open, and the audio
    // output before the first movie with a sound track.
    QObject *player() const { return m_view ? m_view->player() : nullptr; }
    QObject *audioOutput() const { return m_view ? m_view->audioOutput() : nullptr; }
    // Null until the module is ready.
    QToolButton *playButton() const { return m_view ? m_view->playButton() : nullptr; }
    // The poster standing in for the player; null while the player is shown.
    QuickLookPreviewView *poster() const { return showsPlayer() ? nullptr : m_poster; }
    // The player, not the poster, is shown.
    bool showsPlayer() const;
    // The controls in the current theme's colours.
    void applyTheme();

private:
    struct OpenedMovie {
        std::shared_ptr<RegularFile::Handle> file;
        bool soundTrack = false;
        bool stillPicture = false; // a picture under a movie's name: the poster shows it
        bool tooLarge = false;     // pictures past the pixel limit: the poster shows it, with a note
        bool unreadable = false;   // the media probe cannot open it: the poster shows it, with a note
    };
    static QString note(MediaModule::Unplayable why);
    void makePlayerView();
    void showPoster();
    void showPlayer();
    void present();
    void posterSettled();
    QImage still();

    std::function<void()> m_focusPane;
    QString m_path;
    QuickLookPreviewView *m_poster; // makes each movie's still, and stands in for the player
    MediaModule::VideoView *m_view = nullptr;
    std::optional<OpenedMovie> m_opened; // the current path's open has ended, and its movie is not presented
    OpenedMovie m_movie;                 // the presented movie, its file kept open while the player reads it
    LatestJob<OpenedMovie> m_open{this};
};
