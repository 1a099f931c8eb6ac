/*
 * Draws a scrolling list box from a snapshot of content and passes edits and clicks to its
 * binding. Each change signal runs sync, which pulls a new snapshot, updates the filter field,
 * places the child widgets and then adjusts scrolling and focus if the selection moved. Painting
 * and hit testing both take their positions from geometry() and rowRect(), so a click lands on the
 * row that is drawn there. A click does not touch the snapshot; its effect shows after the next
 * sync.
 */
#include "Views/Navigation/DosListBox.h"

#include "Features/Feature.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

namespace {
constexpr int inset = 12;
constexpr int markerColumn = 16;
constexpr int numberColumn = 14;
// Used between columns, between the cells of a line and before a trailing mark, so fitLine and
// naturalEnd must both count it.
constexpr int gap = 8;
constexpr int unmountMarkSize = 16;

QColor colorOf(DosListCell::Color color, bool selected)
{
    switch (color) {
    case DosListCell::Color::accent: return ModalPalette::accent();
    case DosListCell::Color::text: return ModalPalette::bodyText();
    case DosListCell::Color::dim: return ModalPalette::dimText();
    case DosListCell::Color::name: return selected ? ModalPalette::selectedEntryText() : ModalPalette::buttonText();
    }
    return ModalPalette::bodyText();
}

// The eject mark: a triangle over a bar.
void paintUnmountMark(QPainter &painter, const QRectF &r)
{
    // All points are fractions of the rectangle. At 16 by 16 the triangle runs from 1.28 down to
    // 9.28 and the bar starts at 11.84, 1.92 high; the 1.5 minimum keeps the bar visible at
    // smaller sizes.
    const double w = r.width(), h = r.height();
    QPainterPath triangle;
    triangle.moveTo(r.left() + 0.5 * w, r.top() + 0.08 * h);
    triangle.lineTo(r.left() + 0.1 * w, r.top() + 0.58 * h);
    triangle.lineTo(r.left() + 0.9 * w, r.top() + 0.58 * h);
    triangle.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ModalPalette::accent());
    painter.drawPath(triangle);
    painter.drawRect(QRectF(r.left() + 0.1 * w, r.top() + 0.74 * h, 0.8 * w, qMax(0.12 * h, 1.5)));
    painter.restore();
}
} // namespace

DosListBox::DosListBox(AppState &state, Feature *feature, DosListLook look, Binding binding, QWidget *parent)
    : QWidget(parent), m_state(state), m_look(look), m_binding(std::move(binding))
{
    setFixedWidth(m_look.width);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->hide();
    // Rows are painted rather than being widgets, so a scroll has to repaint the box.
    connect(m_scroll, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    if (m_look.hasFilter) {
        m_field = new QLineEdit(this);
        m_field->setFrame(false);
        m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
        // textEdited fires for the user's edits but not for setText, so sync can put a text back
        // without calling the binding again.
        connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
            if (m_binding.setFilterText)
                m_binding.setFilterText(text);
        });
        connect(m_field, &QLineEdit::returnPressed, this, [this] {
            if (m_binding.confirmFilter)
                m_binding.confirmFilter();
        });
        // Reading the current value first keeps the sync below from taking an old number for a new
        // focus request.
        m_lastNonce = m_binding.focusNonce ? m_binding.focusNonce() : 0;
    }
    // The feature's rows, and the font size, theme and language of the state.
    connect(&state, &AppState::changed, this, &DosListBox::sync);
    if (feature)
        connect(feature, &Feature::changed, this, &DosListBox::sync);
    // Has to come after the scroll bar and field are created, since sync uses both.
    sync();
    m_lastSelected = selectedIndex();
}

int DosListBox::lineHeight() const
{
    return ModalBox::lineHeight(DOSTheme::font());
}

int DosListBox::rowHeight() const
{
    // Every row gets the height of the one with the most lines, which lets a row's position be
    // index times height. With a line height of 16, padding 4 and gap 2, two lines make 8 + 32 + 2
    // = 42.
    int lines = 1;
    for (const DosListRow &row : m_content.rows)
        lines = qMax(lines, int(row.lines.size()));
    return 2 * m_look.rowPadding + lines * lineHeight() + (lines - 1) * m_look.lineGap;
}

