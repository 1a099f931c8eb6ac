/*
 * Builds one pane in gallery mode as a column of header, thumbnail grid and hint line, with the
 * pane chrome painted behind them. The header fetches its content through callbacks that read the
 * state, while the hint text is pushed into its label again each time the state reports a change.
 * A left press that reaches the pane itself gives its side the focus.
 */
#include "Views/Gallery/GalleryView.h"

#include "Features/Gallery/Gallery.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosPaneChrome.h"
#include "Theme/Widgets/DosText.h"
#include "Views/FilerPaneHeader.h"
#include "Views/Gallery/GalleryGridView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int hintHorizontalPadding = 10;
constexpr int hintVerticalPadding = 5;
} // namespace

GalleryView::GalleryView(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The callbacks below copy this pointer, so the state has to outlive the header that holds
    // them.
    AppState *s = &state;
    m_header = new FilerPaneHeader(state, side, this);
    m_header->setSources([s, side] { return headerPieces(*s, side); },
                         [s, side] { return FilerHeaderModel::titleMenuEntries(*s, side); });
    m_grid = new GalleryGridView(state, side, this);
    m_hint = new DosLabel(state.localized(QStringLiteral("gallery.hint")), [] { return DOSTheme::dim(); }, this);
    // A narrow pane cuts the hint rather than grow for it.
    m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *column = new QVBoxLayout(this);
    // Children paint over their parent, so this margin keeps them off the chrome that paintEvent
    // draws.
    const int inset = DosPaneChrome::inset;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    column->addWidget(m_header);
    // The stretch factor hands the grid whatever height the header and hint leave.
    column->addWidget(m_grid, 1);
    auto *hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(hintHorizontalPadding, hintVerticalPadding, hintHorizontalPadding, hintVerticalPadding);
    hintRow->addWidget(m_hint, 1);
    column->addLayout(hintRow);
    connect(&state, &AppState::changed, this, &GalleryView::syncFromState);
}

QList<HeaderPiece> GalleryView::headerPieces(const AppState &state, PaneSide side)
{
    QList<HeaderPiece> pieces =
        FilerHeaderModel::pieces(state, side, int(state.gallery().galleryItems(side).size()));
    // Matching by kind leaves the other pieces, and their order, as the model made them.
    for (HeaderPiece &piece : pieces)
        if (piece.kind == HeaderPiece::Kind::title)
            piece.text = QStringLiteral("GALLERY");
    return pieces;
}

void GalleryView::syncFromState()
{
    // The language may have changed.
    m_hint->setText(m_state.localized(QStringLiteral("gallery.hint")));
}

void GalleryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DosPaneChrome::paint(p, rect());
}

void GalleryView::mousePressEvent(QMouseEvent *event)
{
    // A press on a child arrives here only if that child ignores it.
    if (event->button() == Qt::LeftButton)
        m_state.setFocusedSide(m_side);
}
