#include "Views/Viewer/PageFlipGlyph.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor dark = QColor::fromRgbF(0, 0, 0.42);
const QColor light = QColor::fromRgbF(1, 1, 0.55);

struct Page {
    double x, y;
    double opacity;
    double lineWidth;
};
} // namespace

PageFlipGlyph::PageFlipGlyph(int size, QWidget *parent)
    : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PageFlipGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
}

void PageFlipGlyph::paint(QPainter &p, const QRectF &square)
{
    p.save();
    p.translate(square.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    const double w = square.width(), h = square.height();
    // Back to front; each page 0.62 w × 0.72 h.
    const Page pages[] = {{0.28, 0.08, 1.0, 1.2}, {0.16, 0.16, 0.95, 1.2}, {0.04, 0.24, 1.0, 1.4}};
    for (const Page &page : pages) {
        QColor fill = dark;
        fill.setAlphaF(float(page.opacity));
        p.setBrush(fill);
        p.setPen(QPen(light, page.lineWidth));
        p.drawRoundedRect(QRectF(page.x * w, page.y * h, 0.62 * w, 0.72 * h), 1, 1);
    }
    QPainterPath corner;
    corner.moveTo(0.48 * w, 0.24 * h);
    corner.lineTo(0.66 * w, 0.24 * h);
    corner.lineTo(0.66 * w, 0.42 * h);
    corner.closeSubpath();
    QColor cornerFill = light;
    cornerFill.setAlphaF(0.35f);
    p.setBrush(cornerFill);
    p.setPen(QPen(light, 1.0));
    p.drawPath(corner);
    p.restore();
}
