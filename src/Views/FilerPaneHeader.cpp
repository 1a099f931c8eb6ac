/*
 * Draws the title bar of a pane and answers clicks and tooltips on it. layoutPieces is the centre:
 * it takes the pieces from m_pieces or from FilerHeaderModel and places them for the current
 * width, font and focus. Painting, the tooltip and the click on the sort label all go through it,
 * so the label reacts where it is drawn. No layout is kept between calls, and a state change only
 * asks for a repaint.
 */
#include "Views/FilerPaneHeader.h"

#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/PaneHeaderRow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

FilerPaneHeader::FilerPaneHeader(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&state, &AppState::anyChanged, this, qOverload<>(&QWidget::update));
}

bool FilerPaneHeader::isFocused() const
{
    return m_state.focusedSide() == m_side;
}

// Each function may be empty on its own; the place that calls it then falls back to the file
// list's pieces or menu.
void FilerPaneHeader::setSources(std::function<QList<HeaderPiece>()> pieces, std::function<QList<MenuEntry>()> menu)
{
    m_pieces = std::move(pieces);
    m_menu = std::move(menu);
    update();
}

int FilerPaneHeader::count() const
{
    return int(m_state.displayedEntries(m_side).size());
}

QSize FilerPaneHeader::sizeHint() const
{
    return {200, DosText::lineHeight(font()) + 2 * DOSPaneHeader::verticalPadding};
}

QSize FilerPaneHeader::minimumSizeHint() const
{
    // With a minimum width of 0 the bar never keeps a pane from getting narrow.
    return {0, sizeHint().height()};
}

QList<FilerPaneHeader::PlacedPiece> FilerPaneHeader::layoutPieces() const
{
    const QList<HeaderPiece> pieces = m_pieces ? m_pieces() : FilerHeaderModel::pieces(m_state, m_side, count());
    // The title, then the path; everything after the path is right-aligned.
    QList<PaneHeaderRow::Piece> leading, trailing;
    for (int i = 0; i < pieces.size(); ++i)
        (i < 2 ? leading : trailing).append({pieces[i].text, pieces[i].role, pieces[i].sideCharacters});
    const QList<PaneHeaderRow::Placed> placed = PaneHeaderRow::layout(leading, 1, trailing, width(), font(), isFocused());
    QList<PlacedPiece> out;
    // Pieces and places are matched by index, so the layout must return one place for each piece,
    // the leading ones first and in the same order.
    for (int i = 0; i < pieces.size(); ++i)
        out.append({pieces[i], placed[i].shownText, placed[i].textRect, placed[i].blockRect, placed[i].shown});
    return out;
}

void FilerPaneHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QList<PlacedPiece> placed = layoutPieces();
    QList<PaneHeaderRow::Piece> pieces;
    QList<PaneHeaderRow::Placed> places;
    for (const PlacedPiece &piece : placed) {
        pieces.append({piece.piece.text, piece.piece.role, piece.piece.sideCharacters});
        places.append({piece.shownText, piece.textRect, piece.blockRect, {}, piece.shown});
    }
    PaneHeaderRow::paint(p, rect(), pieces, places, isFocused(), m_state.layoutMode);
}

// A label left out for want of room gives no rectangle and so cannot be clicked. When the label is
// drawn as a block, the whole block counts.
std::optional<QRectF> FilerPaneHeader::sortLabelRect() const
{
    for (const PlacedPiece &placed : layoutPieces())
        if (placed.piece.kind == HeaderPiece::Kind::sortLabel && placed.shown)
            return placed.blockRect.isEmpty() ? placed.textRect : placed.blockRect;
    return std::nullopt;
}

bool FilerPaneHeader::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto label = sortLabelRect();
        if (label && label->contains(help->pos()))
            QToolTip::showText(help->globalPos(), m_state.localized(QStringLiteral("NAME → TIME → SIZE")), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void FilerPaneHeader::focusPane()
{
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
}

void FilerPaneHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        focusPane();
        CallbackMenu::popUp(m_menu ? m_menu() : FilerHeaderModel::titleMenuEntries(m_state, m_side),
                            event->globalPosition().toPoint(), this);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The label's place is taken before the focus changes, because the layout depends on the
    // focus: the click is tested against the bar as it was when clicked.
    if (const auto label = sortLabelRect(); label && label->contains(event->position())) {
        focusPane();
        m_state.cycleSortMode(m_side);
        return;
    }
    focusPane();
}
