// The file search mode of the state: entering and leaving it in each layout with the covered
// pane given back, the folder it starts in, the place field, and the debounced start.
#include "Features/Editor/Editor.h"
#include "Features/FolderTree/TreeSession.h"
#include "Features/Gallery/Gallery.h"
#include "Models/Paths.h"
#include "SearchBench.h"
#include "SettledJobs.h"
#include "TestDir.h"

#include <gtest/gtest.h>

namespace {

// Drives the search mode directly and by key presses sent to the bench, and checks what the panes,
// the layout and the search fields hold afterwards. Each test gets a fresh temporary folder and a
// bench whose state starts there. The mode has to be on before the setters are called, as they
// store nothing while it is off. Searches and tree listings end later than the call that starts
// them, so their results are read only after waitUntil has seen them finish.
class SearchMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both text files have "match" in their names, one at the top and one a level down, while
        // "beta" occurs only as the text of the second. That keeps a hit by name apart from a hit
        // by contents.
        dir.file("match-a.txt", "alpha");
        dir.file("sub/match-b.txt", "beta");
        dir.file("archive.zip", "PK");
        bench = std::make_unique<SearchBench>(dir.path());
    }
    AppState &state() { return *bench->state; }
    FileSearch &search() { return bench->search(); }

    // Declared before the bench, so destroyed after it: the folder outlives the state that works
    // in it.
    TestDir dir;
    std::unique_ptr<SearchBench> bench;
};

} // namespace

TEST_F(SearchMode, TakesTheLeftPaneAndEscGivesBackItsGallery)
{
    // Set by hand so that the search has something to cover; the last check then proves a restore
    // and not a default.
    state().gallery().leftGallery = true;
    search().beginFileSearch();
    ASSERT_TRUE(search().isFileSearchMode);
    EXPECT_EQ(search().searchHostSide(), PaneSide::left);
    EXPECT_FALSE(state().gallery().leftGallery) << "the search stands where the gallery was";
    EXPECT_EQ(state().rightMode, RightPaneMode::viewer);
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
    EXPECT_EQ(search().fileSearchScopePath.get(), dir.path());
    EXPECT_EQ(search().fileSearchFocusField.get(), FileSearchFocusField::name);

    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(search().isFileSearchMode);
    EXPECT_TRUE(state().gallery().leftGallery);
}

// Unlike the gallery flag of the left pane, the covered layout is not given back: filerGallery
// turns into filerViewer on entry and remains so after leaving.
TEST_F(SearchMode, TheGalleryLayoutBecomesTheViewerLayoutAndStaysSo)
{
    state().layoutMode = LayoutMode::filerGallery;
    search().beginFileSearch();
    EXPECT_EQ(state().layoutMode, LayoutMode::filerViewer);
    search().beginFileSearch(); // the command toggles outside the two-pane layout
    EXPECT_FALSE(search().isFileSearchMode);
    EXPECT_EQ(state().layoutMode, LayoutMode::filerViewer);
}

TEST_F(SearchMode, APaneInTreeModeHasItsTreeAgainAfterwards)
{
    // The pane moves to a subfolder first, so the cursor check at the end can tell a tree rebuilt
    // at the pane's folder from one standing at the top.
    state().navigate(FilerLocation::directory(dir("sub")), PaneSide::left);
    state().folderTree().toggleTreeMode();
    search().beginFileSearch();
    EXPECT_FALSE(state().folderTree().isTreeMode(PaneSide::left));
    search().endFileSearch();
    EXPECT_TRUE(state().folderTree().isTreeMode(PaneSide::left));
    // A pane in tree mode without a tree shows nothing and takes no tree keys.
    const TreeSession *tree = state().folderTree().treeSession(PaneSide::left);
    ASSERT_TRUE(tree);
    ASSERT_TRUE(waitUntil([&] { return !tree->isBusy(); }));
    EXPECT_EQ(tree->cursorFolder(), dir("sub"));
    EXPECT_EQ(tree->files().size(), 1) << "match-b.txt";
}

TEST_F(SearchMode, TwoPaneLayoutSearchesInEachPaneUntilTheLastGivesItUp)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    // The right pane covers a gallery and the left one a plain file list, so each Escape below has
    // something different to give back.
    state().setDualContent(DualPaneContent::gallery, PaneSide::right);
    search().beginFileSearch();
    EXPECT_EQ(state().dualContent(PaneSide::left), DualPaneContent::search);
    state().setFocusedSide(PaneSide::right);
    // With the focus in the other pane, a second begin adds a search there instead of ending the
    // first. Escape then gives up the focused pane only, and the mode lasts until no pane shows a
    // search.
    search().beginFileSearch();
    EXPECT_EQ(state().dualContent(PaneSide::right), DualPaneContent::search);
    EXPECT_EQ(search().searchHostSide(), PaneSide::right);

    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_EQ(state().dualContent(PaneSide::right), DualPaneContent::gallery) << "the covered gallery is back";
    EXPECT_TRUE(search().isFileSearchMode);
    state().setFocusedSide(PaneSide::left);
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_EQ(state().dualContent(PaneSide::left), DualPaneContent::filer);
    EXPECT_FALSE(search().isFileSearchMode);
}

TEST_F(SearchMode, AnUnsavedEditorKeepsTheSearchOut)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().setDualContent(DualPaneContent::editor, PaneSide::left);
    // The flag alone stands for unsaved text. The begin call must then change neither the mode nor
    // what the pane shows.
    state().editor().isDirty = true;
    search().beginFileSearch();
    EXPECT_FALSE(search().isFileSearchMode);
    EXPECT_EQ(state().dualContent(PaneSide::left), DualPaneContent::editor);
}

