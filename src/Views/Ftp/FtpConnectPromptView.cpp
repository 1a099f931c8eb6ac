/*
 * Shows one of two faces in a fixed-width box, chosen by ftpFormOpen: the list of profiles or a
 * seven-row form. Each anyChanged signal runs sync, which copies the state into the line edits,
 * moves the focus and corrects the scroll; typing, clicks and focus changes travel the other way,
 * straight into Ftp. Nothing of the geometry is stored: painting, hit testing and field placement
 * each ask layout again with the current height, so they agree as long as they go through it. Only
 * the scroll offset and the last seen form state, field and selection are kept here.
 */
#include "Views/Ftp/FtpConnectPromptView.h"

#include "Features/Ftp/Ftp.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/ModalBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr int inset = ModalBox::inset;
constexpr int gap = 8;
constexpr int markerWidth = 16;
constexpr int labelWidth = 96;
// The list face follows its content between these bounds and scrolls beyond the upper one; only a
// short window takes it below the lower one.
constexpr int listMinHeight = 160;
constexpr int listMaxHeight = 280;
constexpr int listRowPadding = 4;
constexpr int formRowPadding = 6;
constexpr int maxWarningLines = 2;
constexpr double formBandOpacity = 0.35;

struct Rgb {
    double r, g, b;
};

// The row numbers are shared knowledge: labelKey, textOf, switchOf, the placeholders, the password
// check, painting and the click loop all rely on them, so moving a row means changing each of
// these.
bool isSwitchRow(int row) { return row == 4 || row == 5; }

// The row must lie in 0 to formRows - 1, as the index is not checked. An entry too few would
// compile and leave a null pointer at the end.
QString labelKey(int row)
{
    static const char *const keys[FtpConnectPromptView::formRows] = {"ftp.host",    "ftp.port", "ftp.user",  "ftp.password",
                                                                      "ftp.ftps",    "ftp.passive", "ftp.folder"};
    return QString::fromLatin1(keys[row]);
}

// Returns the state's own value, so that the caller can both read it and assign to it. The default
// also catches the switch rows, so callers must skip those first or they would write into the
// folder text.
Published<QString> &textOf(Ftp &ftp, int row)
{
    switch (row) {
    case 0: return ftp.ftpHostText;
    case 1: return ftp.ftpPortText;
    case 2: return ftp.ftpUserText;
    case 3: return ftp.ftpPasswordText;
    default: return ftp.ftpInitialPathText;
    }
}

Published<bool> &switchOf(Ftp &ftp, int row)
{
    return row == 4 ? ftp.ftpUseExplicitTLS : ftp.ftpUsePassive;
}
} // namespace

QColor FtpConnectPromptView::color(Role role)
{
    // Columns: retro, dark, light.
    static constexpr Rgb table[][3] = {
        {{0, 0, 0.5}, {0.08, 0.08, 0.09}, {0.97, 0.97, 0.98}},     // background
        {{1, 1, 0.55}, {1, 0.86, 0.35}, {0, 0.32, 0.72}},          // accent
        {{0.55, 0.55, 0.85}, {0.32, 0.32, 0.36}, {0.72, 0.76, 0.82}}, // rule
        {{0.55, 0.55, 0.75}, {0.55, 0.55, 0.58}, {0.42, 0.45, 0.5}},  // hint
        {{0.55, 0.95, 1}, {0.45, 0.85, 1}, {0, 0.4, 0.68}},        // profile text
        {{1, 1, 1}, {1, 1, 1}, {0.08, 0.08, 0.1}},                 // selected text
        {{0, 0.55, 0.55}, {0.16, 0.34, 0.42}, {0.74, 0.86, 0.98}}, // selection
        {{0.85, 0.85, 0.95}, {0.9, 0.9, 0.92}, {0.1, 0.1, 0.12}},  // input text
    };
    // Both enum values serve as plain indexes, so the lines must stay in the order of Role and the
    // columns in the order of the themes. A new theme needs a column of its own here.
    const Rgb &c = table[int(role)][int(DOSTheme::currentTheme())];
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}

