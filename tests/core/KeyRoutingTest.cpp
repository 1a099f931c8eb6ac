// The precedence of the key routing, the Command keys, the Shift and Fn state, and the
// predicates the routing asks.
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "KeyBench.h"
#include "State/KeyRoute.h"

#include <gtest/gtest.h>

using KeyRouting = KeyBenchTest;

// Checks the two characters that one key yields. For F8 an open dialog gets none, so it can't take
// the key for a typed "d", while the levels after it get "d".
TEST(KeyRoute, FunctionKeysBecomeLettersOnlyAfterTheDialogLevel)
{
    struct Case {
        const char *label;
        KeyInput key;
        std::optional<QString> dialogCharacter;
        std::optional<QString> character;
    };
    // Shift leaves the letter of a function key alone, Option and Control take it away. A real
    // letter is the same in both columns: Shift+C gives "c" to the dialog and to the rest.
    const Case cases[] = {
        {"F4", press(Qt::Key_F4), std::nullopt, "e"},
        {"F5", press(Qt::Key_F5), std::nullopt, "c"},
        {"F6", press(Qt::Key_F6), std::nullopt, "m"},
        {"F7", press(Qt::Key_F7), std::nullopt, "k"},
        {"F8", press(Qt::Key_F8), std::nullopt, "d"},
        {"Shift+F8 keeps its letter", press(Qt::Key_F8, Shift), std::nullopt, "d"},
        {"Option+F5 has none", press(Qt::Key_F5, Option), std::nullopt, std::nullopt},
        {"Control+F5 has none", press(Qt::Key_F5, Control), std::nullopt, std::nullopt},
        {"F3 has none", press(Qt::Key_F3), std::nullopt, std::nullopt},
        {"Shift+C is lower-cased for both", letter('c', Shift), "c", "c"},
    };
    for (const Case &c : cases) {
        const KeyRoute route = KeyRoute::from(c.key);
        EXPECT_EQ(route.dialogCharacter, c.dialogCharacter) << c.label;
        EXPECT_EQ(route.character, c.character) << c.label;
    }
    // Command+F5 is asked of the letter mapping itself and has no letter either.
    EXPECT_EQ(AppState::commanderLetter(press(Qt::Key_F5, Command)), std::nullopt);
}

TEST_F(KeyRouting, AShownDialogTakesEveryKeyButCommandArrows)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    bench->putCursorOn("a.txt");
    state().reportError("Boom");
    // Taken after the error is shown, so that a difference later can only come from the keys sent.
    const QString before = bench->summary();
    // Keys that would act without the dialog: "f" starts the filter, and Shift+Tab swaps the panes
    // in this layout.
    for (const KeyInput &key : {letter('f'), press(Qt::Key_Down), press(Qt::Key_F5), press(Qt::Key_Backtab, Shift),
                                letter('b')})
        EXPECT_TRUE(bench->send(key));
    EXPECT_EQ(bench->summary(), before) << "the dialog's keys reach no pane or prompt";

    // A false result means that the routing did not consume the key and it goes on to whatever
    // comes next.
    EXPECT_FALSE(bench->send(letter('a', Command))) << "no select-all under a dialog";
    // The Command arrows pass the dialog without closing it: the Esc below still finds it open.
    EXPECT_TRUE(bench->send(press(Qt::Key_Right, Command)));
    EXPECT_EQ(state().focusedSide(), PaneSide::right);
    EXPECT_TRUE(bench->send(press(Qt::Key_Left, Command)));
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().hasActiveDosDialog()) << "Esc answers the message box";
}

