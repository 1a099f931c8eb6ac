// An animated GIF or APNG in the viewer: all frames decoded once on a worker, one shown at a time
// (fitted into the pane), stepped with Up and Down or with the two buttons of the badge in the
// top right corner, which also shows the frame number, the number of frames the file holds and
// the format. Nothing plays by itself. The frame shown is the pane's face's frame index; when
// fewer frames decode than announced, the count is corrected in this pane's own face.
#pragma once

#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"
#include "Platform/JobRuntime.h"
#include "Services/Preview/TiledPicture.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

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

    bool isLoading() const { return m_loading; }
    int decodedFrameCount() const { return int(m_frames.size()); }
    // The canvas of the frames; empty while nothing is decoded.
    QSize pixelSize() const { return m_frames.isEmpty() ? QSize() : m_frames.first().size(); }
    // The frame shown: 0 while nothing is decoded.
    int frameIndex() const;
    QString positionText() const;
    QString badgeAccessibleText() const;
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QWidget *badge() const { return m_badge; }
    QRectF imageFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadFrames();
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