FtpConnectPromptView::FtpConnectPromptView(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setFixedWidth(boxWidth);
    Ftp &ftp = m_state.ftp();
    const QString placeholders[formRows] = {QStringLiteral("ftp.example.com"), QStringLiteral("21"), {}, {}, {}, {},
                                            QStringLiteral("/public_html")};
    for (int row = 0; row < formRows; ++row) {
        if (isSwitchRow(row))
            continue;
        auto *field = new QLineEdit(this);
        field->setFrame(false);
        field->setPlaceholderText(placeholders[row]);
        if (row == 3)
            field->setEchoMode(QLineEdit::Password);
        field->installEventFilter(this);
        // textEdited fires for the user's typing but not for setText, so the texts that sync puts
        // back do not come round as edits and do not wipe the warning.
        connect(field, &QLineEdit::textEdited, this, [this, row](const QString &text) {
            Ftp &f = m_state.ftp();
            textOf(f, row) = text;
            f.ftpConnectWarning = QString();
        });
        connect(field, &QLineEdit::returnPressed, this, [this] { m_state.ftp().confirmFtpConnectPrompt(); });
        m_fields[row] = field;
    }
    // Set before the first sync, so that the selection found on opening does not count as a change
    // to scroll to.
    m_selectionShown = ftp.ftpEditingID.get();
    connect(&m_state, &AppState::anyChanged, this, &FtpConnectPromptView::sync);
    sync();
}

// An index out of range gives null just as a switch row does, which lets focusFtpField pass on the
// state's row number unchecked.
QLineEdit *FtpConnectPromptView::field(int row) const
{
    return row >= 0 && row < formRows ? m_fields[row] : nullptr;
}

// Stacks the box from top to bottom and returns every offset in box coordinates. With a line
// height of 16 the title sits at 8, the first rule at 32 and the face at 33. An available height
// of 0 means no limit, and a limit shortens the list only, never the form.
FtpConnectPromptView::Layout FtpConnectPromptView::layout(int availableHeight) const
{
    const Ftp &ftp = m_state.ftp();
    const QFont font = DOSTheme::font();
    const QFontMetrics metrics(font);
    const int line = ModalBox::lineHeight(font);
    const int textWidth = boxWidth - 2 * inset;
    Layout l;
    l.title = 8;
    l.firstRule = l.title + line + 8;
    l.faceTop = l.firstRule + 1;
    l.hintLines = ModalBox::wrapLines(m_state.localized(ftp.ftpFormOpen ? QStringLiteral("ftp.hint_form")
                                                                        : QStringLiteral("ftp.hint_list")),
                                      font, textWidth);
    // One pixel of rule, then 8 above and 8 below the wrapped hint: two lines of 16 make 49.
    const int hintHeight = 1 + 8 + int(l.hintLines.size()) * line + 8;
    if (ftp.ftpFormOpen) {
        // A line edit can be taller than a text line, so the taller of the two sets the row. A
        // field of 20 gives rows of 32 and a face of 224 before any warning.
        const int fieldHeight = m_fields[0] ? m_fields[0]->sizeHint().height() : line;
        l.formRow = std::max(line, fieldHeight) + 2 * formRowPadding;
        l.faceHeight = formRows * l.formRow;
        if (!ftp.ftpConnectWarning->isEmpty()) {
            QStringList lines = ModalBox::wrapLines(ftp.ftpConnectWarning, font, textWidth);
            if (lines.size() > maxWarningLines) {
                lines = lines.mid(0, maxWarningLines);
                // The ellipsis is added before eliding, so the cut shows even when the last line
                // had room to spare; a line that gets too wide is shortened to end in a single
                // ellipsis.
                lines.last() = metrics.elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, textWidth);
            }
            l.warningLines = lines;
            l.faceHeight += int(lines.size()) * line + 2 * formRowPadding;
        }
    } else {
        // A long translation of this label may wrap, so the last row alone can be taller than the
        // others.
        l.newRowLines = ModalBox::wrapLines(m_state.localized(QStringLiteral("ftp.new")), font,
                                            textWidth - markerWidth - gap);
        // Three profiles with a line height of 16 and a one-line new row make 3 * 24 + 24 = 96,
        // which the clamp then raises to 160.
        l.listContent = int(ftp.ftpProfiles->size()) * (line + 2 * listRowPadding) +
                        int(l.newRowLines.size()) * line + 2 * listRowPadding;
        l.faceHeight = std::clamp(l.listContent, listMinHeight, listMaxHeight);
        // In a short window the list gives up height first, down to one row, so that the box
        // keeps its title and hint inside the window.
        const int overflow = l.faceTop + l.faceHeight + hintHeight - availableHeight;
        // If the box needs 226 and 200 are available, a face of 160 shrinks by 26 to 134. The
        // lower limit is one row, even if the box still does not fit.
        if (availableHeight > 0 && overflow > 0)
            l.faceHeight = std::max(line + 2 * listRowPadding, l.faceHeight - overflow);
    }
    l.secondRule = l.faceTop + l.faceHeight;
    l.hint = l.secondRule + 1 + 8;
    l.height = l.secondRule + hintHeight;
    return l;
}

