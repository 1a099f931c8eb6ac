/*
 * Gives pane lists their scroll behaviour and a themed vertical bar, restyling only when the theme
 * differs from the one last applied.
 */
#include "Views/ListScrollBar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace ListScrollBar {

void applyStyle(QScrollBar *bar, std::optional<ColorTheme> &styledTheme)
{
    // An empty optional equals no theme, so a first call styles the bar. Keep one optional per
    // bar: a second bar sharing it would be taken as styled already.
    if (styledTheme == DOSTheme::currentTheme())
        return;
    styledTheme = DOSTheme::currentTheme();
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 9px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(DOSTheme::background().name(), DOSTheme::frame().name()));
}

void setUpPaneList(QAbstractScrollArea &list)
{
    list.setFrameShape(QFrame::NoFrame);
    list.setFocusPolicy(Qt::NoFocus);
    // The viewport is a widget of its own with its own focus policy.
    list.viewport()->setFocusPolicy(Qt::NoFocus);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

} // namespace ListScrollBar
