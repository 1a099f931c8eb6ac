// The hits of the file search as the keys and the search pane's operations reach them: the
// cursor, preview and opening, tags, and what copy, move, delete, edit and open-with hand over
// or refuse with which text.
#include "Features/FolderTree/FolderTree.h"
#include "Features/FolderTree/TreeSession.h"
#include "SearchBench.h"
#include "SettledJobs.h"
#include "State/SelectionStatus.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Lists five known hits in a temporary folder, then acts on them by keys or direct calls and
// checks the outcome. Three places show it: the state's own fields, such as tags and pending
// questions, the error message, and the bench's list of what was handed over to the viewer, the
// editor or a copy. Reading that list with takeHandedOver also empties it, so the helpers do so
// after their own steps and a test sees only what it caused. Most tests call findAll first and
// then cursorTo.
class SearchResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files hold one to four bytes. Only match-d.txt lies in a subfolder, so its title has
        // a path in front and its folder can be locked without touching the other hits.
        dir.folder("match-dir");
        dir.file("match-a.txt", "a");
        dir.file("match-b.txt", "bb");
        dir.file("match-c.txt", "ccc");
        dir.file("sub/match-d.txt", "dddd");
        bench = std::make_unique<SearchBench>(dir.path());
    }
    // The search on in the layout, and the five hits listed, the cursor in the query field.
    void findAll(LayoutMode layout = LayoutMode::filerViewer)
    {
        // A layout that already stands is not applied again, so a test can apply it, move the
        // focus to the right pane and then have the search begin there.
        if (layout != state().layoutMode)
            state().applyLayoutMode(layout);
        search().beginFileSearch();
        ASSERT_TRUE(bench->find("match"));
        // Tests rely on this order: the folder is hit 0, match-a.txt hit 1, and the file in the
        // subfolder comes last. A failed ASSERT leaves only this helper, not the test that called
        // it.
        ASSERT_EQ(bench->titles(), (QStringList{"match-dir/", "match-a.txt", "match-b.txt", "match-c.txt", "sub/match-d.txt"}));
        bench->takeHandedOver();
    }
    void cursorTo(const QString &title)
    {
        // The row is looked up by title in the current list, so it stays right after hits have
        // gone; a title not listed gives -1 and fails below.
        const int row = int(bench->titles().indexOf(title));
        ASSERT_GE(row, 0) << title.toStdString();
        // This also puts the keyboard in the hits, which is why tests can send command letters
        // straight after cursorTo.
        search().selectFileSearchResult(row, true);
        // Moving the cursor can hand over a preview, which would otherwise turn up in the test's
        // own list.
        bench->takeHandedOver();
    }
    QString error() const { return state().errorMessage->value_or(QString()); }
    void clearError() { state().errorMessage = std::nullopt; }
    AppState &state() const { return *bench->state; }
    FileSearch &search() const { return bench->search(); }

    // Outlives the bench, which is declared after it and so destroyed first.
    TestDir dir;
    std::unique_ptr<SearchBench> bench;
};

// The keyboard's field and the cursor's hit are compared as one value because they move apart: Up
// from the first hit changes the field and leaves the cursor where it was.
struct Where {
    FileSearchFocusField focus;
    QString cursor;
    bool operator==(const Where &) const = default;
};

} // namespace

