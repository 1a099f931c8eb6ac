/*
 * Runs tree mode on a real folder tree: keys go through a bench and some calls straight to the
 * tree, then rows, file column, cursors and pane location are read back. SetUp builds the folders
 * and the bench, and enterAt() puts the left pane on a folder and switches tree mode on. Listings
 * arrive later than the key or call that asks for them, so the tests wait in settled() before they
 * rely on one. A session holds one cursor for the tree and one for the files, and its focus
 * decides which of them a key moves.
 */
#include "Features/FolderTree/FolderTree.h"
#include "Features/FolderTree/TreeBrowser.h"
#include "Features/FolderTree/TreeSession.h"
#include "KeyBench.h"
#include "Models/Paths.h"
#include "SettledJobs.h"
#include "HangBound.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Startup folder: alpha/ (inner/ (deep/), f1.txt, f2.txt), beta/ (empty), gamma/ (g01..g30),
// d4/ to d9/, locked/ (no access), top.txt, link -> alpha, box.zip: ten rows with the root.
class FolderTreeMode : public ::testing::Test {
public: // the rows of the key table reach into the fixture

    void SetUp() override
    {
        dir.folder("alpha/inner/deep");
        dir.file("alpha/f1.txt", "1");
        dir.file("alpha/f2.txt", "22");
        dir.folder("beta");
        for (int i = 1; i <= 30; ++i)
            dir.file(QStringLiteral("gamma/g%1").arg(i, 2, 10, QLatin1Char('0')), "g");
        // Makes d4 to d8, five folders. With the root, alpha, beta, gamma and locked that is ten
        // rows while nothing below the root is open, the number other tests count from.
        for (int i = 4; i <= 8; ++i)
            dir.folder(QStringLiteral("d%1").arg(i));
        dir.folder("locked");
        // Mode 0 makes the listing of this folder fail for an ordinary user. TearDown gives the
        // access back so that the folder can be opened again for removal.
        dir.setMode("locked", 0);
        dir.file("top.txt", "t");
        dir.symlink("link", dir("alpha"));
        dir.file("box.zip", "not really");
        bench = std::make_unique<KeyBench>(dir.path());
    }
    void TearDown() override { dir.setMode("locked", 0700); }

    AppState &state() { return *bench->state; }
    FolderTree &tree() { return state().folderTree(); }
    // Null when the left pane has no tree. cursorFolder() copes with that, fileCursor() needs tree
    // mode to be on.
    TreeSession *session() { return tree().treeSession(PaneSide::left); }

    // Everything both trees read has arrived.
    bool settled()
    {
        // Runs the event loop until neither side is busy, which lets arriving listings be taken
        // in; a side without a tree counts as done. The 30000 ms are an upper bound, and running
        // out makes the result false.
        return QTest::qWaitFor(
                   [&] {
                       for (PaneSide side : {PaneSide::left, PaneSide::right})
                           if (const TreeSession *s = tree().treeSession(side); s && s->isBusy())
                               return false;
                       return true;
                   },
                   30000) &&
               settleJobs();
    }
    void enterAt(const QString &folder)
    {
        // The tree opens at the pane's folder, so the pane moves first. The next call toggles:
        // with tree mode already on it would leave it. A failed ASSERT returns from this helper
        // alone, not from the test.
        state().navigate(FilerLocation::directory(folder), PaneSide::left);
        tree().toggleTreeMode();
        ASSERT_TRUE(settled());
    }
    bool send(const KeyInput &key)
    {
        const bool used = bench->send(key);
        EXPECT_TRUE(settled());
        return used;
    }
    QString cursorFolder() { return session() ? Paths::lastComponent(session()->cursorFolder()) : QStringLiteral("<no tree>"); }
    QString fileCursor()
    {
        // The selection counts rows of the shown column, which the quick filter may have
        // shortened, so it must not index session()->files().
        const QList<FileEntry> shown = tree().displayedTreeFiles(*session());
        const int i = session()->fileSelection();
        return i >= 0 && i < shown.size() ? shown[i].name : QStringLiteral("<none>");
    }

    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};

} // namespace