int DosListBox::contentHeight() const
{
    return int(m_content.rows.size()) * rowHeight();
}

DosListBox::Geometry DosListBox::geometry() const
{
    // Stacks the parts from top to bottom, y being the next free position. With a line height of
    // 16, no filter and three rows of 24: first rule 28, list 29 to 101, last rule 101, hint text
    // 108, total height 130.
    const int line = lineHeight();
    Geometry g;
    int y = 0;
    g.titleTop = y + 6;
    y += 6 + line + 6;
    g.firstRule = y;
    y += 1;
    // Without a filter these three values stay 0, so they mean something only when hasFilter is
    // set; m_field exists under the same condition.
    if (m_look.hasFilter) {
        g.filterTop = y;
        g.filterHeight = 6 + qMax(line, m_field->sizeHint().height()) + 6;
        y += g.filterHeight;
        g.secondRule = y;
        y += 1;
    }
    g.listTop = y;
    // An empty list still reserves one line for emptyText. Otherwise the list grows with its rows
    // up to maxListHeight and scrolls beyond that.
    g.listHeight = m_content.rows.isEmpty() ? 10 + line + 10 : qMin(contentHeight(), m_look.maxListHeight);
    y += g.listHeight;
    g.lastRule = y;
    y += 1;
    g.hintTop = y + 6;
    y += 6 + line + 6;
    g.height = y;
    return g;
}

QSize DosListBox::sizeHint() const
{
    return {m_look.width, geometry().height};
}

int DosListBox::scrollOffset() const
{
    // isVisible is also false while the box itself is hidden, so the offset is then 0.
    return m_scroll->isVisible() ? m_scroll->value() : 0;
}

QRect DosListBox::rowRect(int index) const
{
    // The result may lie partly or wholly outside the list area once scrolled; callers clip or
    // test against the list themselves.
    return QRect(0, geometry().listTop + index * rowHeight() - scrollOffset(), width(), rowHeight());
}

QRect DosListBox::unmountMarkRect(int index) const
{
    const QRect row = rowRect(index);
    // This right edge must match the one in paintRow, which keeps the space for the mark free of
    // text.
    const int right = width() - inset - (m_scroll->isVisible() ? m_scroll->width() : 0);
    return QRect(right - unmountMarkSize, row.center().y() - unmountMarkSize / 2, unmountMarkSize, unmountMarkSize);
}

int DosListBox::selectedIndex() const
{
    for (int i = 0; i < m_content.rows.size(); ++i)
        if (m_content.rows[i].selected)
            return i;
    return -1;
}

void DosListBox::sync()
{
    const DosListContent content = m_binding.content ? m_binding.content() : DosListContent{};
    const QFont font = DOSTheme::font();
    // Compared before the new content and font are stored, as afterwards both sides would be
    // equal.
    const bool resized = content.rows.size() != m_content.rows.size() || font != this->font();
    m_content = content;
    setFont(font);

    if (m_field) {
        m_field->setFont(font);
        m_field->setPlaceholderText(m_content.filterPlaceholder);
        QPalette pal = m_field->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, ModalPalette::bodyText());
        pal.setColor(QPalette::PlaceholderText, ModalPalette::dimText());
        m_field->setPalette(pal);
        // Only a text that differs is put back, so typing keeps its cursor and any composition.
        if (m_content.filterText != m_field->text())
            m_field->setText(m_content.filterText);
    }
    // Announces the new sizeHint; a parent such as ModalBackdrop answers the resulting layout
    // request by placing the box again.
    if (resized)
        updateGeometry();
    // Sets the scroll bar's visibility and range, which centreRow below relies on.
    placeChildren();

    const int selected = selectedIndex();
    // Acting only on a changed index keeps the user's own scroll position when a sync brings the
    // same selection. Going from row 0 to none (-1) returns the focus to the filter; going from
    // none to row 0 takes it away.
    if (selected != m_lastSelected) {
        if (selected >= 0)
            centreRow(selected);
        if (m_field) {
            if (selected >= 0)
                m_field->clearFocus(); // a selected row takes the keys at once
            else if (m_lastSelected >= 0)
                focusFilterLater();
        }
        m_lastSelected = selected;
    }
    if (m_field && m_binding.focusNonce) {
        const int nonce = m_binding.focusNonce();
        // Any difference counts as a request, and it is remembered so that one request moves the
        // focus once.
        if (nonce != m_lastNonce) {
            m_lastNonce = nonce;
            focusFilterLater();
        }
    }
    update();
}

