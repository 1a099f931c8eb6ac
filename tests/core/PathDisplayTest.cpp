/*
 * Checks the helpers that turn names, paths, patterns and byte counts into text or a match, mostly
 * as tables of input and expected result. The calls work on the strings they are given, so the
 * paths need not exist. The size test alone changes something shared, the default locale, and puts
 * it back.
 */
#include "Models/PathDisplay.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(LocalizedPathDisplay, NamesAndPaths)
{
    EXPECT_EQ(LocalizedPathDisplay::name("/"), "/");
    EXPECT_EQ(LocalizedPathDisplay::path("/"), "/");
    EXPECT_EQ(LocalizedPathDisplay::name("/a/b/"), "b");
    EXPECT_EQ(LocalizedPathDisplay::path("/a/skip/../c"), "/a/c");
}

TEST(LocalizedPathDisplay, HidingAndRestoringTheSuffix)
{
    // The suffix goes whatever its case, and a closing slash stays; a component that is nothing
    // but the suffix is kept, as hiding it would leave an empty name.
    const std::pair<const char *, const char *> hiding[] = {
        {"/Applications/Utilities.localized", "/Applications/Utilities"},
        {"/a/.localized/b", "/a/.localized/b"},
        {"/a/X.LOCALIZED/", "/a/X/"},
        {"rel/Y.localized", "rel/Y"},
        {"/", "/"},
    };
    for (const auto &[in, out] : hiding)
        EXPECT_EQ(LocalizedPathDisplay::pathHidingLocalizedSuffix(in), out) << in;

    // Only the old path's last component counts: B.localized hands its suffix to the new name,
    // B.localized/C does not, and a suffix already there is not doubled.
    EXPECT_EQ(LocalizedPathDisplay::restoringLocalizedSuffix("/A/B.localized", "/A/Bee"), "/A/Bee.localized");
    EXPECT_EQ(LocalizedPathDisplay::restoringLocalizedSuffix("/A/B.localized/C", "/A/Bee"), "/A/Bee");
    EXPECT_EQ(LocalizedPathDisplay::restoringLocalizedSuffix("/A/B.localized", "/A/B.localized"), "/A/B.localized");
    EXPECT_TRUE(LocalizedPathDisplay::hidesLocalizedSuffix("Docs.Localized"));
    EXPECT_FALSE(LocalizedPathDisplay::hidesLocalizedSuffix("Docs"));
}

TEST(WildcardMatching, GlobToRegex)
{
    const std::pair<const char *, const char *> rows[] = {
        {"*.TXT", "^.*\\.TXT$"}, {"a+b?", "^a\\+b.$"}, {"", "^$"}, {"[x](y){z}|^$\\", "^\\[x\\]\\(y\\)\\{z\\}\\|\\^\\$\\\\$"},
    };
    for (const auto &[glob, regex] : rows)
        EXPECT_EQ(WildcardMatching::globToRegex(glob, true), regex) << glob;
    EXPECT_EQ(WildcardMatching::globToRegex("a*", false), "a.*");
}

TEST(WildcardMatching, Matches)
{
    struct Row {
        const char *name, *pattern;
        bool expected;
    };
    // Patterns are trimmed first, and a blank one matches nothing, not even an empty name,
    // although its regex ^$ would.
    const Row rows[] = {
        {"read.me.txt", "*.TXT", true}, {"read.me.txt", "*.txt ", true}, {"anything", "   ", false},
        {"", "", false}, {"README", "readme", true}, {"README.md", "readme", false}, {"README", "read", false}, {"[a].txt", "[a].*", true},
        {"ab", "a?", true}, {"abc", "a?", false}, {"a.txt", "*.*", true}, {"noext", "*.*", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(WildcardMatching::matches(r.name, r.pattern), r.expected) << r.name << " ~ " << r.pattern;
}

TEST(TextSizeLimits, FormatBytes)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    // The unit is chosen before rounding, so 1048575 stays in KB and rounds up to 1024.0. German
    // would write 1,5 for 1.5, so the point shows that the locale is ignored.
    const std::pair<qint64, const char *> rows[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.00 MB"}, {qint64(1) << 30, "1024.00 MB"}, {-3, "-3 B"},
    };
    for (const auto &[n, text] : rows)
        EXPECT_EQ(TextSizeLimits::formatBytes(n), text) << n;
    QLocale::setDefault(saved);
}
