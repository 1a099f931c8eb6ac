/*
 * Paints the rows of one pane straight from the state and turns mouse and drag events into calls
 * on it. State changes arrive at syncFromState, which sets the scroll range, brings the cursor
 * into view and asks for as small a repaint as will do; paintEvent then draws the rows in the area
 * asked for. Painting and hit testing share the row height and the scroll offset, so a click lands
 * on the row seen under it. A press is only noted in m_drag, and mouseMoveEvent learns from it
 * whether a drag out begins.
 */
#include "Views/FilerListView.h"

#include "Features/FileOperations/FileOperations.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "State/PaneReadings.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/CallbackMenu.h"
#include "Views/FilerContextMenu.h"
#include "Views/FilerDragOut.h"
#include "Views/FilerDropSupport.h"
#include "Views/FilerRowRules.h"
#include "Views/ListScrollBar.h"

#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

using namespace FilerRowRules;

FilerListView::FilerListView(AppState &state, PaneSide side, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(state), m_side(side)
{
    ListScrollBar::setUpPaneList(*this);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    connect(&state, &AppState::anyChanged, this, &FilerListView::syncFromState);
    // The signal reports only later changes, so the first sync is run by hand. m_seenEpoch starts
    // at -1, and any other epoch then counts as a new listing.
    syncFromState();
}

int FilerListView::rowHeight() const
{
    return DosText::lineHeight(font()) + 2 * verticalPadding;
}

int FilerListView::rowCount() const
{
    // A pane that waits for its new place shows no row, so no click or drop lands on an old one.
    if (m_state.readings().awaitsNewPlace(m_side))
        return 0;
    return int(m_state.displayedEntries(m_side).size());
}

// Takes a cheap snapshot for syncFromState to compare. It holds revisions and the address of the
// row data instead of contents, so the comparison costs the same for a folder of any size. The
// address is only compared, never read through. Whatever new state paintEvent comes to depend on,
// apart from the cursor, needs a field here, or a change to it would not repaint the rows.
FilerListView::Looks FilerListView::currentLooks() const
{
    const Pane &pane = m_state.pane(m_side);
    const QList<FileEntry> &shown = m_state.displayedEntries(m_side);
    const FileOperations &operations = m_state.fileOperations();
    Looks looks;
    looks.rows = shown.constData();
    looks.rowCount = shown.size();
    looks.epoch = pane.listEpoch;
    looks.tags = pane.tags.revision();
    looks.mouseSelection = pane.mouseSelection.revision();
    looks.reading = pane.reading.revision();
    looks.cursorHidden = pane.cursorHidden.revision();
    // Two counters share one field: as long as revisions only count up, the sum changes whenever
    // either of them does.
    looks.dropTarget = operations.filerDropTargetPath.revision() + operations.filerDropTargetSide.revision();
    looks.focused = m_state.focusedSide();
    looks.localized = m_state.showLocalizedNames();
    looks.allExtensions = m_state.showAllFileExtensions();
    looks.theme = DOSTheme::currentTheme();
    return looks;
}

QRect FilerListView::rowRect(int index) const
{
    return FilerScrolling::rowRect(index, rowHeight(), verticalScrollBar()->value(), viewport()->width());
}

int FilerListView::rowAt(const QPoint &position) const
{
    return FilerScrolling::rowAt(position.y(), rowHeight(), verticalScrollBar()->value(), rowCount());
}

void FilerListView::updateScrollRange()
{
    FilerScrolling::setScrollRange(verticalScrollBar(), rowCount(), rowHeight(), viewport()->height());
}

void FilerListView::revealRow(int index)
{
    // Covers an empty list and a pane that waits for its new place, where rowCount is 0 and no
    // index is valid.
    if (index < 0 || index >= rowCount())
        return;
    const double viewportHeight = viewport()->height();
    // A viewport without real height cannot tell where a row would be in view. The flag makes
    // resizeEvent try again, and the first call with enough height clears it.
    m_revealPending = viewportHeight <= 1;
    QScrollBar *bar = verticalScrollBar();
    const auto offset = FilerScrolling::offsetToReveal(index, listPadding + double(index) * rowHeight(), rowHeight(),
                                                       viewportHeight, bar->value(), bar->maximum());
    // No offset means that the bar stays where it is.
    if (offset)
        bar->setValue(int(std::lround(*offset)));
}

void FilerListView::syncFromState()
{
    applyScrollBarStyle();
    // The range must be set before any reveal, because a scroll bar clamps its value to its
    // maximum: with the range of a shorter list still in place, a row far down could not be
    // reached.
    updateScrollRange();
    const int epoch = m_state.listEpoch(m_side);
    const int selection = m_state.selection(m_side);
    const int previousSelection = m_seenSelection;
    const bool cursorMoved = selection != m_seenSelection;
    m_seenSelection = selection;
    const int scrolledFrom = verticalScrollBar()->value();
    const Looks looks = currentLooks();
    // m_seenLooks is empty on the first run and so differs from any snapshot, which gives a full
    // repaint.
    const bool looksChanged = looks != m_seenLooks;
    m_seenLooks = looks;
    if (epoch != m_seenEpoch) {
        // A new listing starts at the top and then shows its cursor row.
        m_seenEpoch = epoch;
        // A new listing reveals its cursor in any case, but the request is used up here too, or it
        // would swallow the next cursor move. The flag belongs to the whole state and not to one
        // side, so a view clears it only when its own cursor has moved.
        if (cursorMoved && m_state.suppressSelectionAutoScroll)
            m_state.suppressSelectionAutoScroll = false;
        verticalScrollBar()->setValue(0);
        revealRow(selection);
    } else if (cursorMoved) {
        // One suppressed scroll per request: a click never scrolls the row it hit.
        if (m_state.suppressSelectionAutoScroll)
            m_state.suppressSelectionAutoScroll = false;
        else
            revealRow(selection);
    }
    // A changed look or a scroll touches every visible row. If neither happened and the cursor
    // went from row 4 to row 5, only those two rows are repainted.
    if (looksChanged || verticalScrollBar()->value() != scrolledFrom) {
        viewport()->update();
    } else if (cursorMoved) {
        // Only the bar moved: the row it left and the row it reached.
        viewport()->update(rowRect(previousSelection));
        viewport()->update(rowRect(selection));
    }
}

void FilerListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    if (m_revealPending)
        revealRow(m_state.selection(m_side));
}