void DosListBox::placeChildren()
{
    const Geometry g = geometry();
    const bool scrolls = contentHeight() > g.listHeight && !m_content.rows.isEmpty();
    m_scroll->setVisible(scrolls);
    if (scrolls) {
        const int barWidth = m_scroll->sizeHint().width();
        m_scroll->setGeometry(width() - ModalBox::borderWidth - barWidth, g.listTop, barWidth, g.listHeight);
        // Twenty rows of 24 in a list of 280 give a range of 0 to 200, so at the end the last row
        // sits on the bottom edge. setRange also pulls in a value left too large when rows
        // disappear.
        m_scroll->setRange(0, contentHeight() - g.listHeight);
        m_scroll->setPageStep(g.listHeight);
        m_scroll->setSingleStep(rowHeight());
    }
    if (m_field) {
        const QFontMetrics metrics(DOSTheme::font());
        // Measures the same "Filter:" label that paintEvent draws, so the field starts 6 after it;
        // change both together.
        const int left = inset + metrics.horizontalAdvance(QStringLiteral("Filter:")) + 6;
        const int height = qMax(metrics.height(), m_field->sizeHint().height());
        m_field->setGeometry(left, g.filterTop + 6, qMax(0, width() - inset - left), height);
    }
}

void DosListBox::centreRow(int index)
{
    if (!m_scroll->isVisible())
        return;
    // Row 10 at height 24 has its centre at 252; in a list of 280 the value becomes 112. setValue
    // clamps it, so rows near either end stay off centre instead of leaving blank space.
    const int centre = index * rowHeight() + rowHeight() / 2;
    m_scroll->setValue(centre - geometry().listHeight / 2);
}

void DosListBox::focusFilterLater()
{
    QPointer<DosListBox> self(this);
    // Runs after control returns to the event loop. By then a row may have been selected or the
    // box hidden, so the conditions are tested at that moment and not when the request is made.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_field && self->selectedIndex() < 0 && self->isVisible())
            self->m_field->setFocus(Qt::OtherFocusReason);
    });
}

void DosListBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A request made before the box was visible fails the visibility test in the timer, so showing
    // the box asks again.
    if (m_field)
        focusFilterLater();
}

void DosListBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QRect box = rect();
    const Geometry g = geometry();
    const int textWidth = width() - 2 * inset;
    ModalBox::paintFrame(painter, box);

    ModalBox::paintLine(painter, inset, g.titleTop, m_content.title, ModalPalette::accent());
    if (!m_content.titleInfo.isEmpty()) {
        // Title and info share the line, and the title has precedence. At width 480 the text width
        // is 456, so a title of 100 leaves 348 for the info.
        const int room = textWidth - metrics.horizontalAdvance(m_content.title) - gap;
        const QString info = metrics.elidedText(m_content.titleInfo, Qt::ElideMiddle, qMax(0, room));
        ModalBox::paintLine(painter, width() - inset - metrics.horizontalAdvance(info), g.titleTop, info, ModalPalette::dimText());
    }
    ModalBox::paintRule(painter, box, g.firstRule);

    if (m_look.hasFilter) {
        const QRect filterRow(ModalBox::borderWidth, g.filterTop, width() - 2 * ModalBox::borderWidth, g.filterHeight);
        // The highlight marks where keys go: on the filter while no row is selected, otherwise on
        // the row.
        if (selectedIndex() < 0)
            painter.fillRect(filterRow, ModalPalette::selectionBackground());
        // Centres the label on the field as placeChildren left it, whichever of the two is taller.
        const QRect field = m_field->geometry();
        ModalBox::paintLine(painter, inset, field.top() + (field.height() - metrics.height()) / 2, QStringLiteral("Filter:"),
                            ModalPalette::accent());
        ModalBox::paintRule(painter, box, g.secondRule);
    }

    if (m_content.rows.isEmpty()) {
        ModalBox::paintLine(painter, inset, g.listTop + 10, metrics.elidedText(m_content.emptyText, Qt::ElideRight, textWidth),
                            ModalPalette::dimText());
    } else {
        painter.save();
        // Without the clip, a row scrolled half out of view would paint over the rules, title or
        // hint.
        painter.setClipRect(QRect(0, g.listTop, width(), g.listHeight));
        for (int i = 0; i < m_content.rows.size(); ++i) {
            const QRect r = rowRect(i);
            if (r.bottom() < g.listTop || r.top() > g.listTop + g.listHeight)
                continue; // only the rows in view are drawn
            paintRow(painter, m_content.rows[i], r);
            if (m_content.rows[i].unmountMark)
                paintUnmountMark(painter, unmountMarkRect(i));
        }
        painter.restore();
    }

    ModalBox::paintRule(painter, box, g.lastRule);
    ModalBox::paintLine(painter, inset, g.hintTop, metrics.elidedText(m_content.hint, Qt::ElideRight, textWidth),
                        ModalPalette::dimText());
}

void DosListBox::paintRow(QPainter &painter, const DosListRow &row, const QRect &rect) const
{
    const QFontMetrics metrics(painter.font());
    // Painted before the text, and held in by the border width so the frame's sides stay visible.
    if (row.selected)
        painter.fillRect(rect.adjusted(ModalBox::borderWidth, 0, -ModalBox::borderWidth, 0), ModalPalette::selectionBackground());
    const int firstTop = rect.top() + m_look.rowPadding;
    int left = inset;
    ModalBox::paintLine(painter, left, firstTop, row.selected ? QStringLiteral("▶") : QStringLiteral(" "), ModalPalette::accent());
    left += markerColumn + gap;
    if (m_look.numbered) {
        // Right-aligns the number: a digit 8 wide starts 6 into the 14-wide column.
        ModalBox::paintLine(painter, left + numberColumn - metrics.horizontalAdvance(row.number), firstTop, row.number,
                            ModalPalette::accent());
        left += numberColumn + gap;
    }
    int right = width() - inset - (m_scroll->isVisible() ? m_scroll->width() : 0);
    if (row.unmountMark)
        right -= unmountMarkSize + 4 + gap;
    if (!row.trailing.text.isEmpty()) {
        // Room is kept for the mark; it stands right after the longer of the lines as drawn.
        const int trailingWidth = metrics.horizontalAdvance(row.trailing.text);
        // The lines give up room for the trailing text first. With right at 460 and a text 30
        // wide, they may reach 422: a line ending at 200 puts the text at 208, and one that fills
        // its room puts it at 430, ending exactly at 460.
        right -= trailingWidth + gap;
        int linesEnd = left;
        for (const QList<DosListCell> &line : row.lines)
            linesEnd = qMax(linesEnd, naturalEnd(metrics, line, left, right));
        ModalBox::paintLine(painter, linesEnd + gap, firstTop, row.trailing.text, colorOf(row.trailing.color, row.selected));
    }
    for (int i = 0; i < row.lines.size(); ++i)
        paintLine(painter, row.lines[i], row.selected, left, right, firstTop + i * (lineHeight() + m_look.lineGap));
}

