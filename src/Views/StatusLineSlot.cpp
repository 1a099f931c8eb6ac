/*
 * Holds one view at a time, edge to edge, over a background with a one-pixel rule along its top.
 * The height is the view's own, or a text line plus 6 while empty.
 */
#include "Views/StatusLineSlot.h"

#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QPainter>
#include <QVBoxLayout>

StatusLineSlot::StatusLineSlot(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void StatusLineSlot::setContent(QWidget *view)
{
    // The slot owns its view and deletes the old one here, so the new one must be a different
    // widget.
    delete m_content;
    m_content = view;
    if (view)
        layout()->addWidget(view);
    updateGeometry();
}

QSize StatusLineSlot::sizeHint() const
{
    if (m_content)
        return m_content->sizeHint();
    return {200, DosText::lineHeight(font()) + 6};
}

void StatusLineSlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    p.fillRect(QRect(0, 0, width(), 1), DOSTheme::frame());
}
