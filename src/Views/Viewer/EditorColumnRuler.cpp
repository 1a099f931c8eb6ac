/*
 * Paints a strip of counting marks whose number follows from the widget's width and the character
 * width at the current interface font size. Both are read at each paint, so nothing is stored that
 * could go stale.
 */
#include "Views/Viewer/EditorColumnRuler.h"

#include "State/AppState.h"
#include "Theme/ColorTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

EditorColumnRuler::EditorColumnRuler(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString EditorColumnRuler::rulerString(int columns)
{
    QString out;
    out.reserve(columns);
    // Columns count from 1: 12 of them give "----+----1--". The tens digit wraps, so column 100
    // shows 0.
    for (int i = 1; i <= columns; ++i) {
        if (i % 10 == 0)
            out += QChar(u'0' + (i / 10) % 10);
        else
            out += QLatin1Char(i % 5 == 0 ? '+' : '-');
    }
    return out;
}

double EditorColumnRuler::monoWidth(double fontSize)
{
    const double width = QFontMetricsF(DOSTheme::font(fontSize)).horizontalAdvance(QLatin1Char('0'));
    return width > 0.1 ? width : fontSize * 0.6;
}

int EditorColumnRuler::columns() const
{
    const double cw = monoWidth(m_state.uiFontSize());
    // The 8 pixels are the 4 left free on each side in paintEvent. A width of 648 with characters
    // 8 wide gives 80 columns; a narrow strip still gets 40, cut at its edge.
    return std::max(40, int(std::max(0.0, width() - 8.0) / std::max(1.0, cw)));
}

QSize EditorColumnRuler::sizeHint() const
{
    return {200, int(std::ceil(m_state.uiFontSize())) + 6};
}

void EditorColumnRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    QColor band = DOSTheme::cursor();
    band.setAlphaF(0.25f);
    p.fillRect(rect(), band);
    p.setFont(DOSTheme::font(m_state.uiFontSize()));
    p.setPen(DOSTheme::dim());
    p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, rulerString(columns()));
    p.fillRect(QRect(0, height() - 1, width(), 1), DOSTheme::frame());
}
