// The Markdown styling of the text viewer: heading colours, code fences, aligned tables.
#include "Services/Text/MarkdownPreview.h"
#include "Theme/ColorTheme.h"

#include <gtest/gtest.h>

using namespace MarkdownPreview;

namespace {

// The lines of a rendering, each with the level of its colour: 0 for the base colour, n for
// heading level n, -1 for a line in more than one colour.
QList<std::pair<QString, int>> colouredLines(const StyledText &styled)
{
    QList<std::pair<QString, int>> out;
    qsizetype start = 0;
    for (const QString &line : styled.text.split(QLatin1Char('\n'))) {
        int level = -2;
        for (qsizetype i = start; i < start + line.size(); ++i) {
            const QColor c = styled.colorAt(i);
            int l = c == baseColor() ? 0 : -1;
            for (int n = 1; n <= 6; ++n)
                if (c == headingColor(n))
                    l = n;
            level = level == -2 ? l : (level == l ? l : -1);
        }
        out.append({line, level == -2 ? 0 : level});
        start += line.size() + 1;
    }
    return out;
}

int levelOf(const QString &text, int lineIndex)
{
    return colouredLines(attributed(text)).at(lineIndex).second;
}

} // namespace

TEST(MarkdownPreview, HeadingLevels)
{
    const std::pair<const char *, std::optional<int>> rows[] = {
        {"# one", 1},    {"###### six", 6}, {"####### seven", std::nullopt}, {"#tag", std::nullopt},
        {"###", 3},      {"    ## indented", 2}, {"     # five spaces", std::nullopt}, {"#\tTab", 1},
        {"text #", std::nullopt},
    };
    for (const auto &[line, level] : rows)
        EXPECT_EQ(headingLevel(QString::fromUtf8(line)), level) << line;
    EXPECT_EQ(setextLevel("==="), 1);
    EXPECT_EQ(setextLevel(" - "), 2);
    EXPECT_EQ(setextLevel("-=-"), std::nullopt);
    EXPECT_EQ(setextLevel("  "), std::nullopt);
}

TEST(MarkdownPreview, ColoursByRule)
{
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    // Plain text comes back unchanged, in the base colour.
    const QString plain = "just text\nwith *emphasis* and [links](x)\n";
    const StyledText styled = attributed(plain);
    EXPECT_EQ(styled.text, plain);
    ASSERT_EQ(styled.runs.size(), 1);
    EXPECT_EQ(styled.runs[0].color, baseColor());
    EXPECT_TRUE(attributed("").text.isEmpty());

    EXPECT_EQ(levelOf("## Two\nbody", 0), 2);
    EXPECT_EQ(levelOf("## Two\nbody", 1), 0);
    // Setext underlines colour the line above and themselves.
    EXPECT_EQ(levelOf("Title\n=====", 0), 1);
    EXPECT_EQ(levelOf("Title\n=====", 1), 1);
    EXPECT_EQ(levelOf("Sub\n---", 0), 2);
    EXPECT_EQ(levelOf("\n---", 1), 0) << "after an empty line";
    EXPECT_EQ(levelOf("# H\n---", 1), 0) << "after a heading";
    EXPECT_EQ(levelOf("a | b\n---", 1), 0) << "after a line with a pipe";
    EXPECT_EQ(levelOf("```\ncode\n```\n---", 2), 2) << "a closing fence followed by dashes";
    // Inside a fence nothing is a heading or a table.
    EXPECT_EQ(attributed("```\n# not\n| a | b |\n| --- | --- |\n~~~\n# yes").text,
              "```\n# not\n| a | b |\n| --- | --- |\n~~~\n# yes");
    EXPECT_EQ(levelOf("```\n# not\n~~~\n# yes", 1), 0);
    EXPECT_EQ(levelOf("```\n# not\n~~~\n# yes", 3), 1);
}

