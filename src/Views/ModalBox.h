// Drawing shared by the modal boxes: the framed box, the rules and text wrapped to a width.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace ModalBox {
// Left and right margin of the rows of a dialog-style box.
inline constexpr int inset = 14;
inline constexpr int borderWidth = 2;

int lineHeight(const QFont &font);
// The lines of the text at the width: line breaks and leading spaces kept, long lines wrapped
// at word boundaries, a word longer than the width broken anywhere.
QStringList wrapLines(const QString &text, const QFont &font, int width);
// At most maxLines of the lines: the first and the last ones around a line of "…" in place of
// those left out; the lines themselves when they fit.
QStringList elideMiddleLines(const QStringList &lines, int maxLines);
// Fills the box and strokes its outline in the accent colour.
void paintFrame(QPainter &painter, const QRect &box);
// A one-point rule in the rule colour across the box at height y.
void paintRule(QPainter &painter, const QRect &box, int y);
// One line of text at (x, top of line) in the colour.
void paintLine(QPainter &painter, int x, int top, const QString &text, const QColor &color);
} // namespace ModalBox
