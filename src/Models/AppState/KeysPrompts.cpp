// The key tables of the open prompts, the pickers and the jump and pair dialogs.
#include "Models/AppState.h"

#include "Models/AppState/KeyRoute.h"

// The first open prompt in this order gets the key. An empty result means none is open, and the
// search and pickers are asked next.
std::optional<bool> AppState::routePromptKey(const KeyRoute &key)
{
    // A one-field prompt takes only Esc; everything else is typing.
    const auto textPrompt = [&](void (AppState::*end)()) {
        // While an input method composes, Esc is left to it, so the prompt stays open.
        if (key.code != KeyCode::escape || isIMEComposing())
            return false;
        (this->*end)();
        return true;
    };
    if (createItemKind->has_value())
        return textPrompt(&AppState::endCreateItemPrompt);
    if (isWildcardPromptOpen)
        return textPrompt(&AppState::endWildcardTagPrompt);
    if (isRenamePromptOpen)
        return textPrompt(&AppState::endRenamePrompt);
    if (isZipNamePromptOpen)
        return textPrompt(&AppState::endZipNamePrompt);
    if (isCopyAsNamePromptOpen)
        return textPrompt(&AppState::endCopyAsNamePrompt);
    // This prompt and the connect prompt have several fields to move between, so they use tables
    // of their own.
    if (isAttributePromptOpen)
        return routeAttributePromptKey(key);
    if (copyMovePathKind->has_value())
        return textPrompt(&AppState::endCopyMovePathPrompt);
    if (isFtpConnectPromptOpen)
        return routeFtpConnectKey(key);
    return std::nullopt;
}

// Outside composition each key is used up, also one that fits no branch, so that letters do not
// act on the pane behind. Digits count only in fields 1 and 2.
bool AppState::routeAttributePromptKey(const KeyRoute &key)
{
    if (isIMEComposing())
        return false;
    if (key.code == KeyCode::escape)
        endAttributePrompt();
    else if (key.isVerticalArrow())
        moveAttributeFocus(key.arrowDelta());
    else if (key.isHorizontalArrow())
        moveAttributeFieldCursor(key.arrowDelta());
    else if (key.code == KeyCode::space)
        toggleAttributeFieldAtCursor();
    else if (key.isConfirm())
        confirmAttributePrompt();
    else if ((attributeFocusField == 1 || attributeFocusField == 2) && key.event.charactersIgnoringModifiers &&
             !key.event.charactersIgnoringModifiers->isEmpty() && key.event.charactersIgnoringModifiers->front().isNumber())
        setAttributeDigit(key.event.charactersIgnoringModifiers->front());
    return true;
}

// Works in two stages: the profile list, then the form opened from it. Esc in the form returns
// through closeFtpForm, Esc in the list ends the prompt.
bool AppState::routeFtpConnectKey(const KeyRoute &key)
{
    if (!ftpFormOpen) {
        // The profile list takes every key; Esc closes it even while an input method composes.
        if (key.code == KeyCode::escape)
            endFtpConnectPrompt();
        else if (key.isVerticalArrow())
            moveFtpSelection(key.arrowDelta());
        else if (key.isConfirm())
            openFtpForm();
        else if (key.isDelete())
            deleteFtpProfile();
        // Keys that do nothing in the list are used up too.
        return true;
    }
    if (key.code == KeyCode::escape && !isIMEComposing()) {
        closeFtpForm();
        return true;
    }
    // Also catches the Esc that the test above let pass during composition.
    if (isIMEComposing())
        return false;
    if (key.isVerticalArrow()) {
        moveFtpFormField(key.arrowDelta());
        return true;
    }
    // Fields 4 and 5 are switches; in the others Space is typed as text.
    if (key.code == KeyCode::space && (ftpFormField == 4 || ftpFormField == 5)) {
        toggleFtpFormSwitch();
        return true;
    }
    if (key.isConfirm()) {
        confirmFtpConnectPrompt();
        return true;
    }
    return false; // typed into the form's field
}

// An open sort, volume or open-with picker uses up each key, even one without a branch. The jump
// and pair dialogs have a filter field and may return false.
std::optional<bool> AppState::routePickerKey(const KeyRoute &key)
{
    if (isSortPickerOpen) {
        // Keys 1 to 3 pick a row without moving to it first. The row index starts at 0, so "3"
        // confirms index 2.
        if (key.code == KeyCode::escape)
            endSortPicker();
        else if (key.isVerticalArrow())
            moveSortPickerSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmSortPicker();
        else if (key.is("1") || key.is("2") || key.is("3"))
            confirmSortPicker(key.character->toInt() - 1);
        return true;
    }
    if (isVolumePickerOpen) {
        if (key.code == KeyCode::escape)
            endVolumePicker();
        else if (key.isVerticalArrow())
            moveVolumePickerSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmVolumePicker(std::nullopt);
        else if (key.is("u"))
            unmountVolumePickerSelection();
        return true;
    }
    if (isOpenWithPickerOpen) {
        if (key.code == KeyCode::escape)
            endOpenWithPicker();
        else if (key.isVerticalArrow())
            moveOpenWithSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmOpenWith(std::nullopt);
        return true;
    }
    if (isJumpDialogOpen)
        return routeListDialogKey(key, true);
    if (isPairDialogOpen)
        return routeListDialogKey(key, false);
    return std::nullopt;
}

// One table for both dialogs: jump chooses which set of methods is called. Only the "s" command
// exists for the jump dialog alone.
bool AppState::routeListDialogKey(const KeyRoute &key, bool jump)
{
    if (isIMEComposing())
        return false;
    // Decides between command and typing: with a selected row, Delete and "s" act on it; without
    // one they belong to the filter text.
    const bool rowSelected = jump ? jumpSelectedPath->has_value() : pairSelectedIdentity->has_value();
    if (key.code == KeyCode::escape) {
        jump ? endJumpDialog() : endPairDialog();
        return true;
    }
    if (key.code == KeyCode::home) {
        jump ? focusJumpFilter() : focusPairFilter();
        return true;
    }
    if (key.isVerticalArrow()) {
        jump ? moveJumpSelection(key.arrowDelta()) : movePairSelection(key.arrowDelta());
        return true;
    }
    if (key.isConfirm()) {
        jump ? confirmJumpSelection() : confirmPairSelection();
        return true;
    }
    // Tested before the filter field sees the key: 1 to 9 are never typed into it.
    const QString ignoring = key.event.charactersIgnoringModifiers.value_or(QString());
    // The length test comes first, as an empty string has no character at index 0. The digit is
    // passed on as typed, so "7" gives 7; "0" is not taken.
    if (ignoring.size() == 1 && ignoring[0] >= QLatin1Char('1') && ignoring[0] <= QLatin1Char('9')) {
        const int digit = ignoring[0].digitValue();
        jump ? jumpByDigit(digit) : pairByDigit(digit);
        return true;
    }
    // Without a selected row this falls through, and Delete edits the filter.
    if (key.isDelete() && rowSelected) {
        jump ? deleteJumpSelection() : deletePairSelection();
        return true;
    }
    if (jump && key.is("s") && rowSelected) {
        setStartupDirectoryFromJump();
        return true;
    }
    // Either reading of the key will do, because the plus may need Shift on some keyboards and
    // then show up in only one of them. It is taken even without a selected row, so it cannot be
    // typed into the filter.
    if (key.event.text == QLatin1String("+") || ignoring == QLatin1String("+")) {
        jump ? bookmarkCurrentDirectory() : bookmarkCurrentPanePair();
        return true;
    }
    return rowSelected; // without a selected row the key goes to the filter field
}
