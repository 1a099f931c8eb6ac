// The colour roles of the modal boxes and bars (dialog, transfer panel, sort picker, prompt
// boxes, status line, legend scroller) in the current theme.
#pragma once

#include <QColor>

namespace ModalPalette {
QColor boxBackground();
QColor accent(); // titles and borders
QColor rule();
QColor bodyText();
QColor dimText(); // hints and information lines
QColor buttonText();
QColor destructiveText();
QColor focusedButtonText();
QColor focusedButtonBackground();
QColor selectionBackground();
QColor selectedEntryText();
// Behind every modal box: black at this opacity.
inline constexpr double dialogBackdropOpacity = 0.5;
inline constexpr double overlayBackdropOpacity = 0.45;
} // namespace ModalPalette
