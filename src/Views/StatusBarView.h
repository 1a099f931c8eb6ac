// The status line under the panes: the focused item's attributes (or, while Shift is held, the
// free space) on the left; the text encoding, media information or preview kind on the right.
// A click on the encoding opens the save-encoding choice when the editor allows one.
#pragma once

#include <QRect>
#include <QWidget>
#include <optional>

class AppState;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    StatusBarView(AppState &state, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The texts of the left group as drawn, left to right.
    QStringList leftTexts() const;
    // The right-hand item: the encoding label, the media information or the preview kind.
    struct RightItem {
        enum class Kind { none, encoding, media, previewKind };
        Kind kind = Kind::none;
        QString text;
    };
    RightItem rightItem() const;
    // Its text as drawn: the media information cut at its end when the bar is narrow.
    QString shownRightText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect rightRect() const;
    AppState &m_state;
};
