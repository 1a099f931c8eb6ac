// The key tables of the prompts, pickers, list dialogs, file search, gallery, editor and viewer.
#include "KeyBench.h"
#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"

#include <functional>
#include <gtest/gtest.h>

using ModeKeys = KeyBenchTest;

// Each prompt is opened by writing its state directly and then gets the same keys. Everything but
// Esc has to come back untaken, because a key taken here could no longer be typed into the prompt.
TEST_F(ModeKeys, TextPromptsTakeOnlyEsc)
{
    // One table row: open puts the state into the prompt, isOpen reads back whether it is still
    // there. The two must look at the same prompt, since the checks around Esc rest on isOpen
    // alone. How it is read differs by row: an optional kind, a flag or the topmost overlay.
    struct Prompt {
        const char *name;
        std::function<void(AppState &)> open;
        std::function<bool(const AppState &)> isOpen;
    };
    const Prompt prompts[] = {
        {"create item", [](AppState &s) { s.fileOperations().createItemKind = CreateItemKind::folder; },
         [](const AppState &s) { return s.fileOperations().createItemKind->has_value(); }},
        {"wildcard tag", [](AppState &s) { s.fileOperations().isWildcardPromptOpen = true; },
         [](const AppState &s) { return s.fileOperations().isWildcardPromptOpen.get(); }},
        {"rename", [](AppState &s) { s.fileOperations().isRenamePromptOpen = true; },
         [](const AppState &s) { return s.fileOperations().isRenamePromptOpen.get(); }},
        {"zip name", [](AppState &s) { s.archives().isZipNamePromptOpen = true; },
         [](const AppState &s) { return s.archives().isZipNamePromptOpen.get(); }},
        {"copy as name",
         [](AppState &s) {
             // This prompt is opened by a pending batch at its Rename stage rather than by a flag,
             // so isOpen asks which overlay is on top.
             auto batch = PendingCopyMove::local(CopyMoveKind::copy, {"/a/x"}, "/a");
             batch.stage = PendingCopyMove::Rename{"/a/x"};
             s.fileOperations().pendingCopyMove = batch;
         },
         [](const AppState &s) { return s.topOverlay() == OverlaySlot::copyAsNamePrompt; }},
        {"copy/move path", [](AppState &s) { s.fileOperations().copyMovePathKind = AppState::CopyMoveKind::move; },
         [](const AppState &s) { return s.fileOperations().copyMovePathKind->has_value(); }},
    };
    // The rows share one state, so the Esc at the end of a pass also clears the way for the next
    // row. A prompt left open could take the keys meant for the one after it.
    for (const Prompt &p : prompts) {
        SCOPED_TRACE(p.name);
        p.open(state());
        for (const KeyInput &key : {letter('c'), press(Qt::Key_Return, {}, "\r"), press(Qt::Key_Down), press(Qt::Key_F3),
                                    press(Qt::Key_Slash, {}, "/"), press(Qt::Key_Tab, {}, "\t")})
            EXPECT_EQ(sendAndCompare(key), std::pair(false, false));
        // While text is being composed Esc is left untaken and the prompt stays open, which also
        // shows that none of the keys above closed it. Composition must be switched off again
        // before the second Esc, or that one would be refused too.
        bench->keyboard.composing = true;
        EXPECT_FALSE(bench->send(press(Qt::Key_Escape))) << "Esc ends the composition, not the prompt";
        EXPECT_TRUE(p.isOpen(state()));
        bench->keyboard.composing = false;
        EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
        EXPECT_FALSE(p.isOpen(state()));
    }
}

// With two prompts open at once, one Esc closes one of them: createItemKind is emptied and the
// rename flag stays set.
TEST_F(ModeKeys, OnlyTheFirstOpenPromptTakesTheKey)
{
    state().fileOperations().createItemKind = CreateItemKind::file;
    state().fileOperations().isRenamePromptOpen = true;
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().fileOperations().createItemKind->has_value());
    EXPECT_TRUE(state().fileOperations().isRenamePromptOpen);
}

