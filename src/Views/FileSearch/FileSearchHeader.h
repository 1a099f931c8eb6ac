// The title bar of the search pane: "SEARCH", the hint that Esc leaves the search, and the tag
// count of the pane whose tags mark the hits. A click focuses the pane.
#pragma once

#include "Models/PaneMode.h"

#include <QWidget>

class AppState;

class FileSearchHeader : public QWidget {
    Q_OBJECT
public:
    FileSearchHeader(AppState &state, PaneSide side, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    AppState &m_state;
    PaneSide m_side;
};
