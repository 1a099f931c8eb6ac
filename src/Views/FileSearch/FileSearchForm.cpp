/*
 * Lays out, paints and handles the four-row search form, with two child text fields on rows 0 and
 * 1 and painted chips on rows 2 and 3. FileSearch holds the values: edits and clicks write to it,
 * and syncFromState brings the widget back in line after every state change. Painting and hit
 * testing share the same rectangle helpers, so a chip is clickable exactly where it is drawn.
 * Focus travels both ways between the fields and the state, with m_seenFocus stopping one
 * direction from setting off the other.
 */
#include "Views/FileSearch/FileSearchForm.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <iterator>

namespace {
constexpr int paddingH = 8;
constexpr int paddingV = 6;
constexpr int rowSpacing = 3;
constexpr int labelWidth = 100;
constexpr int labelGap = 6;
constexpr int chipPadding = 4;
constexpr int chipSpacing = 10;
constexpr int rowCount = 4;

// Both tables are indexed by row number and must keep the same order. The code below also relies
// on rows 0 and 1 being text and rows 2 and 3 being chips.
constexpr FileSearchFocusField rowFields[rowCount] = {FileSearchFocusField::folder, FileSearchFocusField::name,
                                                     FileSearchFocusField::target, FileSearchFocusField::sort};
const char *const rowLabels[rowCount] = {"search.place", "search.query", "search.target", "search.sort"};
} // namespace

FileSearchForm::FileSearchForm(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side), m_place(new QLineEdit(this)), m_query(new QLineEdit(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FileSearch *search = &state.fileSearch();
    for (QLineEdit *field : {m_place, m_query}) {
        applyFieldStyle(field);
        field->installEventFilter(this);
    }
    // While the mode is off nothing is stored: the field shows the stored text again.
    connect(m_place, &QLineEdit::textEdited, this, [this, search](const QString &text) {
        search->setFileSearchScopePath(text);
        syncFromState();
    });
    connect(m_query, &QLineEdit::textEdited, this, [this, search](const QString &text) {
        search->setFileSearchQuery(text);
        syncFromState();
    });
    connect(&state, &AppState::anyChanged, this, &FileSearchForm::syncFromState);
    syncFromState();
}

int FileSearchForm::rowHeight() const
{
    return DosText::lineHeight(font()) + 4;
}

QSize FileSearchForm::sizeHint() const
{
    // With a line height of 16 a row is 20 high, giving 2 * 6 + 4 * 20 + 3 * 3 = 101. The vertical
    // policy is fixed, so this is the height the form gets in a layout.
    return {200, 2 * paddingV + rowCount * rowHeight() + (rowCount - 1) * rowSpacing};
}

QSize FileSearchForm::minimumSizeHint() const
{
    // A minimum width of 0 lets the pane become narrower than the form's preferred 200.
    return {0, sizeHint().height()};
}

QRect FileSearchForm::rowRect(int row) const
{
    return {paddingH, paddingV + row * (rowHeight() + rowSpacing), std::max(0, width() - 2 * paddingH), rowHeight()};
}

QRect FileSearchForm::contentRect(int row) const
{
    // The inset must match the one in paintEvent, or labels and contents would no longer line up.
    // Contents start at x = 8 + 2 + 100 + 6 = 116.
    const QRect r = rowRect(row).adjusted(2, 1, -2, -1);
    return r.adjusted(labelWidth + labelGap, 0, 0, 0);
}

QStringList FileSearchForm::chipLabels(int row) const
{
    if (row == 2)
        return {m_state.localized(QStringLiteral("search.target_name")), m_state.localized(QStringLiteral("search.target_contents"))};
    return {m_state.localized(QStringLiteral("search.sort_name")), m_state.localized(QStringLiteral("search.sort_size")),
            m_state.localized(QStringLiteral("search.sort_date"))};
}

int FileSearchForm::currentChip(int row) const
{
    const FileSearch &search = m_state.fileSearch();
    // The enum value is used directly as the chip index. The enum order, the order of chipLabels
    // and the order of the "all" lists used on a click must therefore agree, or a click would
    // highlight a different chip.
    return row == 2 ? int(search.fileSearchTarget.get()) : int(search.fileSearchSort.get());
}

QRect FileSearchForm::chipRect(int row, int index) const
{
    const QFontMetricsF metrics(font());
    const QStringList labels = chipLabels(row);
    const QRect content = contentRect(row);
    int x = content.left();
    // Chips are placed by adding up the widths before them. A label 30.2 wide makes a chip of 31 +
    // 2 * 4 = 39, so after a first chip at 116 the next starts at 116 + 39 + 10 = 165. An index
    // past the last label yields an empty rectangle, which contains no point.
    for (int i = 0; i < labels.size(); ++i) {
        const int w = int(std::ceil(metrics.horizontalAdvance(labels[i]))) + 2 * chipPadding;
        if (i == index)
            return {x, content.top(), w, content.height()};
        x += w + chipSpacing;
    }
    return {};
}

void FileSearchForm::applyFieldStyle(QLineEdit *field)
{
    field->setFrame(false);
    field->setFont(DOSTheme::font(m_state.uiFontSize()));
    QPalette pal = field->palette();
    // The transparent base lets the background painted by the form show through the field.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, DOSTheme::foreground());
    pal.setColor(QPalette::Highlight, DOSTheme::cursor());
    pal.setColor(QPalette::HighlightedText, DOSTheme::foreground());
    field->setPalette(pal);
}

void FileSearchForm::placeFields()
{
    m_place->setGeometry(contentRect(0));
    m_query->setGeometry(contentRect(1));
}

void FileSearchForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFields();
}

