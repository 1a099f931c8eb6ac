/*
 * Builds one file pane from its header, list and filter bar, and draws the frame around them. A
 * drag over the list is handled there and reported back through onPaneDropHover, while drag events
 * that reach the pane itself go through hoverDrag. Both ways meet in setDropTargeted, which shows
 * the outline for a drop that would go to the pane and not to a folder row.
 */
#include "Views/FilerPaneView.h"

#include "Features/FileOperations/FileOperations.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosPaneChrome.h"
#include "Views/FilerDropSupport.h"
#include "Views/FilerFilterBar.h"
#include "Views/FilerListView.h"
#include "Views/FilerPaneHeader.h"

#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The accent outline around a pane under a drag; it never takes the mouse.
class DropOutline : public QWidget {
public:
    explicit DropOutline(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(DOSTheme::accent(), 2));
        p.setBrush(Qt::NoBrush);
        // A pen of width 2 is centred on its line, so moving the rectangle in by 1 keeps the whole
        // stroke inside the widget.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};
} // namespace

FilerPaneView::FilerPaneView(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAcceptDrops(true);
    m_header = new FilerPaneHeader(state, side, this);
    m_list = new FilerListView(state, side, this);
    m_filterBar = new FilerFilterBar(state, side, this);
    m_list->onPaneDropHover = [this](bool on) { setDropTargeted(on); };

    auto *column = new QVBoxLayout(this);
    const int inset = DosPaneChrome::inset;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    column->addWidget(m_header);
    // The stretch of 1 gives the spare height to the list.
    column->addWidget(m_list, 1);
    column->addWidget(m_filterBar);
    // The outline stays out of the layout so that it can lie over the other widgets, which is why
    // resizeEvent has to size it.
    m_outline = new DropOutline(this);
}

void FilerPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
}

void FilerPaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DosPaneChrome::paint(p, rect());
}

void FilerPaneView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_state.setFocusedSide(m_side);
        m_state.viewer().syncDualPreviewToFocus();
    }
}

void FilerPaneView::setDropTargeted(bool on)
{
    // Drag moves repeat the same value many times over, and only a real change goes further.
    if (on == m_dropTargeted)
        return;
    m_dropTargeted = on;
    m_outline->setVisible(on);
    // Puts the outline above its sibling widgets, which would otherwise be able to cover it.
    m_outline->raise();
}

void FilerPaneView::hoverDrag(QDragMoveEvent *event)
{
    if (!FilerDropSupport::acceptablePaths(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    FilerDropSupport::acceptAsCopy(event);
    // The pointer is on no row here, so a folder row marked earlier must lose its mark.
    m_state.fileOperations().setFilerDropTarget(m_side, std::nullopt);
    setDropTargeted(true);
}

void FilerPaneView::dragEnterEvent(QDragEnterEvent *event)
{
    hoverDrag(event);
}

void FilerPaneView::dragMoveEvent(QDragMoveEvent *event)
{
    hoverDrag(event);
}

void FilerPaneView::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropTargeted(false);
}

void FilerPaneView::dropEvent(QDropEvent *event)
{
    const auto paths = FilerDropSupport::acceptablePaths(event->mimeData(), event->possibleActions());
    if (!paths) {
        event->ignore();
        return;
    }
    setDropTargeted(false);
    // No row is passed, so the drop is meant for the pane itself. The event is accepted only once
    // the operation has taken the paths; a refusal is reported back to the drag's source as
    // ignored.
    if (!m_state.fileOperations().acceptFilerDrop(*paths, m_side, std::nullopt)) {
        event->ignore();
        return;
    }
    FilerDropSupport::acceptAsCopy(event);
}
