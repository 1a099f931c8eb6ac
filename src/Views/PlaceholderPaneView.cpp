/*
 * Draws a framed pane that holds nothing but a title bar. Each state change queues a repaint, and
 * painting asks the state afresh which side has the focus, so no copy of it is kept here. A left
 * click goes the other way and writes this pane's side into the state as the focused one.
 */
#include "Views/PlaceholderPaneView.h"

#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosPaneChrome.h"
#include "Theme/Widgets/DosText.h"
#include "Views/PaneTitleStyle.h"

#include <QMouseEvent>
#include <QPainter>

PlaceholderPaneView::PlaceholderPaneView(AppState &state, PaneSide side, const QString &title, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&state, &AppState::anyChanged, this, qOverload<>(&QWidget::update));
}

void PlaceholderPaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DosPaneChrome::paint(p, rect());
    const QRect content = DosPaneChrome::contentRect(rect());
    const bool active = m_state.focusedSide() == m_side;
    const int barHeight = DosText::lineHeight(font()) + 2 * DOSPaneHeader::verticalPadding;
    const QRect bar(content.left(), content.top(), content.width(), barHeight);
    // No colour may come back for this focus and layout; the pane chrome then shows through behind
    // the title.
    if (const auto color = DOSPaneHeader::barColor(active, m_state.layoutMode))
        p.fillRect(bar, *color);
    // QRect::bottom() is top + height - 1, so the rule covers the bar's own last pixel row: top 2
    // and height 20 put it at 21.
    if (DOSPaneHeader::showsBottomRule(active, m_state.layoutMode))
        p.fillRect(QRect(bar.left(), bar.bottom(), bar.width(), 1), DOSTheme::frame());
    p.setPen(PaneTitleStyle::ink(PaneTitleRole::title(), active));
    p.drawText(bar.adjusted(DOSPaneHeader::horizontalPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void PlaceholderPaneView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_state.setFocusedSide(m_side);
        m_state.viewer().syncDualPreviewToFocus();
    }
}
