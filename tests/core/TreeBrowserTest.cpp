/*
 * Checks the folder tree's static helpers in two ways: some tests read real directories built with
 * TestDir, others feed hand-made rows and listings and touch no disk. The helpers form a chain:
 * readFolder yields a listing of one folder, buildRows combines such listings with a set of
 * expanded paths into rows, and prefix and displayName turn a row into the text that is drawn. The
 * tests share no state, so they can run in any order.
 */
#include "Features/FolderTree/TreeBrowser.h"
#include "TestDir.h"

#include <gtest/gtest.h>

namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList names(const QList<TreeFolder> &folders)
{
    QStringList out;
    for (const TreeFolder &f : folders)
        out << f.name;
    return out;
}

// Makes a row for the text tests. The localized name equals the plain name until a test overwrites
// it. ancestorHasMore holds one entry for each level between the root and the row, so depth 3
// takes two entries and depths 0 and 1 take none.
TreeRow row(const QString &name, int depth, QList<bool> ancestorHasMore = {}, bool hasChildren = false, bool expanded = false)
{
    TreeRow r;
    r.path = QStringLiteral("/t/") + name;
    r.name = r.localizedName = name;
    r.depth = depth;
    r.ancestorHasMore = std::move(ancestorHasMore);
    r.hasChildren = hasChildren;
    r.isExpanded = expanded;
    r.isReadable = true;
    return r;
}

} // namespace

TEST(TreeBrowser, SubfoldersLeaveOutLinksFilesHiddenAndSortDigitsByValue)
{
    TestDir dir;
    // Created out of order on purpose. Plain byte order would give "Folder 10", "Folder 2",
    // "alpha"; the expected order ignores case and puts 2 before 10.
    for (const char *name : {"Folder 10", "Folder 2", "alpha", ".hidden"})
        dir.folder(name);
    dir.file("file.txt", "x");
    dir.symlink("link to alpha", dir("alpha"));
    dir.symlink("dangling", dir("nowhere"));

    EXPECT_EQ(names(TreeBrowser::listSubfolders(dir.path(), {})), (QStringList{"alpha", "Folder 2", "Folder 10"}));
    // The first option lets hidden folders in.
    EXPECT_EQ(names(TreeBrowser::listSubfolders(dir.path(), {true, false, false})),
              (QStringList{".hidden", "alpha", "Folder 2", "Folder 10"}));
    EXPECT_EQ(TreeBrowser::subdirectories(dir.path(), {}).first(), dir("alpha"));
    // A missing path and a path to a regular file both give an empty list, so callers need no
    // check beforehand.
    EXPECT_TRUE(TreeBrowser::listSubfolders(dir("missing"), {}).isEmpty()) << "never fails";
    EXPECT_TRUE(TreeBrowser::listSubfolders(dir("file.txt"), {}).isEmpty());
}

