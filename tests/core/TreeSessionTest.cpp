/*
 * Drives a TreeSession over real folders and checks its rows, tree cursor, file column and focus.
 * Calls such as rebuild and moveTree return before their reads are done, and the answers arrive
 * while the event loop runs. A test therefore acts, checks what must hold at once, waits with
 * settled(), and then checks the final state. The cursor is remembered as a folder path, and the
 * file column follows it.
 */
#include "Features/FolderTree/TreeBrowser.h"
#include "Features/FolderTree/TreeSession.h"
#include "SettledJobs.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Everything the session reads has arrived (an answer may start further reads).
bool settled(const TreeSession &s)
{
    // qWaitFor runs the event loop, which lets answers be delivered while it waits. The result is
    // false when the time limit passes, so callers have to check it.
    return QTest::qWaitFor([&] { return !s.isBusy(); }, HangBound::milliseconds) && settleJobs();
}

// root/ a/ (a1/ (deep/), a2/), b/ (files only), c/ ; files at the root and in a/a1.
class TreeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("a/a1/deep");
        dir.folder("a/a2");
        dir.file("b/one.txt", "1");
        dir.file("b/two.txt", "22");
        dir.folder("c");
        dir.file("top.txt", "t");
        dir.file("a/a1/x.txt", "x");
        dir.file("a/a1/y.txt", "y");
        dir.file("a/a1/z.txt", "z");
    }

    // Returns a session that has finished reading, with the cursor on the target and the target
    // still closed. With an empty reader the session reads the real folders.
    std::unique_ptr<TreeSession> open(const QString &target, TreeListings::Reader reader = {})
    {
        QSet<QString> expanded = TreeBrowser::expandedPath(dir.path(), target);
        // A set ignores a repeated path, so this is harmless when expandedPath has already put the
        // root in.
        expanded.insert(dir.path());
        auto session = std::make_unique<TreeSession>(dir.path(), FilerSortMode::name, true, false, expanded, std::move(reader));
        session->rebuild(false);
        session->selectDirectory(target);
        session->reloadFiles(false);
        // ASSERT_TRUE cannot be used here, as it returns without a value and this function has to
        // return a session.
        EXPECT_TRUE(settled(*session));
        return session;
    }

    // Gives each row as it is drawn, with localized names on, so a single comparison covers order,
    // depth, bars and the ">" of closed parents.
    static QStringList rowNames(const TreeSession &s)
    {
        QStringList out;
        for (const TreeRow &r : s.rows())
            out << TreeBrowser::prefix(r) + TreeBrowser::displayName(r, true, false);
        return out;
    }
    static QStringList fileNames(const TreeSession &s)
    {
        QStringList out;
        for (const FileEntry &e : s.files())
            out << e.name;
        return out;
    }
    // Gives a marker text for an index outside the rows, including -1, so a bad cursor fails a
    // comparison instead of reading past the list.
    static QString cursorName(const TreeSession &s)
    {
        return s.selectedRowIndex() >= 0 && s.selectedRowIndex() < s.rows().size() ? s.rows()[s.selectedRowIndex()].name
                                                                                   : QStringLiteral("<out of range>");
    }

    TestDir dir;
};

} // namespace

TEST_F(TreeSessionTest, OpeningRevealsTheTargetClosedAndListsItsFiles)
{
    auto s = open(dir("a/a1"));
    const QString root = dir.path().section('/', -1);
    // a1 carries ">" because it holds deep and is closed; a is open and a2 has nothing inside, so
    // neither has it.
    EXPECT_EQ(rowNames(*s), (QStringList{root, "+--a", "|  +--a1>", "|  +--a2", "+--b", "+--c"}));
    EXPECT_EQ(cursorName(*s), "a1");
    EXPECT_EQ(s->cursorFolder(), dir("a/a1"));
    EXPECT_EQ(fileNames(*s), (QStringList{"x.txt", "y.txt", "z.txt"}));
    EXPECT_FALSE(s->focusOnFiles());
    for (const TreeRow &r : s->rows())
        EXPECT_FALSE(r.isLoading) << r.name.toStdString();
}

TEST_F(TreeSessionTest, ARootWithoutSubfoldersHasOneRowAndRightGoesToItsFiles)
{
    TestDir flat;
    flat.file("only.txt", "x");
    TreeSession s(flat.path(), FilerSortMode::name, true, false, {flat.path()});
    s.rebuild(false);
    s.reloadFiles(false);
    ASSERT_TRUE(settled(s));
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_FALSE(s.rows()[0].hasChildren);
    // With no subfolders to open, expanding moves the focus to the files instead.
    s.expandSelected(false);
    EXPECT_TRUE(s.focusOnFiles());
    s.collapseOrFocusTree(false);
    EXPECT_FALSE(s.focusOnFiles()) << "Left in the file column gives the focus back";
}