bool FileSearchForm::ownsKeyboard() const
{
    // Two search panes may be on screen; only the focused one holds the keyboard.
    return m_state.focusedSide() == m_side && isVisible();
}

void FileSearchForm::takeInitialFocus()
{
    // The conditions are tested when the timer fires, so a pane that has lost the focus or left
    // search mode in the meantime does not take the keyboard.
    QTimer::singleShot(0, this, [this] {
        if (ownsKeyboard() && m_state.fileSearch().isFileSearchMode)
            m_query->setFocus(Qt::OtherFocusReason);
    });
}

void FileSearchForm::followFocusField()
{
    const FileSearchFocusField field = m_state.fileSearch().fileSearchFocusField;
    // This runs after every state change, so only a new focus field may move the keyboard.
    if (m_seenFocus == field)
        return;
    // Recorded before the ownership test, so a change that arrives while this pane is hidden or
    // unfocused counts as seen and is not acted on later.
    m_seenFocus = field;
    if (!ownsKeyboard())
        return;
    if (field == FileSearchFocusField::folder)
        m_place->setFocus(Qt::OtherFocusReason);
    else if (field == FileSearchFocusField::name)
        m_query->setFocus(Qt::OtherFocusReason);
    else
        for (QLineEdit *edit : {m_place, m_query})
            if (edit->hasFocus())
                edit->clearFocus();
}

void FileSearchForm::syncFromState()
{
    const FileSearch &search = m_state.fileSearch();
    // Only a text that differs is put back, so typing keeps its cursor and any composition.
    if (m_place->text() != search.fileSearchScopePath.get())
        m_place->setText(search.fileSearchScopePath);
    if (m_query->text() != search.fileSearchQuery.get())
        m_query->setText(search.fileSearchQuery);
    // Styled on every sync so that a change of theme or font size reaches the fields.
    applyFieldStyle(m_place);
    applyFieldStyle(m_query);
    // Row height depends on the font, so the layout must ask for the size again and the fields
    // must move even if the form itself is not resized.
    if (font() != DOSTheme::font()) {
        setFont(DOSTheme::font());
        updateGeometry();
        placeFields();
    }
    followFocusField();
    update();
}

bool FileSearchForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_place || watched == m_query)) {
        FileSearch &search = m_state.fileSearch();
        const FileSearchFocusField field = watched == m_place ? FileSearchFocusField::folder : FileSearchFocusField::name;
        // Noted before the state is written, because that write can lead back to followFocusField,
        // which then finds nothing new to do. Outside search mode the state's focus field is left
        // alone.
        m_seenFocus = field;
        if (search.isFileSearchMode && search.fileSearchFocusField != field)
            search.fileSearchFocusField = field;
    }
    // The event is passed on rather than consumed, so the field still handles gaining the focus
    // itself.
    return QWidget::eventFilter(watched, event);
}

void FileSearchForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    const FileSearch &search = m_state.fileSearch();
    for (int row = 0; row < rowCount; ++row) {
        const QRect r = rowRect(row);
        // Only the chip rows need a focus band, since a focused text field shows its own cursor.
        if (row >= 2 && search.fileSearchFocusField == rowFields[row]) {
            QColor band = DOSTheme::cursor();
            band.setAlphaF(0.25f);
            p.fillRect(r, band);
        }
        const QRect inner = r.adjusted(2, 1, -2, -1);
        p.setPen(DOSTheme::accent());
        p.drawText(QRect(inner.left(), inner.top(), labelWidth, inner.height()), Qt::AlignRight | Qt::AlignVCenter,
                   m_state.localized(QLatin1String(rowLabels[row])));
        // The text rows are finished after their label, as the child fields draw their own
        // contents.
        if (row < 2)
            continue;
        const QStringList labels = chipLabels(row);
        for (int i = 0; i < labels.size(); ++i) {
            const QRect chip = chipRect(row, i);
            const bool current = i == currentChip(row);
            if (current)
                p.fillRect(chip, DOSTheme::foreground());
            p.setPen(current ? DOSTheme::background() : DOSTheme::foreground());
            p.drawText(chip, Qt::AlignCenter, labels[i]);
        }
    }
}

void FileSearchForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FileSearch &search = m_state.fileSearch();
    // The side is focused first because followFocusField moves the keyboard only in the pane that
    // owns it, and the preview sync after it works from the new focus.
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
    const QPoint at = event->position().toPoint();
    for (int row = 0; row < rowCount; ++row) {
        if (!rowRect(row).contains(at))
            continue;
        if (row >= 2) {
            for (int i = 0; i < chipLabels(row).size(); ++i) {
                if (!chipRect(row, i).contains(at))
                    continue;
                if (row == 2)
                    search.setFileSearchTarget(FolderSearchTargets::all[i]);
                else
                    search.setFileSearchSort(FolderSearchSorts::all[i]);
                // Choosing a chip ends here without setting the focus field. A press elsewhere in
                // the row falls through to the focus change below, and one in the 3-pixel gap
                // between rows matches no row at all.
                return;
            }
        }
        if (search.isFileSearchMode)
            search.fileSearchFocusField = rowFields[row];
        return;
    }
}
