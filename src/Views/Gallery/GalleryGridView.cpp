/*
 * Shows one pane's gallery and turns mouse input into calls on the application state. State
 * signals lead to syncFromState, which updates the scroll range, follows the highlight, then
 * requests thumbnails and a repaint. The scroll bar's value is the offset between the layout's
 * content coordinates and the viewport, so painting and hit testing both go through it.
 */
#include "Views/Gallery/GalleryGridView.h"

#include "Features/FileOperations/FileOperations.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Gallery/GalleryThumbnails.h"
#include "Services/Preview/FileIcon.h"
#include "State/AppState.h"
#include "Views/CallbackMenu.h"
#include "Views/FilerContextMenu.h"
#include "Views/FilerDragOut.h"
#include "Views/ListScrollBar.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
// Icons are made at one size and scaled into the box.
constexpr int iconPixels = 96;
} // namespace

GalleryGridView::GalleryGridView(AppState &state, PaneSide side, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(state), m_side(side)
{
    ListScrollBar::setUpPaneList(*this);
    connect(&state, &AppState::changed, this, &GalleryGridView::syncFromState);
    connect(&state.gallery(), &Gallery::changed, this, &GalleryGridView::syncFromState);
    // The signal names a side, so a thumbnail for the other pane causes no repaint here. Only the
    // finished cell is updated, and paintEvent skips the rest.
    connect(&state.gallery().thumbnails(), &GalleryThumbnails::cellReady, this, [this](PaneSide side, int index) {
        if (side == m_side)
            viewport()->update(cellRect(index));
    });
    // Picks up the state that existed before the signals were connected.
    syncFromState();
}

// Built anew on each call from the current viewport width and font, so no cached geometry can go
// stale after a resize or font change.
GalleryGridLayout GalleryGridView::layout() const
{
    return {viewport()->width(), QFontMetrics(font()).height()};
}

int GalleryGridView::itemCount() const
{
    return int(m_state.gallery().galleryItems(m_side).size());
}

QRect GalleryGridView::cellRect(int index) const
{
    return layout().cellRect(index).translated(0, -verticalScrollBar()->value());
}

int GalleryGridView::cellAt(const QPoint &position) const
{
    return layout().indexAt(position + QPoint(0, verticalScrollBar()->value()), itemCount());
}

// The order of the result is its priority. With 23 items and rows 1 and 2 in view, the rows go 1,
// 2, 3, 0, giving cells 5 to 19 and then 0 to 4. When no row is in view, the neighbours are left
// out too.
QList<int> GalleryGridView::wantedCells() const
{
    const int n = itemCount();
    const int top = verticalScrollBar()->value();
    const auto [first, last] = layout().rowsIn(top, top + viewport()->height(), n);
    QList<int> rows;
    for (int row = first; row <= last; ++row)
        rows << row;
    if (first <= last) {
        // This may be one past the last row; the index < n test below drops its cells.
        rows << last + 1;
        if (first > 0)
            rows << first - 1;
    }
    QList<int> cells;
    for (int row : std::as_const(rows))
        for (int column = 0; column < GalleryGridLayout::columns; ++column)
            if (const int index = row * GalleryGridLayout::columns + column; index < n)
                cells << index;
    return cells;
}

void GalleryGridView::updateScrollRange()
{
    const GalleryGridLayout grid = layout();
    QScrollBar *bar = verticalScrollBar();
    // Must follow any change of item count, viewport height or font. The scroll bar clamps its
    // value to the new range, which can itself scroll the view and reach scrollContentsBy.
    bar->setRange(0, std::max(0, grid.contentHeight(itemCount()) - viewport()->height()));
    bar->setPageStep(std::max(1, viewport()->height()));
    // A third of a row per step: with a 16 pixel caption line the pitch is 148, so a step is 49.
    bar->setSingleStep(std::max(1, (grid.cellHeight() + GalleryGridLayout::spacing) / 3));
}

// Needs an up-to-date scroll range, because the target is clamped to the bar's maximum. A cell
// wholly in view is left alone, while one cut by an edge is centred. For example, row 5 at pitch
// 148 spans 750 to 887, so a 400 pixel viewport scrolls to 818 - 200 = 618 if the range reaches
// that far.
void GalleryGridView::revealCell(int index)
{
    if (index < 0 || index >= itemCount())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    const QRect cell = layout().cellRect(index);
    const int top = bar->value();
    if (cell.top() >= top && cell.bottom() < top + height)
        return;
    // A highlight out of sight comes to the middle of the view.
    bar->setValue(std::clamp(cell.center().y() - height / 2, 0, bar->maximum()));
}

void GalleryGridView::syncFromState()
{
    ListScrollBar::applyStyle(verticalScrollBar(), m_styledTheme);
    // Comes before the reveals below, which would otherwise clamp against the old folder's range.
    updateScrollRange();
    const Gallery &gallery = m_state.gallery();
    const QString location = gallery.galleryLocationID(m_side);
    const auto selection = gallery.gallerySelection(m_side);
    // The location is compared first because the same index in another folder is a different cell
    // and must be revealed again. When neither location nor highlight changed, the user's scroll
    // position stays as it is.
    if (location != m_seenLocation) {
        // Another folder is a fresh grid: from the top, then to its highlight.
        m_seenLocation = location;
        m_seenSelection = selection;
        verticalScrollBar()->setValue(0);
        if (selection)
            revealCell(*selection);
    } else if (selection != m_seenSelection) {
        m_seenSelection = selection;
        if (selection)
            revealCell(*selection);
    }
    // The list's one-shot "do not scroll" of a cursor change in this pane ends here: this pane
    // shows no list that would spend it.
    if (m_state.focusedSide() == m_side)
        m_state.suppressSelectionAutoScroll = false;
    // Asked for explicitly, since scrollContentsBy runs only when the scroll value moves, and
    // items can change without that.
    requestThumbnails();
    viewport()->update();
}

void GalleryGridView::requestThumbnails()
{
    // A hidden grid asks for nothing; showEvent makes the request once it appears.
    if (isVisible())
        m_state.gallery().thumbnails().want(m_side, wantedCells());
}

void GalleryGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    // A lower viewport can cut off the highlight. The width does not move rows, as the column
    // count is fixed.
    if (m_seenSelection)
        revealCell(*m_seenSelection);
    requestThumbnails();
}

