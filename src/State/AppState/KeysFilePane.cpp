// The last two levels of the key routing: the file pane with its quick filter active, and the
// plain file pane; with the small operations only these tables use.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "State/KeyRoute.h"

#include <QHash>

// Turns a key press in the file pane into a command and returns whether the key was used.
// routeListFilterKey serves the pane while its quick filter takes text. routeFilePaneKey serves
// the plain pane: it asks routeFilePaneLetter first, then the Shift+digit layouts, the folder tree
// and at last the list's own movement keys. The order decides who wins, since the first handler to
// take a key ends the routing. The slash and tilde shortcuts are decided in one const step and
// carried out in another.
bool AppState::movePaneFocus(bool toRight)
{
    // The focus setter re-synchronises the viewer of the two-pane layout.
    setFocusedSide(toRight ? PaneSide::right : PaneSide::left);
    return true;
}

bool AppState::handleShiftLayoutKeyEvent(const KeyInput &key, bool shiftHeld)
{
    // The range check also guards the sum below: adding 31 makes the character "1" (49) from code
    // 18 and "4" (52) from code 21, so the four codes have to be consecutive.
    if (!shiftHeld || key.keyCode < KeyCode::one || key.keyCode > KeyCode::four)
        return false;
    // By key position: Shift+1 types "!" or "1" or "&" depending on the keyboard layout.
    return handleLayoutDigit(QString(QChar(key.keyCode + 31)));
}

bool AppState::handleLayoutDigit(const QString &digit)
{
    if (digit == QLatin1String("1")) {
        requestLayoutMode(LayoutMode::filerViewer);
        return true;
    }
    if (digit == QLatin1String("2")) {
        requestLayoutMode(LayoutMode::dualFiler);
        return true;
    }
    // 3 and 4 are used up without changing anything, so they do not run on to the handlers after
    // this one.
    return digit == QLatin1String("3") || digit == QLatin1String("4");
}

// Decides what a slash or tilde key means without doing it. nullopt says the key is neither, or is
// held with Control, Option or Command, and the routing goes on. Shift is allowed, since a layout
// may need it to type either character.
std::optional<AppState::DirectoryShortcutAction> AppState::directoryShortcutAction(const KeyInput &key) const
{
    using Kind = DirectoryShortcutAction::Kind;
    if (key.has(ModifierFlag::control | ModifierFlag::option | ModifierFlag::command))
        return std::nullopt;
    const QString &typed = key.text;
    const QString ignoring = key.charactersIgnoringModifiers.value_or(QString());
    const auto isSlash = [](const QString &s) { return s == QLatin1String("/"); };
    const auto isTilde = [](const QString &s) { return s == QLatin1String("~"); };
    const bool tildeKey = isTilde(typed) || isTilde(ignoring);
    if (!isSlash(typed) && !isSlash(ignoring) && !tildeKey)
        return std::nullopt;

    const auto focus = textFocusKind();
    // passOn differs from nullopt: it is a decision, so the caller returns false and tries no
    // later step, which leaves the key to the text field.
    if (focus == KeyboardContext::FocusKind::textField)
        return DirectoryShortcutAction{Kind::passOn, {}};

    // The character to insert in an editor. What was typed wins, and the unmodified character
    // counts only without Shift: if Shift with the slash key types "?", the glyph stays empty and
    // the key is passed on instead of inserting a slash.
    std::optional<QString> glyph;
    if (isSlash(typed) || isTilde(typed))
        glyph = typed;
    else if (!key.has(ModifierFlag::shift) && (isSlash(ignoring) || isTilde(ignoring)))
        glyph = ignoring;
    if (m_editor->editorHostSide() == m_focusedSide || focus == KeyboardContext::FocusKind::editableTextView) {
        if (glyph)
            return DirectoryShortcutAction{Kind::insertGlyph, *glyph};
        return DirectoryShortcutAction{Kind::passOn, {}};
    }
    if (m_viewer->viewerIgnoresDirectoryShortcut())
        return DirectoryShortcutAction{Kind::consume, {}};
    // A typed slash wins over a tilde in either string. With "?" typed and "/" as the unmodified
    // character, tildeKey is false and the result is volumeRoot; with a tilde in either string and
    // no slash typed it is home.
    return DirectoryShortcutAction{isSlash(typed) || !tildeKey ? Kind::volumeRoot : Kind::home, {}};
}

bool AppState::routeDirectoryShortcut(const DirectoryShortcutAction &action)
{
    using Kind = DirectoryShortcutAction::Kind;
    switch (action.kind) {
    case Kind::passOn: return false;
    case Kind::consume: return true;
    case Kind::volumeRoot: m_navigation->goVolumeRoot(); return true;
    case Kind::home: goHomeDirectory(); return true;
    case Kind::insertGlyph: return m_editor->insertEditorGlyph(action.glyph);
    }
    return false;
}

