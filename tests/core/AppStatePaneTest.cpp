/*
 * Drives AppState as the commands, mouse and folder watchers would, on real temporary folders, and
 * checks what the file panes then hold: location, cursor row, tags, mouse selection, sort mode and
 * watcher. The Panes fixture builds a small folder tree, points the start folder setting at it and
 * lists it once, so the tests start from the same thirteen rows. A pane's list epoch serves as the
 * measure of whether a folder was listed again, and tests compare it before and after a step. Work
 * from watchers and background threads is awaited with waitUntil before its result is checked. A
 * few plain tests cover tag keys, folder labels and volume space without the fixture.
 */
#include "HangBound.h"
#include "Platform/JobRuntime.h"
#include "Services/Listing/DirectoryWatcher.h"
#include "Services/Listing/FileAccessMemory.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "State/AppState/VolumeSpaceCache.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

// The listing has folders first and ignores case: row 0 "..", 1 alpha, 2 beta, 3 a.txt, 4 B.txt, 5
// C.txt, 6 d.log, 7 e.log, then f.txt to j.txt in rows 8 to 12. Several tests use these row
// numbers directly, so an added or renamed entry here shifts their expectations.
class Panes : public ::testing::Test {
protected:
    // The order matters: the tree and the start folder setting must be in place before AppState is
    // made, and the refresh comes last so that it finds the finished tree.
    void SetUp() override
    {
        dir.folder("alpha/inner");
        dir.folder("beta");
        // Mixed case and creation out of order make the listing prove its own sorting. The files
        // hold one byte each, which the size sort tests rely on.
        for (const char *name : {"B.txt", "a.txt", "C.txt", "d.log", "e.log", "f.txt", "g.txt", "h.txt", "i.txt", "j.txt"})
            dir.file(name, "x");
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->refreshAllFilers(false);
    }

    // By default these are the pane's entries without the quick filter; with displayed set they
    // are the rows left by the filter. An unlisted pane gives an empty list.
    QStringList names(PaneSide side = PaneSide::left, bool displayed = false) const
    {
        QStringList out;
        for (const FileEntry &e : displayed ? state->displayedEntries(side) : state->entries(side))
            out << e.name;
        return out;
    }
    // Looks in the displayed rows because the cursor index counts those, so it stays right under a
    // quick filter. A name that is not shown gives -1.
    int rowOf(const QString &name, PaneSide side = PaneSide::left) const { return int(names(side, true).indexOf(name)); }
    // The placeholder keeps a missing cursor entry a readable mismatch in the test output instead
    // of a read through an empty value.
    QString cursorName(PaneSide side = PaneSide::left) const
    {
        const auto e = state->selectionEntry(side);
        return e ? e->name : QString("<none>");
    }

    // Members are destroyed in reverse order, so state goes first, while the settings store and
    // the folder it watches still exist. Keep it declared last.
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};

} // namespace

TEST_F(Panes, RefreshListsTheLeftPaneAndTheViewerSideStaysUnlisted)
{
    EXPECT_EQ(names().mid(0, 4), (QStringList{"..", "alpha", "beta", "a.txt"}));
    EXPECT_TRUE(state->entries(PaneSide::right).isEmpty()) << "the right half shows the viewer";
    // The fixture's refresh is the one listing so far. The right pane was not listed, so the epoch
    // is checked for the left.
    EXPECT_EQ(state->listEpoch(PaneSide::left), 1);
}

// Entering a folder starts on row 0, while leaving one looks for the row of the folder just left.
// Both ways up are tried: goParent and activating the ".." row.
TEST_F(Panes, NavigateAndGoUpPutTheCursorOnTheFolderLeft)
{
    state->setSelection(rowOf("alpha"), PaneSide::left, true);
    // The tag is there so that the emptiness check after the navigation has something to lose.
    state->toggleTagKey(dir("a.txt"), PaneSide::left);
    state->activateSelection();
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha"));
    EXPECT_EQ(state->selection(PaneSide::left), 0);
    EXPECT_TRUE(state->tags(PaneSide::left).isEmpty()) << "navigation empties the tags";

    state->setSelection(rowOf("inner"), PaneSide::left, true);
    state->activateSelection();
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha/inner"));
    state->goParent();
    EXPECT_EQ(cursorName(), "inner");
    state->setSelection(0, PaneSide::left, true);
    state->activateSelection(); // the ".." row
    EXPECT_EQ(state->location(PaneSide::left).url, dir.path());
    EXPECT_EQ(cursorName(), "alpha");
}

// A failed navigation must be free of side effects: cursor, tags and epoch are set to recognisable
// values first and compared afterwards. An unchanged epoch shows that the pane was not even listed
// again.
TEST_F(Panes, NavigatingToAVanishedFolderKeepsThePaneAndShowsTheError)
{
    state->setSelection(rowOf("e.log"), PaneSide::left, true);
    state->toggleTagKey(dir("e.log"), PaneSide::left);
    const int epoch = state->listEpoch(PaneSide::left);
    state->navigate(FilerLocation::directory(dir("gone")), PaneSide::left, std::nullopt);
    EXPECT_EQ(state->errorMessage.get(), QString("Not a directory: ") + dir("gone"));
    EXPECT_EQ(state->dosDialogActionIndex.get(), 0);
    EXPECT_EQ(state->location(PaneSide::left).url, dir.path());
    EXPECT_EQ(cursorName(), "e.log");
    EXPECT_EQ(state->tags(PaneSide::left), QSet<QString>{dir("e.log")});
    EXPECT_EQ(state->listEpoch(PaneSide::left), epoch);
}

// A pane whose folder is gone goes up to the nearest folder left of its path, with the cursor on
// the entry it came from where that is still there, and no error.
TEST_F(Panes, APaneWhoseFolderVanishesGoesToItsNearestExistingAncestor)
{
    // The cursor column depends on what is left in the landing folder. With inner deleted, alpha
    // has no row for it and the cursor falls to ".."; with a file called inner in its place, that
    // row is found. With alpha gone too, the pane climbs two levels and again ends on "..".
    const struct {
        const char *label;
        std::function<void()> change;
        QString landsIn; // relative; "" for the test folder
        QString cursor;
    } rows[] = {
        {"deleted", [&] { QDir(dir("alpha/inner")).removeRecursively(); }, "alpha", ".."},
        {"a file in its place", [&] { QDir(dir("alpha/inner")).removeRecursively(); dir.file("alpha/inner", "f"); }, "alpha", "inner"},
        {"its parent deleted too", [&] { QDir(dir("alpha")).removeRecursively(); }, "", ".."},
    };
    for (const auto &row : rows) {
        // Makes the whole path again, since the previous row may have deleted alpha as well.
        dir.folder("alpha/inner");
        state->navigate(FilerLocation::directory(dir("alpha/inner")), PaneSide::left);
        ASSERT_EQ(state->location(PaneSide::left).url, dir("alpha/inner")) << row.label;
        row.change();
        state->refresh(PaneSide::left, true, false);
        EXPECT_EQ(state->location(PaneSide::left).url, row.landsIn.isEmpty() ? dir.path() : dir(row.landsIn)) << row.label;
        EXPECT_EQ(cursorName(), row.cursor) << row.label;
        EXPECT_EQ(state->errorMessage.get(), std::nullopt) << row.label;
        // Clears the plain file that the second row leaves behind, because a folder of that name
        // could not be made over it. For the other rows there is nothing to remove.
        QFile::remove(dir("alpha/inner"));
    }
}

