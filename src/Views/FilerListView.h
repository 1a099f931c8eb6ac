// The scrolling list of one file pane. Rows are painted straight from the state, and only the
// rows inside the viewport are painted, so a folder of any size scrolls and moves its cursor
// at the cost of one screenful. Clicks, context menus, dragging files out and dropping files
// onto folder rows are handled here as well.
#pragma once

#include "Models/PaneMode.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerDragGesture.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <functional>
#include <optional>
#include <utility>

class AppState;
class QPainter;
struct FileEntry;

class FilerListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    FilerListView(AppState &state, PaneSide side, QWidget *parent = nullptr);

    int rowHeight() const;
    // The row under a viewport point; -1 over the empty area below (or above) the rows.
    int rowAt(const QPoint &viewportPosition) const;
    QRect rowRect(int index) const;
    // The first and last row the last paint drew; (-1, -1) when it drew none.
    std::pair<int, int> lastPaintedRows() const { return m_painted; }

    // Told whether a drag hovers the pane outside any folder row.
    std::function<void(bool)> onPaneDropHover;

    // Follows the state: scroll range, the listing's epoch and the cursor, then repaints.
    void syncFromState();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the painted rows depend on besides the cursor: when none of it changed, a cursor move
    // repaints the two rows it touched and nothing else.
    struct Looks {
        const void *rows = nullptr;
        qsizetype rowCount = 0;
        int epoch = -1;
        quint64 tags = 0, mouseSelection = 0, reading = 0, cursorHidden = 0, dropTarget = 0;
        PaneSide focused = PaneSide::left;
        bool localized = false, allExtensions = false;
        ColorTheme theme = ColorTheme::retro;
        bool operator==(const Looks &) const = default;
    };
    Looks currentLooks() const;
    int rowCount() const;
    void paintReading(QPainter &p);
    void updateScrollRange();
    void revealRow(int index);
    void applyScrollBarStyle();
    void openContextMenu(int index, const QPoint &globalPosition);
    void startDragOut(const QStringList &paths, int pressIndex);
    std::optional<FileEntry> dropTargetRow(const QPoint &viewportPosition) const;
    void hoverDrop(const QPoint &viewportPosition);
    void endDropHover();

    AppState &m_state;
    PaneSide m_side;
    int m_seenEpoch = -1;
    int m_seenSelection = -1;
    std::optional<Looks> m_seenLooks;
    bool m_revealPending = false;
    std::pair<int, int> m_painted{-1, -1};
    FilerDragGesture m_drag;
    std::optional<ColorTheme> m_styledTheme;
};