TEST(TreeBrowser, HasSubdirectoriesCountsOnlyWhatTheListingShows)
{
    TestDir dir;
    dir.folder("onlyHidden/.secret");
    dir.folder("onlyLink");
    dir.folder("target/inner");
    // The link leads to a folder that has a subfolder, so following it would wrongly turn the
    // answer into true.
    dir.symlink("onlyLink/to-target", dir("target"));
    dir.file("onlyFiles/a.txt", "x");
    dir.folder("plain/sub");
    dir.symlink("linkToPlain", dir("plain"));

    struct Case {
        const char *folder;
        bool includeHidden;
        bool expected;
    } cases[] = {
        {"onlyHidden", false, false}, {"onlyHidden", true, true}, {"onlyLink", true, false},
        {"onlyFiles", true, false},   {"plain", false, true},
        // Looking into a subfolder never goes through a link put where it was.
        {"linkToPlain", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TreeBrowser::hasSubdirectories(dir(c.folder), {c.includeHidden, false, false}), c.expected)
            << c.folder << " hidden=" << c.includeHidden;
}

TEST(TreeBrowser, ReadFolderLooksIntoEverySubfolderAndDescribesTheFolderItself)
{
    TestDir dir;
    dir.folder("a/deeper");
    dir.folder("b");
    // The owner may read and enter b but not write to it, which the two checks on children[1] rely
    // on.
    dir.setMode("b", 0500);
    dir.folder("c/.hidden");
    dir.folder("d");
    dir.symlink("d/to-a", dir("a"));
    // The empty third and fourth arguments are the cancel check and the progress callback; a
    // reading works without either.
    const TreeFolderListing listing = TreeBrowser::readFolder(dir.path(), {}, {}, {});
    EXPECT_TRUE(listing.complete);
    EXPECT_EQ(listing.self.path, dir.path());
    EXPECT_TRUE(listing.self.isReadable);
    // Has to stop the test on a mismatch, because children[1] is indexed below.
    ASSERT_EQ(names(listing.children), (QStringList{"a", "b", "c", "d"}));
    EXPECT_TRUE(listing.childHasChildren.value(dir("a")));
    // The default of true makes a missing key fail, so this proves that b was looked into and not
    // just left out of the map.
    EXPECT_FALSE(listing.childHasChildren.value(dir("b"), true));
    EXPECT_FALSE(listing.childHasChildren.value(dir("c"), true)) << "its one subfolder is hidden";
    EXPECT_FALSE(listing.childHasChildren.value(dir("d"), true)) << "a link to a folder is no subfolder";
    EXPECT_TRUE(TreeBrowser::readFolder(dir.path(), {true, false, false}, {}, {}).childHasChildren.value(dir("c")));
    EXPECT_TRUE(listing.children[1].isReadable);
    EXPECT_FALSE(listing.children[1].isWritable);
    // The checks on b's permissions have to come before this line.
    dir.setMode("b", 0700);

    // A cancel check that says yes from the start leaves the listing marked incomplete, with no
    // answers about the children.
    const TreeFolderListing stopped = TreeBrowser::readFolder(dir.path(), {}, [] { return true; }, {});
    EXPECT_FALSE(stopped.complete);
    EXPECT_TRUE(stopped.childHasChildren.isEmpty());
}

// The set holds the root and the folders between it and the target, not the target itself unless
// it is the root. For "/r" and "/r/a/b" that is "/r" and "/r/a"; a trailing slash changes nothing,
// and a target outside the root leaves the root alone.
TEST(TreeBrowser, ExpandedPathRevealsTheTargetButLeavesItClosed)
{
    struct Case {
        const char *root;
        const char *target;
        QSet<QString> expected;
    } cases[] = {
        {"/r", "/r", {"/r"}},
        {"/r", "/elsewhere/x", {"/r"}},
        {"/r", "/rr/x", {"/r"}}, // a sibling whose name starts like the root is outside it
        {"/r", "/r/a/b", {"/r", "/r/a"}},
        {"/r", "/r/a/b/", {"/r", "/r/a"}},
        {"/", "/home/u/docs", {"/", "/home", "/home/u"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TreeBrowser::expandedPath(c.root, c.target), c.expected) << c.root << " " << c.target;
}

TEST(TreeBrowser, PrefixDrawsABarForEveryAncestorWithALaterSibling)
{
    EXPECT_EQ(TreeBrowser::prefix(row("root", 0)), "");
    EXPECT_EQ(TreeBrowser::prefix(row("a", 1)), "+--");
    // Each ancestor entry takes three columns: true gives a bar and two spaces, false gives three
    // spaces, and then comes the row's own "+--".
    EXPECT_EQ(TreeBrowser::prefix(row("c", 3, {true, false})), "|     +--");
    EXPECT_EQ(TreeBrowser::prefix(row("d", 2, {false})), "   +--");
}

TEST(TreeBrowser, DisplayNameFollowsTheNameSettingsAndMarksCollapsedParents)
{
    TreeRow localized = row("Pictures.localized", 1);
    localized.localizedName = "Bilder";
    TreeRow hiddenExtension = row("Notes.pkg", 1);
    hiddenExtension.localizedName = "Notes";
    // The flag says the missing ".pkg" is intended, so it stays off with localized names on or
    // off.
    hiddenExtension.hasHiddenExtension = true;
    TreeRow lostExtension = row("Project.v2", 1);
    // Here the localized name lacks ".v2" without the flag, so displayName has to put the
    // extension back: "Projekt.v2".
    lostExtension.localizedName = "Projekt";

    struct Case {
        TreeRow row;
        bool localized;
        bool showAll;
        const char *expected;
    } cases[] = {
        {localized, true, false, "Bilder"},
        {localized, false, false, "Pictures"},
        {localized, true, true, "Bilder.localized"},
        {localized, false, true, "Pictures.localized"},
        {hiddenExtension, true, false, "Notes"},
        {hiddenExtension, false, false, "Notes"},
        {lostExtension, true, false, "Projekt.v2"},
        {lostExtension, false, false, "Project.v2"},
        {row("plain", 1, {}, true, false), true, false, "plain>"},
        {row("open", 1, {}, true, true), true, false, "open"},
        {row("leaf", 1, {}, false, false), true, false, "leaf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TreeBrowser::displayName(c.row, c.localized, c.showAll), c.expected) << c.row.name.toStdString();
}

TEST(TreeBrowser, TheMarkerOfACollapsedParentNeverMakesItLookLocalized)
{
    const TreeRow collapsedParent = row("plain", 1, {}, true, false);
    EXPECT_EQ(TreeBrowser::displayName(collapsedParent, true, false), "plain>");
    // The shown text "plain>" differs from the name "plain", but just by the marker, so comparing
    // those two would give the wrong answer.
    EXPECT_FALSE(TreeBrowser::showsLocalizedName(collapsedParent, true, false));

    TreeRow renamed = row("Pictures.localized", 1, {}, true, false);
    renamed.localizedName = "Bilder";
    EXPECT_TRUE(TreeBrowser::showsLocalizedName(renamed, true, false));
    EXPECT_FALSE(TreeBrowser::showsLocalizedName(renamed, false, false)) << "localized names off";
}

TEST(TreeBrowser, RowsComeInPreOrderFromWhatHasBeenRead)
{
    // /r holds a (with a1, a2) and b; a is open, b has not been looked into yet.
    const auto folder = [](const QString &path) {
        TreeFolder f;
        f.path = path;
        f.name = f.localizedName = path.section('/', -1);
        f.isReadable = true;
        return f;
    };
    // The last value marks this listing as incomplete: it has an answer for a but none for b,
    // which is what makes b's row load.
    TreeFolderListing r{folder("/r"), {folder("/r/a"), folder("/r/b")}, {{"/r/a", true}}, false};
    TreeFolderListing a{folder("/r/a"), {folder("/r/a/a1"), folder("/r/a/a2")}, {{"/r/a/a1", true}, {"/r/a/a2", false}}, true};
    // The map points at the local listings, so they have to outlive the buildRows call. A path
    // that was not read gives a null pointer.
    const QHash<QString, const TreeFolderListing *> read{{"/r", &r}, {"/r/a", &a}};
    const auto listingOf = [&](const QString &p) { return read.value(p); };

    const QList<TreeRow> rows = TreeBrowser::buildRows("/r", {"/r", "/r/a"}, listingOf);
    ASSERT_EQ(rows.size(), 5);
    const QStringList expectedPaths{"/r", "/r/a", "/r/a/a1", "/r/a/a2", "/r/b"};
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].path, expectedPaths[i]);
    // a1 is at depth 2, so it has one entry, the one for a, which is true because b follows.
    EXPECT_EQ(rows[2].ancestorHasMore, QList<bool>{true}) << "a has a later sibling";
    EXPECT_TRUE(rows[2].hasChildren);
    EXPECT_FALSE(rows[2].isLoading);
    EXPECT_TRUE(rows[4].isLoading) << "b has not told whether it has subfolders";
    EXPECT_FALSE(rows[4].hasChildren);

    // Before the root answers there is its row alone, loading.
    const QList<TreeRow> early = TreeBrowser::buildRows("/r", {"/r"}, [](const QString &) { return nullptr; });
    ASSERT_EQ(early.size(), 1);
    EXPECT_TRUE(early[0].isLoading);
    EXPECT_EQ(early[0].name, "r");
    // The last section of "/" is empty, so the name has to fall back to the path itself.
    EXPECT_EQ(TreeBrowser::buildRows("/", {}, [](const QString &) { return nullptr; })[0].name, "/");
}
