/*
 * Draws the box for changing a file's mode, date and time, with old and new values side by side.
 * The values, the focused field and the cursor position live in FileOperations; this widget
 * remembers the last focused field to notice a move to another one. rows() fixes the vertical
 * positions, and sizeHint(), newValueRect(), characterRect() and paintEvent() build on it, so
 * height, drawing and character cells stay in line.
 */
#include "Views/FileOperations/AttributePromptView.h"

#include "Features/FileOperations/FileOperations.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int inset = ModalBox::inset;
constexpr int cellGap = 4;
constexpr int rowGap = 2;
constexpr int bandPadding = 2;
constexpr double focusBandOpacity = 0.35;
// Characters in the mode, date and time fields, in the order of the rows.
constexpr int fieldLengths[3] = {9, 8, 8};
constexpr int nameCells = 8;

int lineHeight() { return ModalBox::lineHeight(DOSTheme::font()); }
// Rounded up to whole pixels: a width of 7.8 gives cells of 8, so a cell is no narrower than its
// character.
int cellWidth() { return int(std::ceil(DOSTheme::monoCharacterWidth())); }

// A name in exactly eight cells: padded with blanks, or cut, so that ">" stays in its column.
QString fittedName(const QString &name)
{
    return VisibleText::line(name).leftJustified(nameCells, QLatin1Char(' '), true);
}
} // namespace

AttributePromptView::AttributePromptView(AppState &state, QWidget *parent, int labelWidth, int colWidth)
    : QWidget(parent), m_state(state), m_labelWidth(labelWidth), m_colWidth(colWidth)
{
    setFixedWidth(boxWidth);
    connect(&m_state, &AppState::anyChanged, this, &AttributePromptView::sync);
    // Taken over at the start, so that the first sync() does not see a change of field where there
    // was none.
    m_focusField = m_state.fileOperations().attributeFocusField;
}

void AttributePromptView::sync()
{
    const int focus = m_state.fileOperations().attributeFocusField;
    // No text field may keep the keyboard while the box is up, also after a field change.
    if (focus != m_focusField && isVisible())
        m_state.resignOverlayTextFocus();
    m_focusField = focus;
    // The target name may now wrap to another number of lines, which changes the height.
    updateGeometry();
    update();
}

void AttributePromptView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // sync() acts only when the field changes while the box is visible, so opening the box needs
    // its own call.
    m_state.resignOverlayTextFocus();
}

QStringList AttributePromptView::titleLines() const
{
    // A long name wraps onto further lines rather than being cut.
    const QString title = QLatin1Char('[') + VisibleText::line(m_state.fileOperations().attributeTargetSummary) + QLatin1Char(']');
    return ModalBox::wrapLines(title, DOSTheme::font(), boxWidth - 2 * inset);
}

AttributePromptView::Rows AttributePromptView::rows() const
{
    // With 16-pixel lines and a one-line title: first rule at 32, heading at 43, fields at 61, 79
    // and 97, owner row at 119, second rule at 145, hint at 154, height 178.
    const int line = lineHeight();
    Rows r;
    r.titleTop = 8;
    // Space for one line is kept even if wrapping returned none.
    r.titleLines = std::max(1, int(titleLines().size()));
    int y = r.titleTop + r.titleLines * line + 8;
    r.firstRule = y;
    y += 1 + 10;
    r.heading = y;
    y += line;
    for (int &field : r.fields) {
        y += rowGap;
        field = y;
        y += line;
    }
    y += rowGap + 4;
    r.owner = y;
    y += line + 10;
    r.secondRule = y;
    y += 1;
    r.hint = y + 8;
    r.height = r.hint + line + 8;
    return r;
}

QSize AttributePromptView::sizeHint() const
{
    return {boxWidth, heightForWidth(boxWidth)};
}

int AttributePromptView::heightForWidth(int) const
{
    // The box width is fixed, so the argument plays no part.
    return rows().height;
}

QRect AttributePromptView::newValueRect(int field) const
{
    const int left = inset + m_labelWidth + cellGap + m_colWidth + cellGap;
    // An index outside 0 to 2 is moved to the nearest field, so the array is not read out of
    // bounds.
    return QRect(left, rows().fields[std::clamp(field, 0, 2)], m_colWidth + 2 * bandPadding, lineHeight());
}