void FilerListView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The row height comes from the font, so both the scroll range and the place of the cursor
        // row are out of date after a font change.
        updateScrollRange();
        revealRow(m_state.selection(m_side));
    }
}

void FilerListView::applyScrollBarStyle()
{
    // A thin bar in the frame colour of the theme, restyled only when the theme changes.
    ListScrollBar::applyStyle(verticalScrollBar(), m_styledTheme);
}

void FilerListView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), DOSTheme::background());
    if (m_state.readings().awaitsNewPlace(m_side)) {
        paintReading(p);
        return;
    }
    // Re-listing the same place: the old rows stay, dimmed, until the new ones are in.
    if (m_state.isReading(m_side))
        p.setOpacity(0.5);

    const QList<FileEntry> &shown = m_state.displayedEntries(m_side);
    const int n = int(shown.size());
    const int rowH = rowHeight();
    const int offset = verticalScrollBar()->value();
    // Only the rows the update asked for: a cursor move asks for two.
    const QRect dirty = event->rect();
    // Both ends are inclusive and clamped to the list. Leaving listPadding aside, an offset of
    // 100, rows 20 high and a dirty area from 0 to 59 give rows 5 to 7. An empty list makes last
    // -1, so nothing is drawn and m_painted becomes (-1, -1).
    const int first = std::max(0, (offset + dirty.top() - listPadding) / rowH);
    const int last = std::min(n - 1, (offset + dirty.bottom() - listPadding) / rowH);
    m_painted = first <= last ? std::make_pair(first, last) : std::make_pair(-1, -1);
    if (first > last)
        return;

    const QFontMetricsF metrics(font());
    const QColor plain = DOSTheme::foreground();
    for (int i = first; i <= last; ++i) {
        const QRect row = rowRect(i);
        const Cells c = cells(m_state, m_side, shown[i], i);
        if (const auto fill = fillColor(c.fill))
            p.fillRect(row, *fill);
        const QRect inner = row.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
        const Columns at = columns(inner);
        p.setPen(c.nameColor);
        // The tag mark is part of the text that is cut. Cutting at the right end takes the end of
        // a long name first and leaves the mark in front.
        p.drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(c.tagMark + c.name, Qt::ElideRight, at.name.width()));
        p.setPen(plain);
        // An empty rectangle stands for a column that is not drawn in this row.
        if (!at.size.isEmpty())
            p.drawText(at.size, Qt::AlignRight | Qt::AlignVCenter, c.size);
        if (!at.date.isEmpty())
            p.drawText(at.date, Qt::AlignRight | Qt::AlignVCenter, c.date);
    }
}

void FilerListView::paintReading(QPainter &p)
{
    // No file row is drawn here, so lastPaintedRows must not go on reporting those of an earlier
    // paint.
    m_painted = {-1, -1};
    const QRect row = rowRect(0);
    const QRect inner = row.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    p.setPen(DOSTheme::dim());
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, m_state.localized(QStringLiteral("pane.reading")));
}

// ---------------------------------------------------------------- mouse

void FilerListView::openContextMenu(int index, const QPoint &globalPosition)
{
    QList<MenuEntry> menu;
    if (index >= 0) {
        // The prepare call may change the state, so the rows are read after it and the index is
        // checked against them again before use.
        m_state.prepareFilerContextMenu(index, m_side);
        const QList<FileEntry> shown = m_state.displayedEntries(m_side);
        if (index >= shown.size())
            return;
        menu = FilerContextMenu::row(m_state, m_side, shown[index]);
    } else {
        m_state.dismissFilerMouseSelection(m_side);
        menu = FilerContextMenu::empty(m_state, m_side);
    }
    CallbackMenu::popUp(menu, globalPosition, this);
}