QSize FtpConnectPromptView::sizeHint() const
{
    // Asks for the natural height; passing the current height would let a box that was once
    // squeezed stay small.
    return {boxWidth, layout(0).height};
}

QRect FtpConnectPromptView::listArea() const
{
    const Layout l = currentLayout();
    return QRect(0, l.faceTop, width(), l.faceHeight);
}

int FtpConnectPromptView::listRowHeight(int index, const Layout &l) const
{
    const int line = ModalBox::lineHeight(DOSTheme::font());
    const int lines = index == int(m_state.ftp().ftpProfiles->size()) ? int(l.newRowLines.size()) : 1;
    return lines * line + 2 * listRowPadding;
}

QRect FtpConnectPromptView::listRowRect(int index) const
{
    const Layout l = currentLayout();
    const int line = ModalBox::lineHeight(DOSTheme::font());
    // Multiplying by the one-line row height is right for each index, because the only row that
    // may be taller comes last and pushes nothing down.
    const int top = l.faceTop - m_scroll + index * (line + 2 * listRowPadding);
    return QRect(0, top, width(), listRowHeight(index, l));
}

QRect FtpConnectPromptView::formRowRect(int row) const
{
    const Layout l = currentLayout();
    return QRect(0, l.faceTop + row * l.formRow, width(), l.formRow);
}

QStringList FtpConnectPromptView::warningLines() const
{
    return currentLayout().warningLines;
}

// Brings the widget in line with the state and may run at any time. The fonts come first because
// the height of a form row is taken from the first field; the fields are placed and the scroll is
// clamped after that.
void FtpConnectPromptView::sync()
{
    Ftp &ftp = m_state.ftp();
    const QFont font = DOSTheme::font();
    for (int row = 0; row < formRows; ++row) {
        QLineEdit *field = m_fields[row];
        if (!field)
            continue;
        if (field->font() != font)
            field->setFont(font);
        QPalette pal = field->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, color(Role::inputText));
        pal.setColor(QPalette::PlaceholderText, color(Role::hint));
        pal.setColor(QPalette::Highlight, color(Role::selection));
        pal.setColor(QPalette::HighlightedText, color(Role::selectedText));
        field->setPalette(pal);
        // Only a text that differs is put back, so typing keeps its caret and any composition.
        const QString &text = textOf(ftp, row).get();
        if (field->text() != text)
            field->setText(text);
        field->setVisible(ftp.ftpFormOpen);
    }
    if (font != this->font())
        setFont(font);

    const bool form = ftp.ftpFormOpen;
    if (form && (!m_formShown || ftp.ftpFormField != m_fieldShown)) {
        // On the next turn: a field takes the focus only once the box is shown.
        QPointer<FtpConnectPromptView> self(this);
        // By the next turn the form may be closed or another row chosen, so both are read again
        // then. The shown row is recorded below at once, so the same change does not queue a
        // second call.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_state.ftp().ftpFormOpen)
                self->focusFtpField(self->m_state.ftp().ftpFormField);
        });
    } else if (!form && m_formShown) {
        m_state.resignOverlayTextFocus();
    }
    m_formShown = form;
    m_fieldShown = ftp.ftpFormField;
    // Compared only while the list shows. A selection that changes behind the form is therefore
    // noticed when the list comes back.
    if (!form && ftp.ftpEditingID.get() != m_selectionShown) {
        m_selectionShown = ftp.ftpEditingID.get();
        scrollToSelection();
    }
    updateGeometry();
    placeFields();
    clampScroll();
    update();
}

// Does nothing when the right field already has the caret, which ends the circle in which
// eventFilter writes the row and sync asks for the focus again. That early return also covers a
// switch row with no field focused, so focused is not null further down.
void FtpConnectPromptView::focusFtpField(int row)
{
    QLineEdit *target = field(row);
    QLineEdit *focused = nullptr;
    for (QLineEdit *f : m_fields) {
        if (f && f->hasFocus())
            focused = f;
    }
    if (focused == target)
        return;
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Keys typed on a switch row must no longer reach the field that had the caret.
    focused->clearFocus();
    m_state.resignOverlayTextFocus();
}

