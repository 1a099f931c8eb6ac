// The title bar of the search pane: "SEARCH", the hint that Esc leaves the search, and the tag
// count of the pane whose tags mark the hits. A click focuses the pane.
#pragma once

#include "Models/PaneMode.h"
#include "Views/PaneHeaderRow.h"

#include <QWidget>

class AppState;

class FileSearchHeader : public QWidget {
    Q_OBJECT
public:
    FileSearchHeader(AppState &state, PaneSide side, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The title, then the hint and the tag count against the right edge: where each goes.
    QList<PaneHeaderRow::Placed> layoutPieces() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool isActive() const;
    QList<PaneHeaderRow::Piece> trailingPieces() const;

    AppState &m_state;
    PaneSide m_side;
};
