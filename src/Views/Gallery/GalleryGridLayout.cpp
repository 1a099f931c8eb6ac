/*
 * Places the gallery's cells by plain arithmetic on the viewport width and caption height, with no
 * stored positions. Column width and cell height feed the cell rectangles, and hit testing and row
 * ranges divide by the same row pitch, so painting and clicking agree.
 */
#include "Views/Gallery/GalleryGridLayout.h"

#include <algorithm>

int GalleryGridLayout::columnWidth() const
{
    // Whole pixels only: a width of 563 gives (563 - 20 - 40) / 5 = 100. The floor of 1 keeps the
    // width positive in a tiny pane.
    return std::max(1, (width - 2 * padding - (columns - 1) * spacing) / columns);
}

int GalleryGridLayout::cellHeight() const
{
    return 2 * cellPadding + pictureHeight + captionGap + lineHeight;
}

int GalleryGridLayout::rowCount(int count) const
{
    // Rounds up, so 11 items take (11 + 4) / 5 = 3 rows and none take 0.
    return (std::max(0, count) + columns - 1) / columns;
}

QRect GalleryGridLayout::cellRect(int index) const
{
    const int row = index / columns;
    const int column = index % columns;
    // The columns are centred when the width does not divide evenly.
    const int used = columns * columnWidth() + (columns - 1) * spacing;
    const int left = std::max(padding, (width - used) / 2);
    return QRect(left + column * (columnWidth() + spacing), padding + row * (cellHeight() + spacing), columnWidth(),
                 cellHeight());
}

QRect GalleryGridLayout::pictureRect(const QRect &cell)
{
    return QRect(cell.left() + cellPadding, cell.top() + cellPadding, cell.width() - 2 * cellPadding, pictureHeight);
}

QRect GalleryGridLayout::captionRect(const QRect &cell, int lineHeight)
{
    const QRect picture = pictureRect(cell);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1.
    return QRect(picture.left(), picture.bottom() + 1 + captionGap, picture.width(), lineHeight);
}

int GalleryGridLayout::indexAt(const QPoint &point, int count) const
{
    const int rowPitch = cellHeight() + spacing;
    if (point.y() < padding || rowPitch <= 0)
        return -1;
    const int row = (point.y() - padding) / rowPitch;
    if (row >= rowCount(count))
        return -1;
    for (int column = 0; column < columns; ++column) {
        const int index = row * columns + column;
        // Rejects the gaps and the unfilled places of the last row.
        if (index < count && cellRect(index).contains(point))
            return index;
    }
    return -1;
}

int GalleryGridLayout::contentHeight(int count) const
{
    const int rows = rowCount(count);
    const int grid = rows == 0 ? 0 : rows * cellHeight() + (rows - 1) * spacing;
    return padding + grid + stripHeight + padding;
}

std::pair<int, int> GalleryGridLayout::rowsIn(int top, int bottom, int count) const
{
    const int rowPitch = cellHeight() + spacing;
    const int rows = rowCount(count);
    if (rows == 0 || bottom <= top)
        return {0, -1};
    // Not capped at the last row, so a band wholly in the strip yields first > last.
    const int first = std::max(0, (top - padding) / rowPitch);
    const int last = std::min(rows - 1, std::max(0, (bottom - 1 - padding) / rowPitch));
    return {first, last};
}
