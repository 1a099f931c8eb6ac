/*
 * Works out where a picture fits in an area, paints it through a cached scaled copy, and builds on
 * both a widget for one still image. New facts request a decode, whose result either replaces the
 * image or brings up the icon with a reason. The free functions also serve other picture views,
 * each of which keeps its own cache.
 */
#include "Views/Viewer/StillImagePreviewView.h"

#include "Models/AppLanguage.h"
#include "Services/Preview/ImageDecoding.h"
#include "Theme/ColorTheme.h"

#include <QPainter>
#include <QResizeEvent>

namespace {
constexpr double margin = 8;
// Larger images are decoded scaled down: no pane is that large, and a huge photo would
// otherwise take hundreds of megabytes.
constexpr int decodeLimit = 4096;
} // namespace

namespace FitImagePreviewView {

QRectF frame(const QSizeF &pixelSize, const QSizeF &offered)
{
    // At least 1 is left in a pane narrower than its two margins, which keeps the scale from
    // turning negative.
    const double availW = std::max(offered.width() - 2 * margin, 1.0);
    const double availH = std::max(offered.height() - 2 * margin, 1.0);
    const double w = pixelSize.width(), h = pixelSize.height();
    // The last 1.0 prevents enlarging, and the inner ones a division by zero. A 2000 by 1000 image
    // offered 1016 by 816 has 1000 by 800 available; the ratios are 0.5 and 0.8, so it is drawn
    // 1000 by 500 at (8, 158).
    const double scale = std::min({availW / std::max(w, 1.0), availH / std::max(h, 1.0), 1.0});
    const QSizeF drawn(w * scale, h * scale);
    return QRectF(QPointF((offered.width() - drawn.width()) / 2, (offered.height() - drawn.height()) / 2), drawn);
}


void drawScaled(QPainter &painter, const QImage &image, const QRectF &target, QPixmap &cache)
{
    // The copy must come out at exactly the pixels asked for, so the aspect ratio is ignored: one
    // pixel off, and the size check on the cache would fail at each paint and scale again.
    drawScaled(
        painter,
        [&image](const QSize &pixels) { return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); },
        target, cache);
}

void drawScaled(QPainter &painter, const std::function<QImage(const QSize &)> &scaled, const QRectF &target,
                QPixmap &cache)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
    if (cache.size() != pixels) {
        cache = QPixmap::fromImage(scaled(pixels));
        // Tells the painter that these are device pixels. A 300 by 200 target at ratio 2 has a 600
        // by 400 copy, which would otherwise be drawn at twice the size.
        cache.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(target.topLeft(), cache);
}
} // namespace FitImagePreviewView

StillImagePreviewView::StillImagePreviewView(QWidget *parent)
    : QWidget(parent), m_icon(new FixedFileIconView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_icon->hide();
}

void StillImagePreviewView::setFacts(const PreviewFacts &facts)
{
    m_icon->setFacts(facts);
    if (facts.path == m_path)
        return;
    m_path = facts.path;
    m_failed = false;
    m_icon->setReason(std::nullopt);
    m_icon->hide();
    const QString path = m_path;
    // A view replaced before its picture is made (an animation's view takes its place) stops the
    // decode before the fitted copy is made.
    m_decode.request(
        path,
        std::function<Decoded(const CancelToken &)>([path](const CancelToken &token) {
            return ImageDecoding::decodeFitted(path, decodeLimit, [token] { return token.isCancelled(); });
        }),
        [this](const Decoded &decoded) { showDecoded(decoded); });
}

void StillImagePreviewView::showDecoded(const Decoded &decoded)
{
    m_image = decoded.image;
    // Kept beside the image because the frame is computed from this size, not from that of a
    // reduced copy.
    m_pixelSize = decoded.pixelSize;
    m_scaled = QPixmap();
    m_failed = m_image.isNull();
    // The icon says why it stands in for the picture.
    m_icon->setReason(m_failed ? std::optional(note(decoded.tooLarge)) : std::nullopt);
    m_icon->setVisible(m_failed);
    update();
}

QString StillImagePreviewView::note(bool tooLarge)
{
    return AppLanguages::localized(tooLarge ? QStringLiteral("preview.picture_too_large")
                                            : QStringLiteral("preview.open_failed"));
}

QRectF StillImagePreviewView::imageFrame() const
{
    return FitImagePreviewView::frame(m_pixelSize, size());
}

void StillImagePreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_icon->setGeometry(rect());
}

void StillImagePreviewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    if (m_image.isNull() || m_failed)
        return;
    FitImagePreviewView::drawScaled(p, m_image, imageFrame(), m_scaled);
}
