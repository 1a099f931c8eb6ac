/*
 * Styles Markdown in one pass over its lines, with a flag for fenced code as the only block state.
 * attributed tests each line against the recognisers in a fixed order (fence, table, hash heading,
 * underline) and hands the text with its colour to Builder, which keeps the runs consecutive. A
 * table is taken as a block: tableCells splits its lines, tableText chooses how far to pad them,
 * and formatRow writes them by display width. An underlined title is recognised only one line
 * later, so Builder can also recolour text already written.
 */
#include "Services/Text/MarkdownPreview.h"

#include "Services/Text/BlankTrimming.h"
#include "Theme/ColorTheme.h"

#include <algorithm>
#include <numeric>

QColor StyledText::colorAt(qsizetype position) const
{
    // A run's end is exclusive: a run with start 4 and length 6 covers positions 4 to 9.
    for (const Run &run : runs)
        if (position >= run.start && position < run.start + run.length)
            return run.color;
    return {};
}

namespace MarkdownPreview {

namespace {

struct Rgb {
    double r, g, b;
};

// Rows: base, then heading levels 1 to 6; columns: retro, dark, light.
constexpr Rgb palette[7][3] = {
    {{0.85, 0.85, 0.95}, {0.90, 0.90, 0.92}, {0.10, 0.10, 0.12}},
    {{1.00, 1.00, 0.55}, {1.00, 0.86, 0.35}, {0.00, 0.32, 0.72}},
    {{0.55, 0.95, 1.00}, {0.45, 0.85, 1.00}, {0.00, 0.40, 0.68}},
    {{0.55, 0.92, 0.55}, {0.50, 0.90, 0.55}, {0.08, 0.45, 0.22}},
    {{1.00, 0.92, 0.25}, {1.00, 0.88, 0.30}, {0.62, 0.38, 0.00}},
    {{0.85, 0.55, 1.00}, {0.80, 0.55, 1.00}, {0.42, 0.18, 0.55}},
    {{0.55, 0.55, 0.75}, {0.55, 0.55, 0.58}, {0.42, 0.45, 0.50}},
};

QColor paletteColor(int row)
{
    // The theme's numeric value picks the column, so the order of the theme enum and of the
    // palette columns must agree.
    const Rgb &c = palette[row][int(DOSTheme::currentTheme())];
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}

using BlankTrimming::trimmed;

bool isFence(const QString &line)
{
    // Only the start of the trimmed line counts, so a language name after the marker makes no
    // difference.
    const QString t = trimmed(line);
    return t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"));
}

bool isDelimiterCell(const QString &cell)
{
    QString t = trimmed(cell);
    // The length is tested before the colons go: ":-:" passes with a single dash, while "--" does
    // not.
    if (t.size() < 3)
        return false;
    if (t.startsWith(QLatin1Char(':')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return !t.isEmpty() && std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c == QLatin1Char('-'); });
}

bool isDelimiterRow(const QString &line)
{
    const auto cells = tableCells(line);
    // A line without a pipe has no cells and is no delimiter row, which leaves a bare "---" to be
    // a heading underline.
    return cells && std::all_of(cells->cbegin(), cells->cend(), isDelimiterCell);
}

} // namespace

bool isWide(char32_t c)
{
    // Both ends of each range belong to it.
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const auto &[low, high] : ranges)
        if (c >= low && c <= high)
            return true;
    return false;
}

