// Key routing by precedence, the Shift and Fn state, and the predicates the routing asks.
#include "Models/AppState.h"

#include "Models/AppState/KeyRoute.h"
#include "Services/ArchiveService.h"

#include <QMetaObject>
#include <QTimer>

namespace {
// The release watch re-reads the function key at this interval, so a release that brings no event
// of its own is noticed about 50 ms later.
constexpr int functionKeyPollMilliseconds = 50;
// Shift is left out on purpose: Shift+F8 must still give the letter "d", which the search pane
// then handles as its shifted delete.
constexpr uint32_t letterBlockingFlags = ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
constexpr uint32_t selectAllFlags = ModifierFlag::shift | letterBlockingFlags;
} // namespace

// Keeps two readings of one key. dialogCharacter is the lowercased character of the event, while
// character has F4 to F8 replaced by their letters. F5 therefore gives "c" to the pane tables, and
// a dialog still sees F5 itself.
KeyRoute KeyRoute::from(const KeyInput &event)
{
    KeyRoute route;
    route.event = event;
    route.code = event.keyCode;
    route.shift = event.has(ModifierFlag::shift);
    route.option = event.has(ModifierFlag::option);
    route.control = event.has(ModifierFlag::control);
    // Command is not looked at here; handleKeyEvent has already returned for Command chords before
    // it builds a route.
    route.shiftOnly = route.shift && !route.option && !route.control;
    if (event.charactersIgnoringModifiers)
        route.dialogCharacter = event.charactersIgnoringModifiers->toLower();
    route.character = route.dialogCharacter;
    if (const auto letter = AppState::commanderLetter(event))
        route.character = letter;
    return route;
}

// True means the key is used up; false leaves it to the focused text field or the menus. The first
// level that claims the key ends the routing, so the order of the tests is the precedence.
bool AppState::handleKeyEvent(const KeyInput &key)
{
    // A key without the Fn flag does not prove that Fn is up, so the keyboard is asked instead.
    if (!key.has(ModifierFlag::function))
        setFunctionKeyDown(hardwareFunctionKeyDown());

    // While a transfer runs, keys are swallowed here, before dialogs and panes can act on them.
    // Esc is the one that does something.
    if (isTransferring()) {
        if (key.keyCode == KeyCode::escape)
            cancelTransfer();
        return true;
    }

    if (key.has(ModifierFlag::command)) {
        const uint32_t flags = key.modifierFlags & ModifierFlag::deviceIndependentMask;
        // Must come before the plain Command tests below. If text has the focus or a prompt is
        // open, Command+A drops through to the final false, so the field or menu can have it.
        if (isFilerSelectAllShortcut(flags, key.keyCode, key.charactersIgnoringModifiers) &&
            !responderShouldSelectAllText() && !blocksFilerSelectAll()) {
            // The right half of the file-and-viewer layout is a viewer, editor or gallery.
            if (m_focusedSide == PaneSide::left || layoutMode == LayoutMode::dualFiler)
                selectAllFilerItems();
            // Used up even if the focused right half has no list to select in.
            return true;
        }
        // Only bare Command with Left or Right moves the focus; with a further modifier the chord
        // is left to the menus.
        if (key.has(ModifierFlag::shift) || key.has(ModifierFlag::option) || key.has(ModifierFlag::control))
            return false;
        if (key.keyCode == KeyCode::left || key.keyCode == KeyCode::right)
            return movePaneFocus(key.keyCode == KeyCode::right);
        return false; // the menus' shortcuts
    }

    const KeyRoute route = KeyRoute::from(key);
    // Set only after the Command branch has returned, so a Command+Shift chord does not touch the
    // Shift state here.
    setShiftKeyDown(route.shiftOnly);

    // A shown dialog takes every key, with F4 to F8 still as themselves.
    if (handleDosDialogKey(route.dialogCharacter, route.code, route.shift))
        return true;

    // An empty result means the level is not concerned and the next one is asked. A false is an
    // answer too: the routing stops and the key goes to the text field.
    for (auto level : {&AppState::routePromptKey, &AppState::routeFileSearchKey, &AppState::routePickerKey})
        if (const auto used = (this->*level)(route))
            return *used;

    // Stands after the prompts, search and pickers, where Shift+Tab has its own use, but before
    // the pane modes, so the panes can be swapped from a viewer or editor as well.
    if (route.code == KeyCode::tab && route.shiftOnly && layoutMode == LayoutMode::dualFiler) {
        swapDualFilerPanes();
        return true;
    }

    // The gallery may hand a key on to the file-pane table below; the editor and viewer answer for
    // good once they have the focus.
    for (auto level : {&AppState::routeGalleryKey, &AppState::routeEditorKey, &AppState::routeViewerKey})
        if (const auto used = (this->*level)(route))
            return *used;

    if (isSearching)
        return routeListFilterKey(route);
    return routeFilePaneKey(route);
}

// ---------------------------------------------------------------- modifier state

void AppState::setShiftKeyDown(bool down)
{
    // handleKeyEvent comes here on each routed key, so without this test a held Shift would start
    // the free-space refresh again with every key.
    if (down == isShiftKeyDown)
        return;
    isShiftKeyDown = down;
    if (down)
        refreshFTPFreeSpaceForShift();
    else
        ftpFreeSpaceFetchKey.clear();
}

void AppState::updateModifierFlags(const KeyInput &key)
{
    // Unlike shiftOnly in KeyRoute, this mask also contains Command.
    setShiftKeyDown(key.has(ModifierFlag::shift) && !key.has(letterBlockingFlags));
    if (key.keyCode == KeyCode::function && key.has(ModifierFlag::function)) {
        if (!isFunctionKeyDown)
            isFunctionKeyDown = true;
        armFunctionKeyReleaseWatch();
        return;
    }
    // The change itself says what is held now; asking the display server again can lag
    // behind the event (and the headless platform only echoes the last event it processed).
    setFunctionKeyDown(key.has(ModifierFlag::function));
}

