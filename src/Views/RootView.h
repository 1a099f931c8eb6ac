// The root of everything drawn in the window: the function-key legend on top, the two panes
// side by side and the status line at the bottom, in the current theme.
#pragma once

#include <QWidget>

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget *parent = nullptr);

    QWidget *legend() const { return m_legend; }
    QWidget *pane(int index) const { return m_panes[index]; }
    QWidget *statusLine() const { return m_status; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_legend;
    QWidget *m_panes[2];
    QWidget *m_status;
};
