// Text metrics of the one fixed-pitch font every view draws with, and a one-line label that
// paints its text in a colour chosen at paint time (so it follows the theme without rebuilds).
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QFont;

namespace DosText {
// Height of one text line of the font.
int lineHeight(const QFont &font);
// Width of the text in the font, rounded up to whole pixels.
int width(const QFont &font, const QString &text);
} // namespace DosText

class DosLabel : public QWidget {
public:
    DosLabel(const QString &text, std::function<QColor()> color, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::function<QColor()> m_color;
};