// The opposite of the text prompts: letters, arrows, Space, slash and digits are all taken, and
// only composition lets a key through.
TEST_F(ModeKeys, AttributePromptConsumesAllButComposition)
{
    state().fileOperations().beginAttributePrompt();
    ASSERT_TRUE(state().fileOperations().isAttributePromptOpen);
    for (const KeyInput &key : {letter('q'), press(Qt::Key_Up), press(Qt::Key_Right), press(Qt::Key_Space, {}, " "),
                                press(Qt::Key_Slash, {}, "/"), press(Qt::Key_7, {}, "7")})
        EXPECT_EQ(sendAndCompare(key), std::pair(true, false));
    // The loop sent 7 wherever the focus then stood; here field 1 is given the focus outright, and
    // the digit must be taken there as well.
    state().fileOperations().attributeFocusField = 1;
    EXPECT_TRUE(bench->send(press(Qt::Key_7, {}, "7")));
    bench->keyboard.composing = true;
    EXPECT_FALSE(bench->send(press(Qt::Key_Up)));
    EXPECT_FALSE(bench->send(press(Qt::Key_Escape)));
    bench->keyboard.composing = false;
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().fileOperations().isAttributePromptOpen);
}

// The form lies over the profile list, whose flag stays set meanwhile. Esc therefore peels off one
// layer at a time: first the form, then the list.
TEST_F(ModeKeys, FtpProfileListAndForm)
{
    state().ftp().isFtpConnectPromptOpen = true;
    EXPECT_EQ(sendAndCompare(letter('q')), std::pair(true, false)) << "the list consumes letters";
    EXPECT_TRUE(bench->send(press(Qt::Key_Backspace, {}, "\b")));

    // From here the form decides: the same q that the list took is left for typing.
    state().ftp().ftpFormOpen = true;
    EXPECT_EQ(sendAndCompare(letter('q')), std::pair(false, false)) << "typed into the form";
    EXPECT_TRUE(bench->send(press(Qt::Key_Down)));
    // The row is set directly, so the two Space checks do not depend on where Down left it. Row 2
    // leaves Space untaken, row 4 takes it.
    state().ftp().ftpFormField = 2;
    EXPECT_FALSE(bench->send(press(Qt::Key_Space, {}, " "))) << "Space on a text row is typed";
    state().ftp().ftpFormField = 4;
    EXPECT_TRUE(bench->send(press(Qt::Key_Space, {}, " "))) << "Space flips a switch row";
    bench->keyboard.composing = true;
    EXPECT_FALSE(bench->send(press(Qt::Key_Escape)));
    EXPECT_TRUE(state().ftp().ftpFormOpen);
    bench->keyboard.composing = false;
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().ftp().ftpFormOpen) << "back to the list";
    EXPECT_TRUE(state().ftp().isFtpConnectPromptOpen);

    // Composition held Esc back while the form was open; with only the list left it no longer
    // does.
    bench->keyboard.composing = true;
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape))) << "the list closes on Esc even while composing";
    EXPECT_FALSE(state().ftp().isFtpConnectPromptOpen);
}

TEST_F(ModeKeys, PickersConsumeEveryKey)
{
    state().navigation().isVolumePickerOpen = true;
    EXPECT_EQ(sendAndCompare(letter('q')), std::pair(true, false));
    EXPECT_TRUE(bench->send(letter('u')));
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().navigation().isVolumePickerOpen);

    // The volume picker was closed by its Esc just above, so these keys meet the Open With picker
    // alone.
    state().navigation().isOpenWithPickerOpen = true;
    bench->keyboard.composing = true; // pickers ignore composition
    EXPECT_EQ(sendAndCompare(press(Qt::Key_Down)), std::pair(true, false));
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().navigation().isOpenWithPickerOpen);
}