void FilerListView::mousePressEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Meta stands for the Control key, whose click opens the context menu like a right click.
    if (event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && (mods & Qt::MetaModifier))) {
        m_drag.cancel();
        openContextMenu(index, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const bool shift = mods & Qt::ShiftModifier;
    const bool command = mods & Qt::ControlModifier;
    // A click below the rows with Shift or Command only moves the focus and leaves the mouse
    // selection alone; a plain click dismisses the selection.
    if (index < 0) {
        m_drag.cancel();
        if (shift || command) {
            m_state.setFocusedSide(m_side);
            m_state.viewer().syncDualPreviewToFocus();
        } else {
            m_state.dismissFilerMouseSelection(m_side);
        }
        return;
    }
    m_state.handleFilerMouseClick(index, m_side, shift, command);
    // Only the place and the row are noted here. The last argument says whether this press may
    // grow into a drag.
    m_drag.press(event->position().toPoint(), index, true);
}

void FilerListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    // Qt sends a double click in place of the second press. Whatever does not open a row is passed
    // on as an ordinary press, or the second of two quick clicks would be lost.
    if (event->button() != Qt::LeftButton || index < 0 || (event->modifiers() & Qt::MetaModifier)) {
        mousePressEvent(event);
        return;
    }
    // The click has to be handled first, because activate is told only the side and not the row.
    m_state.handleFilerMouseClick(index, m_side, event->modifiers() & Qt::ShiftModifier,
                                  event->modifiers() & Qt::ControlModifier);
    m_state.activate(m_side);
    // A double click never starts a drag.
    m_drag.press(event->position().toPoint(), index, false);
}

void FilerListView::mouseMoveEvent(QMouseEvent *event)
{
    // Empty until the gesture counts as a drag, then the index of the row that was pressed.
    const auto pressed = m_drag.dragStart(*event);
    if (!pressed)
        return;
    const QStringList paths = m_state.fileOperations().prepareFilerDrag(m_side, *pressed);
    if (!paths.isEmpty())
        startDragOut(paths, *pressed);
}

void FilerListView::startDragOut(const QStringList &paths, int pressIndex)
{
    // The index dates from the press and the list may have changed since, so it is checked again;
    // an index out of range counts as no folder.
    const QList<FileEntry> shown = m_state.displayedEntries(m_side);
    const bool folder = pressIndex >= 0 && pressIndex < shown.size() && shown[pressIndex].isDirectory;
    FilerDragOut::start(this, m_state, paths, folder);
}

// ---------------------------------------------------------------- drops

std::optional<FileEntry> FilerListView::dropTargetRow(const QPoint &position) const
{
    // An empty result covers both the area without rows and a row that takes no drop. Callers then
    // treat the drag as one over the pane itself.
    const int index = rowAt(position);
    if (index < 0)
        return std::nullopt;
    const QList<FileEntry> shown = m_state.displayedEntries(m_side);
    if (!acceptsDrop(m_state, m_side, shown[index]))
        return std::nullopt;
    return shown[index];
}

void FilerListView::hoverDrop(const QPoint &position)
{
    // The folder row's mark and the pane's outline exclude each other: over a row that takes the
    // drop its path is set and the outline goes off, elsewhere the path is cleared and the outline
    // comes on.
    const auto row = dropTargetRow(position);
    m_state.fileOperations().setFilerDropTarget(m_side, row ? std::optional<QString>(row->url) : std::nullopt);
    if (onPaneDropHover)
        onPaneDropHover(!row);
}

void FilerListView::endDropHover()
{
    m_state.fileOperations().setFilerDropTarget(m_side, std::nullopt);
    if (onPaneDropHover)
        onPaneDropHover(false);
}

void FilerListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!FilerDropSupport::acceptablePaths(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    FilerDropSupport::acceptAsCopy(event);
    hoverDrop(event->position().toPoint());
}

void FilerListView::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt asks again on each move, so the check and the answer are repeated here, and the target
    // follows the pointer from row to row.
    if (!FilerDropSupport::acceptablePaths(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    FilerDropSupport::acceptAsCopy(event);
    hoverDrop(event->position().toPoint());
}

void FilerListView::dragLeaveEvent(QDragLeaveEvent *)
{
    endDropHover();
}

void FilerListView::dropEvent(QDropEvent *event)
{
    const auto paths = FilerDropSupport::acceptablePaths(event->mimeData(), event->possibleActions());
    if (!paths) {
        event->ignore();
        return;
    }
    const auto row = dropTargetRow(event->position().toPoint());
    // Qt sends no leave event after a drop, so the hover marks are cleared here, before the
    // outcome is known, and go even when the drop is refused below.
    endDropHover();
    if (!m_state.fileOperations().acceptFilerDrop(*paths, m_side, row)) {
        event->ignore();
        return;
    }
    FilerDropSupport::acceptAsCopy(event);
}
