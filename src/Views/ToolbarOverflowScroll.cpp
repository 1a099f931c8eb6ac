#include "Views/ToolbarOverflowScroll.h"

#include "Theme/ModalPalette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace {

// A scroll area that paints the box background behind the row and turns every wheel turn,
// vertical ones included, into sideways scrolling.
class SidewaysScrollArea : public QScrollArea {
public:
    explicit SidewaysScrollArea(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), ModalPalette::boxBackground());
    }

    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint pixels = event->pixelDelta();
        int delta = pixels.x() != 0 ? pixels.x() : pixels.y();
        if (delta == 0) {
            const QPoint angle = event->angleDelta();
            const int steps = angle.x() != 0 ? angle.x() : angle.y();
            delta = steps * QApplication::wheelScrollLines() * horizontalScrollBar()->singleStep() / 120;
        }
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta);
        event->accept();
    }
};

} // namespace

ToolbarOverflowScroll::ToolbarOverflowScroll(QWidget *parent)
    : QWidget(parent), m_scroll(new SidewaysScrollArea(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->horizontalScrollBar()->setSingleStep(20);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { refresh(false); });
}

void ToolbarOverflowScroll::setContent(QWidget *content)
{
    m_scroll->setWidget(content);
    if (content)
        content->setAutoFillBackground(false);
    layoutDocument();
    refresh(true);
}

QWidget *ToolbarOverflowScroll::content() const
{
    return m_scroll->widget();
}

void ToolbarOverflowScroll::setContentEpoch(int epoch)
{
    const bool changed = epoch != m_epoch;
    m_epoch = epoch;
    QPointer<ToolbarOverflowScroll> self(this);
    QTimer::singleShot(0, this, [self, changed] {
        if (!self)
            return;
        self->layoutDocument();
        self->refresh(changed);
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
    m_scroll->horizontalScrollBar()->setValue(offset);
}

void ToolbarOverflowScroll::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scroll area follows through the layout; measure once it has.
    m_scroll->setGeometry(rect());
    layoutDocument();
    refresh(false);
}

void ToolbarOverflowScroll::layoutDocument()
{
    QWidget *row = m_scroll->widget();
    if (!row)
        return;
    const QSize fitting = row->sizeHint();
    const int visibleHeight = m_scroll->viewport()->height();
    row->resize(qMax(fitting.width(), 1), std::max({visibleHeight, fitting.height(), 1}));
}

void ToolbarOverflowScroll::refresh(bool resetScroll)
{
    layoutDocument();
    QWidget *row = m_scroll->widget();
    const double contentWidth = row ? row->width() : 0;
    const double visibleWidth = m_scroll->viewport()->width();
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    if (resetScroll || contentWidth <= visibleWidth + tolerance)
        bar->setValue(0);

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
    if (left != m_left) {
        m_left = left;
        emit canScrollLeftChanged(left);
    }
    if (right != m_right) {
        m_right = right;
        emit canScrollRightChanged(right);
    }
}
