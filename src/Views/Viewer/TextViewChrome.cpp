/*
 * Lays the theme's colours over a copy of the view's own palette, so roles not named here keep
 * their values, and compares before setting, so a repeated call with nothing changed leaves the
 * view alone.
 */
#include "Views/Viewer/TextViewChrome.h"

#include "Theme/ColorTheme.h"

#include <QPlainTextEdit>

namespace TextViewChrome {

void apply(QPlainTextEdit &view, double fontSize)
{
    QPalette pal = view.palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        pal.setColor(role, DOSTheme::background());
    pal.setColor(QPalette::Text, DOSTheme::foreground());
    pal.setColor(QPalette::Highlight, DOSTheme::cursor());
    pal.setColor(QPalette::HighlightedText, DOSTheme::foreground());
    if (pal != view.palette())
        view.setPalette(pal);
    const QFont wanted = DOSTheme::font(fontSize);
    if (view.font() != wanted)
        view.setFont(wanted);
}

} // namespace TextViewChrome