// The steps share one bench and build on each other, so each puts back the focus or prompt it
// changed before the next one starts.
TEST_F(KeyRouting, CommandKeys)
{
    EXPECT_TRUE(bench->send(letter('a', Command)));
    EXPECT_EQ(state().mouseSelection(PaneSide::left).size(), 3) << "every row but ..";

    // The rows selected above must go first, or the emptiness check after the next Command+A would
    // see them.
    state().dismissFilerMouseSelection(PaneSide::left);
    state().setFocusedSide(PaneSide::right);
    EXPECT_TRUE(bench->send(letter('a', Command))) << "the viewer half: consumed, nothing selected";
    EXPECT_TRUE(state().mouseSelection(PaneSide::left).isEmpty());
    state().setFocusedSide(PaneSide::left);

    bench->keyboard.focus = KeyboardContext::FocusKind::textField;
    EXPECT_FALSE(bench->send(letter('a', Command))) << "the field selects its text";
    // Without this reset the refusal under the rename prompt could come from the text field
    // instead.
    bench->keyboard.focus = KeyboardContext::FocusKind::none;

    state().fileOperations().isRenamePromptOpen = true;
    EXPECT_FALSE(bench->send(letter('a', Command)));
    EXPECT_TRUE(bench->send(press(Qt::Key_Right, Command))) << "the focus moves under a prompt too";
    EXPECT_EQ(state().focusedSide(), PaneSide::right);
    state().fileOperations().isRenamePromptOpen = false;

    // Command counts here only when held alone: a further Shift, Option or Control makes the key
    // pass through unconsumed.
    for (const auto modifiers : {Command | Shift, Command | Option, Command | Control})
        EXPECT_FALSE(bench->send(letter('a', modifiers)));
    EXPECT_FALSE(bench->send(press(Qt::Key_Right, Command | Shift)));
    EXPECT_FALSE(bench->send(letter('c', Command))) << "goes on to the menus";
    // The left selection was emptied near the start, so this shows that none of the refused keys
    // selected rows on their way.
    EXPECT_TRUE(state().mouseSelection(PaneSide::left).isEmpty());
}

// Opens three levels at once and peels them off with one Esc each: the prompt, then the picker,
// then the filter. Between the Escs a plain key shows which level has the keyboard.
TEST_F(KeyRouting, PrecedenceFromPromptToPane)
{
    // A prompt over a picker over the filter: each takes what it owns.
    state().beginSearch();
    state().isSortPickerOpen = true;
    state().fileOperations().isRenamePromptOpen = true;
    // Not consumed, yet the picker below must not move either: an open prompt ends the routing and
    // leaves the key to its field.
    EXPECT_FALSE(bench->send(press(Qt::Key_Down))) << "the prompt's field gets it";
    EXPECT_EQ(state().sortPickerSelection.get(), 0);
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().fileOperations().isRenamePromptOpen);
    EXPECT_TRUE(state().isSortPickerOpen);

    EXPECT_TRUE(bench->send(letter('x'))) << "the picker consumes, the filter never sees it";
    EXPECT_TRUE(bench->send(press(Qt::Key_Down)));
    EXPECT_EQ(state().sortPickerSelection.get(), 1);
    // The Down above moved the picker from 0 to 1 and must leave the pane's cursor where it was.
    EXPECT_EQ(bench->cursorName(), "a.txt");
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_TRUE(state().isSearching) << "Esc closed the picker, not the filter";

    // The same letter that the picker swallowed is passed on here, because the filter needs it
    // typed into its field.
    EXPECT_FALSE(bench->send(letter('x'))) << "the filter's field";
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().isSearching);
    EXPECT_TRUE(bench->send(letter('f'))) << "the pane";
    EXPECT_TRUE(state().isSearching);
}

// The left pane is sent to alpha first, since a swap of two panes showing the same folder could
// not be seen. Qt reports Shift+Tab as Key_Backtab.
TEST_F(KeyRouting, ShiftTabSwapsTheTwoFilePanes)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().navigate(FilerLocation::directory(dir("alpha")), PaneSide::left);
    EXPECT_TRUE(bench->send(press(Qt::Key_Backtab, Shift)));
    EXPECT_EQ(state().location(PaneSide::left).url, dir.path());
    EXPECT_EQ(state().location(PaneSide::right).url, dir("alpha"));
}

TEST_F(KeyRouting, ShiftStateFollowsModifierChangesAndKeys)
{
    // A made-up key, set so that its clearing shows when Shift stops counting as down.
    state().ftp().ftpFreeSpaceFetchKey = "profile:/";
    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    EXPECT_TRUE(state().isShiftKeyDown);
    state().updateModifierFlags(press(Qt::Key_Alt, Shift | Option));
    EXPECT_FALSE(state().isShiftKeyDown) << "Shift with Option is no Shift";
    EXPECT_TRUE(state().ftp().ftpFreeSpaceFetchKey.isEmpty()) << "letting Shift go forgets the last fetch";

    // An ordinary key-down sets the Shift state from its own modifiers, so a modifier change that
    // was missed is put right by the next key.
    bench->send(press(Qt::Key_Down, Shift));
    EXPECT_TRUE(state().isShiftKeyDown);
    bench->send(press(Qt::Key_Down));
    EXPECT_FALSE(state().isShiftKeyDown);
}

