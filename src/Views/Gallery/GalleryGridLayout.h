// Where the gallery's cells are: five equal columns across the pane, rows of framed pictures
// with a caption line under each, ten pixels of padding and spacing, and a strip under the last
// row. Positions are in the grid's content coordinates (the top of the scrolled content).
#pragma once

#include <QRect>
#include <utility>

struct GalleryGridLayout {
    static constexpr int columns = 5;
    static constexpr int padding = 10;
    static constexpr int spacing = 10;
    static constexpr int cellPadding = 4;
    static constexpr int pictureHeight = 110;
    static constexpr int captionGap = 4;
    static constexpr int stripHeight = 80;

    int width = 0;      // of the viewport
    int lineHeight = 0; // of the caption font

    // The columns share the width; in a pane narrower than five columns of 100 pixels they get
    // narrower rather than leave the pane.
    int columnWidth() const;
    int cellHeight() const;
    int rowCount(int count) const;
    QRect cellRect(int index) const;
    // The picture box of a cell and the caption line under it.
    static QRect pictureRect(const QRect &cell);
    static QRect captionRect(const QRect &cell, int lineHeight);
    // The cell under a content point, or -1 between and outside the cells.
    int indexAt(const QPoint &point, int count) const;
    // The whole scrolled height: the rows, their padding and the strip under them.
    int contentHeight(int count) const;
    // The first and last row that a band of the content [top, bottom) touches; first > last when none.
    std::pair<int, int> rowsIn(int top, int bottom, int count) const;
};
