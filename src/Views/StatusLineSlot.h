// The place of the status line along the bottom of the window: one line in the theme until
// the status line's own view is put into it.
#pragma once

#include <QWidget>

class StatusLineSlot : public QWidget {
    Q_OBJECT
public:
    explicit StatusLineSlot(QWidget *parent = nullptr);

    // Puts the view into the slot (the slot owns it); replaces any view there before.
    void setContent(QWidget *view);
    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content = nullptr;
};
