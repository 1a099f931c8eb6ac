// One column of a pane in tree mode (the folder tree or the file column): a scrolling list
// whose rows are painted from the state as they come into view, one line each. What a row says
// and what a click does come from the pane view; a click never scrolls, a cursor moved by the
// keys is brought to the middle of the column.
#pragma once

#include "Theme/ColorTheme.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class TreeColumnView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Row {
        QString text;
        QColor color;
        std::optional<QColor> fill; // the cursor bar
        QString note;               // drawn dim after the text
    };
    struct Source {
        std::function<int()> count;
        std::function<Row(int index)> row;
        // A press on a row (index into the shown rows) with its click count.
        std::function<void(int index, int clicks)> pressed;
        // Drawn dim at the top while there are no rows (may be empty).
        std::function<QString()> placeholder;
    };

    TreeColumnView(Source source, QWidget *parent = nullptr);

    const Source &source() const { return m_source; }
    int rowHeight() const;
    // The shown row under a viewport point; -1 below the last.
    int rowAt(const QPoint &viewportPosition) const;
    QRect rowRect(int index) const;
    // Scrolls so that the row sits in the middle of the column (as far as the list allows).
    void centreOn(int index);
    // The rows changed: a new scroll range and a repaint.
    void refresh();

signals:
    // A press below the rows.
    void pressedOutsideRows();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void updateScrollRange();
    void press(QMouseEvent *event, int clicks);

    Source m_source;
    std::optional<int> m_centreWhenSized;
    std::optional<ColorTheme> m_styledTheme;
};
