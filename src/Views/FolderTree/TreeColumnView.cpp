/*
 * Paints and scrolls a list of equal rows that it does not store: count and contents are asked
 * from the Source callbacks at each paint, press and range update. Because no row is cached, the
 * owner has to call refresh() when the rows change, or the scroll range and picture go stale. The
 * geometry comes from FilerScrolling, so painting and hit testing agree.
 */
#include "Views/FolderTree/TreeColumnView.h"

#include "Views/ListScrollBar.h"

#include "Models/PathDisplay.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/FilerRowRules.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

using FilerRowRules::horizontalPadding;
using FilerRowRules::listPadding;
using FilerRowRules::verticalPadding;

// refresh() already calls the count callback here, so it must work before the owner has stored the
// pointer to this column.
TreeColumnView::TreeColumnView(Source source, QWidget *parent)
    : QAbstractScrollArea(parent), m_source(std::move(source))
{
    ListScrollBar::setUpPaneList(*this);
    refresh();
}

int TreeColumnView::rowHeight() const
{
    return DosText::lineHeight(font()) + 2 * verticalPadding;
}

QRect TreeColumnView::rowRect(int index) const
{
    return FilerScrolling::rowRect(index, rowHeight(), verticalScrollBar()->value(), viewport()->width());
}

int TreeColumnView::rowAt(const QPoint &position) const
{
    return FilerScrolling::rowAt(position.y(), rowHeight(), verticalScrollBar()->value(), m_source.count());
}

void TreeColumnView::updateScrollRange()
{
    FilerScrolling::setScrollRange(verticalScrollBar(), m_source.count(), rowHeight(), viewport()->height());
}

void TreeColumnView::refresh()
{
    ListScrollBar::applyStyle(verticalScrollBar(), m_styledTheme);
    updateScrollRange();
    viewport()->update();
}

// The range is renewed first because setValue() limits the position to it. With rows of 20 and a
// viewport of 100, row 10 gives 2 + 210 - 50 = 162; rows near either end stop at the end of the
// range.
void TreeColumnView::centreOn(int index)
{
    updateScrollRange();
    if (viewport()->height() <= 1) {
        // Not laid out yet: done once the column has its size.
        m_centreWhenSized = index;
        return;
    }
    m_centreWhenSized.reset();
    const double middle = listPadding + (index + 0.5) * rowHeight() - viewport()->height() / 2.0;
    verticalScrollBar()->setValue(int(std::lround(middle)));
}

void TreeColumnView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    // If the column is still too low, centreOn() keeps the index for the next resize; otherwise it
    // clears it, so later resizes do not scroll again.
    if (m_centreWhenSized)
        centreOn(*m_centreWhenSized);
}

void TreeColumnView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), DOSTheme::background());
    const int n = m_source.count();
    const int rowH = rowHeight();
    const int offset = verticalScrollBar()->value();
    // Only rows touching the viewport are asked for: at offset 45 with rows of 20 and a height of
    // 100 these are 2 to 7. An empty list makes last -1, so the loop does not run.
    const int first = std::max(0, (offset - listPadding) / rowH);
    const int last = std::min(n - 1, (offset + viewport()->height() - listPadding) / rowH);
    const QFontMetricsF metrics(font());
    if (n == 0 && m_source.placeholder) {
        p.setPen(DOSTheme::dim());
        p.drawText(rowRect(0).adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
                   Qt::AlignLeft | Qt::AlignVCenter, m_source.placeholder());
        return;
    }
    for (int i = first; i <= last; ++i) {
        const QRect rect = rowRect(i);
        const Row row = m_source.row(i);
        if (row.fill)
            p.fillRect(rect, *row.fill);
        const QRect inner = rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
        const QString text = VisibleText::line(row.text);
        // The note's width is set aside before the text is shortened, so a long name loses its end
        // rather than the note.
        const double noteWidth = row.note.isEmpty() ? 0 : metrics.horizontalAdvance(QLatin1Char(' ') + row.note);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, inner.width() - noteWidth));
        p.setPen(row.color);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (!row.note.isEmpty()) {
            p.setPen(DOSTheme::dim());
            p.drawText(inner.adjusted(int(std::ceil(metrics.horizontalAdvance(shown))), 0, 0, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, QLatin1Char(' ') + row.note);
        }
    }
}

// Qt sends an ordinary press before a double click, so the callback hears 1 and then 2 for the
// same spot.
void TreeColumnView::press(QMouseEvent *event, int clicks)
{
    if (event->button() != Qt::LeftButton)
        return; // a right click on a row opens no menu
    const int index = rowAt(event->position().toPoint());
    if (index < 0)
        emit pressedOutsideRows();
    else if (m_source.pressed)
        m_source.pressed(index, clicks);
}

void TreeColumnView::mousePressEvent(QMouseEvent *event)
{
    press(event, 1);
}

void TreeColumnView::mouseDoubleClickEvent(QMouseEvent *event)
{
    press(event, 2);
}