TEST_F(SearchMode, TheFolderASearchStartsIn)
{
    FTPDirectoryLocation site;
    site.host = "example.org";
    const QString home = Paths::homeFolder();
    // Row one asks for the right pane, which is on a server, and gets the left pane's folder. Row
    // three shows that this does not work the other way: a left pane on a server gives the home
    // folder although the right one is local. An archive counts as the folder that holds it, not
    // as the path inside it.
    struct Row {
        FilerLocation left, right;
        PaneSide side;
        QString folder;
    } rows[] = {
        {FilerLocation::directory(dir("sub")), FilerLocation::ftp(site), PaneSide::right, dir("sub")},
        {FilerLocation::ftp(site), FilerLocation::ftp(site), PaneSide::right, home},
        {FilerLocation::ftp(site), FilerLocation::directory(dir.path()), PaneSide::left, home},
        {FilerLocation::zip(dir("archive.zip"), "inner/"), FilerLocation::ftp(site), PaneSide::left, dir.path()},
    };
    for (const Row &row : rows) {
        state().setLocation(row.left, PaneSide::left);
        state().setLocation(row.right, PaneSide::right);
        EXPECT_EQ(search().openFolderForFileSearch(row.side), row.folder) << row.folder.toStdString();
    }
}

TEST_F(SearchMode, ThePlaceFieldNamesTheFolderToSearch)
{
    // HOME belongs to the whole process, so it is put back after the loop. The checks in between
    // are EXPECTs, which do not leave the test early and so cannot skip that step.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", dir("sub").toUtf8());
    search().beginFileSearch();
    // Relative text is taken from the pane's folder and blanks around it are dropped, so "  sub  "
    // gives sub. A missing folder and a plain file both give no value.
    const struct Row {
        QString typed;
        std::optional<QString> folder;
    } rows[] = {
        {"", dir.path()}, {"  sub  ", dir("sub")}, {"~", dir("sub")}, {"/", QStringLiteral("/")},
        {dir("sub"), dir("sub")}, {"missing", std::nullopt}, {"match-a.txt", std::nullopt},
    };
    for (const Row &row : rows) {
        search().setFileSearchScopePath(row.typed);
        EXPECT_EQ(search().fileSearchScopeURL(), row.folder) << row.typed.toStdString();
    }
    qputenv("HOME", oldHome);

    // The loop's last row left a file name in the place field, so this search has no folder to
    // walk and ends with an error and no hits.
    ASSERT_TRUE(bench->find("match"));
    EXPECT_EQ(search().folderSearch().lastError.get(), state().localized("search.no_place"));
    EXPECT_TRUE(search().folderSearch().results->isEmpty());
    // A valid place starts the search again with the query kept. Titles are relative to the place,
    // hence "match-b.txt" without "sub/".
    search().setFileSearchScopePath("sub");
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    EXPECT_EQ(bench->titles(), QStringList{"match-b.txt"});
}

TEST_F(SearchMode, QuickTypingStartsOneSearchAfterThePause)
{
    search().beginFileSearch();
    search().searchDelay = std::chrono::milliseconds(280);
    // The generation is read before the typing, so the difference counts searches really started:
    // five changes of the query must add one.
    const int before = search().folderSearch().searchGeneration();
    for (const char *typed : {"m", "ma", "mat", "matc", "match"})
        search().setFileSearchQuery(typed);
    EXPECT_TRUE(search().folderSearch().isSearching) << "searching shows from the first keystroke";
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    EXPECT_EQ(search().folderSearch().searchGeneration(), before + 1);
    EXPECT_EQ(bench->titles(), (QStringList{"match-a.txt", "sub/match-b.txt"}));

    // A query of blanks counts as none: the state and the hits are cleared within the call, with
    // no wait.
    search().setFileSearchQuery("   ");
    const FolderSearchService &service = search().folderSearch();
    EXPECT_FALSE(service.isSearching || service.didCompleteSearch || service.lastError->has_value());
    EXPECT_TRUE(service.results->isEmpty());
}

TEST_F(SearchMode, TheSameSortSearchesAgainTheSameTargetDoesNot)
{
    search().beginFileSearch();
    ASSERT_TRUE(bench->find("match"));
    // Name is already the target, so no search starts, but the keyboard still moves to the target
    // field. Setting the sort that is already in force does search again.
    search().setFileSearchTarget(FolderSearchTarget::name);
    EXPECT_FALSE(search().folderSearch().isSearching);
    EXPECT_EQ(search().fileSearchFocusField.get(), FileSearchFocusField::target);
    search().setFileSearchSort(FolderSearchSort::name);
    EXPECT_TRUE(search().folderSearch().isSearching);
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));

    search().cycleFileSearchTarget(1);
    EXPECT_EQ(search().fileSearchTarget.get(), FolderSearchTarget::contents);
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    // No file name contains "beta", so this hit can come only from the text of match-b.txt.
    search().setFileSearchQuery("beta");
    ASSERT_TRUE(waitUntil([&] { return search().folderSearch().didCompleteSearch.get(); }));
    EXPECT_EQ(bench->titles(), QStringList{"sub/match-b.txt"}) << "found by its text";
    search().cycleFileSearchSort(-1);
    EXPECT_EQ(search().fileSearchSort.get(), FolderSearchSort::date);
}

TEST_F(SearchMode, NothingIsStoredWhileTheModeIsOff)
{
    // No search has begun here, so both setters must leave the defaults standing.
    search().setFileSearchQuery("match");
    search().setFileSearchSort(FolderSearchSort::size);
    EXPECT_TRUE(search().fileSearchQuery->isEmpty());
    EXPECT_EQ(search().fileSearchSort.get(), FolderSearchSort::name);
    EXPECT_FALSE(search().folderSearch().isSearching);
}
