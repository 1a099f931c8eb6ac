#include "Features/Editor/EditorLineBreaks.h"

#include <algorithm>

namespace EditorLineBreaks {

namespace {
constexpr QChar paragraph = QChar::ParagraphSeparator;

bool isBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == paragraph;
}

// Length in the buffer of the character (or CRLF pair) at index i.
qsizetype unitLength(const QString &buffer, qsizetype i)
{
    return buffer[i] == QLatin1Char('\r') && i + 1 < buffer.size() && buffer[i + 1] == QLatin1Char('\n') ? 2 : 1;
}

// Joins two pieces of a buffer. A lone CR meeting an LF would read back as one CRLF break where
// the user sees two lines: the CR becomes a CRLF of its own.
void join(QString &into, const QString &next)
{
    if (into.endsWith(QLatin1Char('\r')) && next.startsWith(QLatin1Char('\n')))
        into += QLatin1Char('\n');
    into += next;
}
} // namespace

QString lineBreakOf(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n') || text[i] == paragraph)
            return QStringLiteral("\n");
        if (text[i] == QLatin1Char('\r'))
            return unitLength(text, i) == 2 ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

QString asParagraphs(const QString &buffer)
{
    QString out;
    out.reserve(buffer.size());
    for (qsizetype i = 0; i < buffer.size(); i += unitLength(buffer, i))
        out += isBreak(buffer[i]) ? paragraph : buffer[i];
    return out;
}

QString applyEdit(const QString &buffer, const QString &edited)
{
    const QString before = asParagraphs(buffer);
    const qsizetype shorter = std::min(before.size(), edited.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == edited[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;

    // Where the unchanged start ends and the unchanged end begins, in the buffer.
    qsizetype head = 0, tail = 0;
    for (qsizetype i = 0, k = 0; i <= buffer.size(); i += i < buffer.size() ? unitLength(buffer, i) : 1, ++k) {
        if (k == prefix)
            head = i;
        if (k == before.size() - suffix) {
            tail = i;
            break;
        }
    }

    QString middle = edited.mid(prefix, edited.size() - prefix - suffix);
    middle.replace(paragraph, lineBreakOf(buffer));
    QString out = buffer.left(head);
    join(out, middle);
    join(out, buffer.mid(tail));
    return out;
}

} // namespace EditorLineBreaks