TEST_F(Panes, SelectNameThatNoRowHasPutsTheCursorOnTheFirstRow)
{
    state->navigate(FilerLocation::directory(dir.path()), PaneSide::left, QString("nothing"));
    EXPECT_EQ(state->selection(PaneSide::left), 0);
    // Same folder, now with a name that does have a row, which shows that the first result came
    // from the failed lookup and not from the name being ignored.
    state->navigate(FilerLocation::directory(dir.path()), PaneSide::left, QString("f.txt"));
    EXPECT_EQ(cursorName(), "f.txt");
}

// Activating a link acts on its target. A link to a file opens the target's folder with the cursor
// on the target, a link to a folder enters the real folder under its own path, and a link to
// nothing reports an error naming the link.
TEST_F(Panes, SymbolicLinks)
{
    dir.symlink("to-inner", dir("alpha/inner"));
    dir.file("alpha/target.txt");
    dir.symlink("to-file", dir("alpha/target.txt"));
    dir.symlink("dangling", dir("missing"));
    // The links were made after the fixture's listing, so without this refresh rowOf would give -1
    // for them.
    state->refresh(PaneSide::left, true, false);

    state->setSelection(rowOf("to-file"), PaneSide::left, true);
    state->activateSelection();
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha"));
    EXPECT_EQ(cursorName(), "target.txt");

    // The file link moved the pane into alpha, so it has to come back before the next link has a
    // row.
    state->navigate(FilerLocation::directory(dir.path()), PaneSide::left);
    state->setSelection(rowOf("dangling"), PaneSide::left, true);
    state->activateSelection();
    EXPECT_TRUE(state->errorMessage->has_value());
    EXPECT_TRUE(state->errorMessage->value().contains("dangling"));

    // No navigation is needed here: the failed dangling link left the pane where it was, so the
    // row of to-inner can still be found.
    state->setSelection(rowOf("to-inner"), PaneSide::left, true);
    state->activateSelection();
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha/inner"));
}

TEST_F(Panes, AFolderNamedLikeADiskImageIsEntered)
{
    // Disk images are files here; a folder with such a name is just a folder.
    for (const char *name : {"disc.iso", "backup.img", "old.dmg"}) {
        SCOPED_TRACE(name);
        dir.file(QString(name) + "/track.txt");
        // Lists the test folder again so that the new folder has a row; from the second name on it
        // also leaves the folder entered before.
        state->navigate(FilerLocation::directory(dir.path()), PaneSide::left);
        state->setSelection(rowOf(name), PaneSide::left, true);
        state->activateSelection();
        EXPECT_EQ(state->location(PaneSide::left).url, dir(name));
        // Row 0 is "..", so the folder's only file is row 1. QStringList::value gives an empty
        // string when the row is missing, which fails the check rather than the process.
        EXPECT_EQ(names().value(1), "track.txt");
        // A mount would run in the background and report back: let whatever was started end.
        ASSERT_TRUE(settleJobs());
        EXPECT_FALSE(state->errorMessage->has_value());
    }
}

TEST_F(Panes, GoAbsoluteDirectoryRefusesAFile)
{
    state->goAbsoluteDirectory(dir("a.txt"));
    EXPECT_EQ(state->errorMessage.get(), QString("Cannot open:\n") + dir("a.txt"));
    // The path is cleaned before it becomes the location: "beta/../alpha" must end as plain alpha,
    // or later comparisons of locations by text would miss.
    state->goAbsoluteDirectory(dir("beta/../alpha"));
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha"));
}

// Esc, passed as true to endSearch, carries the entry over to the full list; false carries the
// bare index. The cursor is an index into the displayed rows, so the same number can mean another
// entry once the filter ends.
TEST_F(Panes, QuickFilterAndItsEndings)
{
    // 13 rows: .., alpha, beta, then ten files. Cursor on row 7, a query leaving three rows.
    state->setSelection(7, PaneSide::left, true);
    state->beginSearch();
    // Upper case on purpose, since matching ignores case. The ".." row is not tested against the
    // query and stays.
    state->setSearchQuery("LOG");
    EXPECT_EQ(names(PaneSide::left, true), (QStringList{"..", "d.log", "e.log"}));
    // The old index 7 lies past the three rows left, so it is cut to the last one, row 2, which is
    // e.log.
    EXPECT_EQ(state->selection(PaneSide::left), 2) << "the cursor goes to the last filtered row";
    EXPECT_EQ(state->displayedEntries(PaneSide::right).size(), state->entries(PaneSide::right).size());

    state->endSearch(true);
    EXPECT_FALSE(state->isSearching.get());
    EXPECT_EQ(cursorName(), "e.log") << "Esc keeps the same entry in the full list";

    state->beginSearch();
    state->setSearchQuery("log");
    state->setSelection(1, PaneSide::left, true);
    // Row 1 is d.log under the filter but alpha in the full list, so the index is kept and the
    // entry is not.
    state->endSearch(false);
    EXPECT_EQ(state->selection(PaneSide::left), 1) << "another ending keeps the index";

    state->beginSearch();
    state->setSearchQuery("zzz");
    // A query that matches nothing still leaves "..", so the cursor has a row to stand on and
    // index 0 stays valid.
    EXPECT_EQ(names(PaneSide::left, true), QStringList{".."});
    EXPECT_EQ(state->selection(PaneSide::left), 0);
    state->setSearchQuery("");
    EXPECT_EQ(state->selection(PaneSide::left), 0);
}

// Sorting again must find the cursor's entry within the filtered rows. Taking the filtered index
// as an index into the full list would put the cursor on some other file.
TEST_F(Panes, ResortKeepsTheCursorOnTheSameEntryWhileFiltered)
{
    state->beginSearch();
    state->setSearchQuery(".txt");
    state->setSelection(rowOf("C.txt"), PaneSide::left, true);
    state->setShowAllFileExtensions(!state->showAllFileExtensions()); // any resort
    state->resortPane(PaneSide::left);
    EXPECT_EQ(cursorName(), "C.txt");
}

