/*
 * Loads the stored bookmarks and pane pairs and connects the pickers and list dialogs to the rest
 * of the program. Overlay calls arrive with a slot, and a switch passes each on to the methods of
 * that picker or dialog. The jump and pair dialogs share one key handler, which tells them apart
 * by a flag. A key handler's result says whether the key was used up; false lets it go on, for
 * instance into a filter field.
 */
#include "Features/Navigation/Navigation.h"

#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

#include <QJsonArray>
#include <QJsonObject>

Navigation::Navigation(AppState &state)
    : Feature(state), m_startupDirectory(resolvedStartupDirectory()), m_volumes(VolumeEnvironment::system())
{
    // A pair waiting for the two-pane layout goes on (or is dropped) once the editor's question is answered.
    connect(&state, &AppState::changed, this, &Navigation::pairLayoutSettled);
}

Navigation::~Navigation() = default;

// Takes over each stored list only if its shape is right. One entry of the wrong type makes the
// whole stored list count for nothing, and the value in memory stays as it was.
void Navigation::loadSettings()
{
    SettingsStore &store = SettingsStore::shared();
    if (const auto stored = store.array(QStringLiteral("jumpBookmarks"))) {
        QStringList list;
        bool allStrings = true;
        for (const QJsonValue &v : *stored) {
            if (!v.isString()) {
                allStrings = false;
                break;
            }
            list << v.toString();
        }
        if (allStrings) {
            jumpBookmarks = dedupeJumpBookmarks(list);
            // Written back only when cleaning changed something, such as a duplicate or a trailing
            // slash, so an ordinary start saves nothing.
            if (jumpBookmarks.get() != list)
                persistJumpBookmarks();
        }
    }

    if (const auto stored = store.array(QStringLiteral("panePairs"))) {
        QList<PanePair> pairs;
        bool wellFormed = true;
        for (const QJsonValue &v : *stored) {
            if (!v.isObject()) {
                wellFormed = false;
                break;
            }
            const QJsonObject o = v.toObject();
            // Any value that isn't a string spoils the whole list, even under a key that isn't
            // used here.
            for (auto it = o.begin(); it != o.end(); ++it)
                wellFormed = wellFormed && it.value().isString();
            // An object without both sides is skipped, and the other pairs are still loaded.
            if (o.contains(QLatin1String("left")) && o.contains(QLatin1String("right")))
                pairs.append({o.value(QLatin1String("left")).toString(), o.value(QLatin1String("right")).toString()});
        }
        if (wellFormed)
            panePairs = dedupePanePairs(pairs);
    }
}

// ---------------------------------------------------------------- overlays and keys

bool Navigation::isOverlayOpen(OverlaySlot slot) const
{
    switch (slot) {
    case OverlaySlot::volumePicker: return isVolumePickerOpen;
    case OverlaySlot::openWithPicker: return isOpenWithPickerOpen;
    case OverlaySlot::jumpDialog: return isJumpDialogOpen;
    case OverlaySlot::pairDialog: return isPairDialogOpen;
    default: return false;
    }
}

void Navigation::dismissOverlay(OverlaySlot slot)
{
    switch (slot) {
    case OverlaySlot::volumePicker: endVolumePicker(); break;
    case OverlaySlot::openWithPicker: endOpenWithPicker(); break;
    case OverlaySlot::jumpDialog: endJumpDialog(); break;
    case OverlaySlot::pairDialog: endPairDialog(); break;
    default: break;
    }
}

// The volume and open-with pickers use up every key, also those they have no action for, so
// nothing typed reaches the panes behind them. The list dialogs have a text field and decide key
// by key.
bool Navigation::handlePickerKey(OverlaySlot slot, const KeyRoute &key)
{
    switch (slot) {
    case OverlaySlot::volumePicker:
        // The volume picker has no filter field, so a plain letter can serve as a command here.
        if (key.code == KeyCode::escape)
            endVolumePicker();
        else if (key.isVerticalArrow())
            moveVolumePickerSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmVolumePicker(std::nullopt);
        else if (key.is("u"))
            unmountVolumePickerSelection();
        return true;
    case OverlaySlot::openWithPicker:
        if (key.code == KeyCode::escape)
            endOpenWithPicker();
        else if (key.isVerticalArrow())
            moveOpenWithSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmOpenWith(std::nullopt);
        return true;
    case OverlaySlot::jumpDialog: return handleListDialogKey(key, true);
    case OverlaySlot::pairDialog: return handleListDialogKey(key, false);
    default: return false;
    }
}

bool Navigation::handleListDialogKey(const KeyRoute &key, bool jump)
{
    // While an input method is composing, even Escape and Return belong to it, so this test has to
    // come before all the others.
    if (state().isIMEComposing())
        return false;
    // Decides who owns Delete and "s": the row when one is selected, else the text in the filter
    // field.
    const bool rowSelected = jump ? jumpSelectedPath->has_value() : pairSelectedIdentity->has_value();
    if (key.code == KeyCode::escape) {
        jump ? endJumpDialog() : endPairDialog();
        return true;
    }
    // Leads from any row straight back to the filter field.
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
    if (ignoring.size() == 1 && ignoring[0] >= QLatin1Char('1') && ignoring[0] <= QLatin1Char('9')) {
        const int digit = ignoring[0].digitValue();
        jump ? jumpByDigit(digit) : pairByDigit(digit);
        return true;
    }
    // Without a selected row the key falls through and edits the filter text.
    if (key.isDelete() && rowSelected) {
        jump ? deleteJumpSelection() : deletePairSelection();
        return true;
    }
    if (jump && key.is("s") && rowSelected) {
        setStartupDirectoryFromJump();
        return true;
    }
    // Doesn't depend on a selected row, so plus adds a bookmark or pair even while the filter has
    // the focus. The typed text and the character without modifiers are both tested, and either
    // one is enough.
    if (key.event.text == QLatin1String("+") || ignoring == QLatin1String("+")) {
        jump ? bookmarkCurrentDirectory() : bookmarkCurrentPanePair();
        return true;
    }
    return rowSelected; // without a selected row the key goes to the filter field
}
