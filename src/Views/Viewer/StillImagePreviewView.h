// A still image fitted into the pane: decoded on a worker (never on the main thread), drawn
// scaled down to fit with a margin of 8 on each side and never enlarged. While a new file
// loads the previous image stays; a file that does not decode shows its icon instead, with the
// reason: too large to show, or not readable.
#pragma once

#include "Services/Preview/ImageDecoding.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/LatestJob.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QPainter;

namespace FitImagePreviewView {
// Where an image of this many pixels is drawn in an area of the offered size.
QRectF frame(const QSizeF &pixelSize, const QSizeF &offered);
// Draws the image smoothly scaled into the target, keeping the scaled copy in `cache` for the
// next paint at the same size; a caller that changes the image empties the cache.
void drawScaled(QPainter &painter, const QImage &image, const QRectF &target, QPixmap &cache);
// The same for a picture that scales itself: `scaled` gives it at a size in pixels.
void drawScaled(QPainter &painter, const std::function<QImage(const QSize &)> &scaled, const QRectF &target,
                QPixmap &cache);
} // namespace FitImagePreviewView

class StillImagePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit StillImagePreviewView(QWidget *parent = nullptr);

    // A new path starts a new decode; the facts name the icon shown if it fails.
    void setFacts(const PreviewFacts &facts);
    const QString &path() const { return m_path; }

    bool hasImage() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }
    // What the icon says when the picture does not decode: too large, or not readable.
    static QString note(bool tooLarge);
    bool isLoading() const { return m_decode.isPending(); }
    // The image's size in pixels, as the file gives it (the decoded copy may be smaller).
    QSize pixelSize() const { return m_pixelSize; }
    QRectF imageFrame() const;

    using Decoded = ImageDecoding::Decoded;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showDecoded(const Decoded &decoded);

    QString m_path;
    QImage m_image;
    QSize m_pixelSize;
    bool m_failed = false;
    QPixmap m_scaled; // the image at its drawn size
    FixedFileIconView *m_icon;
    LatestJob<Decoded> m_decode{this};
};