// The timer is brought into line even if the value is unchanged. Its own tick calls this method,
// so the polling ends itself on the first tick that reads the key as up.
void AppState::setFunctionKeyDown(bool down)
{
    if (down != isFunctionKeyDown)
        isFunctionKeyDown = down;
    if (down)
        armFunctionKeyReleaseWatch();
    else if (m_functionKeyReleaseWatch)
        m_functionKeyReleaseWatch->stop();
}

void AppState::armFunctionKeyReleaseWatch()
{
    // Starting an active QTimer begins its interval anew, so key repeats faster than 50 ms could
    // otherwise keep putting off the tick.
    if (isFunctionKeyReleaseWatchArmed())
        return;
    if (!m_functionKeyReleaseWatch) {
        // A child of the state: it dies with it, so a tick never finds the state gone.
        m_functionKeyReleaseWatch = new QTimer(this);
        m_functionKeyReleaseWatch->setInterval(functionKeyPollMilliseconds);
        connect(m_functionKeyReleaseWatch, &QTimer::timeout, this,
                [this] { setFunctionKeyDown(hardwareFunctionKeyDown()); });
    }
    m_functionKeyReleaseWatch->start();
}

bool AppState::isFunctionKeyReleaseWatchArmed() const
{
    return m_functionKeyReleaseWatch && m_functionKeyReleaseWatch->isActive();
}

bool AppState::hardwareFunctionKeyDown() const
{
    // Without a keyboard context the key reads as up, which also stops a running watch at its next
    // tick.
    return m_keyboardContext && m_keyboardContext->isFunctionKeyHeld();
}

// ---------------------------------------------------------------- predicates

std::optional<QString> AppState::commanderLetter(const KeyInput &key)
{
    if (key.has(letterBlockingFlags))
        return std::nullopt;
    // These are the letters the mode tables ask for, so F5 and C run through the same branch and
    // need no second test there.
    switch (key.keyCode) {
    case KeyCode::f4: return QStringLiteral("e");
    case KeyCode::f5: return QStringLiteral("c");
    case KeyCode::f6: return QStringLiteral("m");
    case KeyCode::f7: return QStringLiteral("k");
    case KeyCode::f8: return QStringLiteral("d");
    default: return std::nullopt;
    }
}

bool AppState::isFilerSelectAllShortcut(uint32_t flags, uint16_t keyCode, const std::optional<QString> &character)
{
    // Of the four modifiers only Command may be set: Command+Shift+A leaves two bits after the
    // mask and fails. Bits outside the mask, such as Fn, do not matter.
    if ((flags & selectAllFlags) != ModifierFlag::command)
        return false;
    // The key position is tried first, then the character, so an "a" typed from another position
    // counts too.
    if (keyCode == KeyCode::a)
        return true;
    return character && character->toLower() == QLatin1String("a");
}

KeyboardContext::FocusKind AppState::textFocusKind() const
{
    return m_keyboardContext ? m_keyboardContext->focusKind() : KeyboardContext::FocusKind::none;
}

bool AppState::responderShouldSelectAllText() const
{
    switch (textFocusKind()) {
    case KeyboardContext::FocusKind::none: return false;
    case KeyboardContext::FocusKind::textField:
    case KeyboardContext::FocusKind::editableTextView: return true;
    // Read-only text takes the shortcut only if the viewer is in the focused pane; otherwise the
    // file list gets it.
    case KeyboardContext::FocusKind::readOnlyTextView: return viewerHostSide() == m_focusedSide;
    }
    return false;
}

// Covers the same prompts, search and pickers that routePromptKey, routeFileSearchKey and
// routePickerKey test. A new one must be added here too, or Command+A would select files behind
// it.
bool AppState::blocksFilerSelectAll() const
{
    return hasActiveDosDialog() || createItemKind->has_value() || isRenamePromptOpen || isZipNamePromptOpen ||
           isFtpConnectPromptOpen || isCopyAsNamePromptOpen || isWildcardPromptOpen || isAttributePromptOpen ||
           copyMovePathKind->has_value() || isFileSearchMode || isJumpDialogOpen || isPairDialogOpen ||
           isSortPickerOpen || isVolumePickerOpen || isOpenWithPickerOpen;
}

bool AppState::isIMEComposing() const
{
    return m_keyboardContext && m_keyboardContext->isComposing();
}

// Looks at both ends of a move: the focused list as the source and the other pane as the target.
// Without a focused list nothing is reported as blocked.
bool AppState::isFocusedMoveBlocked() const
{
    const auto side = focusedFilerSide();
    if (!side)
        return false;
    if (ftpBlocksMove(*side))
        return true;
    // Only ZIP archives are written by the program itself; the others are read-only.
    const auto inReadOnlyArchive = [this](PaneSide s) {
        const FilerLocation &where = location(s);
        return where.isZip() && ArchiveService::format(where.url) != ArchiveFormat::zip;
    };
    if (inReadOnlyArchive(*side))
        return true;
    // The other pane counts as a target only while it shows a plain list in the dual layout; a
    // viewer or tree there does not block the move.
    return isPlainFilerPane(other(*side)) && inReadOnlyArchive(other(*side));
}

void AppState::resignOverlayTextFocus()
{
    // On the next turn, so that a field still busy with the key that closed its prompt lets go
    // after it is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the queued call runs, not when it is posted. The signal goes out with or
            // without a context.
            if (m_keyboardContext)
                m_keyboardContext->resignTextFocus();
            emit overlayTextFocusResignRequested();
        },
        Qt::QueuedConnection);
}