TEST_F(SearchResults, KeysWalkTheFieldsAndTheHits)
{
    findAll();
    const auto where = [&] { return Where{search().fileSearchFocusField, bench->cursorTitle()}; };
    using F = FileSearchFocusField;
    // Each row starts where the one before it ended, so rows cannot be reordered or taken out
    // alone. The walk begins in the query field with the cursor not yet among the hits. Five hits
    // fit into one page, so Page Down goes from the first straight to the last.
    const struct Row {
        KeyInput key;
        Where after;
    } rows[] = {
        {press(Qt::Key_Down), {F::results, "match-dir/"}},
        {press(Qt::Key_End), {F::results, "sub/match-d.txt"}},
        {press(Qt::Key_Down), {F::results, "sub/match-d.txt"}}, // no wrap
        {press(Qt::Key_Home), {F::results, "match-dir/"}},
        {press(Qt::Key_Up), {F::name, "match-dir/"}},           // from the first hit to the query
        {press(Qt::Key_Tab, Shift), {F::folder, "match-dir/"}},
        {press(Qt::Key_Tab, Shift), {F::results, "match-dir/"}}, // from the place field round to the hits
        {press(Qt::Key_Tab), {F::folder, "match-dir/"}},
        {press(Qt::Key_Down), {F::results, "match-dir/"}},
        {press(Qt::Key_PageDown), {F::results, "sub/match-d.txt"}},
        {press(Qt::Key_PageUp), {F::results, "match-dir/"}},
    };
    for (const Row &row : rows) {
        EXPECT_TRUE(bench->send(row.key));
        EXPECT_EQ(where(), row.after) << row.key.keyCode;
    }
}

TEST_F(SearchResults, KeysThatMoveInTextKeepTheKeyboardInTheField)
{
    // Each key, then a letter, typed in the place or query field: both are passed on to the
    // field, and neither moves the keyboard to the hits or to another pane, so the letter runs
    // no command on the hit under the cursor or on the other pane's files.
    const struct {
        const char *label;
        KeyInput key;
    } keys[] = {
        {"Home", press(Qt::Key_Home)},
        {"End", press(Qt::Key_End)},
        {"Shift+End", press(Qt::Key_End, Shift)},
        {"Page Up", press(Qt::Key_PageUp)},
        {"Page Down", press(Qt::Key_PageDown)},
        {"Ctrl+Left", press(Qt::Key_Left, Command)},
        {"Ctrl+Right", press(Qt::Key_Right, Command)},
        {"Shift+Left", press(Qt::Key_Left, Shift)},
        {"Shift+Right", press(Qt::Key_Right, Shift)},
    };
    // Both layouts are tried because the neighbour differs: a viewer in the first, a second list
    // of files in the other, where a stray letter could act.
    for (LayoutMode layout : {LayoutMode::filerViewer, LayoutMode::dualFiler}) {
        findAll(layout);
        cursorTo("match-b.txt");
        for (FileSearchFocusField field : {FileSearchFocusField::folder, FileSearchFocusField::name}) {
            search().fileSearchFocusField = field;
            // Taken once for each field and not for each key, so a small shift cannot become the
            // new normal for the keys that follow.
            const QString before = bench->summary() + bench->cursorTitle();
            for (const auto &k : keys) {
                const std::string label = rawValue(layout).toStdString() + " " + std::to_string(int(field)) + " " + k.label;
                // False means that the key was not used as a command and is left to the text
                // field.
                EXPECT_FALSE(bench->send(k.key)) << label;
                // Among the hits these letters delete, edit, copy and open with another program,
                // so a keyboard that had slipped there would show in the checks below.
                for (char c : {'d', 'e', 'c', 'x'})
                    EXPECT_FALSE(bench->send(letter(c))) << label << " then " << c;
                EXPECT_EQ(bench->summary() + bench->cursorTitle(), before) << label;
                EXPECT_FALSE(state().fileOperations().pendingDelete->has_value()) << label;
                EXPECT_TRUE(bench->takeHandedOver().isEmpty()) << label;
            }
        }
        // The next round begins a search of its own in another layout, so this one has to be over
        // first.
        search().endFileSearch();
    }
}

TEST_F(SearchResults, TheHitUnderTheCursorIsPreviewedBesideTheSearch)
{
    findAll();
    EXPECT_TRUE(bench->send(press(Qt::Key_Down)));
    // The first Down only enters the list, at the folder, and the second reaches match-a.txt. A
    // folder is handed over as an icon and a file goes to the viewer.
    EXPECT_TRUE(bench->send(press(Qt::Key_Down)));
    EXPECT_EQ(bench->takeHandedOver(), (QStringList{"icon " + dir("match-dir"), "viewer " + dir("match-a.txt")}));

    // The layout changes while the search is on, and the same cursor step then hands over nothing.
    state().applyLayoutMode(LayoutMode::dualFiler);
    search().moveFileSearchSelection(1);
    EXPECT_TRUE(bench->takeHandedOver().isEmpty()) << "the two-pane layout previews nothing";
}

