/*
 * Lays out and paints a one-line title bar. The layout measures each piece, drops trailing pieces
 * that do not fit, cuts the elastic one and returns one placement per piece. The painting walks
 * pieces and placements in parallel, so it needs the leading pieces followed by the trailing ones,
 * in the order given to the layout.
 */
#include "Views/PaneHeaderRow.h"

#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace PaneHeaderRow {

namespace {

// Width a piece takes in the row, and where its text and block sit relative to that slot.
struct Measure {
    double slot;
    double textOffset;
    double blockOffset;
    double blockWidth;
    bool block;
};

// Take a text 40 wide with a glyph of 10, which needs 16 with its spacing. Without a block the
// slot is 56 and the text starts at 16. A block with no side characters has insets of 3, giving a
// slot of 62 and text at 19. With one side character 8 wide, the block is 72 wide but reaches 8
// beyond the slot on each side, so the slot stays 56.
Measure measure(const Piece &piece, double textWidth, bool active)
{
    // A glyph takes its room at the head of the piece, inside the block when there is one.
    const double glyph = piece.glyphSize > 0 ? piece.glyphSize + glyphSpacing : 0;
    if (!PaneTitleStyle::inverseBlock(piece.role, active))
        return {glyph + textWidth, glyph, 0, 0, false};
    const auto insets = PaneTitleStyle::blockInsets(piece.sideCharacters, DOSTheme::monoCharacterWidth());
    const double blockWidth = glyph + textWidth + 2 * insets.innerHorizontal;
    return {blockWidth + 2 * insets.outerHorizontal, glyph + insets.innerHorizontal + insets.outerHorizontal,
            insets.outerHorizontal, blockWidth, true};
}

} // namespace

QList<Placed> layout(const QList<Piece> &leading, int elastic, const QList<Piece> &trailing, double width,
                     const QFont &font, bool active)
{
    const QFontMetricsF metrics(font);
    const double lineTop = DOSPaneHeader::verticalPadding;
    const double lineHeight = DosText::lineHeight(font);
    const auto place = [&](const Piece &piece, const QString &text, double x, const Measure &m) {
        Placed placed{text, QRectF(x + m.textOffset, lineTop, metrics.horizontalAdvance(text), lineHeight), {}, {}};
        if (piece.glyphSize > 0)
            placed.glyphRect = QRectF(placed.textRect.left() - glyphSpacing - piece.glyphSize,
                                      lineTop + (lineHeight - piece.glyphSize) / 2, piece.glyphSize, piece.glyphSize);
        if (m.block) {
            const double inner = PaneTitleStyle::blockInsets(piece.sideCharacters, DOSTheme::monoCharacterWidth()).innerVertical;
            placed.blockRect = QRectF(x + m.blockOffset, lineTop - inner, m.blockWidth, lineHeight + 2 * inner);
        }
        return placed;
    };
    const auto measureOf = [&](const Piece &piece) { return measure(piece, metrics.horizontalAdvance(piece.text), active); };

    // Counts a gap after each fixed piece and leaves the elastic one out, since that one can
    // shrink. An index outside the list, such as -1, makes all pieces fixed.
    double fixedLeading = 0;
    for (int i = 0; i < leading.size(); ++i)
        if (i != elastic)
            fixedLeading += measureOf(leading[i]).slot + pieceSpacing;
    double trailingWidth = 0;
    QList<Measure> trailingMeasures;
    for (const Piece &piece : trailing) {
        trailingMeasures.append(measureOf(piece));
        trailingWidth += trailingMeasures.last().slot + pieceSpacing;
    }
    const double right = width - DOSPaneHeader::horizontalPadding;
    // The trailing pieces that do not fit beside the leading ones give up their room, the one
    // nearest the cut piece first; the title stays.
    int firstShown = 0;
    // At width 300 the right edge is 292 and the limit 284. With 200 of fixed pieces and trailing
    // slots of 50 and 40, the sum is 200 + 58 + 48 = 306, so the first trailing piece goes and 248
    // fits.
    while (firstShown < trailing.size() && fixedLeading + trailingWidth > right - DOSPaneHeader::horizontalPadding)
        trailingWidth -= trailingMeasures[firstShown++].slot + pieceSpacing;

    QList<Placed> out;
    double x = DOSPaneHeader::horizontalPadding;
    for (int i = 0; i < leading.size(); ++i) {
        const Piece &piece = leading[i];
        QString text = piece.text;
        if (i == elastic) {
            // The last bracket is the room of the fixed pieces still to come: all of them less
            // what x has already passed. In the example above, an elastic piece in front gets 292
            // - 48 - 8 - 200 = 36.
            const double room = std::max(0.0, right - trailingWidth - x - (fixedLeading - (x - DOSPaneHeader::horizontalPadding)));
            text = metrics.elidedText(piece.text, Qt::ElideLeft, room);
        }
        // Measured again after the cut, as the slot and the block follow the text that is shown.
        const Measure m = measure(piece, metrics.horizontalAdvance(text), active);
        out.append(place(piece, text, x, m));
        x += m.slot + pieceSpacing;
    }
    // Empty placements stand in for the dropped pieces, so that the indices still match those of
    // the pieces.
    for (int i = 0; i < firstShown; ++i)
        out.append(Placed{{}, {}, {}, {}, false});
    // trailingWidth counts one gap before each piece, and the first gap is skipped here: 292 - 48
    // + 8 = 252, so a slot of 40 ends exactly at 292.
    double tx = right - trailingWidth + pieceSpacing;
    for (int i = firstShown; i < trailing.size(); ++i) {
        out.append(place(trailing[i], trailing[i].text, tx, trailingMeasures[i]));
        tx += trailingMeasures[i].slot + pieceSpacing;
    }
    return out;
}

void paint(QPainter &painter, const QRect &bar, const QList<Piece> &pieces, const QList<Placed> &placed, bool active,
           LayoutMode layout)
{
    // The theme's background goes first because barColor may give no colour, which would leave old
    // pixels in the bar.
    painter.fillRect(bar, DOSTheme::background());
    if (const auto color = DOSPaneHeader::barColor(active, layout))
        painter.fillRect(bar, *color);
    if (DOSPaneHeader::showsBottomRule(active, layout))
        painter.fillRect(QRect(bar.left(), bar.bottom(), bar.width(), 1), DOSTheme::frame());
    for (int i = 0; i < pieces.size() && i < placed.size(); ++i) {
        if (!placed[i].shown)
            continue;
        // A block rectangle exists only where inverseBlock gave a colour during layout, so the
        // focus and theme must be the same here as they were then.
        if (!placed[i].blockRect.isEmpty())
            painter.fillRect(placed[i].blockRect, *PaneTitleStyle::inverseBlock(pieces[i].role, active));
        painter.setPen(PaneTitleStyle::ink(pieces[i].role, active));
        painter.drawText(placed[i].textRect, Qt::AlignLeft | Qt::AlignVCenter, placed[i].shownText);
    }
}

} // namespace PaneHeaderRow