// Follows the Fn state through its three ways of ending: the poll sees the release, a later
// key-down arrives without Fn, or Shift joins Alt. The bench's keyboard stands in for the real one
// and counts how often it is asked.
TEST_F(KeyRouting, FnIsAltAloneAndThePollSeesItsRelease)
{
    bench->keyboard.functionHeld = true;
    state().updateModifierFlags(press(Qt::Key_Alt, Option));
    EXPECT_TRUE(state().isFunctionKeyDown);
    EXPECT_TRUE(state().isFunctionKeyReleaseWatchArmed());
    const int asked = bench->keyboard.functionQueries;
    // Waiting for two further queries shows that the watch goes on after an answer of "held", and
    // does not stop at the first.
    ASSERT_TRUE(waitUntil([&] { return bench->keyboard.functionQueries >= asked + 2; }));
    EXPECT_TRUE(state().isFunctionKeyDown) << "held: the poll keeps it";

    // The release reached another window: only the poll can tell.
    bench->keyboard.functionHeld = false;
    // No key event is sent before this, so the state can change only through the poll, which then
    // has to disarm itself.
    EXPECT_TRUE(waitUntil([&] { return !state().isFunctionKeyDown; }));
    EXPECT_FALSE(state().isFunctionKeyReleaseWatchArmed());

    bench->keyboard.functionHeld = true;
    state().updateModifierFlags(press(Qt::Key_Alt, Option));
    bench->keyboard.functionHeld = false;
    // The check comes right after the key without waiting for the poll, so this exercises the
    // other way of noticing the release.
    bench->send(press(Qt::Key_Down));
    EXPECT_FALSE(state().isFunctionKeyDown) << "a key-down without Fn reads the keyboard";

    state().updateModifierFlags(press(Qt::Key_Alt, Shift | Option));
    EXPECT_FALSE(state().isFunctionKeyDown) << "Alt with Shift is no Fn";
}

// A text field or an editable view takes Command+A on either side. A read-only view takes it only
// when its half has the focus; otherwise the key belongs to the file rows.
TEST_F(KeyRouting, SelectAllBelongsToTextWhereTextHasTheKeyboard)
{
    using Kind = KeyboardContext::FocusKind;
    struct Case {
        Kind focus;
        PaneSide focusedSide;
        bool expected;
    };
    // In the file-and-viewer layout the viewer is the right half.
    const Case cases[] = {
        {Kind::none, PaneSide::left, false},          {Kind::textField, PaneSide::left, true},
        {Kind::editableTextView, PaneSide::left, true}, {Kind::readOnlyTextView, PaneSide::left, false},
        {Kind::readOnlyTextView, PaneSide::right, true},
    };
    // Each case sets both the keyboard focus and the focused side, so no case depends on the one
    // before.
    for (const Case &c : cases) {
        bench->keyboard.focus = c.focus;
        state().setFocusedSide(c.focusedSide);
        EXPECT_EQ(state().responderShouldSelectAllText(), c.expected) << int(c.focus) << rawValue(c.focusedSide).toStdString();
    }
}