// A file opens in the viewer and the search remains for the next hit; a folder ends the search,
// and the left pane goes there.
TEST_F(SearchResults, ReturnOpensAFileBesideAndAFolderInThePane)
{
    findAll();
    cursorTo("match-b.txt");
    EXPECT_TRUE(bench->send(press(Qt::Key_Return)));
    EXPECT_EQ(bench->takeHandedOver(), QStringList{"viewer " + dir("match-b.txt")});
    EXPECT_TRUE(search().isFileSearchMode);

    cursorTo("match-dir/");
    EXPECT_TRUE(bench->send(press(Qt::Key_Return)));
    EXPECT_FALSE(search().isFileSearchMode);
    EXPECT_EQ(state().location(PaneSide::left).url, dir("match-dir"));
}

TEST_F(SearchResults, AFolderOpenedFromASearchOverATreeIsListed)
{
    // The tree the search covered comes back when the search ends; the folder asked for must
    // show in the pane, not behind that tree.
    state().navigate(FilerLocation::directory(dir("sub")), PaneSide::left);
    state().folderTree().toggleTreeMode();
    search().beginFileSearch();
    // The pane stands in sub, which has no match-dir, so the place has to be widened to the parent
    // before the search can find it.
    search().setFileSearchScopePath(dir.path());
    ASSERT_TRUE(bench->find("match-dir"));
    cursorTo("match-dir/");
    EXPECT_TRUE(bench->send(press(Qt::Key_Return)));
    EXPECT_FALSE(search().isFileSearchMode);
    // Ending a search normally brings the covered tree back; opening a folder is the exception,
    // and this check holds the two apart.
    EXPECT_FALSE(state().folderTree().isTreeMode(PaneSide::left));
    EXPECT_EQ(state().location(PaneSide::left).url, dir("match-dir"));
}

TEST_F(SearchResults, AFolderReachedThroughALinkIsShownWhereTheLinkLeads)
{
    // Made before the search begins, and the only name that contains "match-link", so the first
    // hit is the link. The pane must end up at sub itself and not at the link's own path.
    dir.symlink("match-link", dir("sub"));
    search().beginFileSearch();
    ASSERT_TRUE(bench->find("match-link"));
    search().enterFileSearchResults();
    search().activateFileSearchSelection();
    EXPECT_FALSE(search().isFileSearchMode);
    EXPECT_EQ(state().location(PaneSide::left).url, dir("sub"));
}

TEST_F(SearchResults, SpaceTagsFilesOfTheHostPaneAndShiftSpaceClearsThem)
{
    findAll();
    search().enterFileSearchResults();
    EXPECT_TRUE(bench->send(press(Qt::Key_Space))); // on the folder: down, no tag
    EXPECT_TRUE(state().tags(PaneSide::left).isEmpty());
    EXPECT_EQ(bench->cursorTitle(), "match-a.txt");
    // The cursor now stands on a file, so the same key sets a tag, stored as a full path under the
    // pane that hosts the search.
    EXPECT_TRUE(bench->send(press(Qt::Key_Space)));
    EXPECT_EQ(state().tags(PaneSide::left), QSet<QString>{dir("match-a.txt")});
    EXPECT_TRUE(search().isSearchHitTagged(search().folderSearch().results->at(1)));
    EXPECT_TRUE(bench->send(press(Qt::Key_Space, Shift)));
    EXPECT_TRUE(state().tags(PaneSide::left).isEmpty());
}