TEST_F(FolderTreeMode, EnteringRevealsThePaneFolderBelowTheStartupFolder)
{
    enterAt(dir("alpha/inner"));
    ASSERT_TRUE(tree().isTreeMode(PaneSide::left));
    // Just the ancestors are opened. inner is selected but stays closed, though it holds deep.
    EXPECT_EQ(session()->expanded, (QSet<QString>{dir.path(), dir("alpha")}));
    EXPECT_EQ(cursorFolder(), "inner");
    const TreeRow &row = session()->rows()[session()->selectedRowIndex()];
    EXPECT_FALSE(row.isExpanded);
    EXPECT_TRUE(row.hasChildren);
    EXPECT_TRUE(session()->files().isEmpty()) << "inner holds only a folder";
    EXPECT_EQ(state().location(PaneSide::left).url, dir("alpha/inner")) << "the pane itself stays where it was";
}

TEST_F(FolderTreeMode, EnteringOutsideTheStartupFolderOpensAtItsRoot)
{
    TestDir elsewhere;
    elsewhere.file("x.txt", "x");
    enterAt(elsewhere.path());
    // The tree is rooted at the startup folder, so a pane folder outside it can't be revealed and
    // the cursor falls back to row 0.
    EXPECT_EQ(session()->root(), dir.path());
    EXPECT_EQ(session()->expanded, QSet<QString>{dir.path()});
    EXPECT_EQ(session()->selectedRowIndex(), 0);
    EXPECT_EQ(session()->files().size(), 3) << "top.txt, link and box.zip";
}

TEST_F(FolderTreeMode, WithTheTopOfTheFileSystemAsStartupFolderAnyFolderIsRevealed)
{
    KeyBench topBench(QStringLiteral("/"));
    AppState &s = *topBench.state;
    s.navigate(FilerLocation::directory(dir("alpha/inner")), PaneSide::left);
    s.folderTree().toggleTreeMode();
    TreeSession *t = s.folderTree().treeSession(PaneSide::left);
    ASSERT_TRUE(t);
    // This bench has a state of its own, which settled() does not watch, so its session is waited
    // for here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t->isBusy(); }, HangBound::milliseconds) && settleJobs());
    EXPECT_EQ(t->root(), "/");
    ASSERT_GE(t->selectedRowIndex(), 0);
    EXPECT_EQ(t->rows()[t->selectedRowIndex()].path, dir("alpha/inner"));
}

TEST_F(FolderTreeMode, TAndEscLeaveAtTheRightFolder)
{
    enterAt(dir.path());
    session()->selectDirectory(dir("gamma"));
    EXPECT_TRUE(send(letter('t')));
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
    EXPECT_EQ(state().location(PaneSide::left).url, dir("gamma")) << "t shows the cursor folder";

    // The reveal opens the root but not alpha, so the row below alpha is beta, not inner.
    enterAt(dir("alpha"));
    send(press(Qt::Key_Down));
    EXPECT_EQ(cursorFolder(), "beta") << "alpha itself shows closed";
    EXPECT_TRUE(send(press(Qt::Key_Escape)));
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
    EXPECT_EQ(state().location(PaneSide::left).url, dir("alpha")) << "Esc leaves the pane where it was";

    enterAt(dir("alpha"));
    state().beginSearch();
    state().setSearchQuery("f2");
    tree().exitTreeMode();
    EXPECT_FALSE(state().isSearching) << "leaving ends the quick filter";
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
}

TEST_F(FolderTreeMode, ArchivesAndServersHaveNoTree)
{
    state().setLocation(FilerLocation::zip(dir("box.zip"), QString()), PaneSide::left);
    tree().toggleTreeMode();
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
    EXPECT_EQ(state().errorMessage->value_or(QString()), "Tree mode is not available inside an archive");

    // Cleared so that the second refusal can't pass on the message of the first.
    state().errorMessage = std::nullopt;
    FTPDirectoryLocation site;
    site.host = "example.org";
    site.path = "/";
    state().setLocation(FilerLocation::ftp(site), PaneSide::left);
    tree().toggleTreeMode();
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
    EXPECT_EQ(state().errorMessage->value_or(QString()), state().localized("ftp.readonly"));
    EXPECT_EQ(state().dosDialogActionIndex.get(), 0);
}