TEST_F(TreeSessionTest, CursorMovesClampAndListTheFilesAgain)
{
    auto s = open(dir.path());
    // Puts the focus on the files first, so the check below shows that a move in the tree takes it
    // back.
    s->setFocusOnFiles(true);
    s->moveTree(-1, false);
    EXPECT_EQ(s->selectedRowIndex(), 0);
    EXPECT_FALSE(s->focusOnFiles());
    EXPECT_TRUE(s->isLoadingFiles()) << "the root's files are read again";
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(fileNames(*s), QStringList{"top.txt"});

    // There are four rows, so a step of 100 from row 0 stops at row 3.
    s->moveTree(100, false);
    EXPECT_EQ(cursorName(*s), "c");
    s->moveTree(-1, false);
    EXPECT_EQ(cursorName(*s), "b");
    // Has to be checked before waiting. The column last held top.txt, and it must be emptied at
    // once, not when b's answer comes.
    EXPECT_TRUE(s->files().isEmpty()) << "another folder's files never stand for this one's";
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(fileNames(*s), (QStringList{"one.txt", "two.txt"}));
}

TEST_F(TreeSessionTest, ExpandingAndCollapsing)
{
    auto s = open(dir.path());
    s->selectDirectory(dir("a"));
    s->expandSelected(false);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(cursorName(*s), "a") << "the cursor stays on the opened folder";
    // The row for a1 exists because a was opened and its answer awaited above.
    s->selectDirectory(dir("a/a1"));
    s->expandSelected(false);
    ASSERT_TRUE(settled(*s));
    EXPECT_TRUE(s->expanded.contains(dir("a/a1")));

    s->selectDirectory(dir("a"));
    // Closing a has to drop a1 from the set too, or a1 would come back open the next time a is
    // opened.
    s->collapseOrFocusTree(false);
    EXPECT_FALSE(s->expanded.contains(dir("a")));
    EXPECT_FALSE(s->expanded.contains(dir("a/a1"))) << "everything inside forgets it was open";
    s->expandSelected(false);
    ASSERT_TRUE(settled(*s));
    EXPECT_TRUE(rowNames(*s).contains("|  +--a1>")) << "opened again, a1 shows closed";

    // Left on a closed row goes to its parent; on the closed root it does nothing.
    s->selectDirectory(dir("c"));
    s->collapseOrFocusTree(false);
    EXPECT_EQ(s->selectedRowIndex(), 0);
    s->collapseOrFocusTree(false); // the root is open: this closes it
    ASSERT_EQ(s->rows().size(), 1);
    s->collapseOrFocusTree(false);
    EXPECT_EQ(s->selectedRowIndex(), 0);
    EXPECT_EQ(s->rows().size(), 1);
}

TEST_F(TreeSessionTest, RebuildAfterTheCursorFolderWentAwayPutsTheCursorOnTheRoot)
{
    auto s = open(dir("a/a2"));
    ASSERT_EQ(cursorName(*s), "a2");
    // Both changes are made on disk behind the session's back, so the rebuild has to find them
    // itself.
    ASSERT_TRUE(QDir(dir("a/a2")).removeRecursively());
    dir.folder("d");
    s->rebuild(false);
    s->reloadFiles(false);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(s->selectedRowIndex(), 0);
    EXPECT_EQ(s->cursorFolder(), dir.path());
    EXPECT_FALSE(rowNames(*s).contains("|  +--a2"));
    EXPECT_TRUE(rowNames(*s).contains("+--d")) << "a folder made meanwhile shows";
    EXPECT_EQ(fileNames(*s), QStringList{"top.txt"}) << "the file column follows the cursor";
}

TEST_F(TreeSessionTest, ReloadingTheSameFolderKeepsTheFileCursorWhereItStillCan)
{
    auto s = open(dir("a/a1"));
    // Index 2 is z.txt, the last of three files. Once it is deleted, two are left and the
    // selection has to drop to 1.
    s->setFileSelection(2);
    s->reloadFiles(false);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(s->fileSelection(), 2);
    QFile::remove(dir("a/a1/z.txt"));
    s->reloadFiles(false);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(s->fileSelection(), 1) << "lowered to the last file";
    // Moves from a1 to a2. The file selection belongs to the folder it was made in, so it starts
    // again at 0.
    s->moveTree(1, false);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(s->fileSelection(), 0);
}

