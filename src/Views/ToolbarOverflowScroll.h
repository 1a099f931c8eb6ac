// Hosts a row wider than the window (the function-key legend) in a sideways scroller without
// visible scroll bars: a trackpad or a mouse wheel scrolls it. It tells whether content lies
// hidden beyond the left and the right edge, and goes back to the start whenever the content
// changes in kind (its epoch changes) or fits.
//
// A row made of items (setItemSpans) is shown in whole items only: while it overflows, the
// visible part starts and ends at item edges, leaves the edge reserve free at each end beyond
// which items lie (room for the owner's scroll arrows), and the wheel steps item by item.
#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <utility>

class QScrollArea;
class QWheelEvent;

class ToolbarOverflowScroll : public QWidget {
    Q_OBJECT
public:
    // Within this many pixels content counts as fitting and an edge as reached.
    static constexpr double tolerance = 0.5;
    // Left and right edge of each item in row coordinates, left to right.
    using ItemSpans = QList<std::pair<int, int>>;

    explicit ToolbarOverflowScroll(QWidget *parent = nullptr);

    // Hosts the row (taking ownership) and shows it from its start.
    void setContent(QWidget *content);
    QWidget *content() const;
    // Where the row's items lie, asked at every measurement; without it the row scrolls by pixels.
    void setItemSpans(std::function<ItemSpans()> spans);
    // Width kept free at an edge while items lie beyond it.
    void setEdgeReserve(int width);
    // Called by the owner on every update of the row: a new epoch scrolls back to the start.
    // Measured on the next turn of the event loop and once more on the turn after.
    void setContentEpoch(int epoch);
    int contentEpoch() const { return m_epoch; }

    bool canScrollLeft() const { return m_left; }
    bool canScrollRight() const { return m_right; }
    int scrollOffset() const;
    // Scrolls as the user would; a row of items shows the item at the offset first.
    void scrollTo(int offset);

signals:
    void canScrollLeftChanged(bool canScroll);
    void canScrollRightChanged(bool canScroll);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Over the free ends, where the arrows are, the wheel scrolls the row too.
    void wheelEvent(QWheelEvent *event) override;

private:
    // The row at its own width, never the visible width; as high as the scroller.
    void layoutDocument();
    void refresh(bool resetScroll);
    // Places the visible part on whole items from m_firstItem on.
    void placeItems(const ItemSpans &spans, double contentWidth);
    int lastFirstItem(const ItemSpans &spans, double contentWidth) const;
    void scrollByWheel(QWheelEvent *event);
    void emitFlags(bool left, bool right);

    QScrollArea *m_scroll;
    std::function<ItemSpans()> m_itemSpans;
    int m_edgeReserve = 0;
    int m_firstItem = 0;
    // Wheel movement not yet worth a whole item.
    int m_angleRest = 0;
    int m_pixelRest = 0;
    bool m_placing = false;
    int m_epoch = -1;
    bool m_left = false;
    bool m_right = false;
};
