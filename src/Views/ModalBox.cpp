/*
 * Measures, wraps and paints the text and frames of hand-drawn boxes, keeping no state between
 * calls. Text goes through wrapLines, may be shortened by elideMiddleLines, and is then drawn line
 * by line with paintLine. Wrapping and drawing have to use the same font, or the lines no longer
 * fit the measured width.
 */
#include "Views/ModalBox.h"

#include "Theme/ModalPalette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace ModalBox {

int lineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

QStringList wrapLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            // An empty paragraph would yield no text to lay out, so the blank line is added by
            // hand.
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width is kept at 1 or more, even when a caller passes zero or a negative room.
            line.setLineWidth(qMax(1, width));
            QString part = paragraph.mid(line.textStart(), line.textLength());
            // Only the space a wrap broke at goes; leading spaces belong to the text (a name may
            // begin with them).
            if (line.textStart() + line.textLength() < paragraph.size()) {
                while (!part.isEmpty() && part.back().isSpace())
                    part.chop(1);
            }
            lines << part;
        }
        layout.endLayout();
    }
    return lines;
}

QStringList elideMiddleLines(const QStringList &lines, int maxLines)
{
    if (lines.size() <= maxLines)
        return lines;
    const int kept = qMax(0, maxLines - 1);
    const int tail = kept / 2;
    const int head = kept - tail;
    QStringList shown = lines.mid(0, head);
    shown << QStringLiteral("\u2026");
    shown << lines.mid(lines.size() - tail);
    return shown;
}

void paintFrame(QPainter &painter, const QRect &box)
{
    painter.fillRect(box, ModalPalette::boxBackground());
    QPen pen(ModalPalette::accent(), borderWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so moving the path in by 1 keeps the 2-wide stroke inside
    // the box.
    painter.drawRect(QRectF(box).adjusted(1, 1, -1, -1));
    painter.restore();
}

void paintRule(QPainter &painter, const QRect &box, int y)
{
    painter.fillRect(QRect(box.left(), y, box.width(), 1), ModalPalette::rule());
}

void paintLine(QPainter &painter, int x, int top, const QString &text, const QColor &color)
{
    painter.setPen(color);
    // drawText expects the baseline, so the ascent of the painter's current font is added to the
    // top.
    painter.drawText(QPoint(x, top + QFontMetrics(painter.font()).ascent()), text);
}

} // namespace ModalBox
