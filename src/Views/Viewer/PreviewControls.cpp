#include "Views/Viewer/PreviewControls.h"

#include "Theme/ColorTheme.h"

namespace PreviewControls {

QPalette palette(QPalette base)
{
    base.setColor(QPalette::WindowText, DOSTheme::accent());
    base.setColor(QPalette::ButtonText, DOSTheme::accent());
    QColor back = DOSTheme::cursor();
    back.setAlphaF(0.45f);
    base.setColor(QPalette::Button, back);
    return base;
}

} // namespace PreviewControls
