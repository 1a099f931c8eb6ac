/*
 * Paints one header row from pieces that are rebuilt from the state whenever they are needed, so
 * no title or count is kept here. The trailing pieces feed both the layout and the painting, and
 * any change of the state asks for a repaint. A left press first focuses the pane and then lets
 * the viewer follow the new focus.
 */
#include "Views/FileSearch/FileSearchHeader.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QMouseEvent>
#include <QPainter>

FileSearchHeader::FileSearchHeader(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&state, &AppState::anyChanged, this, qOverload<>(&QWidget::update));
}

QSize FileSearchHeader::sizeHint() const
{
    return {200, DosText::lineHeight(font()) + 2 * DOSPaneHeader::verticalPadding};
}

QSize FileSearchHeader::minimumSizeHint() const
{
    // A minimum width of 0 lets a narrow pane shrink the header, while the height stays that of
    // one text line plus padding.
    return {0, sizeHint().height()};
}

bool FileSearchHeader::isActive() const
{
    return m_state.focusedSide() == m_side;
}

namespace {
PaneHeaderRow::Piece titlePiece()
{
    return {QStringLiteral("SEARCH"), PaneTitleRole::title(), 1};
}
} // namespace

QList<PaneHeaderRow::Piece> FileSearchHeader::trailingPieces() const
{
    QList<PaneHeaderRow::Piece> pieces{{m_state.localized(QStringLiteral("search.esc")), PaneTitleRole::other(DOSTheme::dim()), 0}};
    const PaneSide tagSide = m_state.fileSearch().searchTagSide();
    if (isActive() && !m_state.tags(tagSide).isEmpty())
        pieces.append({QStringLiteral("[%1]").arg(m_state.tags(tagSide).size()), PaneTitleRole::accent(), 0});
    return pieces;
}

QList<PaneHeaderRow::Placed> FileSearchHeader::layoutPieces() const
{
    return PaneHeaderRow::layout({titlePiece()}, -1, trailingPieces(), width(), font(), isActive());
}

void FileSearchHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The pieces are joined title first, the order layoutPieces() uses, so that both arguments
    // describe the same row.
    PaneHeaderRow::paint(p, rect(), QList{titlePiece()} + trailingPieces(), layoutPieces(), isActive(), m_state.layoutMode);
}

void FileSearchHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
}
