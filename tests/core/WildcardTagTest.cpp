// Wildcard tagging: which files a pattern tags (whole name, any letter case, files only), the
// refusals, and the pattern the next prompt starts with.
#include "FileOperationsFixture.h"

#include <gtest/gtest.h>

namespace {

class WildcardTag : public FileOperationsTest {
protected:
    void SetUp() override
    {
        for (const char *name : {"a.txt", "B.TXT", "README", "data12.csv", "data1.csv", "x[1](+$).log", "old.txt.bak"})
            dir.file(name);
        dir.folder("folder.txt");
        list();
    }
    // Opens the prompt, types the pattern and presses Return; the names tagged, sorted.
    QStringList tagWith(const QString &pattern)
    {
        state->setTags({}, PaneSide::left);
        state->errorMessage = std::nullopt;
        ops().beginWildcardTagPrompt();
        EXPECT_TRUE(ops().isWildcardPromptOpen);
        ops().wildcardPattern = pattern;
        ops().confirmWildcardTag();
        EXPECT_FALSE(ops().isWildcardPromptOpen);
        return taggedNames();
    }
    QStringList taggedNames() const
    {
        QStringList names;
        for (const QString &key : state->tags(PaneSide::left))
            names << key.mid(dir.path().size() + 1);
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(WildcardTag, PatternsMatchWholeNamesOfFilesIgnoringCase)
{
    const struct {
        const char *pattern;
        QStringList tagged;
    } rows[] = {
        {"*.*", {"B.TXT", "a.txt", "data1.csv", "data12.csv", "old.txt.bak", "x[1](+$).log"}},
        {"*", {"B.TXT", "README", "a.txt", "data1.csv", "data12.csv", "old.txt.bak", "x[1](+$).log"}},
        {"*.txt", {"B.TXT", "a.txt"}},
        {"readme", {"README"}},
        {"data?.csv", {"data1.csv"}},
        {"data??.csv", {"data12.csv"}},
        {"x[1](+$).log", {"x[1](+$).log"}},
        {"  *.TXT\n", {"B.TXT", "a.txt"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(tagWith(row.pattern), row.tagged);
        EXPECT_EQ(error(), "");
    }
}

TEST_F(WildcardTag, NothingMatchedOrNoPatternIsReportedAndTagsOnlyGrow)
{
    const struct {
        const char *pattern;
        QString message;
    } rows[] = {
        {"txt", "No file matches txt"}, // the end of a name is not the whole name
        {"folder.*", "No file matches folder.*"},
        {"..", "No file matches .."},
        {" \t", "Type a pattern to tag files by (e.g. *.txt)."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(tagWith(row.pattern), QStringList());
        EXPECT_EQ(error(), row.message);
    }

    // Tags already set stay, matching or not; a second pattern adds to them.
    tagWith("a.*");
    ops().beginWildcardTagPrompt();
    ops().wildcardPattern = "*.csv";
    ops().confirmWildcardTag();
    EXPECT_EQ(taggedNames(), QStringList({"a.txt", "data1.csv", "data12.csv"}));
}

TEST_F(WildcardTag, TheNextPromptStartsWithTheLastPatternThatTagged)
{
    ops().beginWildcardTagPrompt();
    EXPECT_EQ(ops().wildcardPattern.get(), "*.*");
    ops().endWildcardTagPrompt();

    tagWith("  *.csv ");
    ops().beginWildcardTagPrompt();
    EXPECT_EQ(ops().wildcardPattern.get(), "*.csv");
    ops().endWildcardTagPrompt();

    tagWith("nothing-like-this");
    ops().beginWildcardTagPrompt();
    EXPECT_EQ(ops().wildcardPattern.get(), "*.csv") << "a pattern that tagged nothing is not remembered";
}