// Both dialogs go through one sequence. While the row is empty, letters go to the filter; once a
// row is selected, the same letters are taken as commands.
TEST_F(ModeKeys, JumpAndPairDialogsShareTheFilterField)
{
    for (bool jump : {true, false}) {
        SCOPED_TRACE(jump ? "jump" : "pair");
        // References, not copies: the checks further down must see what the keys changed in the
        // state.
        Published<bool> &open = jump ? state().navigation().isJumpDialogOpen : state().navigation().isPairDialogOpen;
        Published<std::optional<QString>> &row = jump ? state().navigation().jumpSelectedPath : state().navigation().pairSelectedIdentity;
        open = true;
        EXPECT_FALSE(bench->send(letter('a'))) << "typed into the filter";
        // Of the two digits sent, 0 is left to the filter and 5 is taken.
        EXPECT_FALSE(bench->send(press(Qt::Key_0, {}, "0")));
        EXPECT_TRUE(bench->send(press(Qt::Key_5, {}, "5"))) << "digits choose, never typed";
        EXPECT_TRUE(bench->send(press(Qt::Key_Plus, Shift, "+")));
        // This has to stop the test on failure: without a question on top, the next Esc would go
        // to the dialog underneath and close it.
        ASSERT_TRUE(state().hasActiveDosDialog()) << "+ asks, or says why it cannot";
        EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
        EXPECT_TRUE(open) << "Esc answered the question only";
        EXPECT_FALSE(bench->send(press(Qt::Key_Backspace, {}, "\b"))) << "edits the filter";

        // Filling the optional stands in for choosing a row, so the letter a, left to the filter
        // at the start of the pass, is now taken.
        row = QStringLiteral("/somewhere");
        EXPECT_TRUE(bench->send(letter('a'))) << "a selected row consumes letters";
        EXPECT_TRUE(bench->send(letter('s')));
        EXPECT_TRUE(bench->send(press(Qt::Key_Home)));
        EXPECT_FALSE(row->has_value()) << "Home gives the filter the focus back";

        // Home has emptied the row, so the filter is composing here, and Esc must first leave the
        // dialog open. The second Esc closes it, which the pair pass needs in order to start
        // without the jump dialog.
        bench->keyboard.composing = true;
        EXPECT_FALSE(bench->send(press(Qt::Key_Escape)));
        bench->keyboard.composing = false;
        EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
        EXPECT_FALSE(open);
    }
}

// Plain Down and Return stay with the gallery, while c, Shift+Down and Tab have their effect on
// the pane or the focus.
TEST_F(ModeKeys, GalleryTakesMovesAndHandsLettersToThePane)
{
    state().gallery().leftGallery = true;
    EXPECT_EQ(sendAndCompare(press(Qt::Key_Down)), std::pair(true, false)) << "the gallery moves, not the pane";
    EXPECT_EQ(sendAndCompare(press(Qt::Key_Return, {}, "\r")), std::pair(true, false));
    EXPECT_TRUE(bench->send(letter('g')));
    EXPECT_TRUE(bench->send(letter('c'))) << "the pane's copy";
    EXPECT_TRUE(state().fileOperations().copyMovePathKind->has_value()) << "where to, with the viewer beside";
    // The path prompt has to be closed before b is sent. An open text prompt leaves letters
    // untaken, so the check on b would pass without the gallery ever being asked.
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(bench->send(letter('b')));
    EXPECT_TRUE(bench->send(press(Qt::Key_Down, Shift)));
    EXPECT_EQ(state().mouseSelection(PaneSide::left).size(), 2) << "Shift+Down reaches the pane";
    EXPECT_TRUE(bench->send(press(Qt::Key_Tab, {}, "\t")));
    EXPECT_EQ(state().focusedSide(), PaneSide::right);
}

// With the focus on the right half, even keys with no use there are taken, so that none of them
// acts on the file pane at the left.
TEST_F(ModeKeys, ViewerOwnsEveryKeyOfItsSide)
{
    state().setFocusedSide(PaneSide::right); // the viewer half
    for (const KeyInput &key : {letter('c'), letter('d'), press(Qt::Key_Down), press(Qt::Key_Slash, {}, "/"),
                                press(Qt::Key_Escape), press(Qt::Key_Space, {}, " ")})
        EXPECT_EQ(sendAndCompare(key), std::pair(true, false));
    EXPECT_TRUE(bench->send(press(Qt::Key_Return, {}, "\r")));
    EXPECT_EQ(state().focusedSide(), PaneSide::left) << "nothing to dismiss: the focus goes left";

    // Return has just sent the focus left, and Tab does so again below. It is put back before each
    // further key, or the file pane would get that key instead of the viewer.
    state().setFocusedSide(PaneSide::right);
    EXPECT_TRUE(bench->send(press(Qt::Key_Tab, {}, "\t")));
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
    state().setFocusedSide(PaneSide::right);
    // Sent last, because w changes the layout that the checks above rely on.
    EXPECT_TRUE(bench->send(letter('w')));
    EXPECT_EQ(state().layoutMode.get(), LayoutMode::dualFiler);
}

