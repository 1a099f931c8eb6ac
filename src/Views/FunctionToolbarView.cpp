/*
 * Draws the legend strip: key items on the left that scroll when they do not fit, mode indicators
 * and toggles on the right at their full width. The strip listens to the state for all its parts;
 * on each change syncFromState renews size hints, scroll position and painting. The two text areas
 * keep no positions but measure their texts anew for size hints, painting and clicks, so what is
 * hit is what was drawn. Clicks on the toggles go back to the state through FunctionLegend.
 */
#include "Views/FunctionToolbarView.h"

#include "Views/ToolbarOverflowScroll.h"

#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/FunctionLegend.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace {
constexpr double itemSpacing = 14;
constexpr int horizontalMargin = 10;
constexpr int verticalMargin = 5;
// The scroll arrows are yellow in every theme.
const QColor scrollHintColor(255, 204, 0);

// The colon belongs to the label, so it takes the label's colour. Measuring and painting both use
// this function, so the widths match the text drawn.
QString itemLabel(const AppState &state, const FunctionLegend::Item &item)
{
    return QLatin1Char(':') + state.localized(item.labelKey);
}

// One scroll arrow on the theme background, in the room the scroller keeps free beside the
// visible items.
class ScrollHint : public QWidget {
public:
    ScrollHint(const QString &glyph, QWidget *parent)
        : QWidget(parent), m_glyph(glyph)
    {
        // The arrow lies over the item row, and without this it would swallow clicks and wheel
        // turns meant for what is below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QSize sizeHint() const override { return {DosText::width(font(), m_glyph) + 6, DosText::lineHeight(font())}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor backing = DOSTheme::background();
        // Slightly translucent, so an item passing below still shows faintly.
        backing.setAlphaF(0.92f);
        p.fillRect(rect(), backing);
        p.setPen(scrollHintColor);
        p.drawText(rect(), Qt::AlignCenter, m_glyph);
    }

private:
    QString m_glyph;
};
} // namespace

// ---------------------------------------------------------------- item row

LegendItemRow::LegendItemRow(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
}

// The entries run parallel to the item list of the current modifiers, and painting relies on
// sharing the index. Positions stay fractional so that rounding does not add up along the row. A
// key 8 wide with a label of 30 puts the next item at 8 + 30 + 14 = 52.
QList<LegendItemRow::Placed> LegendItemRow::place() const
{
    const QFontMetricsF metrics(font());
    QList<Placed> out;
    double x = 0;
    for (const auto &item : FunctionLegend::items(FunctionLegend::row(m_state.isFunctionKeyDown, m_state.isShiftKeyDown))) {
        const Placed placed{x, metrics.horizontalAdvance(item.key), metrics.horizontalAdvance(itemLabel(m_state, item))};
        out.append(placed);
        x += placed.keyWidth + placed.labelWidth + itemSpacing;
    }
    return out;
}

// Rounds outwards, so that the whole-number span never cuts into an item: one from 52.4 to 90.7 is
// reported as 52 to 91.
ToolbarOverflowScroll::ItemSpans LegendItemRow::itemSpans() const
{
    ToolbarOverflowScroll::ItemSpans spans;
    for (const Placed &placed : place())
        spans.append({int(std::floor(placed.x)), int(std::ceil(placed.x + placed.keyWidth + placed.labelWidth))});
    return spans;
}

QSize LegendItemRow::sizeHint() const
{
    const auto spans = itemSpans();
    // Taken from the end of the last item, which leaves out the gap that place adds after it.
    return {spans.isEmpty() ? 0 : spans.last().second, DosText::lineHeight(font())};
}

void LegendItemRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const auto facts = FunctionLegend::facts(m_state);
    const auto &items = FunctionLegend::items(FunctionLegend::row(m_state.isFunctionKeyDown, m_state.isShiftKeyDown));
    const QList<Placed> placed = place();
    for (int i = 0; i < items.size(); ++i) {
        const auto &item = items[i];
        const Placed &at = placed[i];
        // A dimmed item keeps its place and width, so the row does not shift when the focus moves
        // to another kind of location.
        const bool enabled = FunctionLegend::isEnabled(item.predicate, facts);
        p.setOpacity(enabled ? 1.0 : FunctionLegend::disabledOpacity);
        p.setPen(enabled ? FunctionLegend::keyColor() : DOSTheme::dim());
        p.drawText(QRectF(at.x, 0, at.keyWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, item.key);
        p.setPen(enabled ? DOSTheme::title() : DOSTheme::dim());
        p.drawText(QRectF(at.x + at.keyWidth, 0, at.labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   itemLabel(m_state, item));
    }
}

// ---------------------------------------------------------------- item area

LegendItemArea::LegendItemArea(AppState &state, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroll = new ToolbarOverflowScroll(this);
    // Both arrows must exist before the signals are connected, because setScrollHints shows and
    // places them as soon as one fires.
    m_leftHint = new ScrollHint(QStringLiteral("\u25C0"), this);
    m_rightHint = new ScrollHint(QStringLiteral("\u25B6"), this);
    // Connected before the row goes in: the scroller measures it at once.
    connect(m_scroll, &ToolbarOverflowScroll::canScrollLeftChanged, this,
            [this](bool left) { setScrollHints(left, m_scroll->canScrollRight()); });
    connect(m_scroll, &ToolbarOverflowScroll::canScrollRightChanged, this,
            [this](bool right) { setScrollHints(m_scroll->canScrollLeft(), right); });
    m_row = new LegendItemRow(state);
    m_scroll->setContent(m_row);
    m_scroll->setItemSpans([row = m_row] { return row->itemSpans(); });
}

QSize LegendItemArea::sizeHint() const
{
    return m_row->sizeHint();
}

// A minimum width of 0 lets the layout squeeze the items below their full width, and the scroller
// deals with the rest. The height is not given up.
QSize LegendItemArea::minimumSizeHint() const
{
    return {0, m_row->sizeHint().height()};
}

void LegendItemArea::setScrollHints(bool canScrollLeft, bool canScrollRight)
{
    m_leftHint->setVisible(canScrollLeft);
    m_rightHint->setVisible(canScrollRight);
    relayout();
}

void LegendItemArea::resizeEvent(QResizeEvent *)
{
    relayout();
}

// Gives the scroller the whole area and lays the arrows over its two ends. The places are set for
// hidden arrows too, so they are right the moment they appear.
void LegendItemArea::relayout()
{
    const QSize hint = m_leftHint->sizeHint();
    // Half an item gap between an arrow and the nearest item.
    m_scroll->setEdgeReserve(hint.width() + int(itemSpacing / 2));
    m_scroll->setGeometry(0, 0, width(), height());
    m_leftHint->setGeometry(0, 0, hint.width(), height());
    m_rightHint->setGeometry(width() - hint.width(), 0, hint.width(), height());
    m_leftHint->raise();
    m_rightHint->raise();
}

// ---------------------------------------------------------------- mode area

LegendModeArea::LegendModeArea(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    // Fixed in width, so a narrow window takes its room from the items and not from the
    // indicators.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Indicators come first and carry -1, toggles follow with their index in the toggles list. That
// number is what separates clickable pieces from mere text.
QList<LegendModeArea::Piece> LegendModeArea::pieces() const
{
    QList<Piece> out;
    for (const QString &key : FunctionLegend::modeIndicatorKeys(m_state))
        out.append({m_state.localized(key), DOSTheme::accent(), -1});
    const auto toggles = FunctionLegend::toggles(m_state);
    for (int i = 0; i < toggles.size(); ++i)
        out.append({toggles[i].text, toggles[i].active ? DOSTheme::accent() : DOSTheme::title(), i});
    return out;
}

// Works on the list it is handed, so the caller can use one index for a piece and its rectangle.
// The gaps between pieces belong to none of them.
QList<QRectF> LegendModeArea::pieceRects(const QList<Piece> &pieces) const
{
    const QFontMetricsF metrics(font());
    QList<QRectF> rects;
    double x = 0;
    for (const Piece &piece : pieces) {
        const double w = metrics.horizontalAdvance(piece.text);
        rects.append(QRectF(x, 0, w, height()));
        x += w + itemSpacing;
    }
    return rects;
}

// Indicators are dropped and the order is kept, so entry i belongs to toggle i; the click and
// tooltip code index both lists with the same number.
QList<QRectF> LegendModeArea::toggleRects() const
{
    const QList<Piece> all = pieces();
    const QList<QRectF> rects = pieceRects(all);
    QList<QRectF> out;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].toggle >= 0)
            out.append(rects[i]);
    return out;
}

QSize LegendModeArea::sizeHint() const
{
    const QList<QRectF> rects = pieceRects(pieces());
    const int width = rects.isEmpty() ? 0 : int(std::ceil(rects.last().right()));
    return {width, DosText::lineHeight(font())};
}

void LegendModeArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QList<Piece> all = pieces();
    const QList<QRectF> rects = pieceRects(all);
    for (int i = 0; i < all.size(); ++i) {
        p.setPen(all[i].color);
        p.drawText(rects[i], Qt::AlignLeft | Qt::AlignVCenter, all[i].text);
    }
}

void LegendModeArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QList<QRectF> rects = toggleRects();
    const auto toggles = FunctionLegend::toggles(m_state);
    // A toggle moves sideways as modes open and close, so its place is worked out at the time of
    // the click. A click on an indicator or a gap does nothing.
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(event->position())) {
            FunctionLegend::runToggle(m_state, toggles[i].which);
            return;
        }
    }
}

bool LegendModeArea::event(QEvent *event)
{
    // Only tooltip requests are handled here; everything else must reach the base class, which
    // passes on painting and mouse events.
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QList<QRectF> rects = toggleRects();
    const auto toggles = FunctionLegend::toggles(m_state);
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_state.localized(toggles[i].helpKey), this);
            return true;
        }
    }
    // Away from the toggles an open tooltip is taken down. The request still counts as handled, so
    // it does not travel on to the parent.
    QToolTip::hideText();
    return true;
}

// ---------------------------------------------------------------- strip

FunctionToolbarView::FunctionToolbarView(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_items = new LegendItemArea(state, this);
    m_modes = new LegendModeArea(state, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
    row->setSpacing(10);
    // The stretch factors give all spare width to the items; the mode area gets just what its size
    // hint asks for.
    row->addWidget(m_items, 1);
    row->addWidget(m_modes, 0);
    connect(&state, &AppState::anyChanged, this, &FunctionToolbarView::syncFromState);
}

// The only place that refreshes the row and the areas, as none of them listens to the state. The
// row's size hint is renewed first, so that the scroller works with the new width.
void FunctionToolbarView::syncFromState()
{
    // The row and the indicators change their widths with the modifiers, the language and the modes.
    m_items->row()->updateGeometry();
    // Set on every change of the state, but the number stays the same while modifiers and language
    // do.
    m_items->scroller()->setContentEpoch(
        FunctionLegend::scrollEpoch(m_state.isFunctionKeyDown, m_state.isShiftKeyDown, m_state.appLanguage()));
    m_items->relayout();
    m_items->updateGeometry();
    m_modes->updateGeometry();
    update();
    m_items->row()->update();
    m_modes->update();
}

// The item row and the mode area draw only their text and depend on this fill for the ground
// behind it.
void FunctionToolbarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
}
