// A small drawn stack of three pages with a folded corner, at the head of the frame badge of an
// animated image (and of the volume picker and the viewer's title bar). Fixed colours: dark blue pages, yellow lines.
#pragma once

#include <QWidget>

class QPainter;

class PageFlipGlyph : public QWidget {
    Q_OBJECT
public:
    explicit PageFlipGlyph(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }
    // The glyph drawn into a square of another view (the viewer's title bar).
    static void paint(QPainter &painter, const QRectF &square);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};