TEST_F(KeyRouting, FolderKeysByWhatHasTheKeyboard)
{
    using Kind = AppState::DirectoryShortcutAction::Kind;
    using Focus = KeyboardContext::FocusKind;
    const KeyInput slash = press(Qt::Key_Slash, {}, "/");
    const KeyInput tilde = press(Qt::Key_AsciiTilde, Shift, "~");
    // Dereferences the optional, so it may be used only for keys that yield an action. The keys
    // expected to yield none are checked on the optional itself.
    const auto kindOf = [&](const KeyInput &key) { return state().directoryShortcutAction(key)->kind; };

    EXPECT_EQ(kindOf(slash), Kind::volumeRoot);
    EXPECT_EQ(kindOf(tilde), Kind::home);
    EXPECT_FALSE(state().directoryShortcutAction(letter('a')));
    EXPECT_FALSE(state().directoryShortcutAction(press(Qt::Key_Slash, Option, "/"))) << "Option: no folder key";

    bench->keyboard.focus = Focus::textField;
    // A field receives the key as ordinary typing, whereas an editable view gets the character
    // inserted by the action, hence the glyph it carries.
    EXPECT_EQ(kindOf(slash), Kind::passOn);
    bench->keyboard.focus = Focus::editableTextView;
    EXPECT_EQ(*state().directoryShortcutAction(tilde), (AppState::DirectoryShortcutAction{Kind::insertGlyph, "~"}));
    // Cleared so that the last check rests on the editor mode and the focused side, not on a text
    // view having the keyboard.
    bench->keyboard.focus = Focus::none;

    state().rightMode = RightPaneMode::editor;
    state().setFocusedSide(PaneSide::right);
    EXPECT_EQ(*state().directoryShortcutAction(slash), (AppState::DirectoryShortcutAction{Kind::insertGlyph, "/"}));
}

// A move has to delete at the source and write at the target, so an archive that can't be written
// blocks it at either end.
TEST_F(KeyRouting, MovingOutIsBlockedFromReadOnlyArchives)
{
    EXPECT_FALSE(state().isFocusedMoveBlocked());
    state().pane(PaneSide::left).location = FilerLocation::zip(dir("x.zip"), {});
    EXPECT_FALSE(state().isFocusedMoveBlocked()) << "ZIP archives are written";
    // Differs from the location before only in the archive's name, so being blocked follows from
    // the kind of archive and not from being inside one.
    state().pane(PaneSide::left).location = FilerLocation::zip(dir("x.tar.gz"), {});
    EXPECT_TRUE(state().isFocusedMoveBlocked());

    state().applyLayoutMode(LayoutMode::dualFiler);
    state().pane(PaneSide::left).location = FilerLocation::directory(dir.path());
    state().pane(PaneSide::right).location = FilerLocation::zip(dir("x.lzh"), "in/");
    EXPECT_TRUE(state().isFocusedMoveBlocked()) << "the other pane is the target";
    // With the viewer shown on the focused side there is no move to block, even though that pane's
    // location was set to an archive.
    state().setFocusedSide(PaneSide::right);
    state().setDualContent(DualPaneContent::viewer, PaneSide::right);
    EXPECT_FALSE(state().isFocusedMoveBlocked()) << "no file pane has the keyboard";
}

TEST_F(KeyRouting, ResigningTextFocusWaitsForTheNextTurn)
{
    bench->keyboard.focus = KeyboardContext::FocusKind::textField;
    int requests = 0;
    QObject::connect(&state(), &AppState::overlayTextFocusResignRequested, [&] { ++requests; });
    state().resignOverlayTextFocus();
    // Still zero straight after the call: the keyboard is asked only once the event loop runs,
    // which waitUntil lets happen.
    EXPECT_EQ(bench->keyboard.resignCount, 0);
    EXPECT_TRUE(waitUntil([&] { return bench->keyboard.resignCount == 1; }));
    EXPECT_EQ(requests, 1);
}

// A transfer is stricter than a dialog: even Command+Right, which a dialog lets through, is
// consumed without effect.
TEST_F(KeyRouting, ARunningTransferTakesEveryKeyAndEscCancelsIt)
{
    bench->putCursorOn("a.txt");
    const auto meter = state().beginTransfer("COPY", "a.txt", 1, 1);
    ASSERT_TRUE(state().isTransferring());
    const QString before = bench->summary();
    for (const KeyInput &key : {letter('c'), press(Qt::Key_Down), press(Qt::Key_Return), press(Qt::Key_Right, Command)})
        EXPECT_TRUE(bench->send(key));
    EXPECT_EQ(bench->summary(), before) << "no key reaches anything behind the transfer";
    // Checked before Esc, so that the cancellation below can be put down to Esc and not to one of
    // the earlier keys.
    EXPECT_FALSE(meter->isCancelled());
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_TRUE(meter->isCancelled());
}