namespace {

// Appends text in a colour, joining a run of the same colour.
class Builder {
public:
    void append(const QString &piece, const QColor &color)
    {
        if (piece.isEmpty())
            return;
        if (!m_out.runs.isEmpty() && m_out.runs.last().color == color)
            m_out.runs.last().length += piece.size();
        else
            m_out.runs.append({m_out.text.size(), piece.size(), color});
        // The text grows only after the run is recorded, because a new run starts at the old
        // length.
        m_out.text += piece;
    }
    // Everything from the position on takes the colour.
    void recolorFrom(qsizetype position, const QColor &color)
    {
        // Runs that start at or after the position go whole; the last one left starts before it
        // and is cut there. With "abc\nTitle\n" in one run and position 4, that run shrinks to
        // length 4 and the tail becomes a run of length 6.
        while (!m_out.runs.isEmpty() && m_out.runs.last().start >= position)
            m_out.runs.removeLast();
        if (!m_out.runs.isEmpty()) {
            StyledText::Run &last = m_out.runs.last();
            last.length = position - last.start;
        }
        const QString tail = m_out.text.mid(position);
        m_out.text.truncate(position);
        append(tail, color);
    }
    qsizetype size() const { return m_out.text.size(); }
    StyledText take() { return std::move(m_out); }

private:
    StyledText m_out;
};

QList<int> columnWidths(const QList<QStringList> &rows)
{
    qsizetype columns = 0;
    for (const QStringList &row : rows)
        columns = std::max(columns, row.size());
    // No column is narrower than three, so the dashes drawn below a header always form a valid
    // delimiter cell.
    QList<int> widths(columns, 3);
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    return widths;
}

enum class TablePadding {
    allColumns, // every row padded to the widest row's columns, as designed
    ownColumns, // a row padded only to the columns it has
};

// Needs at least one row, and widths for as many columns as the widest row has, since `first`
// takes a row's own number of columns from them.
QStringList layOutTable(const QList<QStringList> &rows, const QList<int> &widths, TablePadding padding)
{
    const auto format = [&](const QStringList &row) {
        return formatRow(row, padding == TablePadding::allColumns ? widths : widths.first(row.size()));
    };
    QStringList dashes;
    for (const int width : widths)
        dashes << QString(width, QLatin1Char('-'));
    // The rows hold no delimiter row. It is made here across all columns, under either padding.
    QStringList out{format(rows.first()), QStringLiteral("| ") + dashes.join(QLatin1String(" | ")) + QStringLiteral(" |")};
    for (qsizetype r = 1; r < rows.size(); ++r)
        out << format(rows[r]);
    return out;
}

// A few kilobytes of Markdown can describe a table whose layout is rows × columns cells (one
// header of thousands of columns over thousands of one-cell rows) or rows × one huge width. A
// table is laid out as designed while its layout stays within a few times its source; beyond,
// each row is padded only to the columns it has; and when even that is too large, the table's
// lines stay as written.
QString tableText(const QList<QStringList> &rows, const QStringList &sourceLines)
{
    qint64 sourceSize = 0;
    for (const QString &line : sourceLines)
        sourceSize += line.size() + 1;
    // A source of 100 characters, line breaks included, may grow to 4896. The constant part lets
    // small tables through, however uneven their columns.
    const qint64 budget = 8 * sourceSize + 4096;

    const QList<int> widths = columnWidths(rows);
    // Characters of a laid-out line of the first k columns, from the sums of the widths.
    QList<qint64> prefix(widths.size() + 1, 0);
    for (qsizetype c = 0; c < widths.size(); ++c)
        prefix[c + 1] = prefix[c] + widths[c];
    // Each column adds its width and three characters of separator, and the line one more: widths
    // 3 and 3 give 1 + 6 + 6 = 13, the length of "| abc | def |".
    const auto lineSize = [&](qsizetype columns) { return 1 + prefix[columns] + 3 * columns; };
    // The extra line is the delimiter row. The sizes are worked out before any row is built, so an
    // oversized layout never takes up memory.
    const qint64 fullSize = (qint64(rows.size()) + 1) * lineSize(widths.size());
    if (fullSize <= budget)
        return layOutTable(rows, widths, TablePadding::allColumns).join(QLatin1Char('\n'));
    // The delimiter row keeps every column even with own padding, so it is counted at full width
    // first.
    qint64 ownSize = lineSize(widths.size());
    for (const QStringList &row : rows)
        ownSize += lineSize(row.size());
    if (ownSize <= budget)
        return layOutTable(rows, widths, TablePadding::ownColumns).join(QLatin1Char('\n'));
    return sourceLines.join(QLatin1Char('\n'));
}

} // namespace

QColor baseColor()
{
    return paletteColor(0);
}

QColor headingColor(int level)
{
    // Row 0 holds the base colour, so levels are held to 1 to 6: 0 becomes 1 and 9 becomes 6.
    return paletteColor(std::clamp(level, 1, 6));
}

