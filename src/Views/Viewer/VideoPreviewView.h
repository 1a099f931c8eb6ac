// A movie in the viewer: a video view with a play button and a position slider, and one player.
// Nothing plays by itself: a new file pauses the old player, and the new one waits, paused on its
// first picture, until the play button is pressed. The file is opened by us on a worker (a
// regular file only) and handed to the player by its descriptor, whatever bytes its name holds.
// The picture, the controls and the player are the media module's view, which this one holds;
// the audio output is made only when playing starts (see there).
// A press on the controls focuses the pane, as a press anywhere in the viewer does.
#pragma once

#include "Services/Preview/MediaModule.h"
#include "Services/Preview/RegularFile.h"
#include "Views/Viewer/LatestJob.h"

#include <QWidget>
#include <functional>
#include <memory>

class VideoPreviewView : public QWidget {
    Q_OBJECT
public:
    VideoPreviewView(const MediaModule::Api &media, std::function<void()> focusPane, QWidget *parent = nullptr);
    ~VideoPreviewView() override;

    // Attaches a new paused player when the path differs from the current one.
    void showFile(const QString &path);
    const QString &currentPath() const { return m_path; }
    // The module's QMediaPlayer and QAudioOutput; null before a file is open and before playing.
    QObject *player() const { return m_view->player(); }
    QObject *audioOutput() const { return m_view->audioOutput(); }
    QToolButton *playButton() const { return m_view->playButton(); }
    // The controls in the current theme's colours.
    void applyTheme();

private:
    using OpenedFile = std::shared_ptr<RegularFile::Handle>;
    void attach(const OpenedFile &file);

    QString m_path;
    MediaModule::VideoView *m_view;
    OpenedFile m_file; // kept open while the player reads it
    LatestJob<OpenedFile> m_open{this};
};