// The editor needs both the right pane's mode and the focus on that side. Letters and Return are
// then left to the text, while slash and F3 are taken only under a condition of their own.
TEST_F(ModeKeys, EditorPassesTypingToItsText)
{
    state().rightMode = RightPaneMode::editor;
    state().setFocusedSide(PaneSide::right);
    EXPECT_EQ(sendAndCompare(letter('c')), std::pair(false, false));
    EXPECT_FALSE(bench->send(press(Qt::Key_Return, {}, "\r")));
    EXPECT_FALSE(bench->send(press(Qt::Key_Slash, {}, "/"))) << "no editor text view takes the glyph yet";
    // A slash is taken only when there is an editor text to put it into; the key map then types it
    // itself, which is why it turns up in typed.
    bench->keyboard.editorTextInWindow = true;
    EXPECT_TRUE(bench->send(press(Qt::Key_Slash, {}, "/"))) << "typed into the editor, not a folder shortcut";
    EXPECT_EQ(bench->keyboard.typed, "/");
    bench->keyboard.editorTextInWindow = false;

    EXPECT_FALSE(bench->send(press(Qt::Key_F3))) << "no text view has the keyboard";
    // F3 depends on what kind of view has the focus, not on editorTextInWindow, which is false
    // again here. Once taken, it puts exactly one line break into the text.
    bench->keyboard.focus = KeyboardContext::FocusKind::editableTextView;
    EXPECT_TRUE(bench->send(press(Qt::Key_F3)));
    EXPECT_EQ(bench->keyboard.lineBreaks, 1);

    bench->keyboard.composing = true;
    EXPECT_FALSE(bench->send(press(Qt::Key_Escape)));
    bench->keyboard.composing = false;
    EXPECT_TRUE(bench->send(press(Qt::Key_Tab, {}, "\t")));
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
    // Tab moved the focus left, so it is returned to the editor before Esc, which leaves the
    // editor and moves the focus left once more.
    state().setFocusedSide(PaneSide::right);
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape))) << "nothing unsaved: back to the viewer";
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
}

// What a key does follows fileSearchFocusField: c is typed in the name field but is a command in
// the results. No search finds anything here, so the results stay empty throughout.
TEST_F(ModeKeys, FileSearchPaneAndItsViewer)
{
    state().fileSearch().isFileSearchMode = true; // in the left half of the file-and-viewer layout
    state().fileSearch().fileSearchFocusField = FileSearchFocusField::name;
    EXPECT_EQ(sendAndCompare(letter('c')), std::pair(false, false)) << "typed into the name field";
    EXPECT_FALSE(bench->send(press(Qt::Key_Space, {}, " ")));
    // Return moves from the name to the results even though there are no hits, which makes the
    // refusal of c and the way back with Up testable.
    EXPECT_TRUE(bench->send(press(Qt::Key_Return, {}, "\r")));
    EXPECT_EQ(state().fileSearch().fileSearchFocusField.get(), FileSearchFocusField::results);
    EXPECT_EQ(sendAndCompare(letter('c')), std::pair(true, true)) << "no hit to copy: the refusal shows";
    // The refusal is cleared by hand, so that the keys below meet the search pane without a
    // message showing.
    state().errorMessage = std::nullopt;
    EXPECT_FALSE(bench->send(letter('b')));
    EXPECT_TRUE(bench->send(press(Qt::Key_Up)));
    EXPECT_EQ(state().fileSearch().fileSearchFocusField.get(), FileSearchFocusField::name) << "no hits: back to the name";

    // With the focus on the right the viewer takes q, as it does without a search. Tab then brings
    // the focus back to the search pane, where the closing Esc has to arrive.
    state().setFocusedSide(PaneSide::right); // the viewer previews the hit
    EXPECT_EQ(sendAndCompare(letter('q')), std::pair(true, false));
    EXPECT_TRUE(bench->send(press(Qt::Key_Tab, {}, "\t")));
    EXPECT_EQ(state().focusedSide(), PaneSide::left);

    bench->keyboard.composing = true;
    EXPECT_FALSE(bench->send(press(Qt::Key_Escape)));
    bench->keyboard.composing = false;
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(state().fileSearch().isFileSearchMode);
}