void GalleryGridView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    requestThumbnails();
}

void GalleryGridView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The caption height is part of the cell height, so a new font changes the row pitch and the
    // scroll range.
    if (event->type() == QEvent::FontChange) {
        updateScrollRange();
        requestThumbnails();
    }
}

// Replaces the base behaviour. The distances are ignored because each paint reads the scroll value
// afresh; newly exposed rows need their thumbnails requested.
void GalleryGridView::scrollContentsBy(int, int)
{
    requestThumbnails();
    viewport()->update();
}

QImage GalleryGridView::icon(const QString &typeName, int pixels) const
{
    // For example "inode/directory@96". An entry stays for the life of the view, and a null image
    // is kept as well, so a type is looked up once per size.
    const QString key = typeName + QLatin1Char('@') + QString::number(pixels);
    auto found = m_icons.find(key);
    if (found == m_icons.end())
        found = m_icons.insert(key, FileIcon::image(typeName, pixels));
    return *found;
}

GalleryThumbCell::Picture GalleryGridView::picture(int index) const
{
    using Kind = GalleryThumbCell::Picture::Kind;
    const QList<GalleryItem> &items = m_state.gallery().galleryItems(m_side);
    // An index outside the list gives a default Picture, which is the loading kind with no image.
    if (index < 0 || index >= items.size())
        return {};
    const GalleryItem &item = items[index];
    if (!item.showsImageThumbnail)
        return {Kind::icon, icon(GalleryThumbCell::iconType(item.entry), iconPixels)};
    // Only looks in the cache and starts no work; wantedCells decides what gets made.
    const auto *thumbnail = m_state.gallery().thumbnails().cached(item);
    if (!thumbnail)
        return {Kind::loading, {}};
    using Outcome = GalleryThumbnails::Thumbnail::Outcome;
    switch (thumbnail->outcome) {
    case Outcome::image: return {Kind::image, thumbnail->image};
    // Here the icon follows the type reported with the thumbnail, not the one told from the file
    // name.
    case Outcome::notImage: return {Kind::icon, icon(thumbnail->typeName, iconPixels)};
    case Outcome::failed: break;
    }
    return {Kind::failedIcon, icon(GalleryThumbCell::iconType(item.entry), iconPixels)};
}

