// A movie in the viewer: a video view with a play button and a position slider, and one player.
// Nothing plays by itself: a new file pauses the old player, and the new one waits, paused on its
// first picture, until the play button is pressed. The file is opened by us on a worker (a
// regular file only) and handed to the player by its descriptor, whatever bytes its name holds.
// The picture, the controls and the player are the media module's view, which this one holds.
// The worker that opens the file also reads whether the movie has a sound track: only such a
// movie gets an audio output, and it gets it before the player gets the file (see there).
// While the module loads and the multimedia backend starts on a worker (for the first movie of a
// process), the movie's poster stands in: the generic preview, which draws a frame from the
// movie's start. Then the player takes its place, as it does at once for later movies. Without
// the module the poster stays, and it comes back for a file the player cannot open. A still
// picture under a movie's name never goes to the player: the poster shows it.
// A press on the controls focuses the pane, as a press anywhere in the viewer does.
#pragma once

#include "Services/Preview/MediaModule.h"
#include "Services/Preview/RegularFile.h"
#include "Views/Viewer/LatestJob.h"
#include "Views/Viewer/PreviewFacts.h"

#include <QWidget>
#include <functional>
#include <memory>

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
    // Null while the player is shown.
    QuickLookPreviewView *poster() const { return m_poster; }
    // The player, not the poster, is shown.
    bool showsPlayer() const { return m_view && !m_poster; }
    // The controls in the current theme's colours.
    void applyTheme();

private:
    struct OpenedMovie {
        std::shared_ptr<RegularFile::Handle> file;
        bool soundTrack = false;
        bool stillPicture = false; // a picture under a movie's name: the poster shows it
    };
    void makePlayerView();
    void showPoster();
    void showPlayer();
    void attach(const OpenedMovie &movie);

    std::function<void()> m_focusPane;
    QString m_path;
    PreviewFacts m_facts;
    QuickLookPreviewView *m_poster = nullptr;
    MediaModule::VideoView *m_view = nullptr;
    bool m_opened = false; // the current path's open has ended, in m_movie
    OpenedMovie m_movie;   // its file kept open while the player reads it
    LatestJob<OpenedMovie> m_open{this};
};
