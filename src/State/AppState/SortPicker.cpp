// The sort picker: a three-row list over the focused file pane that chooses its sort order.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include <algorithm>
#include <iterator>

namespace {
// Opens the picker on the sort mode in force, moves its selection and applies the chosen row. A
// row number is an index into FilerSortModes::all, so rowCount follows that table and both
// wrapping and the range check depend on it. Moving and confirming do nothing unless
// beginSortPicker has opened the picker.
constexpr int rowCount = int(std::size(FilerSortModes::all));
} // namespace

void AppState::beginSortPicker()
{
    if (!focusedFilerSide())
        return;
    m_fileSearch->endFileSearch();
    if (m_navigation->isJumpDialogOpen)
        m_navigation->endJumpDialog();
    if (m_navigation->isPairDialogOpen)
        m_navigation->endPairDialog();
    if (m_navigation->isVolumePickerOpen)
        m_navigation->endVolumePicker();
    if (m_fileOperations->isWildcardPromptOpen) {
        m_fileOperations->isWildcardPromptOpen = false;
        resignOverlayTextFocus();
    }
    if (isSearching)
        endSearch(true);

    const FilerSortMode current = sortMode(focusedFilerSide().value_or(PaneSide::left));
    const auto *row = std::find(std::begin(FilerSortModes::all), std::end(FilerSortModes::all), current);
    // A mode missing from the table starts at row 0; the end position would be an index past the
    // last row.
    sortPickerSelection = row == std::end(FilerSortModes::all) ? 0 : int(row - std::begin(FilerSortModes::all));
    isSortPickerOpen = true;
}

// With three rows, -1 from row 0 gives -1, then 2 after adding rowCount, so the selection wraps to
// the last row.
void AppState::moveSortPickerSelection(int delta)
{
    if (!isSortPickerOpen)
        return;
    // A true modulo, so that no delta can give a negative row.
    sortPickerSelection = ((sortPickerSelection + delta) % rowCount + rowCount) % rowCount;
}

void AppState::confirmSortPicker(std::optional<int> row)
{
    if (!isSortPickerOpen)
        return;
    const int chosen = row.value_or(sortPickerSelection);
    // A row out of range changes nothing and leaves the picker open.
    if (chosen < 0 || chosen >= rowCount)
        return;
    isSortPickerOpen = false;
    applySortMode(FilerSortModes::all[chosen], std::nullopt);
}

void AppState::endSortPicker()
{
    if (isSortPickerOpen)
        isSortPickerOpen = false;
}