void GalleryGridView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), DOSTheme::background());
    const QList<GalleryItem> &items = m_state.gallery().galleryItems(m_side);
    const int n = int(items.size());
    if (n == 0) {
        p.setPen(DOSTheme::dim());
        p.drawText(viewport()->rect(), Qt::AlignCenter, m_state.localized(QStringLiteral("gallery.empty")));
        return;
    }
    const int top = verticalScrollBar()->value();
    const auto [first, last] = layout().rowsIn(top, top + viewport()->height(), n);
    const QString loading = m_state.localized(QStringLiteral("…"));
    // With 23 items and rows 3 and 4 in view this runs from 15 to min(22, 24) = 22. An empty row
    // range makes the loop run zero times.
    for (int index = first * GalleryGridLayout::columns; index <= std::min(n - 1, (last + 1) * GalleryGridLayout::columns - 1); ++index) {
        const QRect cell = cellRect(index);
        if (!event->rect().intersects(cell))
            continue;
        const FileEntry &entry = items[index].entry;
        GalleryThumbCell::paint(p, cell, picture(index), GalleryThumbCell::caption(m_state, m_side, entry),
                                GalleryThumbCell::captionColor(m_state, entry),
                                GalleryThumbCell::isSelected(m_state, m_side, index, entry), loading);
    }
}

// ---------------------------------------------------------------- mouse

void GalleryGridView::focusPane()
{
    m_state.setFocusedSide(m_side);
}

void GalleryGridView::openContextMenu(int index, const QPoint &globalPosition)
{
    QList<MenuEntry> menu;
    if (index >= 0) {
        m_state.prepareFilerContextMenu(index, m_side);
        const QList<GalleryItem> &items = m_state.gallery().galleryItems(m_side);
        // The items are fetched after the state has prepared the menu, so the index is checked
        // again against the list as it is now.
        if (index >= items.size())
            return;
        menu = FilerContextMenu::row(m_state, m_side, items[index].entry);
    } else {
        focusPane();
        // Under the cells the menu is for the folder and forgets the mouse selection; with no
        // cells at all there is none to forget.
        if (itemCount() > 0)
            m_state.dismissFilerMouseSelection(m_side);
        menu = FilerContextMenu::empty(m_state, m_side);
    }
    CallbackMenu::popUp(menu, globalPosition, this);
}

void GalleryGridView::mousePressEvent(QMouseEvent *event)
{
    const int index = cellAt(event->position().toPoint());
    // The context menu test comes before the plain left button, otherwise a Meta click would
    // select and arm a drag.
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Meta stands for the Control key, whose click opens the context menu like a right click.
    if (event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && (mods & Qt::MetaModifier))) {
        m_drag.cancel();
        openContextMenu(index, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A press between cells takes the focus but leaves the selection as it is.
    if (index < 0) {
        m_drag.cancel();
        focusPane();
        return;
    }
    m_state.handleFilerMouseClick(index, m_side, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    // A click never scrolls the cell it hit: the second click of a double click must find it there.
    m_seenSelection = m_state.gallery().gallerySelection(m_side);
    m_drag.press(event->position().toPoint(), index, true);
}

void GalleryGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = cellAt(event->position().toPoint());
    // Qt sends the second press of a quick pair as a double click instead of a press. Anything but
    // a plain left one on a cell is therefore handled as a normal press, so two fast right clicks
    // still open the menu.
    if (event->button() != Qt::LeftButton || index < 0 || (event->modifiers() & Qt::MetaModifier)) {
        mousePressEvent(event);
        return;
    }
    m_state.gallery().confirmGallery(index, m_side);
    // A double click never starts a drag.
    m_drag.press(event->position().toPoint(), index, false);
}

void GalleryGridView::mouseMoveEvent(QMouseEvent *event)
{
    const auto pressed = m_drag.dragStart(*event);
    if (!pressed)
        return;
    // Runs before the items are read, and the pressed index is checked against that list. An empty
    // path list means no drag.
    const QStringList paths = m_state.fileOperations().prepareFilerDrag(m_side, *pressed);
    const QList<GalleryItem> &items = m_state.gallery().galleryItems(m_side);
    const bool folder = *pressed >= 0 && *pressed < items.size() && items[*pressed].entry.isDirectory;
    if (!paths.isEmpty())
        FilerDragOut::start(this, m_state, paths, folder);
}