TEST_F(Panes, PagingFollowsTheFontSize)
{
    // Pairs of font size and rows per page. A larger font makes taller rows, so the page shrinks
    // from 26 rows at 11 to 18 at 18.
    const std::pair<double, int> sizes[] = {{11, 26}, {12, 25}, {13, 23}, {14, 22}, {16, 20}, {18, 18}};
    for (const auto &[font, page] : sizes) {
        state->setUiFontSize(font);
        EXPECT_EQ(state->filerPageSize(), page) << font;
    }
    state->setUiFontSize(13);
    // Names run from n00.dat to n29.dat. With the thirteen rows of the fixture that makes 43, so
    // that one page of 23 fits and a second one overshoots.
    for (int i = 0; i < 30; ++i)
        dir.file(QString("n%1.dat").arg(i, 2, 10, QChar('0')));
    state->refresh(PaneSide::left, true, false);
    // From row 0 the cursor goes to 23, then to 46, cut to the last row 42. Back up it goes to 19
    // and then to -4, cut to 0.
    state->moveSelectionToStart();
    state->moveSelectionByPage(1);
    EXPECT_EQ(state->selection(PaneSide::left), 23);
    state->moveSelectionByPage(1);
    EXPECT_EQ(state->selection(PaneSide::left), int(state->entries(PaneSide::left).size()) - 1) << "stops at the last row";
    state->moveSelectionByPage(-1);
    state->moveSelectionByPage(-1);
    EXPECT_EQ(state->selection(PaneSide::left), 0);
}

TEST_F(Panes, CursorPlacementIsClamped)
{
    state->setSelection(-5, PaneSide::left, true);
    EXPECT_EQ(state->selection(PaneSide::left), 0);
    state->moveSelectionToEnd();
    // Thirteen rows make this 12. After two files are deleted the last row is 10, and the refresh
    // must pull the cursor back to it, as an index past the end has no entry.
    const int last = int(state->entries(PaneSide::left).size()) - 1;
    EXPECT_EQ(state->selection(PaneSide::left), last);
    state->moveSelection(1);
    EXPECT_EQ(state->selection(PaneSide::left), last);
    QFile::remove(dir("j.txt"));
    QFile::remove(dir("i.txt"));
    state->refresh(PaneSide::left, true, false);
    EXPECT_EQ(state->selection(PaneSide::left), last - 2) << "a shorter listing puts the cursor on its last row";
}

// Tags are a set of keys that outlives the files behind them, while taggedFileURLs is the working
// list made from it: existing local files, sorted. The test changes keys and files separately to
// show that difference.
TEST_F(Panes, TagsSpaceAndTaggedFileOrder)
{
    state->setSelection(rowOf("alpha"), PaneSide::left, true);
    // On a folder the key still moves the cursor down; only the tagging is left out.
    state->toggleTagAndMoveDown();
    EXPECT_TRUE(state->tags(PaneSide::left).isEmpty()) << "folders are never tagged";
    EXPECT_EQ(cursorName(), "beta");

    // Tagged in an order that is neither sorted nor that of the rows, so that the list below must
    // come from sorting.
    for (const char *name : {"C.txt", "a.txt", "B.txt"}) {
        state->setSelection(rowOf(name), PaneSide::left, true);
        state->toggleTagAndMoveDown();
    }
    state->moveSelectionToEnd();
    state->toggleTagAndMoveDown();
    EXPECT_EQ(cursorName(), "j.txt") << "the last row stays the cursor row";
    // A key for an archive member sits in the same tag set but is no local file, so it must not
    // appear among the file paths.
    state->toggleTagKey("zip:/x/a.zip!m.txt", PaneSide::left);
    // Capitals come before small letters by code point, so B.txt and C.txt precede a.txt, unlike
    // in the listing, which ignores case.
    EXPECT_EQ(state->taggedFileURLs(PaneSide::left), (QStringList{dir("B.txt"), dir("C.txt"), dir("a.txt"), dir("j.txt")}));

    QFile::remove(dir("j.txt"));
    // The deleted file drops out of the list without any refresh, so existence is tested at the
    // time of the call. Its key stays in the set.
    EXPECT_EQ(state->taggedFileURLs(PaneSide::left).size(), 3);
    EXPECT_TRUE(state->tags(PaneSide::left).contains(dir("j.txt")));

    // Moves the tag from the old path to the new one, as a rename needs. The new file does not
    // have to exist, since only the key set is changed.
    state->retargetTag(dir("a.txt"), dir("renamed.txt"));
    EXPECT_TRUE(state->tags(PaneSide::left).contains(dir("renamed.txt")));
    state->removeTagKey(dir("B.txt"));
    EXPECT_FALSE(state->tags(PaneSide::left).contains(dir("B.txt")));
    state->clearAllTags();
    EXPECT_TRUE(state->tags(PaneSide::left).isEmpty());
}

TEST_F(Panes, TaggedFilesAreInCodePointOrder)
{
    // U+FF01 (full-width "!") comes before U+1F600 (an emoji) by code point, but not by its
    // UTF-16 units (0xFF01 against the surrogate 0xD83D).
    const QString fullWidth = dir.file(QString::fromUtf8("x\uFF01.txt"));
    const QString emoji = dir.file(QString::fromUtf8("x\U0001F600.txt"));
    const QString plain = dir.file("x~.txt");
    state->setTags({emoji, fullWidth, plain}, PaneSide::left);
    // The deciding characters are U+007E, U+FF01 and U+1F600, in rising order. Plain QString
    // comparison goes by UTF-16 units and would put the emoji ahead of the full-width sign.
    EXPECT_EQ(state->taggedFileURLs(PaneSide::left), (QStringList{plain, fullWidth, emoji}));
}

// The key decides whether two rows mean the same file. An archive member is keyed by its archive
// and inner path, a local file by its cleaned path, and a remote one by its id.
TEST(TagKeys, ByKindOfRow)
{
    FileEntry member;
    member.id = "m";
    member.url = "/t/a.zip/dir/x.txt";
    member.setZipArchiveURL("/t/./a.zip");
    member.setZipEntryPath("dir/x.txt");
    // The archive path goes in as it is, with "/./" kept, and the member's own id and url play no
    // part.
    EXPECT_EQ(AppState::tagKey(member), "zip:/t/./a.zip!dir/x.txt");
    FileEntry local;
    local.url = "/t/sub/../x.txt";
    // "/t/sub/.." collapses to "/t", so a file reached by two spellings of its path has one tag.
    EXPECT_EQ(AppState::tagKey(local), "/t/x.txt");
    FileEntry remote;
    remote.id = "ftp:1234!/pub/x";
    remote.url = "ftp://host/pub/x";
    EXPECT_EQ(AppState::tagKey(remote), "ftp:1234!/pub/x");
}

