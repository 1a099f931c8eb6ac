#include "Views/FileSearch/FileSearchHeader.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/PaneTitleStyle.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr double pieceSpacing = 8;
} // namespace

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
    return {0, sizeHint().height()};
}

void FileSearchHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool active = m_state.focusedSide() == m_side;
    p.fillRect(rect(), DOSTheme::background());
    if (const auto bar = DOSPaneHeader::barColor(active, m_state.layoutMode))
        p.fillRect(rect(), *bar);
    if (DOSPaneHeader::showsBottomRule(active, m_state.layoutMode))
        p.fillRect(QRect(0, height() - 1, width(), 1), DOSTheme::frame());

    const QFontMetricsF metrics(font());
    const double lineHeight = DosText::lineHeight(font());
    const double top = DOSPaneHeader::verticalPadding;
    const auto draw = [&](const QString &text, const PaneTitleRole &role, int sideCharacters, double x) {
        const double textWidth = metrics.horizontalAdvance(text);
        double textX = x;
        if (const auto block = PaneTitleStyle::inverseBlock(role, active)) {
            const auto insets = PaneTitleStyle::blockInsets(sideCharacters, DOSTheme::monoCharacterWidth());
            p.fillRect(QRectF(x + insets.outerHorizontal, top - insets.innerVertical, textWidth + 2 * insets.innerHorizontal,
                              lineHeight + 2 * insets.innerVertical),
                       *block);
            textX += insets.innerHorizontal + insets.outerHorizontal;
        }
        p.setPen(PaneTitleStyle::ink(role, active));
        p.drawText(QRectF(textX, top, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    };

    draw(QStringLiteral("SEARCH"), PaneTitleRole::title(), 1, DOSPaneHeader::horizontalPadding);
    double right = width() - DOSPaneHeader::horizontalPadding;
    const PaneSide tagSide = m_state.fileSearch().searchTagSide();
    if (active && !m_state.tags(tagSide).isEmpty()) {
        const QString count = QStringLiteral("[%1]").arg(m_state.tags(tagSide).size());
        right -= metrics.horizontalAdvance(count);
        draw(count, PaneTitleRole::accent(), 0, right);
        right -= pieceSpacing;
    }
    const QString hint = m_state.localized(QStringLiteral("search.esc"));
    right -= metrics.horizontalAdvance(hint);
    draw(hint, PaneTitleRole::other(DOSTheme::dim()), 0, right);
}

void FileSearchHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
}
