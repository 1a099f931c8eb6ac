// Key routing by precedence, the Shift and Fn state, and the predicates the routing asks.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "State/KeyRoute.h"
#include "State/PaneReadings.h"

#include <QMetaObject>
#include <QTimer>

namespace {
constexpr int functionKeyPollMilliseconds = 50;
constexpr uint32_t letterBlockingFlags = ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
constexpr uint32_t selectAllFlags = ModifierFlag::shift | letterBlockingFlags;
} // namespace

KeyRoute KeyRoute::from(const KeyInput &event)
{
    KeyRoute route;
    route.event = event;
    route.code = event.keyCode;
    route.shift = event.has(ModifierFlag::shift);
    route.option = event.has(ModifierFlag::option);
    route.control = event.has(ModifierFlag::control);
    route.shiftOnly = route.shift && !route.option && !route.control;
    if (event.charactersIgnoringModifiers)
        route.dialogCharacter = event.charactersIgnoringModifiers->toLower();
    route.character = route.dialogCharacter;
    if (const auto letter = AppState::commanderLetter(event))
        route.character = letter;
    return route;
}

bool AppState::handleKeyEvent(const KeyInput &key)
{
    if (!key.has(ModifierFlag::function))
        setFunctionKeyDown(hardwareFunctionKeyDown());

    // 1. A running transfer takes every key; Esc cancels it.
    if (isTransferring()) {
        if (key.keyCode == KeyCode::escape)
            cancelTransfer();
        return true;
    }

    // 2. Command shortcuts: select all and the pane focus; the rest belong to the menus.
    if (key.has(ModifierFlag::command)) {
        const uint32_t flags = key.modifierFlags & ModifierFlag::deviceIndependentMask;
        if (isFilerSelectAllShortcut(flags, key.keyCode, key.charactersIgnoringModifiers) &&
            !responderShouldSelectAllText() && !blocksFilerSelectAll()) {
            // The right half of the file-and-viewer layout is a viewer, editor or gallery.
            if ((m_focusedSide == PaneSide::left || layoutMode == LayoutMode::dualFiler) && !m_readings->holdKey(key))
                selectAllFilerItems();
            return true;
        }
        if (key.has(ModifierFlag::shift) || key.has(ModifierFlag::option) || key.has(ModifierFlag::control))
            return false;
        if (key.keyCode == KeyCode::left || key.keyCode == KeyCode::right) {
            // In the search's place or query field these move by words; moving the pane focus
            // from there left the caret in the field while the letters typed next went to the
            // other pane's commands.
            if (m_fileSearch->fieldTakesTyping())
                return false;
            return movePaneFocus(key.keyCode == KeyCode::right);
        }
        return false;
    }

    const KeyRoute route = KeyRoute::from(key);
    setShiftKeyDown(route.shiftOnly);

    // 3. A shown dialog takes every key, with F4 to F8 still as themselves.
    if (handleDosDialogKey(route.dialogCharacter, route.code, route.shift))
        return true;

    // 4. The open prompt on top; 5. the file search; 6. the picker or list dialog on top.
    if (const auto used = routeOverlayKey(OverlayBand::prompts, route))
        return *used;
    if (const auto used = m_fileSearch->handleKey(route))
        return *used;
    if (const auto used = routeOverlayKey(OverlayBand::pickers, route))
        return *used;

    // 7. Shift+Tab exchanges the panes of the two-pane layout.
    if (route.code == KeyCode::tab && route.shiftOnly && layoutMode == LayoutMode::dualFiler) {
        swapDualFilerPanes();
        return true;
    }

    // 8. The modes that stand in a pane: gallery, editor, viewer.
    if (const auto used = m_gallery->handleKey(route))
        return *used;
    if (const auto used = m_editor->handleKey(route))
        return *used;
    if (const auto used = m_viewer->handleKey(route))
        return *used;

    // 9. The file pane, with its quick filter when that is active; a pane that waits for its
    // rows holds the keys that act on them.
    if (isSearching)
        return routeListFilterKey(route);
    if (const auto used = m_readings->routePaneKey(route))
        return *used;
    return routeFilePaneKey(route);
}

