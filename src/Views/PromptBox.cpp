/*
 * Lays out and paints a one-field prompt whose texts come from the binding's callbacks. A state
 * change runs sync(), which fetches the content, updates the field and asks for a new size where
 * needed. rows() turns the content into vertical positions, and the size hint, the field's
 * placement and the painting all take theirs from it, so they cannot drift apart. Edits and Return
 * travel back through the binding.
 */
#include "Views/PromptBox.h"

#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace {
constexpr int inset = 14;
constexpr int labelGap = 6;
constexpr double inputRowOpacity = 0.35;
} // namespace

PromptBox::PromptBox(AppState &state, Binding binding, int boxWidth, QWidget *parent)
    : QWidget(parent), m_state(state), m_binding(std::move(binding)), m_field(new QLineEdit(this))
{
    setFixedWidth(boxWidth);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // textEdited fires for the user's edits only, not for setText(), so the text that sync() puts
    // back does not return to the binding as an edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_binding.setText)
            m_binding.setText(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_binding.confirm)
            m_binding.confirm();
    });
    connect(&m_state, &AppState::anyChanged, this, &PromptBox::sync);
    sync();
}

void PromptBox::sync()
{
    const PromptBoxContent content = m_binding.content ? m_binding.content() : PromptBoxContent{};
    // Compared before m_content is overwritten. The warning counts only by being there or not,
    // since it takes one line whatever it says; the information and the hint can change their
    // number of lines.
    const bool sizeChanged = content.informationLines != m_content.informationLines ||
                             content.warning.isEmpty() != m_content.warning.isEmpty() || content.hint != m_content.hint;
    m_content = content;

    const QFont font = DOSTheme::font();
    m_field->setFont(font);
    m_field->setPlaceholderText(m_content.placeholder);
    QPalette pal = m_field->palette();
    // The field paints no background of its own, so the tinted input row drawn by paintEvent()
    // shows through it.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ModalPalette::bodyText());
    pal.setColor(QPalette::PlaceholderText, ModalPalette::dimText());
    pal.setColor(QPalette::Highlight, ModalPalette::selectionBackground());
    pal.setColor(QPalette::HighlightedText, ModalPalette::selectedEntryText());
    m_field->setPalette(pal);
    // Only a text that differs is put back, so typing keeps its cursor and any composition.
    if (m_binding.text) {
        const QString text = m_binding.text();
        if (text != m_field->text())
            m_field->setText(text);
    }
    if (sizeChanged || font != this->font()) {
        setFont(font);
        updateGeometry();
    }
    placeField();
    update();
}

// Walks y down the box and notes where each part starts. With a line height of 16 the title is at
// 8, the first rule at 32 and the information at 41; one information line ends at 57, where the
// input row begins. An input row 36 high then puts the second rule at 93, or at 121 with a
// warning, which adds 6 + 16 + 6.
PromptBox::Rows PromptBox::rows() const
{
    const QFont font = DOSTheme::font();
    const QFontMetrics metrics(font);
    const int line = ModalBox::lineHeight(font);
    const int textWidth = width() - 2 * inset;
    Rows r;
    int y = 8;
    r.title = y;
    y += line + 8;
    r.firstRule = y;
    y += 1;
    r.info = y + 8;
    // Only a single information line is ever wrapped; otherwise at most the first two are used,
    // each cut in its middle to fit one row.
    if (m_content.wrapInformation && m_content.informationLines.size() == 1) {
        r.infoLines = ModalBox::wrapLines(VisibleText::line(m_content.informationLines.first()), font, textWidth);
    } else {
        for (const QString &text : m_content.informationLines.mid(0, 2))
            r.infoLines << metrics.elidedText(VisibleText::line(text), Qt::ElideMiddle, textWidth);
    }
    // A prompt without information lines (the ZIP name) goes straight from the rule to the field.
    if (!r.infoLines.isEmpty())
        y += 8 + int(r.infoLines.size()) * (line + 2) - 2;
    r.inputTop = y;
    r.inputHeight = 10 + qMax(line, m_field->sizeHint().height()) + 10;
    y += r.inputHeight;
    if (!m_content.warning.isEmpty()) {
        // Without a warning this stays at -1, which textLines() takes as "no such line".
        r.warning = y + 6;
        y += 6 + line + 6;
    }
    r.secondRule = y;
    y += 1;
    r.hint = y + 8;
    r.hintLines = ModalBox::wrapLines(m_content.hint, font, textWidth);
    // Room for one hint line is kept even when the hint is empty.
    y += 8 + qMax<int>(1, int(r.hintLines.size())) * line + 8;
    r.height = y;
    return r;
}