TEST_F(SearchResults, ClearingTagsInTheTwoPaneLayoutClearsTheTagsTheRowsShow)
{
    // The search in the right pane, which then has the focus: no file pane has it, so clearing
    // "the focused pane's" tags would clear nothing while the rows still show their marks.
    state().applyLayoutMode(LayoutMode::dualFiler);
    // Has to come before findAll, since the search opens in the pane that has the focus.
    state().setFocusedSide(PaneSide::right);
    findAll(LayoutMode::dualFiler);
    ASSERT_EQ(search().searchHostSide(), PaneSide::right);
    cursorTo("match-a.txt");
    search().toggleSearchTag();
    ASSERT_EQ(state().tags(PaneSide::right).size(), 1);
    EXPECT_TRUE(bench->send(press(Qt::Key_Space, Shift)));
    EXPECT_TRUE(state().tags(PaneSide::right).isEmpty());
    // The mark on the row is checked as well as the set of tags, as the two must not disagree.
    EXPECT_FALSE(search().isSearchHitTagged(search().folderSearch().results->at(1)));
}

TEST_F(SearchResults, CopyAndMoveTakeTheTaggedFilesElseTheHitUnderTheCursor)
{
    findAll();
    auto &operations = state().fileOperations();
    // A path that occurs nowhere else, so the text offered as destination is known to come from
    // the last one used.
    operations.lastCopyMoveDestinationPath = QStringLiteral("/last/used");
    cursorTo("match-a.txt");
    search().toggleSearchTag();
    cursorTo("match-b.txt");
    search().toggleSearchTag();
    // The cursor rests on an untagged file. That match-c.txt is missing from the sources shows
    // that tags outrank the cursor.
    cursorTo("match-c.txt");
    EXPECT_TRUE(bench->send(letter('c')));
    ASSERT_EQ(operations.copyMovePathKind.get(), CopyMoveKind::copy);
    EXPECT_EQ(operations.copyMovePathSources.get(), (QStringList{dir("match-a.txt"), dir("match-b.txt")}));
    EXPECT_EQ(operations.copyMovePathText.get(), "/last/used");
    EXPECT_EQ(operations.copyMovePathBaseURL.get(), dir.path());
    EXPECT_EQ(operations.copyMovePathFromLabel, dir.path());

    // The first question is withdrawn and the tags are cleared, so F6 has only the hit under the
    // cursor to go by.
    operations.copyMovePathKind = std::nullopt;
    search().clearSearchTags();
    cursorTo("match-dir/");
    EXPECT_TRUE(bench->send(press(Qt::Key_F6)));
    EXPECT_EQ(operations.copyMovePathKind.get(), CopyMoveKind::move);
    EXPECT_EQ(operations.copyMovePathSources.get(), QStringList{dir("match-dir")}) << "a folder too";
}

TEST_F(SearchResults, TheOtherPaneOfTheTwoPaneLayoutIsTheDestination)
{
    TestDir other;
    findAll(LayoutMode::dualFiler);
    cursorTo("match-a.txt");
    const QString source = dir("match-a.txt");

    // A local folder or an archive in the other pane is used at once, with no question. Both calls
    // are checked together afterwards, so their order counts too.
    state().setLocation(FilerLocation::directory(other.path()), PaneSide::right);
    search().beginSearchCopyMove(CopyMoveKind::copy);
    state().setLocation(FilerLocation::zip(other("a.zip"), QString()), PaneSide::right);
    search().beginSearchCopyMove(CopyMoveKind::move);
    EXPECT_EQ(bench->takeHandedOver(),
              (QStringList{"copy " + source + " -> " + other.path(), "move " + source + " -> zip " + other("a.zip")}));

    FTPDirectoryLocation site;
    site.host = "example.org";
    site.path = "/upload";
    // A server takes copies but no moves: the move ends in the read-only message, and the copy
    // becomes a pending upload to the site's path.
    state().setLocation(FilerLocation::ftp(site), PaneSide::right);
    search().beginSearchCopyMove(CopyMoveKind::move);
    EXPECT_EQ(error(), state().localized("ftp.readonly"));
    clearError();
    search().beginSearchCopyMove(CopyMoveKind::copy);
    const auto &upload = state().ftp().pendingFTPCopy.get();
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(upload->localSources, QStringList{source});
    EXPECT_EQ(upload->destSite, site);
    EXPECT_EQ(upload->destRemotePath, "/upload");
    EXPECT_EQ(upload->destinationLabel, site.displayPath());
    // An upload is described by local sources and a remote destination alone, so the remaining
    // fields have to stay empty.
    EXPECT_TRUE(upload->items.isEmpty() && !upload->sourceSite && !upload->destLocal);
}