TEST_F(FolderTreeMode, KeyTable)
{
    struct Row {
        const char *what;
        std::function<void(FolderTreeMode &)> setup;
        KeyInput key;
        std::function<void(FolderTreeMode &)> check;
    };
    // Returns a setup that outlives this call, hence the capture by value; the names are string
    // literals and stay valid. It starts a reload and leaves the waiting to the loop below.
    const auto onRow = [](const char *name) {
        return [name](FolderTreeMode &t) { t.session()->selectDirectory(t.dir(name)); t.session()->reloadFiles(false); };
    };
    // Waits itself, because the file to select must be listed first. Index 4 in gamma is g05, so
    // Down from it must reach g06.
    const auto onFile = [](const char *folder, int index) {
        return [folder, index](FolderTreeMode &t) {
            t.session()->selectDirectory(t.dir(folder));
            t.session()->reloadFiles(false);
            ASSERT_TRUE(t.settled());
            t.session()->setFocusOnFiles(true);
            t.session()->setFileSelection(index);
        };
    };
    const Row rows[] = {
        {"Down moves the tree cursor and lists its files", {}, press(Qt::Key_Down),
         [](FolderTreeMode &t) {
             EXPECT_EQ(t.cursorFolder(), "alpha");
             EXPECT_EQ(t.session()->files().size(), 2);
         }},
        {"Up on the root stays there", {}, press(Qt::Key_Up), [](FolderTreeMode &t) { EXPECT_EQ(t.session()->selectedRowIndex(), 0); }},
        {"End goes to the last row", {}, press(Qt::Key_End), [](FolderTreeMode &t) { EXPECT_EQ(t.cursorFolder(), "locked"); }},
        {"Home goes to the root", onRow("gamma"), press(Qt::Key_Home), [](FolderTreeMode &t) { EXPECT_EQ(t.session()->selectedRowIndex(), 0); }},
        {"Right opens a folder with subfolders", onRow("alpha"), press(Qt::Key_Right),
         [](FolderTreeMode &t) {
             // Right has three outcomes on a readable folder: it opens one that has subfolders,
             // goes to the files of one that has none, and stays put when there are no files
             // either.
             EXPECT_TRUE(t.session()->expanded.contains(t.dir("alpha")));
             EXPECT_EQ(t.session()->rows()[t.session()->selectedRowIndex() + 1].name, "inner");
             EXPECT_FALSE(t.session()->focusOnFiles());
         }},
        {"Right on a folder without subfolders goes to its files", onRow("gamma"), press(Qt::Key_Right),
         [](FolderTreeMode &t) {
             EXPECT_TRUE(t.session()->focusOnFiles());
             EXPECT_EQ(t.fileCursor(), "g01");
         }},
        {"Right on an empty folder without subfolders stays in the tree", onRow("beta"), press(Qt::Key_Right),
         [](FolderTreeMode &t) { EXPECT_FALSE(t.session()->focusOnFiles()); }},
        {"Right on an unreadable folder does nothing", onRow("locked"), press(Qt::Key_Right),
         [](FolderTreeMode &t) {
             EXPECT_FALSE(t.session()->expanded.contains(t.dir("locked")));
             EXPECT_EQ(t.cursorFolder(), "locked");
         }},
        {"Left on a closed folder goes to its parent", onRow("gamma"), press(Qt::Key_Left),
         [](FolderTreeMode &t) { EXPECT_EQ(t.session()->selectedRowIndex(), 0); }},
        {"Left in the file column gives the focus back", onFile("gamma", 4), press(Qt::Key_Left),
         [](FolderTreeMode &t) {
             EXPECT_FALSE(t.session()->focusOnFiles());
             EXPECT_EQ(t.cursorFolder(), "gamma");
         }},
        {"Down in the file column", onFile("gamma", 4), press(Qt::Key_Down), [](FolderTreeMode &t) { EXPECT_EQ(t.fileCursor(), "g06"); }},
        {"Up in the file column stops at the first file", onFile("gamma", 0), press(Qt::Key_Up),
         [](FolderTreeMode &t) { EXPECT_EQ(t.fileCursor(), "g01"); }},
        {"End in the file column", onFile("gamma", 4), press(Qt::Key_End), [](FolderTreeMode &t) { EXPECT_EQ(t.fileCursor(), "g30"); }},
        {"Home in the file column", onFile("gamma", 4), press(Qt::Key_Home), [](FolderTreeMode &t) { EXPECT_EQ(t.fileCursor(), "g01"); }},
        {"Return on a folder row leaves tree mode there", onRow("alpha"), press(Qt::Key_Return),
         [](FolderTreeMode &t) {
             EXPECT_FALSE(t.tree().isTreeMode(PaneSide::left));
             EXPECT_EQ(t.state().location(PaneSide::left).url, t.dir("alpha"));
         }},
        {"Return on a file keeps tree mode", onFile("gamma", 2), press(Qt::Key_Return),
         [](FolderTreeMode &t) {
             EXPECT_TRUE(t.tree().isTreeMode(PaneSide::left));
             EXPECT_EQ(t.state().location(PaneSide::left).url, t.dir.path());
         }},
        {"keypad Enter activates too", onRow("beta"), press(Qt::Key_Enter, Qt::KeypadModifier),
         [](FolderTreeMode &t) { EXPECT_EQ(t.state().location(PaneSide::left).url, t.dir("beta")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        enterAt(dir.path());
        // Rows written with {} have an empty function, and calling one would throw.
        if (row.setup)
            row.setup(*this);
        ASSERT_TRUE(settled());
        EXPECT_TRUE(send(row.key));
        row.check(*this);
        // Some keys have left tree mode already and moved the pane, so the mode is ended just
        // where it is still on and the pane is brought back to the start.
        if (tree().isTreeMode(PaneSide::left))
            tree().setTreeMode(false, PaneSide::left);
        state().navigate(FilerLocation::directory(dir.path()), PaneSide::left);
    }
}

TEST_F(FolderTreeMode, TreeKeysAreRefusedOutsideTreeModeAndForKeysNotInTheTable)
{
    // The first argument is the typed text, nullopt for a key that types none; the second is the
    // key code. For t the text decides, whatever the code.
    EXPECT_FALSE(tree().handleTreeKeys(std::nullopt, KeyCode::down));
    EXPECT_FALSE(tree().handleTreeKeys(QStringLiteral("t"), KeyCode::a));
    enterAt(dir.path());
    EXPECT_FALSE(tree().handleTreeKeys(std::nullopt, KeyCode::tab));
    EXPECT_FALSE(tree().handleTreeKeys(QStringLiteral("a"), KeyCode::a));
    EXPECT_TRUE(tree().handleTreeKeys(QStringLiteral("t"), 17)) << "any key that types t leaves";
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
}

TEST_F(FolderTreeMode, PageMovesJumpAPageAndStopAtTheEnds)
{
    // The numbers below rest on this page size. In the tree 0 + 23 is cut to 9; in gamma index 0
    // goes to 23, which is g24, and 46 is cut to 29, which is g30.
    ASSERT_EQ(state().filerPageSize(), 23) << "font size 13";
    enterAt(dir.path());
    ASSERT_EQ(session()->rows().size(), 10);
    send(press(Qt::Key_PageDown));
    EXPECT_EQ(session()->selectedRowIndex(), 9) << "the last of ten rows";
    send(press(Qt::Key_PageUp));
    EXPECT_EQ(session()->selectedRowIndex(), 0);

    session()->selectDirectory(dir("gamma"));
    session()->reloadFiles(false);
    ASSERT_TRUE(settled());
    session()->setFocusOnFiles(true);
    send(press(Qt::Key_PageDown));
    EXPECT_EQ(fileCursor(), "g24");
    send(press(Qt::Key_PageDown));
    EXPECT_EQ(fileCursor(), "g30");
    EXPECT_EQ(cursorFolder(), "gamma") << "the tree cursor stays";
}

TEST_F(FolderTreeMode, ActivatingFilesAndFolders)
{
    enterAt(dir.path());
    session()->selectDirectory(dir("locked"));
    tree().treeActivate(PaneSide::left);
    EXPECT_TRUE(tree().isTreeMode(PaneSide::left)) << "an unreadable folder is not entered";

    session()->selectRow(0);
    session()->reloadFiles(false);
    ASSERT_TRUE(settled());
    // A copy of the root's listing. Its indexes are used again after tree mode was left and
    // entered anew, which works because the root lists the same entries in the same order.
    const QList<FileEntry> files = session()->files();
    const auto indexOf = [&](const QString &name) {
        for (int i = 0; i < files.size(); ++i)
            if (files[i].name == name)
                return i;
        return -1;
    };
    tree().treeSelectFile(PaneSide::left, indexOf("link"), false);
    EXPECT_TRUE(state().suppressSelectionAutoScroll) << "a click does not scroll";
    tree().treeActivate(PaneSide::left);
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left)) << "a link to a folder is followed";
    EXPECT_EQ(state().location(PaneSide::left).url, dir("alpha"));

    enterAt(dir.path());
    tree().treeSelectFile(PaneSide::left, indexOf("box.zip"), false);
    tree().treeActivate(PaneSide::left);
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left)) << "an archive is entered like a folder";
}

