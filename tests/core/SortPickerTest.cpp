// The sort picker: opening on the pane's mode, wrapping, choosing by digit and by Return, Esc.
#include "KeyBench.h"
#include "TestDir.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Navigation/Navigation.h"

#include <gtest/gtest.h>

namespace {

// Two files whose order depends on the mode: by name and by size large.txt comes first, by
// timestamp small.txt, because the newest goes on top.
class SortPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is filled and dated before KeyBench gets its path, so no test relies on a
        // later refresh.
        dir.file("small.txt", "x");
        dir.file("large.txt", QByteArray(5000, 'x'));
        dir.setModificationTime("small.txt", QDateTime::currentDateTime());
        dir.setModificationTime("large.txt", QDateTime::currentDateTime().addDays(-3));
        bench = std::make_unique<KeyBench>(dir.path());
    }
    AppState &state() { return *bench->state; }
    // The first file is expected at index 1 of the displayed entries, not at 0.
    QString firstFile() const { return bench->state->displayedEntries(PaneSide::left).value(1).name; }

    TestDir dir;
    // Declared after dir, so it is destroyed first, while the folder still exists.
    std::unique_ptr<KeyBench> bench;
};

} // namespace

TEST_F(SortPicker, OpensOnTheFocusedPanesModeAndClosesWhatWouldOverlapIt)
{
    // Size is row 2. Starting from it proves that the highlight comes from the pane's mode and not
    // from a default of 0.
    state().applySortMode(FilerSortMode::size, std::nullopt);
    state().navigation().isJumpDialogOpen = true;
    state().navigation().isVolumePickerOpen = true;
    state().fileOperations().isWildcardPromptOpen = true;
    state().beginSearch();
    state().fileSearch().isFileSearchMode = true;
    state().beginSortPicker();
    EXPECT_TRUE(state().isSortPickerOpen);
    EXPECT_EQ(state().sortPickerSelection.get(), 2);
    EXPECT_FALSE(state().navigation().isJumpDialogOpen || state().navigation().isVolumePickerOpen || state().fileOperations().isWildcardPromptOpen ||
                 state().fileSearch().isFileSearchMode || state().isSearching);
}

TEST_F(SortPicker, DoesNothingWithoutAFocusedFilePane)
{
    // With the editor in the focused right pane there is no file list to sort, so the call must
    // leave the picker closed.
    state().rightMode = RightPaneMode::editor;
    state().setFocusedSide(PaneSide::right);
    state().beginSortPicker();
    EXPECT_FALSE(state().isSortPickerOpen);
}

TEST_F(SortPicker, KeysWrapApplyAndCancel)
{
    // Name order, the starting mode. The picker's rows are 0 name, 1 timestamp and 2 size.
    EXPECT_EQ(firstFile(), "large.txt");
    EXPECT_TRUE(bench->send(letter('s')));
    EXPECT_EQ(state().sortPickerSelection.get(), 0);
    EXPECT_TRUE(bench->send(press(Qt::Key_Up)));
    EXPECT_EQ(state().sortPickerSelection.get(), 2) << "Up on the first row wraps to the last";
    EXPECT_TRUE(bench->send(press(Qt::Key_Down)));
    EXPECT_EQ(state().sortPickerSelection.get(), 0) << "Down on the last row wraps to the first";
    EXPECT_TRUE(bench->send(press(Qt::Key_4, {}, "4"))) << "consumed, no such row";
    EXPECT_TRUE(state().isSortPickerOpen);

    // Digits count from one, so 2 confirms row 1 without Return, while 4 above would have been row
    // 3, past the end.
    EXPECT_TRUE(bench->send(press(Qt::Key_2, {}, "2")));
    EXPECT_FALSE(state().isSortPickerOpen);
    EXPECT_EQ(state().sortMode(PaneSide::left), FilerSortMode::timestamp) << "2 applies at once";
    EXPECT_EQ(firstFile(), "small.txt");

    EXPECT_TRUE(bench->send(letter('s')));
    // Opening again starts at the mode now in force, timestamp. Down then moves to row 2 and
    // Return confirms it.
    EXPECT_EQ(state().sortPickerSelection.get(), 1);
    EXPECT_TRUE(bench->send(press(Qt::Key_Down)));
    EXPECT_TRUE(bench->send(press(Qt::Key_Return, {}, "\r")));
    EXPECT_EQ(state().sortMode(PaneSide::left), FilerSortMode::size);
    EXPECT_EQ(firstFile(), "large.txt");
    EXPECT_EQ(state().sortMode(PaneSide::right), FilerSortMode::name) << "only the focused pane";

    EXPECT_TRUE(bench->send(letter('s')));
    EXPECT_TRUE(bench->send(press(Qt::Key_Up)));
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().isSortPickerOpen);
    EXPECT_EQ(state().sortMode(PaneSide::left), FilerSortMode::size) << "Esc keeps the mode";
    EXPECT_EQ(state().sortPickerSelection.get(), 1) << "the highlight stays until the next opening";
}

TEST_F(SortPicker, ConfirmOutsideTheRowsChangesNothing)
{
    state().beginSortPicker();
    // 3 is the first value past the rows and -1 the last one before them. A refused row also
    // leaves the picker open.
    for (int row : {3, -1, 99}) {
        state().confirmSortPicker(row);
        EXPECT_TRUE(state().isSortPickerOpen) << row;
        EXPECT_EQ(state().sortMode(PaneSide::left), FilerSortMode::name) << row;
    }
    // The highlight is at 0, and 0 - 7 wraps to 2, since -7 + 9 = 2. A plain C++ remainder would
    // give -1.
    state().moveSortPickerSelection(-7);
    EXPECT_EQ(state().sortPickerSelection.get(), 2) << "any delta lands on a row";
    state().endSortPicker();
    state().moveSortPickerSelection(1);
    state().confirmSortPicker(0);
    EXPECT_EQ(state().sortPickerSelection.get(), 2) << "closed: nothing moves";
    EXPECT_EQ(state().sortMode(PaneSide::left), FilerSortMode::name);
}