TEST_F(SearchResults, AnOtherPaneShowingATreeIsNoDestinationOfItsOwn)
{
    // The tree shows its cursor folder while the pane's own folder stays behind it: neither is
    // taken without asking where the files go.
    TestDir other;
    other.folder("shown");
    findAll(LayoutMode::dualFiler);
    cursorTo("match-a.txt");
    // toggleTreeMode takes no side, so the right pane needs the focus while its tree is opened.
    // The focus then returns to the left pane, where the search is.
    state().setFocusedSide(PaneSide::right);
    state().navigate(FilerLocation::directory(other.path()), PaneSide::right);
    state().folderTree().toggleTreeMode();
    // Puts the tree's cursor on a folder other than the pane's own, which leaves two possible
    // destinations and so a reason to ask.
    state().folderTree().treeSession(PaneSide::right)->selectDirectory(other("shown"));
    state().setFocusedSide(PaneSide::left);
    search().beginSearchCopyMove(CopyMoveKind::copy);
    EXPECT_TRUE(bench->takeHandedOver().isEmpty());
    EXPECT_EQ(state().fileOperations().copyMovePathKind.get(), CopyMoveKind::copy) << "the destination is asked for";
}

TEST_F(SearchResults, RefusalsNameWhatIsMissing)
{
    findAll();
    // Plain d takes files only and Shift+d folders only, so each is refused on the other kind.
    // Copy and move accept both kinds and are refused only when there is no hit at all.
    const struct Row {
        QString cursor; // empty: no hit under the cursor
        KeyInput key;
        QString error;
    } rows[] = {
        {"match-dir/", letter('d'), "No file to delete (Space to tag, or select a file)"},
        {"match-dir/", letter('e'), "No file to edit"},
        {"match-dir/", letter('x'), "No file to open"},
        {"match-a.txt", letter('d', Shift), "No folder to delete (select a folder)"},
        {"", letter('c'), "No item to copy (Space to tag, or select an item)"},
        {"", letter('m'), "No item to move (Space to tag, or select an item)"},
        {"", letter('d'), "No file to delete (Space to tag, or select a file)"},
    };
    for (const Row &row : rows) {
        // Two rows expect the same text, so a message left standing could pass for a new one.
        clearError();
        if (row.cursor.isEmpty()) {
            search().fileSearchFocusField = FileSearchFocusField::results;
            // The list has five hits, so index 99 points at none. The field is set by hand too, as
            // letters act as commands only among the hits.
            search().fileSearchSelection = 99;
        } else {
            cursorTo(row.cursor);
        }
        EXPECT_TRUE(bench->send(row.key));
        EXPECT_EQ(error(), row.error) << row.cursor.toStdString() << " " << row.key.keyCode;
        // A refusal must stop at the message: no delete is left pending and nothing is handed
        // over.
        EXPECT_FALSE(state().fileOperations().pendingDelete->has_value());
        EXPECT_TRUE(bench->takeHandedOver().isEmpty());
    }
}

TEST_F(SearchResults, EditOpenWithAndDeleteHandOverTheHit)
{
    findAll();
    cursorTo("match-c.txt");
    // Both keys act on the same hit and are read back together; open-with passes the file's name
    // along with its path.
    EXPECT_TRUE(bench->send(press(Qt::Key_F4)));
    EXPECT_TRUE(bench->send(letter('x')));
    EXPECT_EQ(bench->takeHandedOver(),
              (QStringList{"editor " + dir("match-c.txt"), "openWith " + dir("match-c.txt") + " match-c.txt"}));

    cursorTo("match-dir/");
    EXPECT_TRUE(bench->send(letter('d', Shift)));
    // The key only raises the question. Nothing is removed here, and the request records that it
    // is for folders.
    const auto &deletion = state().fileOperations().pendingDelete.get();
    ASSERT_TRUE(deletion.has_value());
    EXPECT_EQ(deletion->urls, QStringList{dir("match-dir")});
    EXPECT_TRUE(deletion->deletingFolders);
    EXPECT_EQ(deletion->sourceLabel, dir.path());
}