bool FtpConnectPromptView::eventFilter(QObject *watched, QEvent *event)
{
    // A field can also gain the focus from a click, without the state knowing; this makes its row
    // the current one. The event is only observed and goes on to the field.
    if (event->type() == QEvent::FocusIn) {
        for (int row = 0; row < formRows; ++row) {
            if (m_fields[row] == watched && m_state.ftp().ftpFormField != row)
                m_state.ftp().ftpFormField = row;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The left edge matches where painting puts the switch values, so both kinds of row line up. In
// list mode formRow is 0 and the result means nothing, but the fields are hidden then and sync
// places them again when the form opens.
void FtpConnectPromptView::placeFields()
{
    const Layout l = currentLayout();
    const int left = inset + labelWidth + gap;
    for (int row = 0; row < formRows; ++row) {
        if (m_fields[row])
            m_fields[row]->setGeometry(left, l.faceTop + row * l.formRow + formRowPadding, boxWidth - inset - left,
                                       l.formRow - 2 * formRowPadding);
    }
}

void FtpConnectPromptView::scrollToSelection()
{
    const Ftp &ftp = m_state.ftp();
    // Starts at the new row, which stays the target when no profile is selected or the selected id
    // is not in the list.
    int index = int(ftp.ftpProfiles->size());
    for (int i = 0; i < ftp.ftpProfiles->size(); ++i) {
        if (ftp.ftpEditingID.get() == ftp.ftpProfiles->at(i).id)
            index = i;
    }
    const Layout l = currentLayout();
    // Adding the scroll back gives the row's unscrolled place, so the result does not depend on
    // the old offset. With 20 profiles, rows of 24 and a face of 280, row 10 has its centre at 251
    // and the offset becomes 251 - 140 = 111.
    const QRect row = listRowRect(index).translated(0, m_scroll);
    m_scroll = row.center().y() - l.faceTop - l.faceHeight / 2;
    clampScroll();
}

void FtpConnectPromptView::clampScroll()
{
    const Layout l = currentLayout();
    // The inner maximum keeps the upper bound from dropping below 0 when all rows fit, which
    // std::clamp would not allow. In form mode listContent is 0, so the offset goes back to 0.
    m_scroll = std::clamp(m_scroll, 0, std::max(0, l.listContent - l.faceHeight));
}

void FtpConnectPromptView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFields();
    clampScroll();
}

void FtpConnectPromptView::paintEvent(QPaintEvent *)
{
    const Ftp &ftp = m_state.ftp();
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int line = ModalBox::lineHeight(font);
    const Layout l = currentLayout();
    const QRect box = rect();
    painter.fillRect(box, color(Role::background));

    ModalBox::paintLine(painter, inset, l.title, m_state.localized(QStringLiteral("FTPS")), color(Role::accent));
    painter.fillRect(QRect(0, l.firstRule, width(), 1), color(Role::rule));

    const QRect face(0, l.faceTop, width(), l.faceHeight);
    painter.save();
    // A row scrolled half out of the face is still painted, and without the clip it would run over
    // the title or the hint.
    painter.setClipRect(face);
    if (ftp.ftpFormOpen) {
        for (int row = 0; row < formRows; ++row) {
            const QRect r = formRowRect(row);
            if (ftp.ftpFormField == row) {
                QColor band = color(Role::selection);
                band.setAlphaF(float(formBandOpacity));
                painter.fillRect(r, band);
            }
            const int top = r.top() + (r.height() - line) / 2;
            ModalBox::paintLine(painter, inset, top,
                                metrics.elidedText(m_state.localized(labelKey(row)), Qt::ElideRight, labelWidth),
                                color(Role::accent));
            if (isSwitchRow(row))
                ModalBox::paintLine(painter, inset + labelWidth + gap, top,
                                    m_state.localized((row == 4 ? ftp.ftpUseExplicitTLS.get() : ftp.ftpUsePassive.get())
                                                          ? QStringLiteral("[ON]")
                                                          : QStringLiteral("[OFF]")),
                                    color(Role::accent));
        }
        // Starts one padding below the last row; layout reserved that padding twice, above and
        // below the warning.
        int y = l.faceTop + formRows * l.formRow + formRowPadding;
        for (const QString &warning : l.warningLines) {
            ModalBox::paintLine(painter, inset, y, warning, color(Role::accent));
            y += line;
        }
    } else {
        const int count = int(ftp.ftpProfiles->size());
        const int textLeft = inset + markerWidth + gap;
        const int textWidth = width() - inset - textLeft;
        for (int i = 0; i <= count; ++i) {
            const QRect r = listRowRect(i);
            if (!r.intersects(face))
                continue;
            const bool isNew = i == count;
            // The index equal to count is the new row and has no profile, so it must be tested
            // before at(i) is called. An empty id means that the new row is selected.
            const bool selected = isNew ? !ftp.ftpEditingID->has_value() : ftp.ftpEditingID.get() == ftp.ftpProfiles->at(i).id;
            if (selected)
                painter.fillRect(r, color(Role::selection));
            const int top = r.top() + listRowPadding;
            ModalBox::paintLine(painter, inset, top,
                                selected ? m_state.localized(QStringLiteral("▶")) : QStringLiteral(" "),
                                color(Role::accent));
            const QColor text = selected ? color(Role::selectedText) : isNew ? color(Role::accent) : color(Role::profileText);
            if (isNew) {
                for (int k = 0; k < l.newRowLines.size(); ++k)
                    ModalBox::paintLine(painter, textLeft, top + k * line, l.newRowLines[k], text);
            } else {
                ModalBox::paintLine(painter, textLeft, top,
                                    metrics.elidedText(ftp.ftpProfiles->at(i).listLabel(), Qt::ElideMiddle, textWidth),
                                    text);
            }
        }
        // The scroll indicator, when the rows do not all fit.
        if (l.listContent > l.faceHeight) {
            // The bar is to the face as the face is to the content: a face of 280 over 504 gives
            // 155. At the largest offset, 224, it starts 125 down and so ends exactly at the foot
            // of the face.
            const int barHeight = std::max(8, l.faceHeight * l.faceHeight / l.listContent);
            const int barTop = l.faceTop + (l.faceHeight - barHeight) * m_scroll / std::max(1, l.listContent - l.faceHeight);
            painter.fillRect(QRect(width() - 6, barTop, 3, barHeight), color(Role::rule));
        }
    }
    painter.restore();

    painter.fillRect(QRect(0, l.secondRule, width(), 1), color(Role::rule));
    for (int k = 0; k < l.hintLines.size(); ++k)
        ModalBox::paintLine(painter, inset, l.hint + k * line, l.hintLines[k], color(Role::hint));

    // The frame is drawn last, above the contents.
    painter.setPen(QPen(color(Role::accent), ModalBox::borderWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles the outline, so the rectangle is drawn one pixel in; otherwise the outer
    // half of the frame would fall outside the widget.
    painter.drawRect(QRectF(box).adjusted(1, 1, -1, -1));
}

void FtpConnectPromptView::mousePressEvent(QMouseEvent *event)
{
    Ftp &ftp = m_state.ftp();
    const QPoint at = event->position().toPoint();
    if (ftp.ftpFormOpen) {
        // The text fields are child widgets and take their own clicks, so only the switch rows are
        // tested. A click anywhere on such a row makes it current, flips it and clears the
        // warning.
        for (int row : {4, 5}) {
            if (!formRowRect(row).contains(at))
                continue;
            ftp.ftpFormField = row;
            Published<bool> &value = switchOf(ftp, row);
            value = !value.get();
            ftp.ftpConnectWarning = QString();
        }
        return;
    }
    // Rows scrolled out of the face still have rectangles that lie under the title or the hint,
    // and without this test a click there would select them.
    if (!listArea().contains(at))
        return;
    const int count = int(ftp.ftpProfiles->size());
    for (int i = 0; i <= count; ++i) {
        if (!listRowRect(i).contains(at))
            continue;
        const std::optional<QUuid> id = i == count ? std::nullopt : std::optional<QUuid>(ftp.ftpProfiles->at(i).id);
        // The first click selects a row and a click on the selected one opens the form. The new
        // row takes part through its empty id.
        if (ftp.ftpEditingID.get() == id)
            ftp.openFtpForm();
        else
            ftp.ftpEditingID = id;
        return;
    }
}

void FtpConnectPromptView::wheelEvent(QWheelEvent *event)
{
    if (m_state.ftp().ftpFormOpen)
        return;
    // A usual wheel notch reports 120, so each notch moves the list by one text line, which is
    // less than a row.
    m_scroll -= event->angleDelta().y() / 120 * ModalBox::lineHeight(DOSTheme::font());
    clampScroll();
    update();
}
