#include "Views/FilerPaneHeader.h"

#include "Models/AppState.h"
#include "Features/Viewer/Viewer.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr double pieceSpacing = 8;
} // namespace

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
    return {0, sizeHint().height()};
}

QList<FilerPaneHeader::PlacedPiece> FilerPaneHeader::layoutPieces() const
{
    const QFontMetricsF metrics(font());
    const bool active = isFocused();
    const double cell = DOSTheme::monoCharacterWidth();
    const double lineTop = DOSPaneHeader::verticalPadding;
    const double lineHeight = DosText::lineHeight(font());

    // Width a piece takes in the row, and where its text and block sit relative to that slot.
    struct Measure {
        double slot;
        double textOffset;
        double blockOffset;
        double blockWidth;
        bool block;
    };
    const auto measure = [&](const HeaderPiece &piece, double textWidth) {
        if (!PaneTitleStyle::inverseBlock(piece.role, active))
            return Measure{textWidth, 0, 0, 0, false};
        const auto insets = PaneTitleStyle::blockInsets(piece.sideCharacters, cell);
        const double blockWidth = textWidth + 2 * insets.innerHorizontal;
        return Measure{blockWidth + 2 * insets.outerHorizontal, insets.innerHorizontal + insets.outerHorizontal,
                       insets.outerHorizontal, blockWidth, true};
    };
    const auto place = [&](const HeaderPiece &piece, const QString &text, double x, const Measure &m) {
        PlacedPiece placed{piece, text, QRectF(x + m.textOffset, lineTop, metrics.horizontalAdvance(text), lineHeight), {}};
        if (m.block) {
            const double inner = PaneTitleStyle::blockInsets(piece.sideCharacters, cell).innerVertical;
            placed.blockRect = QRectF(x + m.blockOffset, lineTop - inner, m.blockWidth, lineHeight + 2 * inner);
        }
        return placed;
    };

    const QList<HeaderPiece> pieces = m_pieces ? m_pieces() : FilerHeaderModel::pieces(m_state, m_side, count());
    QList<PlacedPiece> out;
    // Leading pieces: the title, then the path; everything after the path is right-aligned.
    double x = DOSPaneHeader::horizontalPadding;
    const HeaderPiece &title = pieces[0];
    const Measure titleMeasure = measure(title, metrics.horizontalAdvance(title.text));
    out.append(place(title, title.text, x, titleMeasure));
    x += titleMeasure.slot + pieceSpacing;

    double trailing = 0;
    QList<Measure> trailingMeasures;
    for (int i = 2; i < pieces.size(); ++i) {
        trailingMeasures.append(measure(pieces[i], metrics.horizontalAdvance(pieces[i].text)));
        trailing += trailingMeasures.last().slot + pieceSpacing;
    }
    const double right = width() - DOSPaneHeader::horizontalPadding;
    const double pathRoom = std::max(0.0, right - trailing - x);
    const HeaderPiece &path = pieces[1];
    const QString shownPath = metrics.elidedText(path.text, Qt::ElideLeft, pathRoom);
    out.append(place(path, shownPath, x, measure(path, metrics.horizontalAdvance(shownPath))));

    double tx = right - trailing + pieceSpacing;
    for (int i = 2; i < pieces.size(); ++i) {
        const Measure &m = trailingMeasures[i - 2];
        out.append(place(pieces[i], pieces[i].text, tx, m));
        tx += m.slot + pieceSpacing;
    }
    return out;
}

void FilerPaneHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool active = isFocused();
    const LayoutMode layout = m_state.layoutMode;
    p.fillRect(rect(), DOSTheme::background());
    if (const auto bar = DOSPaneHeader::barColor(active, layout))
        p.fillRect(rect(), *bar);
    if (DOSPaneHeader::showsBottomRule(active, layout))
        p.fillRect(QRect(0, height() - 1, width(), 1), DOSTheme::frame());

    for (const PlacedPiece &placed : layoutPieces()) {
        if (!placed.blockRect.isEmpty())
            p.fillRect(placed.blockRect, *PaneTitleStyle::inverseBlock(placed.piece.role, active));
        p.setPen(PaneTitleStyle::ink(placed.piece.role, active));
        p.drawText(placed.textRect, Qt::AlignLeft | Qt::AlignVCenter, placed.shownText);
    }
}

std::optional<QRectF> FilerPaneHeader::sortLabelRect() const
{
    for (const PlacedPiece &placed : layoutPieces())
        if (placed.piece.kind == HeaderPiece::Kind::sortLabel)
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
    if (const auto label = sortLabelRect(); label && label->contains(event->position())) {
        focusPane();
        m_state.cycleSortMode(m_side);
        return;
    }
    focusPane();
}
