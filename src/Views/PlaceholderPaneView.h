// The framed pane shown where a pane view of a feature that is not in this build would be
// (viewer, editor, gallery, file search, folder tree): the pane chrome and its title.
#pragma once

#include "Models/PaneMode.h"

#include <QWidget>

class AppState;

class PlaceholderPaneView : public QWidget {
    Q_OBJECT
public:
    PlaceholderPaneView(AppState &state, PaneSide side, const QString &title, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    AppState &m_state;
    PaneSide m_side;
    QString m_title;
};