TEST_F(Panes, ShiftAndCommandMouseSelection)
{
    // The selection is kept as keys, not row numbers. This turns it back into displayed row
    // numbers so that ranges can be compared.
    const auto selectedRows = [this] {
        QList<int> rows;
        const auto shown = state->displayedEntries(PaneSide::left);
        for (int i = 0; i < shown.size(); ++i)
            if (state->mouseSelection(PaneSide::left).contains(AppState::mouseSelectionKey(shown[i])))
                rows << i;
        return rows;
    };
    // The two flags are Shift and then Command. A plain click selects the row and sets the anchor
    // that later Shift clicks measure from.
    state->handleFilerMouseClick(3, PaneSide::left, false, false);
    state->handleFilerMouseClick(6, PaneSide::left, true, false);
    EXPECT_EQ(selectedRows(), (QList<int>{3, 4, 5, 6}));
    EXPECT_EQ(state->selection(PaneSide::left), 6);
    EXPECT_EQ(state->mouseAnchor(PaneSide::left), 3);
    // The anchor is still 3, so the range is built anew as 1 to 3. Rows 4 to 6 must drop out: a
    // Shift click replaces the range and does not add to it.
    state->handleFilerMouseClick(1, PaneSide::left, true, false);
    EXPECT_EQ(selectedRows(), (QList<int>{1, 2, 3}));

    state->moveSelection(1); // keyboard moves empty the mouse selection
    EXPECT_TRUE(state->mouseSelection(PaneSide::left).isEmpty());
    // Puts the cursor on row 2 with no mouse selection, which is the state in which a
    // Command-click takes the cursor row along.
    state->setSelection(2, PaneSide::left, true);
    state->handleFilerMouseClick(5, PaneSide::left, false, true);
    EXPECT_EQ(selectedRows(), (QList<int>{2, 5})) << "the cursor row joins a Command-click";
    // A second Command-click on a selected row takes it out again and leaves the others.
    state->handleFilerMouseClick(5, PaneSide::left, false, true);
    EXPECT_EQ(selectedRows(), (QList<int>{2}));

    // The move empties the selection left by the clicks, so the keyboard range starts from row 4
    // and not from an older anchor.
    state->moveSelectionToStart();
    state->setSelection(4, PaneSide::left, true);
    for (int i = 0; i < 3; ++i)
        state->extendSelection(1);
    EXPECT_EQ(selectedRows(), (QList<int>{4, 5, 6, 7}));
    EXPECT_EQ(state->selection(PaneSide::left), 7);
    state->moveSelectionToStart();
    // At row 0 there is no row above, and ".." itself cannot be selected, so the selection stays
    // empty.
    state->extendSelection(-1);
    EXPECT_TRUE(state->mouseSelection(PaneSide::left).isEmpty());

    state->handleFilerMouseClick(0, PaneSide::left, false, false);
    EXPECT_TRUE(state->mouseSelection(PaneSide::left).isEmpty()) << "the .. row is never selected";
}

TEST_F(Panes, TaggingWithSpaceEndsTheMouseSelectionSoTheBarAndCommandsAgree)
{
    // Click a row, Space twice: the cursor is two rows lower, and the highlighted row, the
    // status line and Return must all mean that row, not the clicked one.
    state->handleFilerMouseClick(rowOf("a.txt"), PaneSide::left, false, false);
    state->toggleTagAndMoveDown();
    state->toggleTagAndMoveDown();
    EXPECT_TRUE(state->mouseSelection(PaneSide::left).isEmpty());
    // With the selection gone, the target falls back to the cursor row, which is C.txt: a.txt is
    // row 3 and two steps down is row 5.
    EXPECT_EQ(state->filerContextTargets(PaneSide::left).size(), 1);
    EXPECT_EQ(state->filerContextTargets(PaneSide::left).first().name, cursorName());
    // The anchor has to move along with the cursor, or a following Shift click would start its
    // range at the row clicked earlier.
    EXPECT_EQ(state->mouseAnchor(PaneSide::left), state->selection(PaneSide::left));
}

// A right click chooses what the menu acts on. Inside the selection it leaves the selection alone;
// outside, it makes the clicked row the target. Copying and tagging then work on those targets.
TEST_F(Panes, ContextTargetsAndCopiedNames)
{
    state->handleFilerMouseClick(rowOf("a.txt"), PaneSide::left, false, false);
    state->handleFilerMouseClick(rowOf("C.txt"), PaneSide::left, true, false);
    state->prepareFilerContextMenu(rowOf("B.txt"), PaneSide::left);
    EXPECT_EQ(state->mouseSelection(PaneSide::left).size(), 3) << "a right click inside the selection keeps it";
    // The lines follow the rows of the pane, not code points, so a.txt comes first. False gives
    // bare names, true gives full paths.
    EXPECT_EQ(state->filerNamesLines(false), (QStringList{"a.txt", "B.txt", "C.txt"}));
    EXPECT_TRUE(state->canTagMouseSelection(state->displayedEntries(PaneSide::left)[rowOf("B.txt")], PaneSide::left));
    state->tagFilerMouseSelection();
    EXPECT_EQ(state->tags(PaneSide::left).size(), 3);

    state->prepareFilerContextMenu(rowOf("f.txt"), PaneSide::left);
    EXPECT_EQ(state->filerNamesLines(true), QStringList{dir("f.txt")});
    // With f.txt alone selected the answer is no, against yes for the three rows above.
    EXPECT_FALSE(state->canTagMouseSelection(state->displayedEntries(PaneSide::left)[rowOf("f.txt")], PaneSide::left));
    state->copyFilerNamesToPasteboard(true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir("f.txt"));

    state->selectAllFilerItems();
    // One less than the entry count because ".." is left out; the cursor goes to row 1, the first
    // row that can be selected.
    EXPECT_EQ(state->mouseSelection(PaneSide::left).size(), state->entries(PaneSide::left).size() - 1);
    EXPECT_EQ(state->selection(PaneSide::left), 1);
    state->dismissFilerMouseSelection(PaneSide::left);
    // Dismissing the selection hides the cursor bar, and the next keyboard move must bring it back
    // so that the user sees where commands act.
    EXPECT_TRUE(state->isFilerCursorHidden(PaneSide::left));
    state->moveSelection(1);
    EXPECT_FALSE(state->isFilerCursorHidden(PaneSide::left));
}

