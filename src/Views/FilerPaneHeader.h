// The one-line title bar of a file pane: "FILER" or "FTP", the path cut at its start, the sort
// label (a click steps the sort mode), badges, the row count and the tag count. A click
// focuses the pane; a right click opens the title menu.
#pragma once

#include "Models/PaneMode.h"
#include "Views/FilerHeaderModel.h"

#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;

class FilerPaneHeader : public QWidget {
    Q_OBJECT
public:
    FilerPaneHeader(AppState &state, PaneSide side, QWidget *parent = nullptr);

    // One laid-out piece: the text's place and, when the piece is drawn as a block, its fill.
    struct PlacedPiece {
        HeaderPiece piece;
        QString shownText; // the path may be cut at its start
        QRectF textRect;
        QRectF blockRect; // empty without a block
        bool shown = true; // false: left out for want of room
    };
    QList<PlacedPiece> layoutPieces() const;
    int count() const;

    // Another pane kind's bar (the folder tree's): its pieces, title first and path second, and
    // its title menu. Without them the bar is the file list's.
    void setSources(std::function<QList<HeaderPiece>()> pieces, std::function<QList<MenuEntry>()> menu);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool isFocused() const;
    void focusPane();
    std::optional<QRectF> sortLabelRect() const;

    AppState &m_state;
    PaneSide m_side;
    std::function<QList<HeaderPiece>()> m_pieces;
    std::function<QList<MenuEntry>()> m_menu;
};