TEST_F(TreeSessionTest, ASlowFolderNeverHoldsTheCallerAndFillsInWhenItAnswers)
{
    // A reader that stays in the folder "a" until the test lets it go, like a dead mount would.
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
        void release()
        {
            {
                // The flag changes under the lock, so a reader cannot test it, miss the wake-up
                // and then wait for good.
                std::lock_guard held(lock);
                open = true;
            }
            wake.notify_all();
        }
    };
    // Shared with the reader, whose copies may still be in use by a running read when the test
    // body ends.
    const auto gate = std::make_shared<Gate>();
    // Opens the gate even when a failed ASSERT leaves the test early; otherwise the read of a
    // would stay blocked.
    const std::unique_ptr<Gate, void (*)(Gate *)> releaseAtEnd(gate.get(), [](Gate *g) { g->release(); });
    const QString slow = dir("a");
    TreeListings::Reader reader = [gate, slow](const QString &folder, const TreeListingOptions &options,
                                               const std::function<bool()> &isCancelled,
                                               const std::function<void(const TreeFolderListing &)> &progress) {
        if (folder == slow) {
            std::unique_lock held(gate->lock);
            // The condition covers false wake-ups as well as a release that comes before the wait
            // starts.
            gate->wake.wait(held, [&] { return gate->open; });
        }
        return TreeBrowser::readFolder(folder, options, isCancelled, progress);
    };
    QSet<QString> expanded{dir.path(), slow};
    TreeSession s(dir.path(), FilerSortMode::name, true, false, expanded, reader);
    int announced = 0;
    s.onChanged = [&] { ++announced; };
    s.rebuild(false);
    s.selectDirectory(dir("a/a2"));
    // The event loop has not run yet, so not even the root's answer can be in.
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_TRUE(s.rows()[0].isLoading);

    // The root answers; "a" stays loading, and the cursor waits for a2 to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.rows().size() == 4; }, HangBound::milliseconds));
    EXPECT_TRUE(s.rows()[1].isLoading);
    EXPECT_EQ(s.rows()[1].name, "a");
    // No row is selected while a2 has none, but cursorFolder keeps the wanted path, so the cursor
    // can land there later.
    EXPECT_EQ(s.selectedRowIndex(), -1);
    EXPECT_EQ(s.cursorFolder(), dir("a/a2"));
    EXPECT_GT(announced, 0);

    gate->release();
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(cursorName(s), "a2");
    EXPECT_FALSE(s.rows()[1].isLoading);
}

TEST_F(TreeSessionTest, PackageSizesFillInWhileTheCursorFolderStaysAndKeepTheCursorEntry)
{
    // Linux has no packages: entries marked as such stand in for them, measured for real.
    dir.file("b/big.pkg/data", QByteArray(5000, 'x'));
    dir.file("b/small.pkg/data", QByteArray(10, 'x'));
    auto s = open(dir("b"));
    s->sortMode = FilerSortMode::size;
    // Leaves the size unset, so the session has to measure the folder's contents on disk.
    const auto package = [&](const char *name) {
        FileEntry e;
        e.name = e.localizedName = name;
        e.url = e.id = dir(QStringLiteral("b/") + name);
        e.isDirectory = e.isPackage = true;
        return e;
    };
    auto file = [&](const char *name, qint64 size) {
        FileEntry e;
        e.name = e.localizedName = name;
        e.url = e.id = dir(QStringLiteral("b/") + name);
        e.size = size;
        return e;
    };
    int announced = 0;
    s->onChanged = [&] { ++announced; };
    s->applyFileListing({package("big.pkg"), package("small.pkg"), file("one.txt", 100), file("two.txt", 50)}, dir("b"));
    s->setFileSelection(2); // one.txt
    ASSERT_TRUE(settled(*s));
    // Sorted by size, largest first: 5000, 100, 50, 10. This moves one.txt from index 2 to index
    // 1, so keeping the index alone would put the cursor on two.txt.
    EXPECT_EQ(fileNames(*s), (QStringList{"big.pkg", "one.txt", "two.txt", "small.pkg"}));
    EXPECT_EQ(s->files()[0].size, 5000);
    EXPECT_EQ(s->files()[s->fileSelection()].name, "one.txt") << "the cursor stays on its entry";
    EXPECT_GT(announced, 0);

    // Sizes that come after the cursor went to another folder change nothing.
    s->applyFileListing({package("big.pkg"), file("one.txt", 100)}, dir("b"));
    // Reset after the listing is applied, so the count covers just what follows the move to c. A
    // late size for big.pkg would raise it above 1.
    announced = 0;
    s->moveTree(1, false);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(s->cursorFolder(), dir("c"));
    EXPECT_TRUE(s->files().isEmpty());
    EXPECT_EQ(announced, 1) << "only the new folder's listing";
}
