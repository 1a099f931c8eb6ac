// The scrolling grid of a gallery pane. Cells are painted straight from the state, and only
// those in the viewport are painted, so a folder of any size scrolls at the cost of one screen.
// It asks for the thumbnails of the cells on screen, scrolls a highlight out of sight into the
// middle, and takes the clicks, menus and drags of the cells. With no cells it says so.
#pragma once

#include "Models/PaneMode.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerDragGesture.h"
#include "Views/Gallery/GalleryGridLayout.h"
#include "Views/Gallery/GalleryThumbCell.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <optional>

class AppState;

class GalleryGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    GalleryGridView(AppState &state, PaneSide side, QWidget *parent = nullptr);

    GalleryGridLayout layout() const;
    // A cell's rectangle in viewport coordinates.
    QRect cellRect(int index) const;
    int cellAt(const QPoint &viewportPosition) const;
    // What a cell's picture box shows now.
    GalleryThumbCell::Picture picture(int index) const;
    // The cells the grid asks thumbnails for now, most wanted first: the visible rows, then the
    // row under and the row over them.
    QList<int> wantedCells() const;

    // Follows the state: a new location starts at the top, a new highlight is brought into view.
    void syncFromState();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int itemCount() const;
    void updateScrollRange();
    void revealCell(int index);
    void requestThumbnails();
    void focusPane();
    void openContextMenu(int index, const QPoint &globalPosition);
    QImage icon(const QString &typeName, int pixels) const;

    AppState &m_state;
    PaneSide m_side;
    QString m_seenLocation;
    std::optional<int> m_seenSelection;
    std::optional<ColorTheme> m_styledTheme;
    FilerDragGesture m_drag;
    mutable QHash<QString, QImage> m_icons; // by type and size; icons are read on the main thread
};
