// Hosts a row wider than the window (the function-key legend) in a sideways scroller without
// visible scroll bars: a trackpad or a mouse wheel scrolls it. It tells whether content lies
// hidden beyond the left and the right edge, and goes back to the start whenever the content
// changes in kind (its epoch changes) or fits.
#pragma once

#include <QWidget>

class QScrollArea;

class ToolbarOverflowScroll : public QWidget {
    Q_OBJECT
public:
    // Within this many pixels content counts as fitting and an edge as reached.
    static constexpr double tolerance = 0.5;

    explicit ToolbarOverflowScroll(QWidget *parent = nullptr);

    // Hosts the row (taking ownership) and shows it from its start.
    void setContent(QWidget *content);
    QWidget *content() const;
    // Called by the owner on every update of the row: a new epoch scrolls back to the start.
    // Measured on the next turn of the event loop and once more on the turn after.
    void setContentEpoch(int epoch);
    int contentEpoch() const { return m_epoch; }

    bool canScrollLeft() const { return m_left; }
    bool canScrollRight() const { return m_right; }
    int scrollOffset() const;
    // Scrolls as the user would.
    void scrollTo(int offset);

signals:
    void canScrollLeftChanged(bool canScroll);
    void canScrollRightChanged(bool canScroll);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The row at its own width, never the visible width; as high as the scroller.
    void layoutDocument();
    void refresh(bool resetScroll);
    void emitFlags(bool left, bool right);

    QScrollArea *m_scroll;
    int m_epoch = -1;
    bool m_left = false;
    bool m_right = false;
};