// Files in the same folder give one line. From six folders the first four are named and the rest
// are covered by an ellipsis line with the count.
TEST(DirectoryLabel, FoldersInFirstSeenOrderAndTheCount)
{
    EXPECT_EQ(AppState::directoryLabel({}), "");
    EXPECT_EQ(AppState::directoryLabel({"/t/a.txt", "/t/b.txt"}), "/t");
    const QStringList six = {"/1/x", "/2/x", "/3/x", "/4/x", "/5/x", "/6/x"};
    EXPECT_EQ(AppState::directoryLabel(six), QString::fromUtf8("/1\n/2\n/3\n/4\n\u2026 (6)"));
}

TEST_F(Panes, SortModesPersistAndCycle)
{
    // Two steps lead to size and the third wraps round to name. The setting is stored under a key
    // for its side, so the panes keep separate orders.
    state->cycleSortMode(PaneSide::left);
    state->cycleSortMode(PaneSide::left);
    EXPECT_EQ(settings.store().string("filerSortMode.left"), QString("size"));
    state->cycleSortMode(PaneSide::left);
    EXPECT_EQ(state->sortMode(PaneSide::left), FilerSortMode::name);
    state->applySortMode(FilerSortMode::timestamp, PaneSide::right);
    EXPECT_EQ(settings.store().string("filerSortMode.right"), QString("timestamp"));
}

// An exchange moves what belongs to the folder, such as location, cursor, sort mode, tags and
// watcher target. What belongs to the side stays: the focus and the growing list epoch.
TEST_F(Panes, LayoutSwitchAndPaneExchange)
{
    state->toggleRightMode();
    EXPECT_EQ(state->layoutMode.get(), LayoutMode::dualFiler);
    EXPECT_EQ(state->rightMode.get(), RightPaneMode::filer);
    EXPECT_FALSE(state->entries(PaneSide::right).isEmpty()) << "the right pane is listed";

    state->navigate(FilerLocation::directory(dir("alpha")), PaneSide::right);
    state->setSortMode(FilerSortMode::size, PaneSide::left);
    state->setSelection(rowOf("beta"), PaneSide::left, true);
    state->toggleTagKey(dir("a.txt"), PaneSide::left);
    state->setFocusedSide(PaneSide::right);
    const int leftEpoch = state->listEpoch(PaneSide::left), rightEpoch = state->listEpoch(PaneSide::right);
    state->swapDualFilerPanes();
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha"));
    EXPECT_EQ(state->location(PaneSide::right).url, dir.path());
    EXPECT_EQ(cursorName(PaneSide::right), "beta");
    EXPECT_EQ(state->sortMode(PaneSide::right), FilerSortMode::size);
    // The stored setting must follow the exchange too, or a restart would bring back the old order
    // for that side.
    EXPECT_EQ(settings.store().string("filerSortMode.right"), QString("size"));
    EXPECT_TRUE(state->tags(PaneSide::right).contains(dir("a.txt")));
    EXPECT_EQ(state->focusedSide(), PaneSide::right);
    // An exchanged epoch could repeat a number already seen for that side, and a change would then
    // look like none. Growing by one on both sides rules that out.
    EXPECT_EQ(state->listEpoch(PaneSide::left), leftEpoch + 1) << "epochs grow, they are not exchanged";
    EXPECT_EQ(state->listEpoch(PaneSide::right), rightEpoch + 1);
    EXPECT_EQ((*state->pane(PaneSide::left).watcher).watchedPath(), dir("alpha"));

    state->requestLayoutMode(LayoutMode::dualFiler); // focus on the right stays on the right
    EXPECT_EQ(state->focusedSide(), PaneSide::right);
    state->toggleRightMode();
    EXPECT_EQ(state->layoutMode.get(), LayoutMode::filerViewer);
    EXPECT_EQ(state->focusedSide(), PaneSide::left);
    // A pane that shows no list has no use for folder changes, so its watcher is stopped when the
    // viewer comes back.
    EXPECT_FALSE((*state->pane(PaneSide::right).watcher).isWatching());
    state->swapDualFilerPanes(); // does nothing outside the two-pane layout
    EXPECT_EQ(state->location(PaneSide::left).url, dir("alpha"));
}

TEST_F(Panes, AnExchangedMouseSelectionGrowsFromItsOwnAnchor)
{
    // The selection travels with its folder; Shift+Down must extend it from where it was made,
    // not from a row of the other pane's selection, or far more files become targets.
    state->toggleRightMode();
    state->handleFilerMouseClick(2, PaneSide::left, false, false);
    state->handleFilerMouseClick(3, PaneSide::left, true, false);
    state->handleFilerMouseClick(9, PaneSide::right, false, false);
    state->setFocusedSide(PaneSide::left);
    // The left pane now has the right one's selection, row 9 with anchor 9, so extending by one
    // gives rows 9 and 10. With the left's old anchor 2 it would run from 2 to 10, nine files
    // instead of two.
    state->swapDualFilerPanes();
    state->extendSelection(1);
    QStringList selected;
    for (const FileEntry &e : state->filerContextTargets(PaneSide::left))
        selected << e.name;
    EXPECT_EQ(selected, (QStringList{names(PaneSide::left)[9], names(PaneSide::left)[10]}));
}

// With the editor open the switch is not made at once: the wanted layout is held in
// pendingLayoutMode and the current one stays. The dialog's choice goes from 2 back to 0, so a
// leftover choice is not preselected.
TEST_F(Panes, LayoutRequestWaitsForTheEditor)
{
    state->rightMode = RightPaneMode::editor;
    state->dosDialogActionIndex = 2;
    state->requestLayoutMode(LayoutMode::dualFiler);
    EXPECT_EQ(state->layoutMode.get(), LayoutMode::filerViewer);
    EXPECT_EQ(state->pendingLayoutMode.get(), LayoutMode::dualFiler);
    EXPECT_EQ(state->dosDialogActionIndex.get(), 0);
}

// The result is optional. It is empty when the focus is on something that file commands cannot act
// on, such as the editor, or a pane in the two-pane layout with content other than the list.
TEST_F(Panes, FocusedFilerSideByLayout)
{
    EXPECT_EQ(state->focusedFilerSide(), PaneSide::left);
    state->setFocusedSide(PaneSide::right);
    EXPECT_EQ(state->focusedFilerSide(), PaneSide::left) << "the viewer shows the left pane's entry";
    state->rightMode = RightPaneMode::editor;
    EXPECT_FALSE(state->focusedFilerSide());
    state->rightMode = RightPaneMode::viewer;
    state->applyLayoutMode(LayoutMode::dualFiler);
    state->setFocusedSide(PaneSide::right);
    EXPECT_EQ(state->focusedFilerSide(), PaneSide::right);
    for (DualPaneContent content : {DualPaneContent::viewer, DualPaneContent::editor, DualPaneContent::search}) {
        state->setDualContent(content, PaneSide::right);
        EXPECT_FALSE(state->focusedFilerSide());
    }
}

