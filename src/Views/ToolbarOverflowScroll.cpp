/*
 * Shows one row of content through an inner scroll area without bars and reports whether more lies
 * to the left or right. Wheel turns, scrollTo, resizes and content changes lead to refresh, which
 * sizes the row, places the visible part and then derives the two edge flags from the result. With
 * item spans, m_firstItem is the real scroll position and the hidden bar only follows it; without
 * spans, the bar's value is the position. m_placing marks the time in which the code itself moves
 * the area, so that the bar's signals are not taken for scrolling from outside.
 */
#include "Views/ToolbarOverflowScroll.h"

#include "Theme/ModalPalette.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// One notch of a mouse wheel.
constexpr int wheelNotch = 120;

// A scroll area that paints the box background behind the row and hands every wheel turn to
// its owner, which turns vertical ones into sideways scrolling too.
class SidewaysScrollArea : public QScrollArea {
public:
    SidewaysScrollArea(QWidget *parent, std::function<void(QWheelEvent *)> onWheel)
        : QScrollArea(parent), m_onWheel(std::move(onWheel))
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The row keeps the size layoutDocument gives it; the scroll area must not stretch or
        // squeeze it to the viewport.
        setWidgetResizable(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Paint events of a scroll area belong to its viewport, so the painter has to open on that
        // and not on the area itself.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), ModalPalette::boxBackground());
    }

    void wheelEvent(QWheelEvent *event) override { m_onWheel(event); }

private:
    std::function<void(QWheelEvent *)> m_onWheel;
};

// Sideways movement wins when there is any: (-3, 40) gives -3, while a plain wheel's (0, -120)
// gives -120.
int alongRow(QPoint delta)
{
    return delta.x() != 0 ? delta.x() : delta.y();
}

// The item shown first when the row is scrolled to this offset: the last one starting there or
// before.
int itemAt(const ToolbarOverflowScroll::ItemSpans &spans, double offset)
{
    // The search needs spans in ascending order. Items starting at 0, 50 and 120 with offset 60
    // give index 1; an empty list or an offset before the second item gives 0.
    int index = 0;
    for (int i = 1; i < spans.size() && spans[i].first <= offset + ToolbarOverflowScroll::tolerance; ++i)
        index = i;
    return index;
}

} // namespace

ToolbarOverflowScroll::ToolbarOverflowScroll(QWidget *parent)
    : QWidget(parent), m_scroll(new SidewaysScrollArea(this, [this](QWheelEvent *event) { scrollByWheel(event); }))
{
    m_scroll->horizontalScrollBar()->setSingleStep(20);
    // Placing the area changes the bar's range and value; without the m_placing check those
    // signals would overwrite m_firstItem halfway through a placement.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_placing)
            return;
        // Moved from outside (the scroll area keeping its range): a row of items goes on from
        // the item there.
        if (m_itemSpans && content())
            m_firstItem = itemAt(m_itemSpans(), value);
        refresh(false);
    });
}

void ToolbarOverflowScroll::setContent(QWidget *content)
{
    m_scroll->setWidget(content);
    // QScrollArea::setWidget switches the widget's background filling on, so it can be switched
    // off only after that call; otherwise the row would cover the box background.
    if (content)
        content->setAutoFillBackground(false);
    layoutDocument();
    refresh(true);
}

QWidget *ToolbarOverflowScroll::content() const
{
    return m_scroll->widget();
}

void ToolbarOverflowScroll::setItemSpans(std::function<ItemSpans()> spans)
{
    m_itemSpans = std::move(spans);
    refresh(false);
}

void ToolbarOverflowScroll::setEdgeReserve(int width)
{
    if (width == m_edgeReserve)
        return;
    m_edgeReserve = width;
    refresh(false);
}