TEST_F(FolderTreeMode, RefreshShowsChangesMadeElsewhere)
{
    enterAt(dir("alpha/inner"));
    dir.folder("alpha/made later");
    dir.file("alpha/inner/f3.txt", "3");
    // Ten rows plus inner below the open alpha. The new folder is on disk already but shows after
    // the refresh, which makes 12; .secret later makes 13.
    EXPECT_EQ(session()->rows().size(), 11);
    tree().refreshTreeSessions();
    ASSERT_TRUE(settled());
    EXPECT_EQ(session()->rows().size(), 12);
    EXPECT_EQ(cursorFolder(), "inner");
    EXPECT_EQ(session()->files().size(), 1);

    // The hidden-files switch goes through the same refresh.
    dir.folder("alpha/.secret");
    state().toggleShowHiddenFiles();
    ASSERT_TRUE(settled());
    EXPECT_EQ(session()->rows().size(), 13);
}

TEST_F(FolderTreeMode, TheQuickFilterNarrowsTheFileColumnAndKeepsTheRoot)
{
    enterAt(dir("gamma"));
    session()->setFocusOnFiles(true);
    // Index 25 is g26. The filter g1 leaves g10 to g19, so the cursor is cut to index 9, g19.
    session()->setFileSelection(25);
    send(letter('f'));
    ASSERT_TRUE(state().isSearching);
    EXPECT_TRUE(session()->focusOnFiles());
    state().setSearchQuery("g1");
    const QList<FileEntry> shown = tree().displayedTreeFiles(*session());
    ASSERT_EQ(shown.size(), 10);
    EXPECT_EQ(fileCursor(), "g19") << "the cursor is kept inside the narrowed column";
    const QList<TreeRow> rows = tree().displayedTreeRows(*session());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].depth, 0) << "the root stays although its name does not match";

    tree().treeSelectFile(PaneSide::left, 3, false);
    EXPECT_EQ(fileCursor(), "g13") << "a click counts rows of the shown column";
    // g13 is index 3 of the narrowed column but index 12 of the full one, so ending the filter
    // must convert the index. This Esc ends just the filter, not tree mode.
    send(press(Qt::Key_Escape));
    EXPECT_FALSE(state().isSearching);
    EXPECT_EQ(fileCursor(), "g13") << "Esc keeps the entry under the cursor";
    EXPECT_TRUE(tree().isTreeMode(PaneSide::left));
}