QSize PromptBox::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

// The argument can be ignored because the constructor fixes the width, and rows() measures with
// width().
int PromptBox::heightForWidth(int) const
{
    return rows().height;
}

int PromptBox::labelWidth() const
{
    // The field gives way to a long label, but keeps room for a few characters.
    const QFontMetricsF metrics(DOSTheme::font());
    // With a width of 440 and characters 8 wide, the label may take 440 - 28 - 6 - 32 = 374
    // pixels, which leaves the field 32, or four characters.
    const int room = width() - 2 * inset - labelGap - int(4 * DOSTheme::monoCharacterWidth());
    // Rounded up: a label measured a fraction short of its width is drawn cut ("T…" for "To:").
    return qMax(0, qMin(int(std::ceil(metrics.horizontalAdvance(m_content.label))), room));
}

// Has to run after anything that moves the input row or changes the label: sync() calls it for new
// content or a new font, resizeEvent() for a new size.
void PromptBox::placeField()
{
    const Rows r = rows();
    const QFontMetrics metrics(DOSTheme::font());
    const int fieldLeft = inset + labelWidth() + labelGap;
    const int fieldHeight = qMax(metrics.height(), m_field->sizeHint().height());
    // The field, not the box, gives way to a long label.
    m_field->setGeometry(fieldLeft, r.inputTop + 10, qMax(0, width() - inset - fieldLeft), fieldHeight);
}

void PromptBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeField();
}

void PromptBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // One turn after the box is first drawn, typing goes into the field.
    QPointer<QLineEdit> field(m_field);
    // The box is the timer's context, so the call is dropped if the box is destroyed first; the
    // guarded pointer and the visibility test cover a field that is gone or hidden by then.
    QTimer::singleShot(0, this, [field] {
        if (field && field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
}

QList<PromptBox::TextLine> PromptBox::textLines() const
{
    const QFont font = DOSTheme::font();
    const QFontMetrics metrics(font);
    const int line = ModalBox::lineHeight(font);
    const int textWidth = width() - 2 * inset;
    const Rows r = rows();
    QList<TextLine> lines;
    lines.append({metrics.elidedText(VisibleText::line(m_content.title), Qt::ElideRight, textWidth), r.title, ModalPalette::accent()});
    for (int i = 0; i < r.infoLines.size(); ++i) {
        const bool itemName = i == 0 && m_content.itemNameFirst;
        // The step of line + 2 must match the one in rows(), or the last information line would
        // run into the input row.
        lines.append({r.infoLines[i], r.info + i * (line + 2), itemName ? ModalPalette::bodyText() : ModalPalette::dimText()});
    }
    if (r.warning >= 0)
        lines.append({metrics.elidedText(m_content.warning, Qt::ElideRight, textWidth), r.warning, ModalPalette::accent()});
    for (int i = 0; i < r.hintLines.size(); ++i)
        lines.append({r.hintLines[i], r.hint + i * line, ModalPalette::dimText()});
    return lines;
}

void PromptBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    const QRect box = rect();
    const Rows r = rows();
    ModalBox::paintFrame(painter, box);
    ModalBox::paintRule(painter, box, r.firstRule);
    for (const TextLine &text : textLines())
        ModalBox::paintLine(painter, inset, text.top, text.text, text.color);

    QColor inputRow = ModalPalette::selectionBackground();
    inputRow.setAlphaF(float(inputRowOpacity));
    painter.fillRect(QRect(ModalBox::borderWidth, r.inputTop, width() - 2 * ModalBox::borderWidth, r.inputHeight), inputRow);
    const QRect field = m_field->geometry();
    // The label is centred on the field's actual geometry, not on the row, so the two stay level
    // when the field is taller than the text. It is cut to the same labelWidth() that placeField()
    // used to set the field's left edge.
    ModalBox::paintLine(painter, inset, field.top() + (field.height() - line) / 2,
                        metrics.elidedText(m_content.label, Qt::ElideRight, labelWidth()), ModalPalette::accent());
    ModalBox::paintRule(painter, box, r.secondRule);
}
