/*
 * Paints a fixed-width list of three sort orders and passes a click on one of them to the state as
 * its index. The helpers for line height, entry height and the top of the list define the geometry
 * once, and sizing, painting and hit testing all build on them. The highlight and the current
 * order are read from the state at each paint, and a state change also asks for a new size, since
 * font and hint may differ.
 */
#include "Views/SortPickerView.h"

#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
constexpr int inset = 12;
constexpr int markerColumn = 16;
constexpr int itemGap = 8;
// The order matters: the same index picks the label here, the mode in FilerSortModes::all and the
// entry that confirmSortPicker() applies.
const char *const labelKeys[] = {"sort.name", "sort.time", "sort.size"};

int lineHeight() { return ModalBox::lineHeight(DOSTheme::font()); }
// The final 1 is the rule under the title. With a line height of 16 the entries begin at 29 and
// the rule is at 28.
int entriesTop() { return 6 + lineHeight() + 6 + 1; }
int entryHeight() { return 4 + lineHeight() + 4; }

// The hint wraps inside the box's fixed width: at the large sizes its last words, "Esc" among
// them, would otherwise fall off the edge.
QStringList hintLines(const AppState &state, int boxWidth)
{
    return ModalBox::wrapLines(state.localized(QStringLiteral("prompt.sort_hint")), DOSTheme::font(), boxWidth - 2 * inset);
}
} // namespace

SortPickerView::SortPickerView(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setFixedWidth(boxWidth);
    connect(&m_state, &AppState::anyChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QSize SortPickerView::sizeHint() const
{
    return {boxWidth, heightForWidth(boxWidth)};
}

int SortPickerView::heightForWidth(int width) const
{
    // Counts at least one row, so an empty hint still leaves its space. With a line height of 16
    // the height is 29 + 3 * 24 + 1 + 6 + 16 + 6 = 130 for one hint row, and 16 more for each
    // further one. paintEvent() must step through the same amounts.
    const qsizetype hintRows = std::max<qsizetype>(1, hintLines(m_state, width).size());
    return entriesTop() + 3 * entryHeight() + 1 + 6 + int(hintRows) * lineHeight() + 6;
}

QStringList SortPickerView::shownHintLines() const
{
    return hintLines(m_state, width());
}

// The rows touch without overlapping: with entries 24 high from 29, y = 52 still belongs to entry
// 0 and y = 53 to entry 1.
QRect SortPickerView::entryRect(int index) const
{
    return QRect(0, entriesTop() + index * entryHeight(), width(), entryHeight());
}

void SortPickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QRect box = rect();
    ModalBox::paintFrame(painter, box);
    ModalBox::paintLine(painter, inset, 6, QStringLiteral("SORT"), ModalPalette::accent());
    ModalBox::paintRule(painter, box, entriesTop() - 1);

    // When no file pane has the focus, the left pane's order gets the check mark.
    const auto side = m_state.focusedFilerSide().value_or(PaneSide::left);
    const FilerSortMode current = m_state.sortMode(side);
    for (int i = 0; i < 3; ++i) {
        const QRect row = entryRect(i);
        const bool highlighted = i == m_state.sortPickerSelection;
        if (highlighted)
            painter.fillRect(row.adjusted(ModalBox::borderWidth, 0, -ModalBox::borderWidth, 0), ModalPalette::selectionBackground());
        const int top = row.top() + 4;
        ModalBox::paintLine(painter, inset, top, highlighted ? QStringLiteral("▶") : QStringLiteral(" "), ModalPalette::accent());
        // Entry labels follow the language stored in the settings, as the dialog captions do.
        const QString label = AppLanguages::localized(QLatin1String(labelKeys[i]));
        // The marker's column is kept free on every row, so the labels start at 12 + 16 + 8 = 36
        // and do not shift as the highlight moves.
        ModalBox::paintLine(painter, inset + markerColumn + itemGap, top, label,
                            highlighted ? ModalPalette::selectedEntryText() : ModalPalette::buttonText());
        if (FilerSortModes::all[i] == current) {
            const QString check = QStringLiteral("✓");
            // Placed by its measured width, so that it ends at the right inset whatever the font
            // size.
            ModalBox::paintLine(painter, width() - inset - metrics.horizontalAdvance(check), top, check, ModalPalette::accent());
        }
    }

    const int secondRule = entriesTop() + 3 * entryHeight();
    ModalBox::paintRule(painter, box, secondRule);
    int top = secondRule + 1 + 6;
    for (const QString &line : shownHintLines()) {
        ModalBox::paintLine(painter, inset, top, line, ModalPalette::dimText());
        top += lineHeight();
    }
}

void SortPickerView::mousePressEvent(QMouseEvent *event)
{
    // Accepted whatever the button or position, so a press on the title or the hint does not pass
    // on to the widget behind the box.
    event->accept();
    if (event->button() != Qt::LeftButton || !m_state.isSortPickerOpen)
        return;
    for (int i = 0; i < 3; ++i) {
        if (entryRect(i).contains(event->position().toPoint())) {
            m_state.confirmSortPicker(i);
            return;
        }
    }
}
