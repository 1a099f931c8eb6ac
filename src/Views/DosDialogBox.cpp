/*
 * Lays out, paints and hit-tests the dialog that the state holds at the moment. No layout is kept:
 * the size hint, painting and clicks each compute it afresh through layoutFor(), so they agree as
 * long as they use the same width. layoutFor() wraps the message and calls layoutWith() to place
 * the parts from top to bottom, a second time with a shortened message if the box came out too
 * tall. A click sets the focused index in the state and then activates it.
 */
#include "Views/DosDialogBox.h"

#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int buttonGap = 10;
constexpr int buttonPadX = 8;
constexpr int buttonPadY = 3;
constexpr int gridColumns = DosDialog::gridColumns;
constexpr int gridMinColumn = 80;
constexpr int gridColumnGap = 8;
constexpr int gridRowGap = 6;
} // namespace

DosDialogBox::DosDialogBox(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setMinimumWidth(minimumBoxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(&m_state, &AppState::anyChanged, this, [this] {
        // The height depends on the dialog's text and buttons, so a change may need a new size as
        // well as a repaint.
        updateGeometry();
        update();
    });
}

QSize DosDialogBox::sizeHint() const
{
    return {maximumBoxWidth, heightForWidth(maximumBoxWidth)};
}

int DosDialogBox::heightForWidth(int width) const
{
    const auto dialog = m_state.activeDosDialog();
    return dialog ? layoutFor(*dialog, width).height : 0;
}

QColor DosDialogBox::buttonTextColor(bool focused, bool destructive)
{
    if (focused)
        return ModalPalette::focusedButtonText();
    return destructive ? ModalPalette::destructiveText() : ModalPalette::buttonText();
}

DosDialogBox::Layout DosDialogBox::layoutFor(const DosDialog &dialog, int width) const
{
    const QFont font = DOSTheme::font();
    // At least one pixel, so that wrapping gets a positive width even in a very narrow box.
    const int inner = qMax(1, width - 2 * ModalBox::inset);
    const QStringList message = ModalBox::wrapLines(VisibleText::lines(dialog.message), font, inner);
    Layout l = layoutWith(dialog, width, message);
    // The box never grows past the window (its backdrop sets the bound): a message too long for
    // it, such as a path of thousands of characters, keeps its beginning and its end around a
    // "…", so that title and buttons stay in view.
    if (l.height > maximumHeight() && message.size() > 1) {
        const int line = ModalBox::lineHeight(font);
        const int excess = l.height - maximumHeight();
        // Lines to drop, rounded up: with 16-pixel lines and an excess of 30, (30 + 15) / 16 = 2,
        // so a message of 10 lines keeps 8. At least one line stays, even if the box then remains
        // too tall.
        const int fitting = qMax(1, int(message.size()) - (excess + line - 1) / line);
        l = layoutWith(dialog, width, ModalBox::elideMiddleLines(message, fitting));
    }
    return l;
}

DosDialogBox::Layout DosDialogBox::layoutWith(const DosDialog &dialog, int width, const QStringList &messageLines) const
{
    const QFont font = DOSTheme::font();
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    const int inner = qMax(1, width - 2 * ModalBox::inset);
    Layout l;
    // With 16-pixel lines, two message lines, one button row and one hint line: first rule at 32,
    // message at 43, second rule at 85, buttons at 94, hint at 124, height 148.
    int y = 8;
    l.titleLine = QRect(ModalBox::inset, y, inner, line);
    y += line + 8;
    l.firstRule = y;
    y += 1 + 10;
    l.messageTop = y;
    l.messageLines = messageLines;
    y += int(l.messageLines.size()) * line + 10;
    l.secondRule = y;
    y += 1 + 8;

    const int buttonHeight = line + 2 * buttonPadY;
    if (dialog.usesGrid()) {
        // Columns share the inner width evenly but do not fall below gridMinColumn.
        const int column = qMax(gridMinColumn, (inner - (gridColumns - 1) * gridColumnGap) / gridColumns);
        for (int i = 0; i < dialog.actions.size(); ++i) {
            const int row = i / gridColumns, col = i % gridColumns;
            const int w = metrics.horizontalAdvance(dialog.actions[i].buttonTitle()) + 2 * buttonPadX;
            // A short title keeps its own width; a long one is held to the column.
            l.buttons << QRect(ModalBox::inset + col * (column + gridColumnGap), y + row * (buttonHeight + gridRowGap), qMin(w, column), buttonHeight);
        }
        // Rounded up, so a part-filled last row counts in full.
        const int rows = int((dialog.actions.size() + gridColumns - 1) / gridColumns);
        y += rows * buttonHeight + qMax(0, rows - 1) * gridRowGap;
    } else {
        int x = ModalBox::inset;
        for (const DosDialogAction &action : dialog.actions) {
            const int w = metrics.horizontalAdvance(action.buttonTitle()) + 2 * buttonPadX;
            l.buttons << QRect(x, y, w, buttonHeight);
            x += w + buttonGap;
        }
        // A dialog without buttons still keeps one line free here.
        y += dialog.actions.isEmpty() ? line : buttonHeight;
    }
    y += 8;
    l.hintTop = y;
    l.hintLines = ModalBox::wrapLines(dialog.hint, font, inner);
    y += int(l.hintLines.size()) * line + 8;
    l.height = y;
    return l;
}

QList<QRect> DosDialogBox::buttonRects() const
{
    const auto dialog = m_state.activeDosDialog();
    // Laid out at the actual width, as in paintEvent(), so that clicks meet the buttons where they
    // are drawn.
    return dialog ? layoutFor(*dialog, width()).buttons : QList<QRect>{};
}

void DosDialogBox::paintEvent(QPaintEvent *)
{
    const auto dialog = m_state.activeDosDialog();
    if (!dialog)
        return;
    QPainter painter(this);
    painter.setFont(DOSTheme::font());
    const QRect box = rect();
    ModalBox::paintFrame(painter, box);
    const Layout l = layoutFor(*dialog, width());
    const int line = ModalBox::lineHeight(painter.font());

    ModalBox::paintLine(painter, l.titleLine.left(), l.titleLine.top(), dialog->title, ModalPalette::accent());
    ModalBox::paintRule(painter, box, l.firstRule);
    for (int i = 0; i < l.messageLines.size(); ++i)
        ModalBox::paintLine(painter, ModalBox::inset, l.messageTop + i * line, l.messageLines[i], ModalPalette::bodyText());
    ModalBox::paintRule(painter, box, l.secondRule);

    const int focused = m_state.dosDialogActionIndex;
    for (int i = 0; i < l.buttons.size(); ++i) {
        const DosDialogAction &action = dialog->actions[i];
        const QRect &r = l.buttons[i];
        // An index outside the list highlights no button.
        const bool isFocused = i == focused;
        if (isFocused)
            painter.fillRect(r, ModalPalette::focusedButtonBackground());
        ModalBox::paintLine(painter, r.left() + buttonPadX, r.top() + buttonPadY, action.buttonTitle(),
                            buttonTextColor(isFocused, action.isDestructive));
    }
    for (int i = 0; i < l.hintLines.size(); ++i)
        ModalBox::paintLine(painter, ModalBox::inset, l.hintTop + i * line, l.hintLines[i], ModalPalette::dimText());
}

void DosDialogBox::mousePressEvent(QMouseEvent *event)
{
    // Accepted for any mouse button, on or off a dialog button, so the press does not travel on to
    // the parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QList<QRect> buttons = buttonRects();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].contains(event->position().toPoint())) {
            // The index comes first, because the activation works on the focused action and is
            // given no index itself.
            m_state.dosDialogActionIndex = i;
            m_state.activateDosDialogFocusedAction(false);
            return;
        }
    }
}
