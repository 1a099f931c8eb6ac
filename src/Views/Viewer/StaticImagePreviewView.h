// An animated GIF or APNG in the viewer: all frames decoded once on a worker, each shown as soon
// as it is there, one at a time (fitted into the pane), stepped with Up and Down or with the two
// buttons of the badge in the top right corner, which also shows the frame number, the number of
// frames the file holds and the format. Nothing plays by itself. The frame shown is the pane's
// face's frame index; a frame not decoded yet is waited for, the frame shown and its number staying
// until it comes. When fewer frames decode than announced, the count is corrected in this pane's
// own face.
#pragma once

#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"
#include "Platform/JobRuntime.h"
#include "Services/Preview/TiledPicture.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <functional>

class AppState;
class FixedFileIconView;
class QLabel;
class QToolButton;
struct PreviewFacts;

class StaticImagePreviewView : public QWidget {
    Q_OBJECT
public:
    StaticImagePreviewView(AppState &state, PaneSide side, const QString &url, const AnimatedImageInfo &info,
                           QWidget *parent = nullptr);
    ~StaticImagePreviewView() override;

    const QString &url() const { return m_url; }
    // The face's frame index; any integer selects a frame by the positive modulo rule.
    void setFrameIndex(int index);
    void setFacts(const PreviewFacts &facts);

    // Until every frame is decoded; the first ones may be shown before.
    bool isLoading() const { return m_loading; }
    int decodedFrameCount() const { return int(m_frames.size()); }
    // The canvas of the frames; empty while nothing is decoded.
    QSize pixelSize() const { return m_frames.isEmpty() ? QSize() : m_frames.first().size(); }
    // The frame shown: 0 while nothing is decoded.
    int frameIndex() const { return m_shown; }
    QString positionText() const;
    QString badgeAccessibleText() const;
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QWidget *badge() const { return m_badge; }
    QRectF imageFrame() const;

    // Tests: runs `gate` on the decoding thread each time a frame has been handed on to the view,
    // with the number of frames made so far (a test holds the decode there); empty for none. Taken
    // by the decodes started afterwards.
    static void setFrameGateForTesting(std::function<void(int framesMade)> gate);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadFrames();
    // Main thread: frames decoded so far, in order, after those taken before.
    void takeFrames(const QList<TiledPicture> &frames);
    // Shows the frame the index names when it is decoded; true when the frame shown changed.
    bool showWantedFrame();
    void updateBadge();
    void placeBadge();

    AppState &m_state;
    PaneSide m_side;
    QString m_url;
    AnimatedImageInfo m_info;
    QList<TiledPicture> m_frames;
    int m_fileFrameCount = 0;
    bool m_loading = true;
    int m_index = 0;
    int m_shown = 0;
    QPixmap m_scaled;
    int m_scaledIndex = -1;
    CancelToken m_decode;
    FixedFileIconView *m_icon;
    QWidget *m_badge;
    QToolButton *m_previous;
    QToolButton *m_next;
    QLabel *m_position;
    QLabel *m_format;
};
