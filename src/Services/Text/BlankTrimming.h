// Trimming of blanks for the viewer's text conversions: tabs and space separators (the no-break
// space included) go from both ends; line breaks stay.
#pragma once

#include <QString>

namespace BlankTrimming {

inline bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

inline QString trimmed(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace BlankTrimming