QList<DosFittedCell> DosListBox::fitLine(const QFontMetrics &metrics, const QList<DosListCell> &cells, int left, int right)
{
    const int available = qMax(0, right - left);
    // Columns and cells as wide as their text first; cells that fill share what is left.
    QList<int> widths;
    int used = 0, fills = 0;
    for (const DosListCell &cell : cells) {
        int w = 0;
        if (cell.fixedWidth > 0)
            w = cell.fixedWidth;
        else if (!cell.fill)
            w = qMin(metrics.horizontalAdvance(cell.text), int(available * cell.maxShare));
        else
            ++fills;
        widths << w;
        used += w;
    }
    used += gap * qMax(0, int(cells.size()) - 1);
    // For 400 available, a fixed 100, one filling cell and a text of 60 use 160 plus two gaps, 176
    // in all, leaving 224. The cells then start at 0, 108 and 340. Several filling cells split the
    // rest evenly, and the remainder of the division stays unused.
    const int share = fills ? qMax(0, available - used) / fills : 0;
    QList<DosFittedCell> fitted;
    int x = left;
    for (int i = 0; i < cells.size(); ++i) {
        const DosListCell &cell = cells[i];
        // When the cells ask for too much, later ones get only what remains before the right edge,
        // down to 0.
        const int w = cell.fill ? share : qMin(widths[i], qMax(0, right - x));
        // Shortening measures with fractions of a pixel: a text given exactly its own rounded
        // width could lose its last letters although it fits.
        const QString text = metrics.horizontalAdvance(cell.text) <= w ? cell.text : metrics.elidedText(cell.text, cell.elide, w);
        // Right alignment moves the text within its own cell; the next cell's start depends on the
        // width alone.
        fitted.append({text, cell.alignRight ? x + w - metrics.horizontalAdvance(text) : x, w});
        x += w + gap;
    }
    return fitted;
}

int DosListBox::naturalEnd(const QFontMetrics &metrics, const QList<DosListCell> &cells, int left, int right)
{
    int x = left;
    for (const DosListCell &cell : cells) {
        // No gap is added until something has taken up width, so empty cells at the start do not
        // push the end along.
        if (x > left)
            x += gap;
        x += cell.fixedWidth > 0 ? cell.fixedWidth : metrics.horizontalAdvance(cell.text);
    }
    // The inner maximum keeps the result from falling before left when there is no room at all.
    return qMin(x, qMax(left, right));
}

void DosListBox::paintLine(QPainter &painter, const QList<DosListCell> &cells, bool selected, int left, int right, int top) const
{
    // fitLine returns one entry per cell in the same order, so one index serves both lists.
    const QList<DosFittedCell> fitted = fitLine(QFontMetrics(painter.font()), cells, left, right);
    for (int i = 0; i < cells.size(); ++i)
        ModalBox::paintLine(painter, fitted[i].x, top, fitted[i].text, colorOf(cells[i].color, selected));
}

void DosListBox::mousePressEvent(QMouseEvent *event)
{
    // Accepting every button keeps the press from travelling on to the parent.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const Geometry g = geometry();
    // Rows scrolled out of view still have rectangles, which can lie under the title, filter or
    // hint, so presses outside the list are dropped before rows are tested.
    if (at.y() < g.listTop || at.y() >= g.listTop + g.listHeight)
        return;
    for (int i = 0; i < m_content.rows.size(); ++i) {
        if (!rowRect(i).contains(at))
            continue;
        // The target is 4 larger on each side than the drawn mark, 24 by 24. A press there never
        // counts as a row click, even when no mark callback is set.
        if (m_content.rows[i].unmountMark && unmountMarkRect(i).adjusted(-4, -4, 4, 4).contains(at)) {
            if (m_binding.clickUnmountMark)
                m_binding.clickUnmountMark(i);
        } else if (m_binding.clickRow) {
            m_binding.clickRow(i);
        }
        return;
    }
}

void DosListBox::wheelEvent(QWheelEvent *event)
{
    // A notch of a common wheel reports 120, which moves the list by one row. Turning away from
    // the user is positive and so lowers the value; setValue stops at both ends.
    if (m_scroll->isVisible())
        m_scroll->setValue(m_scroll->value() - event->angleDelta().y() / 120 * rowHeight());
    // Accepted even when nothing scrolls, so the wheel does not reach what lies behind the box.
    event->accept();
}
