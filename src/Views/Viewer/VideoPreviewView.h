// A movie in the viewer: a video view with a play button and a position slider, and one player.
// Nothing plays by itself: a new file pauses the old player, and the new one waits, paused on its
// first picture, until the play button is pressed. The file is opened by us on a worker (a
// regular file only) and handed to the player by its descriptor, whatever bytes its name holds.
// The audio output is made only when playing starts: making it connects to the sound server,
// which may take seconds to answer, and opening a movie must not hold the window that long.
// A press on the controls focuses the pane, as a press anywhere in the viewer does.
#pragma once

#include "Services/Preview/RegularFile.h"
#include "Views/Viewer/LatestJob.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

class VideoPreviewView : public QWidget {
    Q_OBJECT
public:
    VideoPreviewView(std::function<void()> focusPane, QWidget *parent = nullptr);
    ~VideoPreviewView() override;

    // Attaches a new paused player when the path differs from the current one.
    void showFile(const QString &path);
    const QString &currentPath() const { return m_path; }
    QMediaPlayer *player() const { return m_player; }
    QToolButton *playButton() const { return m_play; }
    QAudioOutput *audioOutput() const { return m_audio; }
    // The controls in the current theme's colours.
    void applyTheme();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using OpenedFile = std::shared_ptr<RegularFile::Handle>;
    void attach(const OpenedFile &file);
    void tearDown();
    void togglePlay();
    void syncControls();

    std::function<void()> m_focusPane;
    QString m_path;
    QVideoWidget *m_video;
    QToolButton *m_play;
    QSlider *m_position;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    OpenedFile m_file; // kept open while the player reads it
    LatestJob<OpenedFile> m_open{this};
};