void ToolbarOverflowScroll::setContentEpoch(int epoch)
{
    // The comparison comes before the new epoch is stored, and each timer call carries its own
    // result. An update with the same epoch that follows in the same turn therefore cannot cancel
    // a pending return to the start.
    const bool changed = epoch != m_epoch;
    m_epoch = epoch;
    QPointer<ToolbarOverflowScroll> self(this);
    QTimer::singleShot(0, this, [self, changed] {
        if (!self)
            return;
        self->layoutDocument();
        self->refresh(changed);
        // The second pass measures again but does not reset, so scrolling done between the two
        // turns is kept.
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            self->layoutDocument();
            self->refresh(false);
        });
    });
}

int ToolbarOverflowScroll::scrollOffset() const
{
    return m_scroll->horizontalScrollBar()->value();
}

void ToolbarOverflowScroll::scrollTo(int offset)
{
    // With items the offset is turned into a first item and refresh places it within the limits.
    // Without them the bar moves, and its valueChanged signal runs the refresh.
    if (m_itemSpans && content()) {
        m_firstItem = itemAt(m_itemSpans(), offset);
        refresh(false);
        return;
    }
    m_scroll->horizontalScrollBar()->setValue(offset);
}

void ToolbarOverflowScroll::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutDocument();
    refresh(false);
}

void ToolbarOverflowScroll::paintEvent(QPaintEvent *)
{
    // The free ends beside the visible part belong to the scroller too.
    QPainter painter(this);
    painter.fillRect(rect(), ModalPalette::boxBackground());
}

void ToolbarOverflowScroll::wheelEvent(QWheelEvent *event)
{
    scrollByWheel(event);
}

void ToolbarOverflowScroll::scrollByWheel(QWheelEvent *event)
{
    event->accept();
    const ItemSpans spans = m_itemSpans && content() ? m_itemSpans() : ItemSpans();
    const QPoint pixels = event->pixelDelta();
    // Without spans the row moves by pixels. A trackpad's delta is used as it is; a notch of 120
    // at 3 lines and a single step of 20 gives 120 * 3 * 20 / 120 = 60 pixels. The bar limits the
    // result to its range.
    if (spans.isEmpty()) {
        int delta = alongRow(pixels);
        if (delta == 0)
            delta = alongRow(event->angleDelta()) * QApplication::wheelScrollLines()
                    * m_scroll->horizontalScrollBar()->singleStep() / wheelNotch;
        m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->value() - delta);
        return;
    }

    // Turning down or swiping left brings the items on the right into view, one whole item
    // per wheel notch, or per half an item's width on a trackpad.
    const auto keepDirection = [](int &rest, int delta) {
        if ((rest < 0) != (delta < 0))
            rest = 0;
        rest += delta;
    };
    int steps = 0;
    if (const int delta = alongRow(pixels); delta != 0) {
        keepDirection(m_pixelRest, delta);
        // The item passed is the first one when going right and the one before it when going left.
        // With items starting every 60 pixels half is 30, so a rest of -75 makes two steps right
        // and leaves -15. The loop also ends where there is no neighbour to measure against.
        for (;;) {
            const bool toRight = m_pixelRest < 0;
            const int passed = m_firstItem + steps - (toRight ? 0 : 1);
            if (passed < 0 || passed + 1 >= spans.size())
                break;
            const int half = std::max(1, (spans[passed + 1].first - spans[passed].first) / 2);
            if (std::abs(m_pixelRest) < half)
                break;
            m_pixelRest += toRight ? half : -half;
            steps += toRight ? 1 : -1;
        }
    } else if (const int delta = alongRow(event->angleDelta()); delta != 0) {
        // Small turns add up to whole notches: -150 gives one step right and leaves -30, as
        // division and remainder both keep the sign.
        keepDirection(m_angleRest, delta);
        steps = -(m_angleRest / wheelNotch);
        m_angleRest %= wheelNotch;
    }
    if (steps == 0)
        return;
    const int wanted = m_firstItem + steps;
    m_firstItem = std::clamp(wanted, 0, lastFirstItem(spans, content()->width()));
    if (m_firstItem != wanted)
        m_angleRest = m_pixelRest = 0; // at an end: no swipe is banked against the way back
    refresh(false);
}

