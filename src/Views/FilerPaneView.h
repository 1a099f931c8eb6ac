// One file pane in its list form: the title bar, the list of the pane's entries and, while the
// quick filter runs here, the filter bar; framed in the pane chrome. A click anywhere focuses
// the pane; files dragged over it are taken as a copy into its folder.
#pragma once

#include "Models/PaneMode.h"

#include <QWidget>

class AppState;
class FilerFilterBar;
class FilerListView;
class FilerPaneHeader;

class FilerPaneView : public QWidget {
    Q_OBJECT
public:
    FilerPaneView(AppState &state, PaneSide side, QWidget *parent = nullptr);

    PaneSide side() const { return m_side; }
    FilerPaneHeader *header() const { return m_header; }
    FilerListView *list() const { return m_list; }
    FilerFilterBar *filterBar() const { return m_filterBar; }
    // True while a file drag hovers the pane outside any folder row.
    bool isDropTargeted() const { return m_dropTargeted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setDropTargeted(bool on);
    void hoverDrag(QDragMoveEvent *event);

    AppState &m_state;
    PaneSide m_side;
    FilerPaneHeader *m_header;
    FilerListView *m_list;
    FilerFilterBar *m_filterBar;
    QWidget *m_outline;
    bool m_dropTargeted = false;
};
