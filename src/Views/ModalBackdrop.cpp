#include "Views/ModalBackdrop.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

ModalBackdrop::ModalBackdrop(double opacity, QWidget *parent)
    : QWidget(parent), m_opacity(opacity)
{
    if (parent)
        parent->installEventFilter(this);
    coverParent();
}

void ModalBackdrop::setBox(QWidget *box)
{
    m_box = box;
    if (box && box->parentWidget() != this)
        box->setParent(this);
    relayout();
}

void ModalBackdrop::relayout()
{
    coverParent();
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow())
            continue;
        if (widget != m_box) {
            widget->hide();
            continue;
        }
        // A box is never larger than the window: the bound tells a box that can give way (a long
        // message) how much room there is, and anything still taller is cut at the bottom rather
        // than pushing its title off the top.
        if (widget->maximumHeight() != height())
            widget->setMaximumHeight(height());
        int w = qMin(widget->sizeHint().width(), width());
        w = qMax(w, qMin(widget->minimumWidth(), width()));
        int h = widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height();
        h = qMin(h, height());
        widget->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        widget->show();
    }
    update();
}

void ModalBackdrop::coverParent()
{
    if (parentWidget() && geometry() != parentWidget()->rect())
        setGeometry(parentWidget()->rect());
}

bool ModalBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

bool ModalBackdrop::event(QEvent *event)
{
    // A box whose content changed asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void ModalBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(m_opacity)));
}

void ModalBackdrop::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_action && !(m_box && m_box->geometry().contains(event->position().toPoint())))
        m_action();
}
