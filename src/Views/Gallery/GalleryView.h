// A pane in gallery mode: the title bar ("GALLERY", the path, the cell count), the grid of
// thumbnails and a line of key hints, framed in the pane chrome. A click anywhere focuses it.
#pragma once

#include "Models/PaneMode.h"
#include "Views/FilerHeaderModel.h"

#include <QWidget>

class AppState;
class DosLabel;
class FilerPaneHeader;
class GalleryGridView;

class GalleryView : public QWidget {
    Q_OBJECT
public:
    GalleryView(AppState &state, PaneSide side, QWidget *parent = nullptr);

    FilerPaneHeader *header() const { return m_header; }
    GalleryGridView *grid() const { return m_grid; }
    DosLabel *hint() const { return m_hint; }

    // The file pane's title bar with the title "GALLERY" and the number of cells.
    static QList<HeaderPiece> headerPieces(const AppState &state, PaneSide side);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void syncFromState();

    AppState &m_state;
    PaneSide m_side;
    FilerPaneHeader *m_header;
    GalleryGridView *m_grid;
    DosLabel *m_hint;
};
