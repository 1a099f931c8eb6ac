/*
 * Shows the hits held by the state as rows of equal height, so a row's place is plain arithmetic
 * on its index and the scroll bar's value. Each state change passes through syncFromState(), which
 * refreshes the scroll range, follows a changed selection and repaints. Mouse events go the other
 * way: they turn a point into an index and call operations of the state, keeping no selection of
 * their own beyond the last one seen.
 */
#include "Views/FileSearch/FileSearchResultList.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/Widgets/DosText.h"
#include "Views/FileSearch/FileSearchContextMenu.h"
#include "Views/FileSearch/FileSearchRows.h"
#include "Views/FilerRowRules.h"
#include "Views/ListScrollBar.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int rowPaddingH = 8;
constexpr int rowPaddingV = 2;
constexpr int emptyPadding = 10;
} // namespace

FileSearchResultList::FileSearchResultList(AppState &state, PaneSide side, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(state), m_side(side)
{
    ListScrollBar::setUpPaneList(*this);
    connect(&state, &AppState::anyChanged, this, &FileSearchResultList::syncFromState);
    syncFromState();
}

int FileSearchResultList::rowHeight() const
{
    return DosText::lineHeight(font()) + 2 * rowPaddingV;
}

int FileSearchResultList::rowCount() const
{
    return m_state.fileSearch().fileSearchResultCount();
}

QRect FileSearchResultList::rowRect(int index) const
{
    // Viewport coordinates, so the result may lie outside the viewport. With rows of 20 pixels and
    // a scroll value of 50, row 3 starts at 3 * 20 - 50 = 10.
    return {0, index * rowHeight() - verticalScrollBar()->value(), viewport()->width(), rowHeight()};
}

int FileSearchResultList::rowAt(const QPoint &position) const
{
    const int y = position.y() + verticalScrollBar()->value();
    // Integer division rounds toward zero, so without this test a y of -5 would count as row 0.
    if (y < 0)
        return -1;
    const int index = y / rowHeight();
    return index < rowCount() ? index : -1;
}

void FileSearchResultList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    // The range ends where the last row touches the bottom of the viewport. A list shorter than
    // the viewport gets the range 0 to 0 and cannot scroll.
    bar->setRange(0, std::max(0, rowCount() * rowHeight() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(rowHeight());
}

void FileSearchResultList::centreRow(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    const int centre = index * rowHeight() + rowHeight() / 2;
    // The scroll bar clamps the value to its range. With rows of 20 and a viewport of 200, row 30
    // has its centre at 610 and scrolls to 510, while row 2 would give -50 and stays at 0.
    verticalScrollBar()->setValue(centre - viewport()->height() / 2);
}

void FileSearchResultList::syncFromState()
{
    applyScrollBarStyle();
    // This must come before centreRow(): the bar clamps to its current range, so a row among newly
    // added hits could not be reached with the old one.
    updateScrollRange();
    const int selection = m_state.fileSearch().fileSearchSelection;
    // Only a changed selection scrolls. Other state changes, such as more hits arriving, leave the
    // position the user scrolled to.
    if (selection != m_seenSelection) {
        m_seenSelection = selection;
        // One suppressed scroll per request: a click never scrolls the row it hit.
        if (m_state.suppressSelectionAutoScroll)
            m_state.suppressSelectionAutoScroll = false;
        else
            centreRow(selection);
    }
    viewport()->update();
}

void FileSearchResultList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height. The selected row is not centred again here.
    updateScrollRange();
}

void FileSearchResultList::applyScrollBarStyle()
{
    // A thin bar in the frame colour of the theme, restyled only when the theme changes.
    ListScrollBar::applyStyle(verticalScrollBar(), m_styledTheme);
}

void FileSearchResultList::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), DOSTheme::background());
    const FileSearch &search = m_state.fileSearch();
    const QList<FolderSearchHit> &hits = search.folderSearch().results;
    if (hits.isEmpty()) {
        // A running search without hits leaves the area blank, since it is too early to say that
        // nothing was found.
        if (search.folderSearch().isSearching)
            return;
        p.setPen(DOSTheme::accent());
        p.drawText(viewport()->rect().adjusted(emptyPadding, emptyPadding, -emptyPadding, -emptyPadding),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FileSearchRows::emptyText(m_state));
        return;
    }
    const int rowH = rowHeight();
    const int offset = verticalScrollBar()->value();
    const int first = std::max(0, offset / rowH);
    // Rows cut by an edge are included. With an offset of 50, rows of 20 and a viewport of 100,
    // rows 2 to 7 are painted, as far as there are that many hits.
    const int last = std::min(int(hits.size()) - 1, (offset + viewport()->height()) / rowH);
    const QFontMetricsF metrics(font());
    for (int i = first; i <= last; ++i) {
        const QRect row = rowRect(i);
        const FileSearchRows::Cells c = FileSearchRows::cells(m_state, hits[i], i);
        if (c.selected)
            p.fillRect(row, DOSTheme::cursor());
        const QRect inner = row.adjusted(rowPaddingH, rowPaddingV, -rowPaddingH, -rowPaddingV);
        // The same columns as a file list's, giving up their room in the same order.
        const FilerRowRules::Columns at = FilerRowRules::columns(inner);
        p.setPen(c.color);
        p.drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(c.text, Qt::ElideRight, at.name.width()));
        if (!at.size.isEmpty())
            p.drawText(at.size, Qt::AlignRight | Qt::AlignVCenter, c.size);
        if (!at.date.isEmpty())
            p.drawText(at.date, Qt::AlignRight | Qt::AlignVCenter, c.date);
    }
}

void FileSearchResultList::focusPane()
{
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
}

void FileSearchResultList::mousePressEvent(QMouseEvent *event)
{
    // The index is fixed before focusPane(), so nothing that the focus change sets off can alter
    // which row was hit.
    const int index = rowAt(event->position().toPoint());
    FileSearch &search = m_state.fileSearch();
    // On macOS Qt reports the Control key as MetaModifier, so a Control-click opens the menu just
    // as a right click does.
    const bool menuClick = event->button() == Qt::RightButton ||
                           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
    if (menuClick) {
        if (index < 0)
            return;
        // The row's hit, taken before the click moves anything.
        const FolderSearchHit hit = search.folderSearch().results->at(index);
        focusPane();
        search.selectFileSearchResult(index, false);
        CallbackMenu::popUp(FileSearchContextMenu::row(m_state, hit), event->globalPosition().toPoint(), this);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A click in a pane makes it the active one, as in every pane.
    focusPane();
    // A press below the last row focuses the pane but keeps the selection.
    if (index >= 0)
        search.selectFileSearchResult(index, false);
}

void FileSearchResultList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    // Qt sends a double click in place of the second press. Handing the cases not meant for
    // opening to mousePressEvent() keeps a quick second right click, or one on the empty area,
    // from being lost.
    if (event->button() != Qt::LeftButton || index < 0) {
        mousePressEvent(event);
        return;
    }
    FileSearch &search = m_state.fileSearch();
    search.selectFileSearchResult(index, false);
    search.activateFileSearchSelection();
}
