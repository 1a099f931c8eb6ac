/*
 * Paints the pane chrome as three nested fills, each covering the middle of the one before.
 */
#include "Theme/Widgets/DosPaneChrome.h"

#include "Theme/ColorTheme.h"

#include <QPainter>

namespace DosPaneChrome {

void paint(QPainter &painter, const QRect &outer)
{
    painter.fillRect(outer, DOSTheme::background());
    const QRect framed = outer.adjusted(padding, padding, -padding, -padding);
    // The content fill then covers all but one pixel of this at each side, which remains as the
    // frame.
    painter.fillRect(framed, DOSTheme::frame());
    painter.fillRect(contentRect(outer), DOSTheme::background());
}

QRect contentRect(const QRect &outer)
{
    return outer.adjusted(inset, inset, -inset, -inset);
}

} // namespace DosPaneChrome