StyledText attributed(const QString &text)
{
    // One palette for the whole rendering, even if the theme changes meanwhile.
    const QColor base = baseColor();
    QColor levels[7];
    for (int level = 1; level <= 6; ++level)
        levels[level] = headingColor(level);

    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype n = lines.size();
    Builder out;
    qsizetype lastLineStart = 0;
    bool inCode = false;
    const auto appendLine = [&](qsizetype i, const QColor &color) {
        lastLineStart = out.size();
        // The last line gets no line break, since split left none after it; lines outside tables
        // come out exactly as they went in.
        out.append(i + 1 < n ? lines[i] + QLatin1Char('\n') : lines[i], color);
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QString &line = lines[i];
        // Fences are tested before all else, so that "# x" or a table inside code stays plain. A
        // fence that is never closed runs to the end of the text.
        if (isFence(line)) {
            inCode = !inCode;
            appendLine(i, base);
            continue;
        }
        if (inCode) {
            appendLine(i, base);
            continue;
        }
        // A line with a pipe is a table header only when a delimiter row follows; otherwise it
        // goes on to the tests below.
        if (i + 1 < n && tableCells(line) && isDelimiterRow(lines[i + 1])) {
            QList<QStringList> rows{*tableCells(line)};
            qsizetype j = i + 2;
            for (; j < n; ++j) {
                const QString &body = lines[j];
                if (isFence(body) || !body.contains(QLatin1Char('|')) || isDelimiterRow(body))
                    break;
                // The test above has made sure of a pipe, so tableCells has a value here.
                rows.append(*tableCells(body));
            }
            lastLineStart = out.size();
            QString table = tableText(rows, lines.mid(i, j - i));
            if (j < n)
                table += QLatin1Char('\n');
            out.append(table, base);
            // The loop's own increment then moves on to j, the first line after the table.
            i = j - 1;
            continue;
        }
        if (const auto level = headingLevel(line)) {
            appendLine(i, levels[*level]);
            continue;
        }
        if (i >= 1) {
            if (const auto level = setextLevel(line)) {
                const QString previous = trimmed(lines[i - 1]);
                // The line above must be a plain title. A blank line, a "#" heading or a line with
                // a pipe leaves the dashes as ordinary text; the pipe test also keeps a finished
                // table from being recoloured.
                if (!previous.isEmpty() && !headingLevel(lines[i - 1]) && !previous.contains(QLatin1Char('|'))) {
                    // The title was already written in its own turn as base text, and
                    // lastLineStart still points at its start.
                    out.recolorFrom(lastLineStart, levels[*level]);
                    appendLine(i, levels[*level]);
                    continue;
                }
            }
        }
        appendLine(i, base);
    }
    return out.take();
}

std::optional<int> headingLevel(const QString &line)
{
    qsizetype i = 0;
    // At most four spaces are skipped; with a fifth, the next character is no "#" and the line is
    // no heading.
    while (i < 4 && i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == QLatin1Char('#'))
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    const qsizetype after = i + hashes;
    // A blank or the end of the line must follow the hashes: "#tag" is no heading, a lone "#" is
    // one.
    if (after < line.size() && line[after] != QLatin1Char(' ') && line[after] != QLatin1Char('\t'))
        return std::nullopt;
    return int(hashes);
}

std::optional<int> setextLevel(const QString &line)
{
    const QString t = trimmed(line);
    // all_of is true for an empty range, so without this test a blank line would count as level 1.
    if (t.isEmpty())
        return std::nullopt;
    const auto only = [&t](QChar c) { return std::all_of(t.cbegin(), t.cend(), [c](QChar x) { return x == c; }); };
    if (only(QLatin1Char('=')))
        return 1;
    if (only(QLatin1Char('-')))
        return 2;
    return std::nullopt;
}

std::optional<QStringList> tableCells(const QString &line)
{
    if (!line.contains(QLatin1Char('|')))
        return std::nullopt;
    QString t = trimmed(line);
    // One outer pipe goes from each end, so "| a | b |" and "a|b" both give the cells "a" and "b".
    // Inner empty cells are kept.
    if (t.startsWith(QLatin1Char('|')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('|')))
        t.chop(1);
    QStringList cells = t.split(QLatin1Char('|'));
    for (QString &cell : cells)
        cell = trimmed(cell);
    return cells;
}

QStringList alignTable(const QList<QStringList> &rows)
{
    return layOutTable(rows, columnWidths(rows), TablePadding::allColumns);
}

QString formatRow(const QStringList &cells, const QList<int> &widths)
{
    QString row;
    row.reserve(4 + 3 * widths.size() + std::accumulate(widths.cbegin(), widths.cend(), 0));
    row += QLatin1String("| ");
    for (qsizetype c = 0; c < widths.size(); ++c) {
        if (c > 0)
            row += QLatin1String(" | ");
        // Past the end of a short row this gives an empty string, so the missing cells become
        // blanks. Cells beyond the given widths are not written.
        const QString cell = cells.value(c);
        row += cell;
        // Padding counts columns, not characters: "日本" takes four, so in a width of 5 it gets one
        // space. A cell wider than its column gets none.
        row += QString(std::max(0, widths[c] - displayWidth(cell)), QLatin1Char(' '));
    }
    row += QLatin1String(" |");
    return row;
}

int displayWidth(const QString &text)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is one character: U+1F600 is two units in the string but is measured
        // once, as two columns. An unpaired surrogate counts as one column.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

} // namespace MarkdownPreview