bool AppState::routeListFilterKey(const KeyRoute &key)
{
    // Comes first because arrows, Return and Escape belong to the input method while it is
    // composing, not to the list.
    if (isIMEComposing())
        return false;
    if (handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    switch (key.code) {
    case KeyCode::escape:
        endSearch(true);
        return true;
    case KeyCode::up:
    case KeyCode::down:
        // The folder tree gets the first try and the list moves only if it declines. The key is
        // used up either way, so it does not reach the filter field.
        if (!m_folderTree->handleTreeKeys(key.character, key.code)) {
            if (key.shiftOnly)
                extendSelection(key.arrowDelta());
            else
                moveSelection(key.arrowDelta());
        }
        return true;
    case KeyCode::home:
    case KeyCode::end:
    case KeyCode::pageUp:
    case KeyCode::pageDown:
        if (!m_folderTree->handleTreeKeys(key.character, key.code)) {
            if (key.code == KeyCode::home)
                moveSelectionToStart();
            else if (key.code == KeyCode::end)
                moveSelectionToEnd();
            else
                moveSelectionByPage(key.code == KeyCode::pageUp ? -1 : 1);
        }
        return true;
    case KeyCode::left:
    case KeyCode::right:
        // Left and right end the filter and change pane, unless a tree is active and takes them.
        // Shift alone forces the pane change even there.
        if (key.shiftOnly || !m_folderTree->isTreeModeActiveForFocus()) {
            endSearch(false);
            movePaneFocus(key.code == KeyCode::right);
        } else {
            m_folderTree->handleTreeKeys(key.character, key.code);
        }
        return true;
    case KeyCode::tab:
        setFocusedSide(other(m_focusedSide));
        endSearch(false);
        return true;
    default:
        break;
    }
    if (key.isConfirm()) {
        if (m_folderTree->isTreeModeActiveForFocus()) {
            if (const auto side = focusedFilerSide())
                m_folderTree->treeActivate(*side);
        } else {
            activateSelection();
        }
        return true;
    }
    return false; // typed into the filter field
}

namespace {
using PaneCommand = void (*)(AppState &);

// The letters of the plain file pane whose command takes no condition: any of Shift, Option
// and Control may be held.
const QHash<QString, PaneCommand> &unconditionalLetters()
{
    // Built on the first call and kept. The lambdas capture nothing, so they convert to plain
    // function pointers, and value() gives a null pointer for a missing letter, which the caller
    // tests. A letter that depends on a modifier must stay out, since this table is searched
    // before those checks.
    static const QHash<QString, PaneCommand> table = {
        {QStringLiteral("e"), [](AppState &s) { s.editor().enterEditorMode(); }},
        {QStringLiteral("."), [](AppState &s) { s.toggleShowHiddenFiles(); }},
        {QStringLiteral("l"), [](AppState &s) { s.toggleShowLocalizedNames(); }},
        {QStringLiteral("t"), [](AppState &s) { s.folderTree().toggleTreeMode(); }},
        {QStringLiteral("f"), [](AppState &s) { s.beginSearch(); }},
        {QStringLiteral("s"), [](AppState &s) { s.beginSortPicker(); }},
        {QStringLiteral("a"), [](AppState &s) { s.fileOperations().beginAttributePrompt(); }},
        {QStringLiteral("v"), [](AppState &s) { s.navigation().beginVolumePicker(); }},
        {QStringLiteral("x"), [](AppState &s) { s.navigation().beginOpenWith(); }},
        {QStringLiteral("z"), [](AppState &s) { s.archives().requestZipCompress(); }},
        {QStringLiteral("g"), [](AppState &s) { s.gallery().toggleGallery(); }},
        {QStringLiteral("q"), [](AppState &s) { s.beginQuitConfirm(); }},
        {QStringLiteral("w"), [](AppState &s) { s.toggleRightMode(); }},
        {QStringLiteral("y"), [](AppState &s) { s.fileOperations().beginWildcardTagPrompt(); }},
        {QStringLiteral("p"), [](AppState &s) { s.viewer().toggleAlwaysPreviewMode(); }},
        {QStringLiteral("k"), [](AppState &s) { s.fileOperations().beginCreateItemPrompt(CreateItemKind::folder); }},
        {QStringLiteral("i"), [](AppState &s) { s.fileOperations().beginCreateItemPrompt(CreateItemKind::file); }},
        {QStringLiteral("n"), [](AppState &s) { s.fileOperations().beginRenamePrompt(); }},
        {QStringLiteral("r"), [](AppState &s) { s.fileOperations().beginRenamePrompt(); }},
        {QStringLiteral("c"), [](AppState &s) { s.fileOperations().beginCopyMove(AppState::CopyMoveKind::copy); }},
        {QStringLiteral("m"), [](AppState &s) { s.fileOperations().beginCopyMove(AppState::CopyMoveKind::move); }},
    };
    return table;
}
} // namespace

// The result has three states: true for a key used, false for a key that ends the routing unused,
// and nullopt to let routeFilePaneKey try its later steps. A letter whose modifier condition
// fails, such as h with Shift, ends at nullopt.
std::optional<bool> AppState::routeFilePaneLetter(const KeyRoute &key)
{
    if (key.character) {
        if (const PaneCommand command = unconditionalLetters().value(*key.character)) {
            command(*this);
            return true; // also when the command refuses
        }
    }
    // Shift+period, found by key position: on most layouts it types no ".".
    if (key.code == KeyCode::period && key.shift && !key.option && !key.control) {
        toggleShowAllFileExtensions();
        return true;
    }
    if (key.is("j") && !key.option && !key.control) {
        if (key.shift)
            m_navigation->beginPairDialog();
        else
            m_navigation->beginJumpDialog();
        return true;
    }
    if (key.is("h") && !key.shift) {
        goHomeDirectory();
        return true;
    }
    // Shift alone stores the startup directory and no Shift goes to it; Shift with a further
    // modifier matches neither and runs on.
    if (key.is("o") && (key.shiftOnly || !key.shift)) {
        if (key.shift)
            m_navigation->setStartupDirectoryFromCurrent();
        else
            m_navigation->goStartupDirectory();
        return true;
    }
    if (key.is("u") && !key.shift) {
        m_archives->requestExtract();
        return true;
    }
    if (key.event.text == QLatin1String("+") || key.event.charactersIgnoringModifiers == QLatin1String("+")) {
        m_navigation->bookmarkCurrentDirectory();
        return true;
    }
    if (const auto action = directoryShortcutAction(key.event))
        return routeDirectoryShortcut(*action);
    if (key.is("d")) {
        // Shift with Option or Control is consumed and deletes nothing.
        if (!key.shift)
            m_fileOperations->requestDelete(false);
        else if (key.shiftOnly)
            m_fileOperations->requestDelete(true);
        return true;
    }
    // Shift with Option or Control returns false, not nullopt, so the tree and the movement keys
    // do not see that form of Space either.
    if (key.code == KeyCode::space) {
        if (!key.shift)
            toggleTagAndMoveDown();
        else if (key.shiftOnly)
            clearAllTags();
        else
            return false;
        return true;
    }
    return std::nullopt;
}

bool AppState::routeFilePaneKey(const KeyRoute &key)
{
    // Escape undoes one thing per press, in this order: a server listing, tree mode, a viewer
    // opened from the two-pane layout. If none applies, it runs on through the steps below like
    // another key.
    if (key.code == KeyCode::escape) {
        if (const auto side = focusedFilerSide(); side && m_ftp->abandonFTPListing(*side))
            return true;
        if (m_folderTree->isTreeModeActiveForFocus()) {
            m_folderTree->exitTreeMode();
            return true;
        }
        if (m_viewer->dismissViewerOpenedFromDualFiler())
            return true;
    }
    // Comes before the tree, so a letter command wins in tree mode too. The test is whether there
    // is a value at all: a contained false also ends the routing.
    if (const auto used = routeFilePaneLetter(key))
        return *used;
    if (handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    // Taken before the general tree call so that Shift with an arrow changes pane even in tree
    // mode. The tree's answer is ignored, as a horizontal arrow is used up here in either case.
    if (key.isHorizontalArrow()) {
        if (!key.shiftOnly && m_folderTree->isTreeModeActiveForFocus())
            m_folderTree->handleTreeKeys(key.character, key.code);
        else
            movePaneFocus(key.code == KeyCode::right);
        return true;
    }
    // From here on the list gets only what the tree declined.
    if (m_folderTree->handleTreeKeys(key.character, key.code))
        return true;

    switch (key.code) {
    case KeyCode::up:
    case KeyCode::down:
        if (key.shiftOnly)
            extendSelection(key.arrowDelta());
        else
            moveSelection(key.arrowDelta());
        return true;
    case KeyCode::pageUp:
    case KeyCode::pageDown:
        moveSelectionByPage(key.code == KeyCode::pageUp ? -1 : 1);
        return true;
    case KeyCode::home:
        moveSelectionToStart();
        return true;
    case KeyCode::end:
        moveSelectionToEnd();
        return true;
    case KeyCode::returnKey:
    case KeyCode::keypadEnter: // F3 is no confirm key here
        activateSelection();
        return true;
    case KeyCode::backspace:
        goParent();
        return true;
    case KeyCode::tab:
        setFocusedSide(other(m_focusedSide));
        return true;
    default:
        break;
    }
    if (key.is("-")) {
        goParent();
        return true;
    }
    return false;
}