void ToolbarOverflowScroll::layoutDocument()
{
    QWidget *row = m_scroll->widget();
    if (!row)
        return;
    // The resize can shrink the bar's range and so start a nested refresh through valueChanged;
    // that one finds the row already at its size.
    const QSize fitting = row->sizeHint();
    const int visibleHeight = m_scroll->viewport()->height();
    row->resize(qMax(fitting.width(), 1), std::max({visibleHeight, fitting.height(), 1}));
}

int ToolbarOverflowScroll::lastFirstItem(const ItemSpans &spans, double contentWidth) const
{
    // The first item from which the rest fits beside the left reserve.
    for (int i = 1; i < spans.size(); ++i)
        if (contentWidth - spans[i].first <= width() - m_edgeReserve + tolerance)
            return i;
    // Even the last item is wider than the room here, yet it must still be reachable; an empty
    // list gives 0.
    return std::max(0, int(spans.size()) - 1);
}

void ToolbarOverflowScroll::placeItems(const ItemSpans &spans, double contentWidth)
{
    int x = 0;
    int visibleWidth = width();
    int offset = 0;
    if (contentWidth <= width() + tolerance) {
        m_firstItem = 0;
    } else {
        // The limit is applied on each placement, since a resize or new content may have made the
        // old first item too large.
        m_firstItem = std::clamp(m_firstItem, 0, lastFirstItem(spans, contentWidth));
        offset = spans[m_firstItem].first;
        x = m_firstItem > 0 ? m_edgeReserve : 0;
        int room = width() - x;
        // With the widths above and first item 1, x is 20 and the room 180. The remaining 250 does
        // not fit, so the room drops to 160 and the items ending at 100, 150 and 200 fit: the area
        // becomes 150 wide.
        if (contentWidth - offset > room + tolerance) {
            room -= m_edgeReserve;
            // Up to the last item that fits whole; an item wider than all the room is cut.
            int end = offset + room;
            for (int i = m_firstItem; i < spans.size() && spans[i].second - offset <= room; ++i)
                end = spans[i].second;
            visibleWidth = end - offset;
        } else {
            visibleWidth = int(std::ceil(contentWidth)) - offset;
        }
    }
    // The geometry comes before the value because the bar's range follows the area's width; an
    // offset set first could be cut to the old range.
    m_placing = true;
    m_scroll->setGeometry(x, 0, std::max(visibleWidth, 0), height());
    m_scroll->horizontalScrollBar()->setValue(offset);
    m_placing = false;
}

void ToolbarOverflowScroll::refresh(bool resetScroll)
{
    if (m_placing)
        return;
    layoutDocument();
    QWidget *row = m_scroll->widget();
    const double contentWidth = row ? row->width() : 0;
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    if (resetScroll)
        m_firstItem = m_angleRest = m_pixelRest = 0;
    const ItemSpans spans = m_itemSpans && row ? m_itemSpans() : ItemSpans();
    if (!spans.isEmpty()) {
        placeItems(spans, contentWidth);
    } else {
        m_scroll->setGeometry(rect());
        if (resetScroll || contentWidth <= m_scroll->viewport()->width() + tolerance)
            bar->setValue(0);
    }

    // The flags are read from the area as placed, not from the wanted position. Value 50 and width
    // 150 in a row of 300 show 50 to 200, so both flags are true.
    const double visibleWidth = m_scroll->viewport()->width();
    bool left = false, right = false;
    if (visibleWidth > 1 && contentWidth > 1 && contentWidth > visibleWidth + tolerance) {
        const double minX = bar->value();
        const double maxX = minX + visibleWidth;
        left = minX > tolerance;
        right = maxX < contentWidth - tolerance;
    }
    emitFlags(left, right);
}

void ToolbarOverflowScroll::emitFlags(bool left, bool right)
{
    // Each flag is stored before its signal goes out, so a slot that asks for it or causes another
    // refresh meets the new value and gets no repeated signal.
    if (left != m_left) {
        m_left = left;
        emit canScrollLeftChanged(left);
    }
    if (right != m_right) {
        m_right = right;
        emit canScrollRightChanged(right);
    }
}