TEST_F(Panes, WatchingListsTheFolderAgainAfterABurstOfChanges)
{
    for (int i = 0; i < 10; ++i)
        dir.file(QString("burst%1").arg(i));
    // Nothing here calls refresh, so the last name can only get into the list through the watcher.
    EXPECT_TRUE(waitUntil([&] { return names().contains("burst9"); }));
}

TEST_F(Panes, ARefreshKeepsTheCursorOnItsEntryWhileItIsListed)
{
    // Rows appear above the cursor (another program, hidden files shown): the next command must
    // still act on the file the user is on. Gone, the cursor keeps its row number.
    struct Case {
        const char *label;
        QString cursorOn;
        std::function<void()> change;
        QString expected;
    };
    // The cases run in this order on one pane and their files stay, so later cases start from a
    // longer list. An ASSERT inside a change leaves just that lambda, and the cursor check after
    // it still runs.
    const Case cases[] = {
        {"files made above it", "g.txt",
         [&] {
             dir.file("a0.txt");
             dir.file("a1.txt");
             ASSERT_TRUE(waitUntil([&] { return names().contains("a1.txt"); }));
         },
         "g.txt"},
        {"hidden files shown", "h.txt",
         [&] {
             dir.file(".profile");
             // A hidden folder, which adds a row among the folders as well as the hidden file does
             // among the files.
             dir.file(".cache/x");
             state->setShowHiddenFiles(true);
             state->refreshAllFilers(false);
             ASSERT_TRUE(names().contains(".profile"));
         },
         "h.txt"},
        {"while filtered", "i.txt",
         [&] {
             state->beginSearch();
             state->setSearchQuery(".txt");
             state->setSelection(rowOf("i.txt"), PaneSide::left, true);
             dir.file("b0.txt");
             ASSERT_TRUE(waitUntil([&] { return names().contains("b0.txt"); }));
         },
         "i.txt"},
        {"its own file deleted", "f.txt",
         [&] {
             // f.txt is gone, so the row number is kept, and the row now holds the next file,
             // g.txt.
             ASSERT_TRUE(QFile::remove(dir("f.txt")));
             ASSERT_TRUE(waitUntil([&] { return !names().contains("f.txt"); }));
         },
         "g.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        state->setSelection(rowOf(c.cursorOn), PaneSide::left, true);
        c.change();
        EXPECT_EQ(cursorName(), c.expected);
        // Ends the quick filter of the third case, so that the next one looks up its row in the
        // full list.
        state->endSearch(false);
    }
    // A new sort order keeps the row number, as the sort picker promises.
    const int row = state->selection(PaneSide::left);
    state->applySortMode(FilerSortMode::size, PaneSide::left);
    EXPECT_EQ(state->selection(PaneSide::left), row);
}

// Deleted or renamed by another program: the folder watcher alone takes the pane up.
TEST_F(Panes, WatchedFolderDeletedOrRenamedTakesThePaneUp)
{
    const std::pair<const char *, std::function<bool()>> rows[] = {
        {"deleted", [&] { return QDir(dir("beta")).removeRecursively(); }},
        {"renamed", [&] { return QDir().rename(dir("beta"), dir("beta-renamed")); }},
    };
    for (const auto &[label, goAway] : rows) {
        dir.folder("beta");
        state->navigate(FilerLocation::directory(dir("beta")), PaneSide::left);
        ASSERT_TRUE(goAway()) << label;
        // The pane is not refreshed by the test, so a change of location has to come from the
        // watcher noticing that its own folder went away.
        ASSERT_TRUE(waitUntil([&] { return state->location(PaneSide::left).url == dir.path(); })) << label;
        EXPECT_EQ(cursorName(), "..") << label << ": the folder it came from is gone";
        EXPECT_EQ(state->errorMessage.get(), std::nullopt) << label;
    }
}

TEST_F(Panes, AFolderMadeAnewUnderTheSameNameIsWatchedAgain)
{
    // Cleaned and made again (a build folder), or swapped for another under the same name: the
    // pane must follow the folder that now has the name, not the one it first watched.
    const std::pair<const char *, std::function<void()>> rows[] = {
        {"deleted and made again",
         [&] {
             // Both steps are done before waitUntil starts, so by the time the pane reacts the
             // name exists again and it stays in beta instead of going up. The watcher must then
             // be attached to the new folder.
             ASSERT_TRUE(QDir(dir("beta")).removeRecursively());
             dir.folder("beta");
         }},
        {"renamed away and made again, then listed",
         [&] {
             ASSERT_TRUE(QDir().rename(dir("beta"), dir("beta-old")));
             dir.folder("beta");
             state->refresh(PaneSide::left, true, false);
         }},
    };
    for (const auto &[label, replace] : rows) {
        SCOPED_TRACE(label);
        QDir(dir("beta-old")).removeRecursively();
        dir.folder("beta");
        state->navigate(FilerLocation::directory(dir("beta")), PaneSide::left);
        // Taken after the navigation, which lists the folder itself, so that a higher number means
        // a listing caused by the replacement.
        const int before = state->listEpoch(PaneSide::left);
        replace();
        ASSERT_TRUE(waitUntil([&] { return state->listEpoch(PaneSide::left) > before; }));
        // Made only after the pane has listed the new folder. Its name can then arrive only if
        // that folder is being watched.
        dir.file("beta/new.txt");
        EXPECT_TRUE(waitUntil([&] { return names().contains("new.txt"); }));
        // Leaves beta, so that the next row enters a fresh folder and does not inherit this one's
        // watcher.
        state->navigate(FilerLocation::directory(dir.path()), PaneSide::left);
    }
}

TEST_F(Panes, APaneThatShowedTheViewerFollowsItsFolderAgainOnceItShowsAList)
{
    const std::pair<const char *, std::function<void()>> rows[] = {
        {"a layout switch", [&] { state->applyLayoutMode(LayoutMode::filerViewer); }},
        {"its content turns back into the list",
         [&] {
             state->setDualContent(DualPaneContent::filer, PaneSide::left);
             state->syncDualModeFlag();
         }},
    };
    for (const auto &[label, uncover] : rows) {
        SCOPED_TRACE(label);
        state->applyLayoutMode(LayoutMode::dualFiler);
        state->setDualContent(DualPaneContent::viewer, PaneSide::left);
        state->syncDualModeFlag();
        // Establishes the starting point: with the viewer in the pane the watcher is off, so the
        // file made next goes unnoticed until the list is shown again.
        ASSERT_FALSE((*state->pane(PaneSide::left).watcher).isWatching());
        // The first letter of the label keeps the file names of the two rows apart,
        // while-covered-a.txt and while-covered-i.txt. Otherwise the second row would find the
        // first row's file already listed.
        const QString covered = QString("while-covered-%1.txt").arg(label[0]);
        dir.file(covered);

        uncover();
        // There is no waiting here: the listing has to happen as part of uncovering the pane, not
        // by a later watcher event.
        EXPECT_TRUE(names().contains(covered)) << "the list it shows again is current";
        EXPECT_TRUE((*state->pane(PaneSide::left).watcher).isWatching());
        const QString after = QString("after-%1.txt").arg(label[0]);
        dir.file(after);
        EXPECT_TRUE(waitUntil([&] { return names().contains(after); }));
    }
}

// A pane on the settings folder, which holds a subfolder: a refresh forgets and finds again the
// subfolder's record, and the settings written after a real change are our own write. Neither
// may list the folder again, or it would go on for ever.
TEST(Watching, NoRefreshLoopOnTheSettingsFolder)
{
    TestDir dir;
    dir.folder("config/sub");
    // The settings file lies inside the watched folder, so saving it is itself a change that the
    // watcher sees. That is the loop under test: listing, saving a record, change noticed, listing
    // again.
    ScopedSettings settings(dir("config/settings.json"));
    settings.store().set("startupDirectory", dir("config"));
    AppState state;
    state.refreshAllFilers(false);
    // Writes out what the first listing left pending, so that the count taken below starts from a
    // settled state.
    FileAccessMemory::flushPendingWrites();
    const DirectoryWatcher &watcher = *state.pane(PaneSide::left).watcher;
    const int writes = settings.store().writeCount();

    // An outside change: one refresh, which finds the same records and so writes nothing.
    int epoch = state.listEpoch(PaneSide::left);
    dir.file("config/outside.txt");
    ASSERT_TRUE(waitUntil([&] { return state.listEpoch(PaneSide::left) > epoch; }));
    FileAccessMemory::flushPendingWrites();
    EXPECT_EQ(settings.store().writeCount(), writes);

    // Our own writes: the subfolder's new rights after a refresh, and a setting of the user.
    const std::pair<const char *, std::function<void()>> ownWrites[] = {
        {"changed record",
         [&] {
             const int before = state.listEpoch(PaneSide::left);
             dir.setMode("config/sub", 0700);
             ASSERT_TRUE(waitUntil([&] { return state.listEpoch(PaneSide::left) > before; }));
         }},
        {"a setting", [&] { state.setShowHiddenFiles(true); }},
    };
    for (const auto &[label, change] : ownWrites) {
        SCOPED_TRACE(label);
        // Read before the change, because the change may already lead to a write. The assertion
        // below needs proof that something was written, or an unchanged epoch would mean nothing.
        const int writesBefore = settings.store().writeCount();
        change();
        // Read after the change, since the change may list the folder for good reason. From here
        // on only our own write is left to cause a listing.
        epoch = state.listEpoch(PaneSide::left);
        const int bursts = watcher.endedBursts();
        FileAccessMemory::flushPendingWrites();
        ASSERT_GT(settings.store().writeCount(), writesBefore);
        // An ended burst shows that the watcher has seen the write and finished with it. Checking
        // the epoch sooner would pass merely because the event had not arrived.
        ASSERT_TRUE(waitUntil([&] { return watcher.endedBursts() > bursts; }));
        EXPECT_EQ(state.listEpoch(PaneSide::left), epoch);
    }
}

TEST_F(Panes, TwoPaneLayoutWatchesEveryListAndNotTheViewer)
{
    state->applyLayoutMode(LayoutMode::dualFiler);
    state->navigate(FilerLocation::directory(dir("beta")), PaneSide::right);
    // The viewer moves into the left pane: the right list keeps following its folder.
    state->setDualContent(DualPaneContent::viewer, PaneSide::left);
    // Brings rightMode and the watchers in line with the new pane contents. The viewer counts as
    // rightMode even though it sits in the left pane.
    state->syncDualModeFlag();
    EXPECT_EQ(state->rightMode.get(), RightPaneMode::viewer);
    EXPECT_FALSE((*state->pane(PaneSide::left).watcher).isWatching());
    EXPECT_TRUE((*state->pane(PaneSide::right).watcher).isWatching());
    const int before = state->listEpoch(PaneSide::right);
    dir.file("beta/new.txt");
    ASSERT_TRUE(waitUntil([&] { return state->listEpoch(PaneSide::right) > before; }));
    EXPECT_TRUE(names(PaneSide::right).contains("new.txt"));

    const int leftEpoch = state->listEpoch(PaneSide::left);
    state->refreshAllFilers(false);
    // A refresh of all panes passes over one without a list, so its epoch must not move.
    EXPECT_EQ(state->listEpoch(PaneSide::left), leftEpoch) << "the viewer pane is not re-listed";
}

TEST_F(Panes, RightPaneShowingTheViewerIsNotRefreshed)
{
    EXPECT_FALSE((*state->pane(PaneSide::right).watcher).isWatching());
    const int before = state->listEpoch(PaneSide::right);
    // The left pane lists the same folder: once its watcher has handled the change, the right
    // pane has had every chance to follow it too.
    const int leftBefore = state->listEpoch(PaneSide::left);
    dir.file("late.txt");
    ASSERT_TRUE(waitUntil([&] { return state->listEpoch(PaneSide::left) > leftBefore; }));
    // Lets events still waiting for the right pane run, so that an unwanted refresh would show up
    // before the epoch is compared.
    processPendingEvents();
    EXPECT_EQ(state->listEpoch(PaneSide::right), before);
}

TEST_F(Panes, FreeSpaceTextArrivesFromTheBackground)
{
    // The first read cannot have an answer yet: the volumes are never asked on this thread.
    const auto first = state->statusFreeSpaceLabel();
    EXPECT_FALSE(first.has_value());
    ASSERT_TRUE(waitUntil([&] { return state->statusFreeSpaceLabel().has_value(); }));
    EXPECT_TRUE(state->statusFreeSpaceLabel()->startsWith(state->localized("status.free")));

    // Entering another folder of the same local volume keeps the text while the new figure is read.
    const QString before = *state->statusFreeSpaceLabel();
    state->navigate(FilerLocation::directory(dir("alpha")), PaneSide::left);
    EXPECT_EQ(state->statusFreeSpaceLabel(), before);
}

// The form is name, free/total and the percentage free. An empty name leaves no leading space,
// zero has no unit, and without a total both the slash part and the percentage are left out.
TEST(VolumeSpace, SummaryText)
{
    const qint64 G = qint64(1) << 30;
    EXPECT_EQ(VolumeSpaceCache::spaceSummary("Share", 10 * G, 100 * G), "Share 10.0G/100.0G(10%)");
    EXPECT_EQ(VolumeSpaceCache::spaceSummary("", 0, 494 * G), "0/494.0G(0%)");
    EXPECT_EQ(VolumeSpaceCache::spaceSummary("Data", 5 * G, std::nullopt), "Data 5.0G");
    // 1 of 200 is 0.5 percent, exactly on the half, and must come out as 1 and not 0.
    EXPECT_EQ(VolumeSpaceCache::spaceSummary("Half", 1, 200), "Half 1/200(1%)") << "halves round away from zero";
    EXPECT_TRUE(VolumeSpaceCache::posixVolumeSpace("/").has_value());
    EXPECT_FALSE(VolumeSpaceCache::posixVolumeSpace("/no/such/place").has_value());
}

TEST(VolumeSpace, AVolumeThatDoesNotAnswerIsNotAskedAgainUntilItDoes)
{
    // A stalled network mount: every refresh of the status line must not strand one more thread.
    auto calls = std::make_shared<std::atomic<int>>(0);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Stands in for a volume that hangs: it counts the ask and then blocks until the promise is
    // fulfilled. From then on the future is ready and later calls return at once.
    const VolumeSpaceCache::Reader stalled = [calls, released](const QString &) {
        ++*calls;
        released.wait();
        VolumeSpaceCache::Figures figures;
        figures.valid = true;
        return figures;
    };
    const QString volume = "/stalled/volume";
    // Each read gives up after 20 milliseconds without an answer. The first leaves its query
    // running, and the next two must see that and start no query of their own.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(VolumeSpaceCache::readWithin(volume, 20, stalled).has_value());

    // Every query started so far has asked once its thread ran: on a busy machine that can be
    // after the reads above gave up, so the asks are counted once they have all ended.
    release.set_value();
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(calls->load(), 1) << "a volume that had not answered was asked again";
    // The earlier query has ended, so the volume may be asked once more. This makes the second and
    // last call of the reader.
    EXPECT_TRUE(VolumeSpaceCache::readWithin(volume, HangBound::milliseconds, stalled).has_value())
        << "once it answers, it is asked again";
    EXPECT_EQ(calls->load(), 2);
}

TEST_F(Panes, PackageSizesMergeIntoTheirPaneOnly)
{
    // Linux has no packages, so the rows are made here: two packages without a size yet.
    const auto package = [&](const QString &name) {
        FileEntry e;
        e.id = e.url = dir(name);
        e.name = e.localizedName = name;
        e.isDirectory = e.isPackage = true;
        return e;
    };
    QList<FileEntry> rows = state->entries(PaneSide::left);
    rows << package("Big.app") << package("Small.app");
    // The pane's mode must match the order the rows are installed in, as the sizes that arrive
    // later are merged by sorting again in that mode.
    state->setSortMode(FilerSortMode::size, PaneSide::left);
    state->installEntries(FilerSortModes::sort(rows, FilerSortMode::size, true, false), PaneSide::left, 0);
    state->setSelection(rowOf("B.txt"), PaneSide::left, true);
    // Taken after the rows are installed, since a batch of sizes is accepted only for the fill of
    // the current listing. The copy shares its state with the pane's, which is how it can report
    // being cancelled below.
    const auto fill = state->pane(PaneSide::left).packageFill;
    const int epoch = state->listEpoch(PaneSide::left);

    // 1 << 20 is 1048576 bytes against one byte for B.txt, and larger sizes come first, so the
    // package has to move above it. The merge is no new listing, so the epoch stays.
    state->applyPackageSizes({{dir("Big.app"), 1 << 20}}, fill);
    EXPECT_LT(rowOf("Big.app"), rowOf("B.txt")) << "sorted by size, the package moves to its place";
    EXPECT_EQ(cursorName(), "B.txt") << "the cursor stays on its row";
    EXPECT_EQ(state->listEpoch(PaneSide::left), epoch);

    // Reads the real folder, where neither package exists, and cancels the earlier fill.
    state->refresh(PaneSide::left, false, false); // a new listing replaces the fill
    state->applyPackageSizes({{dir("Small.app"), 5}}, fill);
    EXPECT_EQ(rowOf("Small.app"), -1) << "a late batch of a replaced fill changes nothing";
    EXPECT_TRUE(fill.isCancelled());
}

// A big listing is looked through for packages in stretches on several threads: packages at its
// start, in its middle and at its end are all measured.
TEST_F(Panes, PackagesAnywhereInABigListingAreMeasured)
{
    constexpr int count = 30000;
    const QStringList packages = {"First.app", "Middle.app", "Last.app"};
    QList<FileEntry> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        FileEntry e;
        e.name = e.localizedName = QString("row-%1").arg(i);
        e.id = e.url = dir(e.name);
        e.size = 1;
        rows << e;
    }
    for (int k = 0; k < packages.size(); ++k) {
        // Contents of 100, 200 and 300 bytes, so that a size given to the wrong package can show.
        dir.file(packages[k] + "/content", QByteArray(100 * (k + 1), 'x'));
        // The positions are 0, 15000 and 30000, the last cut to 29999 to stay inside the list.
        FileEntry &e = rows[std::min(count - 1, k * count / 2)];
        e.name = e.localizedName = packages[k];
        e.id = e.url = dir(packages[k]);
        e.size = std::nullopt;
        e.isDirectory = e.isPackage = true;
    }
    state->installEntries(rows, PaneSide::left, 0);
    // Looks the row up by name on each call, because rows may move as sizes come in. The displayed
    // row can index the full entries because no quick filter is on.
    const auto sizeOf = [&](const QString &name) -> std::optional<qint64> {
        const int row = rowOf(name);
        if (row < 0)
            return std::nullopt;
        return state->entries(PaneSide::left)[row].size;
    };
    // An assertion and not an expectation, since the loop below reads the sizes without testing
    // again that they are there.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(packages.begin(), packages.end(), [&](const QString &p) { return sizeOf(p).has_value(); });
    }));
    // A lower bound, because the measured size may count more than the bytes of the content file.
    for (int k = 0; k < packages.size(); ++k)
        EXPECT_GE(*sizeOf(packages[k]), 100 * (k + 1)) << packages[k].toStdString();
}