std::optional<bool> AppState::routeOverlayKey(OverlayBand band, const KeyRoute &key)
{
    const auto slot = topOverlay(band);
    if (!slot)
        return std::nullopt;
    switch (*slot) {
    case OverlaySlot::zipNamePrompt: return m_archives->handlePromptKey(*slot, key);
    case OverlaySlot::ftpConnectPrompt: return m_ftp->handlePromptKey(*slot, key);
    case OverlaySlot::sortPicker: return routeSortPickerKey(key);
    case OverlaySlot::volumePicker:
    case OverlaySlot::openWithPicker:
    case OverlaySlot::jumpDialog:
    case OverlaySlot::pairDialog: return m_navigation->handlePickerKey(*slot, key);
    default: return m_fileOperations->handlePromptKey(*slot, key);
    }
}

std::optional<bool> AppState::routeSortPickerKey(const KeyRoute &key)
{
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

// ---------------------------------------------------------------- overlays

bool AppState::isOverlayOpen(OverlaySlot slot) const
{
    switch (slot) {
    case OverlaySlot::sortPicker: return isSortPickerOpen;
    case OverlaySlot::zipNamePrompt: return m_archives->isOverlayOpen(slot);
    case OverlaySlot::ftpConnectPrompt: return m_ftp->isOverlayOpen(slot);
    case OverlaySlot::volumePicker:
    case OverlaySlot::openWithPicker:
    case OverlaySlot::jumpDialog:
    case OverlaySlot::pairDialog: return m_navigation->isOverlayOpen(slot);
    default: return m_fileOperations->isOverlayOpen(slot);
    }
}

std::optional<OverlaySlot> AppState::topOverlay() const
{
    for (OverlaySlot slot : overlayPrecedence)
        if (isOverlayOpen(slot))
            return slot;
    return std::nullopt;
}

std::optional<OverlaySlot> AppState::topOverlay(OverlayBand band) const
{
    for (OverlaySlot slot : overlayPrecedence)
        if (bandOf(slot) == band && isOverlayOpen(slot))
            return slot;
    return std::nullopt;
}

void AppState::dismissOverlay(OverlaySlot slot)
{
    switch (slot) {
    case OverlaySlot::sortPicker: endSortPicker(); break;
    case OverlaySlot::zipNamePrompt: m_archives->dismissOverlay(slot); break;
    case OverlaySlot::ftpConnectPrompt: m_ftp->dismissOverlay(slot); break;
    case OverlaySlot::volumePicker:
    case OverlaySlot::openWithPicker:
    case OverlaySlot::jumpDialog:
    case OverlaySlot::pairDialog: m_navigation->dismissOverlay(slot); break;
    default: m_fileOperations->dismissOverlay(slot); break;
    }
}

// ---------------------------------------------------------------- modifier state

void AppState::setShiftKeyDown(bool down)
{
    if (down == isShiftKeyDown)
        return;
    isShiftKeyDown = down;
    if (down)
        m_ftp->refreshFTPFreeSpaceForShift();
    else
        m_ftp->forgetFreeSpaceFetch();
}

void AppState::updateModifierFlags(const KeyInput &key)
{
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
    return m_keyboardContext && m_keyboardContext->isFunctionKeyHeld();
}

// ---------------------------------------------------------------- predicates

std::optional<QString> AppState::commanderLetter(const KeyInput &key)
{
    if (key.has(letterBlockingFlags))
        return std::nullopt;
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
    if ((flags & selectAllFlags) != ModifierFlag::command)
        return false;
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
    case KeyboardContext::FocusKind::readOnlyTextView: return m_viewer->viewerHostSide() == m_focusedSide;
    }
    return false;
}

bool AppState::blocksFilerSelectAll() const
{
    return hasActiveDosDialog() || topOverlay() || m_fileSearch->isFileSearchMode;
}

bool AppState::isIMEComposing() const
{
    return m_keyboardContext && m_keyboardContext->isComposing();
}

bool AppState::isFocusedMoveBlocked() const
{
    const auto side = focusedFilerSide();
    if (!side)
        return false;
    if (m_ftp->ftpBlocksMove(*side))
        return true;
    if (Archives::isReadOnlyArchiveFolder(location(*side)))
        return true;
    return isPlainFilerPane(other(*side)) && Archives::isReadOnlyArchiveFolder(location(other(*side)));
}

void AppState::resignOverlayTextFocus()
{
    // On the next turn, so that a field still busy with the key that closed its prompt lets go
    // after it is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_keyboardContext)
                m_keyboardContext->resignTextFocus();
            emit overlayTextFocusResignRequested();
        },
        Qt::QueuedConnection);
}
