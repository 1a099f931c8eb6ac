// The theme's colours and the fixed-pitch font that the editor's and the viewer's text share.
#pragma once

class QPlainTextEdit;

namespace TextViewChrome {

// Sets palette and font, each only when it differs: a new font lays the whole text out again.
void apply(QPlainTextEdit &view, double fontSize);

} // namespace TextViewChrome
