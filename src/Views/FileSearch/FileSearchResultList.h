// The scrolling list of search hits, painted straight from the state; only the rows inside the
// viewport are painted. A click selects a hit, a double click opens it, a right click focuses
// the pane, selects the hit and pops up its menu. The list keeps the cursor row in the middle.
#pragma once

#include "Models/PaneMode.h"
#include "Theme/ColorTheme.h"

#include <QAbstractScrollArea>
#include <optional>

class AppState;

class FileSearchResultList : public QAbstractScrollArea {
    Q_OBJECT
public:
    FileSearchResultList(AppState &state, PaneSide side, QWidget *parent = nullptr);

    int rowHeight() const;
    // The row under a viewport point; -1 outside the rows.
    int rowAt(const QPoint &viewportPosition) const;
    QRect rowRect(int index) const;

    void syncFromState();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int rowCount() const;
    void updateScrollRange();
    void centreRow(int index);
    void focusPane();
    void applyScrollBarStyle();

    AppState &m_state;
    PaneSide m_side;
    int m_seenSelection = -1;
    std::optional<ColorTheme> m_styledTheme;
};