TEST_F(SearchResults, AReadOnlyFileInTheUsersFolderMayBeDeleted)
{
    // The owner's write bit of the file says nothing about removing it: that is the folder's.
    dir.setMode("match-a.txt", 0444);
    findAll();
    cursorTo("match-a.txt");
    search().requestSearchDelete(false);
    EXPECT_EQ(error(), QString());
    ASSERT_TRUE(state().fileOperations().pendingDelete->has_value());
    EXPECT_EQ(state().fileOperations().pendingDelete->value().urls, QStringList{dir("match-a.txt")});
}

TEST_F(SearchResults, AFileInAFolderTheUserCannotChangeIsNotDeleted)
{
    // File permissions do not hold the superuser back, so the refusal expected below would never
    // come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may change every folder";
    findAll();
    cursorTo("sub/match-d.txt");
    // Locked only after the hits are listed. Mode 0555 still lets the folder be read but allows no
    // entry in it to be removed.
    dir.setMode("sub", 0555);
    search().requestSearchDelete(false);
    // Write access returns before the checks, so the folder can be emptied whatever their outcome.
    dir.setMode("sub", 0755);
    EXPECT_EQ(error(), "Not writable: match-d.txt");
    EXPECT_FALSE(state().fileOperations().pendingDelete->has_value());
}

TEST_F(SearchResults, TheCursorFollowsItsHitAndDeletedHitsLeave)
{
    findAll();
    cursorTo("match-c.txt");
    // A delete that ran: the search drops what is gone.
    QFile::remove(dir("match-a.txt"));
    // The spy has to exist before the pending delete is set, or the signal could be missed.
    QSignalSpy changed(&state().fileOperations(), &Feature::changed);
    // An empty request is enough: the search reacts when a pending delete goes away. Waiting for
    // the signal in between lets the pending state be noticed before it is reset.
    state().fileOperations().pendingDelete = PendingDelete{};
    ASSERT_TRUE(changed.wait(HangBound::milliseconds));
    state().fileOperations().pendingDelete = std::nullopt;
    ASSERT_TRUE(waitUntil([&] { return bench->titles().size() == 4; }));
    // With match-a.txt gone, match-c.txt moves from row 3 to row 2, so the cursor is kept by hit
    // and not by number.
    EXPECT_EQ(bench->cursorTitle(), "match-c.txt");

    QFile::remove(dir("sub/match-d.txt"));
    // The file is already gone but its row still stands at index 3. Dropping it leaves three hits,
    // index 3 is past the end, and the cursor goes to the first one, which is then previewed.
    cursorTo("sub/match-d.txt");
    search().dropMissingHits();
    ASSERT_TRUE(waitUntil([&] { return bench->titles().size() == 3; }));
    EXPECT_EQ(bench->cursorTitle(), "match-dir/") << "an index past the end starts over";
    EXPECT_EQ(bench->takeHandedOver(), QStringList{"icon " + dir("match-dir")});
}

TEST_F(SearchResults, TheStatusLineDescribesTheHitUnderTheCursor)
{
    findAll();
    cursorTo("sub/match-d.txt");
    // The status is worked out from the state when asked for, so it is taken anew after the cursor
    // moves. The four bytes of match-d.txt give the size; a folder shows a fixed mark instead.
    const SelectionStatus status = SelectionStatus::of(state());
    EXPECT_EQ(status.name, "sub/match-d.txt");
    EXPECT_EQ(status.size, FileEntry::formatSizePublic(4));
    EXPECT_TRUE(status.mode.startsWith('-'));
    cursorTo("match-dir/");
    EXPECT_EQ(SelectionStatus::of(state()).size, "<DIR>");
}
