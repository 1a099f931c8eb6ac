/*
 * Measures text in whole pixels and draws a one-line label sized by those measures.
 */
#include "Theme/Widgets/DosText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace DosText {

int lineHeight(const QFont &font)
{
    // Rounded up, so a height of 15.2 gives 16 and no line is cut.
    return int(std::ceil(QFontMetricsF(font).height()));
}

int width(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace DosText

DosLabel::DosLabel(const QString &text, std::function<QColor()> color, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DosLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size policy is fixed, so the layout must ask for sizeHint() again, or the new text would
    // keep the old width.
    updateGeometry();
    update();
}

QSize DosLabel::sizeHint() const
{
    return {DosText::width(font(), m_text), DosText::lineHeight(font())};
}

void DosLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