TEST(MarkdownPreview, TablesLineUp)
{
    const std::pair<const char *, const char *> rows[] = {
        {"| a | b |\n|---|:--:|\n| x | y |", "| a   | b   |\n| --- | --- |\n| x   | y   |"},
        // A body row with three cells widens the table; the header's missing cell is empty.
        {"h1 | h2\n--- | ---\n1 | 2 | 3\nafter", "| h1  | h2  |     |\n| --- | --- | --- |\n| 1   | 2   | 3   |\nafter"},
        // Two CJK ideographs take four columns.
        {"|\xE6\xBC\xA2\xE5\xAD\x97|abcd|\n|---|---|\n|abcd|\xE6\xBC\xA2\xE5\xAD\x97|",
         "| \xE6\xBC\xA2\xE5\xAD\x97 | abcd |\n| ---- | ---- |\n| abcd | \xE6\xBC\xA2\xE5\xAD\x97 |"},
        // Two dashes are no delimiter: no table.
        {"| a |\n| -- |", "| a |\n| -- |"},
        // A second delimiter row ends the table and is looked at again.
        {"| a |\n|---|\n| b |\n|---|\n|---|", "| a   |\n| --- |\n| b   |\n| --- |\n| --- |"},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(attributed(QString::fromUtf8(in)).text, QString::fromUtf8(out)) << in;
    EXPECT_EQ(displayWidth(QString::fromUtf8("\xE6\xBC\xA2\xE5\xAD\x97" "a\xF0\x9F\x98\x80")), 7);
    EXPECT_EQ(tableCells("no pipe"), std::nullopt);
    EXPECT_EQ(tableCells("| a |  | b\\|c |"), QStringList({"a", "", "b\\", "c"}));
}

TEST(MarkdownPreview, ThemesGiveTheirOwnHeadingColours)
{
    QList<QColor> seen;
    for (ColorTheme theme : ColorThemes::all) {
        DOSTheme::setCurrentTheme(theme);
        const StyledText styled = attributed("# H");
        EXPECT_EQ(styled.colorAt(0), headingColor(1));
        EXPECT_FALSE(seen.contains(styled.colorAt(0)));
        seen << styled.colorAt(0);
    }
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    EXPECT_EQ(headingColor(1), QColor::fromRgbF(1, 1, 0.55f));
}

TEST(MarkdownPreview, HostileTablesStayWithinAFewTimesTheirSource)
{
    // One header of 3,000 columns over 3,000 one-cell rows: padded as designed, that would be
    // 3,000 rows of 3,000 cells (a 64 KiB file of this shape asks for gigabytes). Each row is
    // padded only to the cells it has instead, and the delimiter line spans the widest row.
    QString ragged = QStringLiteral("|") + QStringLiteral("a|").repeated(3000) + QStringLiteral("\n|---|");
    ragged += QStringLiteral("\n|b|").repeated(3000);
    const StyledText laidOut = attributed(ragged);
    EXPECT_LT(laidOut.text.size(), 10 * ragged.size());
    const QStringList lines = laidOut.text.split('\n');
    ASSERT_EQ(lines.size(), 3002);
    EXPECT_EQ(lines[0].count('|'), 3001);
    EXPECT_EQ(lines[1].count('|'), 3001);
    EXPECT_TRUE(lines[1].startsWith("| --- | --- |"));
    EXPECT_EQ(lines[2], "| b   |");
    EXPECT_EQ(lines.last(), "| b   |");

    // One cell 3,000 wide over 3,000 narrow rows: even the rows' own cells would make a grid of
    // rows × that width, so the table stays as written.
    QString wide = QStringLiteral("|") + QString(3000, 'w') + QStringLiteral("|\n|---|");
    wide += QStringLiteral("\n|c|").repeated(3000);
    EXPECT_EQ(attributed(wide).text, wide);

    // A table of ordinary shape is still laid out in full, short rows padded to every column.
    EXPECT_EQ(attributed("|a|b|c|\n|---|---|---|\n|x|").text, "| a   | b   | c   |\n| --- | --- | --- |\n| x   |     |     |");
}
