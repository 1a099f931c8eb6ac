// The placement and painting of a pane's one-line title bar: pieces of text from the left, one
// of them cut at its start when the row is narrow, the rest right-aligned; a piece drawn as an
// inverse block (by its role and the focus) takes the block's room. Where the row is too narrow
// even so, the right-aligned pieces nearest the cut one are left out, so that no piece is drawn
// over another or over the title. Shared by the title bars of the file panes, the search pane
// and the viewer and editor pane.
#pragma once

#include "Views/PaneTitleStyle.h"

#include <QList>
#include <QRectF>
#include <QString>

class QFont;
class QPainter;

namespace PaneHeaderRow {

inline constexpr double pieceSpacing = 8;

struct Piece {
    QString text;
    PaneTitleRole role;
    int sideCharacters = 0;
    double glyphSize = 0; // a square drawn by the caller before the text, 6 points from it
};

struct Placed {
    QString shownText; // the elastic piece may be cut at its start
    QRectF textRect;
    QRectF blockRect; // empty without a block
    QRectF glyphRect; // empty without a glyph
    bool shown = true; // false: left out for want of room, every rectangle empty
};

inline constexpr double glyphSpacing = 6;

// The leading pieces in order, the one at `elastic` (if any) taking the room the others leave;
// then the trailing pieces against the right edge. One result per piece, leading first.
QList<Placed> layout(const QList<Piece> &leading, int elastic, const QList<Piece> &trailing, double width,
                     const QFont &font, bool active);

// The bar (by focus and layout) and the placed pieces.
void paint(QPainter &painter, const QRect &bar, const QList<Piece> &pieces, const QList<Placed> &placed, bool active,
           LayoutMode layout);

} // namespace PaneHeaderRow