QRect AttributePromptView::characterRect(int field, int index) const
{
    const QRect cell = newValueRect(field);
    // With 8-pixel cells, index 3 starts 2 + 3 * 8 = 26 pixels right of the band's left edge.
    return QRect(cell.left() + bandPadding + index * cellWidth(), cell.top(), cellWidth(), cell.height());
}

void AttributePromptView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QRect box = rect();
    const int line = lineHeight();
    const Rows r = rows();
    const FileOperations &ops = m_state.fileOperations();
    ModalBox::paintFrame(painter, box);

    const QStringList title = titleLines();
    for (int i = 0; i < title.size(); ++i)
        ModalBox::paintLine(painter, inset, r.titleTop + i * line, title[i], ModalPalette::bodyText());
    ModalBox::paintRule(painter, box, r.firstRule);

    const int oldLeft = inset + m_labelWidth + cellGap;
    const int newLeft = oldLeft + m_colWidth + cellGap;
    const auto inCell = [&](int left, int width, int top, const QString &text, const QColor &color) {
        painter.save();
        // The clip keeps a long translation or value out of the next column; save and restore
        // confine it to this text.
        painter.setClipRect(QRect(left, top, width, line));
        ModalBox::paintLine(painter, left, top, text, color);
        painter.restore();
    };
    inCell(oldLeft, m_colWidth, r.heading, m_state.localized(QStringLiteral("Old")), ModalPalette::accent());
    inCell(newLeft + bandPadding, m_colWidth, r.heading, m_state.localized(QStringLiteral("New")), ModalPalette::accent());

    const QString labels[3] = {QStringLiteral("File mode:"), QStringLiteral("Date:"), QStringLiteral("Time:")};
    const QString oldValues[3] = {ops.attributeOldMode, ops.attributeOldDate, ops.attributeOldTime};
    const QString newValues[3] = {ops.attributeNewMode, ops.attributeNewDate, ops.attributeNewTime};
    for (int field = 0; field < 3; ++field) {
        const int top = r.fields[field];
        const bool focused = ops.attributeFocusField == field;
        inCell(inset, m_labelWidth, top, labels[field], ModalPalette::dimText());
        inCell(oldLeft, m_colWidth, top, oldValues[field], ModalPalette::bodyText());
        const QRect cell = newValueRect(field);
        if (focused) {
            QColor band = ModalPalette::selectionBackground();
            band.setAlphaF(float(focusBandOpacity));
            painter.fillRect(cell, band);
        }
        // Padded or cut to exactly the field length, so text[i] below stays in range even for an
        // empty value.
        const QString text = newValues[field].leftJustified(fieldLengths[field], QLatin1Char(' '), true);
        painter.save();
        painter.setClipRect(cell);
        for (int i = 0; i < fieldLengths[field]; ++i) {
            const QRect character = characterRect(field, i);
            // The cursor is a block in the text colour with its character in the box colour; an
            // index beyond the field leaves the band without a block.
            const bool underCursor = focused && i == ops.attributeFieldCursorIndex;
            if (underCursor)
                painter.fillRect(character, ModalPalette::bodyText());
            ModalBox::paintLine(painter, character.left(), top, QString(text[i]),
                                underCursor ? ModalPalette::boxBackground() : ModalPalette::bodyText());
        }
        painter.restore();
    }

    inCell(inset, m_labelWidth, r.owner, m_state.localized(QStringLiteral("Owner/Group:")), ModalPalette::dimText());
    const QString owners = QLatin1Char('<') + fittedName(ops.attributeOldOwner) + QStringLiteral("> <") +
                           fittedName(ops.attributeOldGroup) + QLatin1Char('>');
    // Drawn without a clip: the two names with their brackets take 10 + 1 + 10 = 21 cells and may
    // run on under the New column.
    ModalBox::paintLine(painter, oldLeft, r.owner, owners, ModalPalette::bodyText());

    ModalBox::paintRule(painter, box, r.secondRule);
    // rows() allows the hint a single line, so it is shortened rather than wrapped.
    ModalBox::paintLine(painter, inset, r.hint,
                        metrics.elidedText(m_state.localized(QStringLiteral("prompt.attr_hint")), Qt::ElideRight, width() - 2 * inset),
                        ModalPalette::dimText());
}
