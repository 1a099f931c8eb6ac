// The one-line legend strip along the top of the window: on the left the row of key legends
// for the modifiers held (dimmed where the command does not apply to the focused pane), on the
// right the indicators of open modes and the three clickable setting toggles.
#pragma once

#include "Views/ToolbarOverflowScroll.h"

#include <QWidget>

class AppState;

// The row of key legends at its natural width; it never wraps or shrinks.
class LegendItemRow : public QWidget {
    Q_OBJECT
public:
    explicit LegendItemRow(AppState &state, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where each item (key and label) lies in the row, in row order.
    ToolbarOverflowScroll::ItemSpans itemSpans() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Placed {
        double x;
        double keyWidth;
        double labelWidth;
    };
    QList<Placed> place() const;

    AppState &m_state;
};

// Where the item row lives: in a sideways scroller that shows whole items only and reports,
// through setScrollHints, which ends hide items; each arrow has the room the scroller keeps
// free at its end.

class LegendItemArea : public QWidget {
    Q_OBJECT
public:
    LegendItemArea(AppState &state, QWidget *parent = nullptr);
    LegendItemRow *row() const { return m_row; }
    ToolbarOverflowScroll *scroller() const { return m_scroll; }
    QWidget *leftHint() const { return m_leftHint; }
    QWidget *rightHint() const { return m_rightHint; }
    void setScrollHints(bool canScrollLeft, bool canScrollRight);
    // Gives the row its natural width again and puts the arrows at the ends.
    void relayout();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ToolbarOverflowScroll *m_scroll;
    LegendItemRow *m_row;
    QWidget *m_leftHint;
    QWidget *m_rightHint;
};

// The mode indicators and the three toggles; always at full width.
class LegendModeArea : public QWidget {
    Q_OBJECT
public:
    explicit LegendModeArea(AppState &state, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where each toggle is drawn, in toggle order.
    QList<QRectF> toggleRects() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Piece {
        QString text;
        QColor color;
        int toggle; // index into the toggles, -1 for an indicator
    };
    QList<Piece> pieces() const;
    QList<QRectF> pieceRects(const QList<Piece> &pieces) const;

    AppState &m_state;
};

class FunctionToolbarView : public QWidget {
    Q_OBJECT
public:
    explicit FunctionToolbarView(AppState &state, QWidget *parent = nullptr);

    LegendItemArea *itemArea() const { return m_items; }
    LegendModeArea *modeArea() const { return m_modes; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncFromState();

    AppState &m_state;
    LegendItemArea *m_items;
    LegendModeArea *m_modes;
};
