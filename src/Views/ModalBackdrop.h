// A layer over the whole of its parent: black at a given opacity, with one box centred on it.
// It takes every click, so nothing behind it receives one; a click beside the box calls the
// backdrop action when there is one.
#pragma once

#include <QWidget>
#include <functional>

class ModalBackdrop : public QWidget {
    Q_OBJECT
public:
    ModalBackdrop(double opacity, QWidget *parent);

    // The box shown in the middle; the backdrop places it at its preferred width (never wider
    // than the backdrop, never narrower than its minimum) and the height it needs there.
    void setBox(QWidget *box);
    QWidget *box() const { return m_box; }
    void setBackdropAction(std::function<void()> action) { m_action = std::move(action); }
    // Places the box again after its content changed.
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void coverParent();

    double m_opacity;
    QWidget *m_box = nullptr;
    std::function<void()> m_action;
};
