// A small drawn stack of three pages with a folded corner, at the head of the frame badge of an
// animated image (and of the volume picker). Fixed colours: dark blue pages, yellow lines.
#pragma once

#include <QWidget>

class PageFlipGlyph : public QWidget {
    Q_OBJECT
public:
    explicit PageFlipGlyph(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};