TEST_F(FolderTreeMode, ASizeArrivingUnderTheQuickFilterLeavesTheCursorOnItsEntry)
{
    dir.file("pk/big.pkg/data", QByteArray(5000, 'x'));
    dir.file("pk/small.pkg/data", QByteArray(10, 'x'));
    state().setSortMode(FilerSortMode::size, PaneSide::left);
    enterAt(dir("pk"));
    // Linux has no packages: entries marked as such stand in for them, measured for real.
    const auto entry = [&](const char *name, std::optional<qint64> size) {
        FileEntry e;
        e.name = e.localizedName = name;
        e.url = e.id = dir(QStringLiteral("pk/") + name);
        // An entry made without a size becomes a package folder, whose size is then measured from
        // the disk: 5000 and 10 bytes.
        e.isDirectory = e.isPackage = !size;
        e.size = size;
        return e;
    };
    session()->applyFileListing({entry("a1.txt", 300), entry("a2.txt", 200), entry("b.txt", 100),
                                 entry("big.pkg", std::nullopt), entry("small.pkg", std::nullopt)},
                                dir("pk"));
    state().beginSearch();
    state().setSearchQuery("a");
    // The filter a shows a1.txt, a2.txt and small.pkg. Once the sizes are in, big.pkg heads the
    // full column and a2.txt moves to index 2 there, yet it is still index 1 of the shown one;
    // index 2 would be small.pkg. The selection is set before settled() lets the sizes in.
    session()->setFileSelection(1);
    ASSERT_EQ(fileCursor(), "a2.txt");
    ASSERT_TRUE(settled());
    EXPECT_EQ(session()->files().first().name, "big.pkg") << "the sizes arrived and sorted the column";
    EXPECT_EQ(fileCursor(), "a2.txt");
}
