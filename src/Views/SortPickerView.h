// The "SORT" box: the three sort orders of a file pane, the highlighted one marked with "▶",
// the focused pane's order with "✓". A click on an entry applies it.
#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>

class AppState;

class SortPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxWidth = 280;

    SortPickerView(AppState &state, QWidget *parent);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The whole row of each entry, empty space included.
    QRect entryRect(int index) const;
    // The hint as it is drawn at the box's width, one line per row.
    QStringList shownHintLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    AppState &m_state;
};
