// The light Markdown styling of the text viewer: heading lines coloured by level, fenced code
// left alone, pipe tables laid out again so that their columns line up in the fixed-pitch font
// (East Asian wide characters take two columns). Every other line stays as written. Pure
// functions of their input and the current colour theme.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A text with a colour for every character, given as consecutive runs that cover it.
struct StyledText {
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor color;
        bool operator==(const Run &) const = default;
    };
    QString text;
    QList<Run> runs;

    // The colour of the character at a position (invalid outside the text).
    QColor colorAt(qsizetype position) const;
};

namespace MarkdownPreview {

// The whole renderer, in the colours of the current theme.
StyledText attributed(const QString &text);

// The level of an ATX heading line ("# Title"); none for any other line.
std::optional<int> headingLevel(const QString &line);
// 1 for a line of "=", 2 for a line of "-"; none otherwise.
std::optional<int> setextLevel(const QString &line);
// The cells of a pipe-table line; none without a "|".
std::optional<QStringList> tableCells(const QString &line);
// The laid-out lines of a table whose first row is the header; never called without rows.
QStringList alignTable(const QList<QStringList> &rows);
QString formatRow(const QStringList &cells, const QList<int> &widths);
// Fixed-pitch columns the text takes: two for a wide character, one for any other.
int displayWidth(const QString &text);
// Whether the character takes two fixed-pitch columns (East Asian wide).
bool isWide(char32_t c);

// The colours of the current theme: the base text and heading levels 1 to 6.
QColor baseColor();
QColor headingColor(int level);

} // namespace MarkdownPreview
