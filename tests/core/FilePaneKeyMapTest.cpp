// Every row of the plain file pane's key map and of the list filter's, driven through the
// whole routing with key values.
#include "KeyBench.h"
#include "SettledJobs.h"
#include "TestDir.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FolderTree/FolderTree.h"
#include "Models/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Check = std::function<void(KeyBench &)>;

// One key press with the state before it and the check after it. The label is what a failure
// shows, so it should name the row of the key map.
struct Row {
    const char *label;
    KeyInput key;
    // What send() must return: true when the pane takes the key, false when it passes it on. It is
    // checked apart from the effect, since a key can be taken and still change nothing.
    bool consumed;
    Check setup;  // before the key; the cursor is on "a.txt" of the left pane
    Check expect; // none: the key changed nothing a test can see
};

// Runs tables of rows against one small folder. Each row gets its own KeyBench, so pane state does
// not carry over, but the files on disk are shared within a test: a row must leave them as they
// are, or the later rows see another listing.
class FilePaneKeys : public ::testing::Test {
protected:
    // With hidden files off the pane lists "..", alpha, beta, a.txt, b.txt, c.txt. The movement
    // rows rely on that order: from a.txt, Up reaches beta and Down reaches b.txt.
    void SetUp() override
    {
        dir.folder("alpha/inner");
        dir.folder("beta");
        for (const char *name : {"a.txt", "b.txt", "c.txt", ".hidden"})
            dir.file(name, "x");
    }

    void run(const Row *rows, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const Row &row = rows[i];
            SCOPED_TRACE(row.label);
            KeyBench bench(dir.path());
            // Done before the row's setup, so that a setup can still move the cursor somewhere
            // else.
            bench.putCursorOn("a.txt");
            if (row.setup)
                row.setup(bench);
            // Taken after the setup, so that the setup's own changes are not held against the key.
            // Only a row without an expectation compares it.
            const QString before = bench.summary();
            // EXPECT rather than ASSERT, so a wrong return value still lets the row's effect be
            // checked and the remaining rows run.
            EXPECT_EQ(bench.send(row.key), row.consumed);
            if (row.expect)
                row.expect(bench);
            else
                EXPECT_EQ(bench.summary(), before);
        }
    }

    TestDir dir;
};

// Looks at the left pane only. The path is captured by value because the returned check outlives
// this call; the other makers below capture theirs the same way.
Check locationIs(const QString &path)
{
    return [path](KeyBench &b) { EXPECT_EQ(b.state->location(PaneSide::left).url, path); };
}
Check focusIs(PaneSide side)
{
    return [side](KeyBench &b) { EXPECT_EQ(b.state->focusedSide(), side); };
}
Check cursorOn(const QString &name)
{
    return [name](KeyBench &b) { EXPECT_EQ(b.cursorName(), name); };
}
Check layoutIs(LayoutMode mode)
{
    return [mode](KeyBench &b) { EXPECT_EQ(b.state->layoutMode.get(), mode); };
}
// With no pane to aim at (the viewer beside), copy and move ask for the destination.
Check destinationPromptFor(CopyMoveKind kind)
{
    // Nothing is tagged in these rows, so the one source is the entry under the cursor.
    return [kind](KeyBench &b) {
        EXPECT_EQ(b.state->fileOperations().copyMovePathKind.get(), kind);
        EXPECT_EQ(b.state->fileOperations().copyMovePathSources->size(), 1);
    };
}
// A plain function with the signature of Check, so the tables can use it directly as a setup
// without a maker around it.
void treeMode(KeyBench &b) { b.state->folderTree().setTreeMode(true, PaneSide::left); }
void cursorOnAlpha(KeyBench &b) { b.putCursorOn("alpha"); }
void attributePromptOpen(KeyBench &b) { EXPECT_TRUE(b.state->fileOperations().isAttributePromptOpen); }
// The prompt starts with the entry's present name, so this shows both that it is open and that it
// is for the cursor's file.
void renamePromptOpen(KeyBench &b) { EXPECT_EQ(b.state->fileOperations().renameName.get(), "a.txt"); }
Check createPromptOpen(CreateItemKind kind)
{
    return [kind](KeyBench &b) { EXPECT_EQ(b.state->fileOperations().createItemKind.get(), kind); };
}
// The flag tells the two questions apart: plain d asks about files, Shift+D about folders. The
// rows stop at the question, so nothing is deleted.
Check deleteAsked(bool folders)
{
    return [folders](KeyBench &b) {
        const auto &asked = b.state->fileOperations().pendingDelete.get();
        // Leaves only this lambda when nothing was asked, which keeps the next line from reading
        // an empty optional; the rows that follow still run.
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->deletingFolders, folders);
    };
}
// Editing has three visible effects: the right half turns into the editor, the focus goes there,
// and the cursor's file is loaded. A missing URL becomes an empty string, so it fails the
// comparison.
void editsCursorFile(KeyBench &b)
{
    EXPECT_EQ(b.state->rightMode.get(), RightPaneMode::editor);
    EXPECT_EQ(b.state->focusedSide(), PaneSide::right);
    EXPECT_EQ(Paths::lastComponent(b.state->editor().editorURL->value_or(QString())), "a.txt");
}
// Setup for rows that need a second file pane. The cursor is put back on a.txt after the switch,
// so the row starts from a known entry whatever the new layout did to it.
void dualLayout(KeyBench &b)
{
    b.state->applyLayoutMode(LayoutMode::dualFiler);
    b.putCursorOn("a.txt");
}

} // namespace

// The number in a label is the row of the key map, and labels sharing a number are variants of
// that row. Empty braces at the end mean that the summary must stay the same, whether the key is
// taken or passed on.
TEST_F(FilePaneKeys, CommandRowsOfThePlainPane)
{
    // The same folder serves both h and ~, so the expected value is worked out once, before any
    // bench exists.
    const QString home = QDir::homePath();
    const QString parent = QFileInfo(dir.path()).path();
    // The lambdas that capture by reference use the fixture's folder. That holds because run()
    // finishes before this array goes out of scope.
    const Row rows[] = {
        {"1 Esc in tree mode leaves it", press(Qt::Key_Escape), true, treeMode,
         [](KeyBench &b) { EXPECT_FALSE(b.state->folderTree().isTreeMode(PaneSide::left)); }},
        {"1-2 Esc with nothing to leave is passed on", press(Qt::Key_Escape), false, {}, {}},
        {"3 e edits", letter('e'), true, {}, editsCursorFile},
        {"3 F4 is e", press(Qt::Key_F4), true, {}, editsCursorFile},
        {"4 . shows hidden files", press(Qt::Key_Period, {}, "."), true, {},
         [](KeyBench &b) {
             EXPECT_TRUE(b.state->showHiddenFiles());
             // Looks at the list as well as the setting, so a flag that was switched without the
             // rows being refreshed would fail.
             EXPECT_GE(b.rowOf(".hidden"), 0);
         }},
        {"5 Shift+period (by position) shows all extensions", press(Qt::Key_Greater, Shift, ">", 60), true, {},
         [](KeyBench &b) {
             EXPECT_TRUE(b.state->showAllFileExtensions());
             // Period without Shift is the hidden files key of row 4, so this makes sure that
             // Shift led to the other command and did not trigger both.
             EXPECT_FALSE(b.state->showHiddenFiles());
         }},
        {"5 Shift+Option+period is passed on", press(Qt::Key_Greater, Shift | Option, ">", 60), false, {}, {}},
        {"6 l toggles localized names", letter('l'), true, {},
         [](KeyBench &b) { EXPECT_FALSE(b.state->showLocalizedNames()); }},
        {"7 t toggles the tree", letter('t'), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->folderTree().isTreeMode(PaneSide::left)); }},
        {"8 f opens the list filter", letter('f'), true, {}, [](KeyBench &b) { EXPECT_TRUE(b.state->isSearching); }},
        {"9 s opens the sort picker", letter('s'), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->isSortPickerOpen); }},
        {"10 j: jump dialog", letter('j'), true, {}, [](KeyBench &b) { EXPECT_TRUE(b.state->navigation().isJumpDialogOpen); }},
        {"10 Shift+J: pair dialog", letter('j', Shift), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->navigation().isPairDialogOpen); }},
        {"10 Option+J is passed on", letter('j', Option), false, {}, {}},
        {"10 Control+J is passed on", letter('j', Control), false, {}, {}},
        {"11 a: attributes", letter('a'), true, {}, attributePromptOpen},
        {"12 h goes home", letter('h'), true, {}, locationIs(home)},
        {"12 Shift+H is passed on", letter('h', Shift), false, {}, {}},
        {"13 o: startup folder", letter('o'), true, [&](KeyBench &b) { b.state->navigate(FilerLocation::directory(dir("beta")), PaneSide::left); },
         locationIs(dir.path())},
        {"13 Shift+O: make it the startup folder", letter('o', Shift), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->navigation().pendingFolderAction->has_value()); }},
        {"13 Shift+Option+O is passed on", letter('o', Shift | Option), false, {}, {}},
        {"14 u: extract", letter('u'), true, {},
         [](KeyBench &b) { EXPECT_EQ(b.state->errorMessage->value_or(""), b.state->localized("extract.none")); }},
        {"14 Shift+U is passed on", letter('u', Shift), false, {}, {}},
        {"15 v: volumes", letter('v'), true, {},
         [](KeyBench &b) {
             // The picker is looked for only once the background jobs have settled; checked
             // straight after the key, it might not be open yet.
             ASSERT_TRUE(settleJobs());
             EXPECT_TRUE(b.state->navigation().isVolumePickerOpen);
         }},
        {"16 x: open with looks up the file's applications", letter('x'), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->navigation().isLookingUpApplications()); }},
        {"17 z: compress", letter('z'), true, {},
         [](KeyBench &b) {
             EXPECT_TRUE(b.state->archives().isZipNamePromptOpen);
             // The proposed name keeps the file's own extension: "a.txt" gives "a.txt.zip", not
             // "a.zip".
             EXPECT_EQ(b.state->archives().zipNameText.get(), "a.txt.zip");
         }},
        {"18 g: gallery", letter('g'), true, {}, {}},
        {"19 q: quit question", letter('q'), true, {}, {}},
        {"20 w: switches the right half", letter('w'), true, {}, layoutIs(LayoutMode::dualFiler)},
        {"21 y: wildcard tags", letter('y'), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->fileOperations().isWildcardPromptOpen); }},
        {"22 + typed with Shift bookmarks", press(Qt::Key_Plus, Shift, "+"), true, {}, {}},
        {"22 keypad + bookmarks", press(Qt::Key_Plus, Qt::KeypadModifier, "+"), true, {}, {}},
        {"23 / shows the root folder", press(Qt::Key_Slash, {}, "/"), true, {}, locationIs("/")},
        {"23 ~ shows the home folder", press(Qt::Key_AsciiTilde, Shift, "~"), true, {}, locationIs(home)},
        {"24 p: always preview", letter('p'), true, {},
         [](KeyBench &b) { EXPECT_TRUE(b.state->alwaysPreviewMode()); }},
        {"25 k: new folder", letter('k'), true, {}, createPromptOpen(CreateItemKind::folder)},
        {"25 F7 is k", press(Qt::Key_F7), true, {}, createPromptOpen(CreateItemKind::folder)},
        {"26 i: new file", letter('i'), true, {}, createPromptOpen(CreateItemKind::file)},
        {"27 n: rename", letter('n'), true, {}, renamePromptOpen},
        {"27 r: rename", letter('r'), true, {}, renamePromptOpen},
        {"28 c: copy", letter('c'), true, {}, destinationPromptFor(CopyMoveKind::copy)},
        {"28 F5 is c", press(Qt::Key_F5), true, {}, destinationPromptFor(CopyMoveKind::copy)},
        {"29 m: move", letter('m'), true, {}, destinationPromptFor(CopyMoveKind::move)},
        {"29 F6 is m", press(Qt::Key_F6), true, {}, destinationPromptFor(CopyMoveKind::move)},
        {"30 d: delete files", letter('d'), true, {}, deleteAsked(false)},
        {"30 F8 is d", press(Qt::Key_F8), true, {}, deleteAsked(false)},
        {"30 Shift+D: delete folders", letter('d', Shift), true, cursorOnAlpha, deleteAsked(true)},
        {"30 Shift+F8 is Shift+D", press(Qt::Key_F8, Shift), true, cursorOnAlpha, deleteAsked(true)},
        {"30 Shift+Option+D is consumed", letter('d', Shift | Option), true, {}, {}},
        {"31 Space tags and moves down", press(Qt::Key_Space, {}, " "), true, {},
         [&](KeyBench &b) {
             // The tag is on a.txt while the cursor is already on b.txt, so tagging comes before
             // the move. In the other order b.txt would carry the tag.
             EXPECT_EQ(b.state->tags(PaneSide::left), QSet<QString>{dir("a.txt")});
             EXPECT_EQ(b.cursorName(), "b.txt");
         }},
        {"31 Shift+Space clears the tags", press(Qt::Key_Space, Shift, " "), true,
         [&](KeyBench &b) { b.state->toggleTagKey(dir("b.txt"), PaneSide::left); },
         [](KeyBench &b) { EXPECT_TRUE(b.state->tags(PaneSide::left).isEmpty()); }},
        {"31 Shift+Option+Space is passed on", press(Qt::Key_Space, Shift | Option, " "), false, {}, {}},
        {"32 Shift+2 (by position) shows two file panes", press(Qt::Key_At, Shift, "@", 11), true, {},
         layoutIs(LayoutMode::dualFiler)},
        {"32 Shift+1 back to file and viewer", press(Qt::Key_Exclam, Shift, "!", 10), true, dualLayout,
         layoutIs(LayoutMode::filerViewer)},
        {"32 Shift+3 does nothing", press(Qt::Key_NumberSign, Shift, "#", 12), true, {}, {}},
        {"32 Shift+4 does nothing", press(Qt::Key_Dollar, Shift, "$", 13), true, {}, {}},
        {"33 Right moves the focus", press(Qt::Key_Right), true, dualLayout, focusIs(PaneSide::right)},
        {"33 Left moves the focus back", press(Qt::Key_Left), true,
         [](KeyBench &b) {
             // The second file pane has to be there before it can take the focus. Without moving
             // the focus right first, the check for the left side could pass although the key
             // moved nothing.
             dualLayout(b);
             b.state->setFocusedSide(PaneSide::right);
         },
         focusIs(PaneSide::left)},
        {"33 Right in tree mode belongs to the tree", press(Qt::Key_Right), true, treeMode, {}},
        {"33 Shift+Right in tree mode still moves the focus", press(Qt::Key_Right, Shift), true,
         [](KeyBench &b) {
             // Two panes are set up first, and then the left one goes into tree mode. The row
             // above shows plain Right taken with no visible change; here Shift makes the same key
             // leave the tree for the other pane.
             dualLayout(b);
             treeMode(b);
         },
         focusIs(PaneSide::right)},
        {"35 Down", press(Qt::Key_Down), true, {}, cursorOn("b.txt")},
        {"35 Up", press(Qt::Key_Up), true, {}, cursorOn("beta")},
        {"35 Shift+Down extends the mouse selection", press(Qt::Key_Down, Shift), true, {},
         [&](KeyBench &b) {
             // The entry where the cursor started belongs to the selection too, so one step down
             // selects two files.
             EXPECT_EQ(b.state->mouseSelection(PaneSide::left), (QSet<QString>{dir("a.txt"), dir("b.txt")}));
         }},
        {"36 Page Down", press(Qt::Key_PageDown), true, {}, cursorOn("c.txt")},
        {"36 Page Up", press(Qt::Key_PageUp), true, {}, cursorOn("..")},
        {"37 Home", press(Qt::Key_Home), true, {}, cursorOn("..")},
        {"37 End", press(Qt::Key_End), true, {}, cursorOn("c.txt")},
        {"38 Return opens the folder", press(Qt::Key_Return, {}, "\r"), true,
         [](KeyBench &b) { b.putCursorOn("alpha"); }, locationIs(dir("alpha"))},
        {"38 keypad Enter opens the folder", press(Qt::Key_Enter, Qt::KeypadModifier, "\r"), true,
         [](KeyBench &b) { b.putCursorOn("alpha"); }, locationIs(dir("alpha"))},
        {"38 F3 is no confirm key here", press(Qt::Key_F3), false, [](KeyBench &b) { b.putCursorOn("alpha"); }, {}},
        {"39 Delete goes up", press(Qt::Key_Backspace, {}, "\b"), true, {}, locationIs(parent)},
        {"40 Tab moves the focus", press(Qt::Key_Tab, {}, "\t"), true, dualLayout, focusIs(PaneSide::right)},
        {"41 - goes up", press(Qt::Key_Minus, {}, "-"), true, {}, locationIs(parent)},
        {"42 b has no row", letter('b'), false, {}, {}},
        {"42 Shift+digit 5 has no row", press(Qt::Key_Percent, Shift, "%", 14), false, {}, {}},
    };
    run(rows, std::size(rows));
}

// While the filter is open its text field wants the keys, so letters come back unconsumed, and
// only the keys with a row of their own still act on the list.
TEST_F(FilePaneKeys, ListFilterRows)
{
    // Makes a setup that opens the filter and then gives it a text. "txt" matches the three
    // visible text files, "alp" the folder alpha.
    const auto filtering = [](const QString &query) {
        return [query](KeyBench &b) {
            b.state->beginSearch();
            b.state->setSearchQuery(query);
        };
    };
    // The layout is switched before the filter opens, so that the filter is still running when the
    // key arrives and its end can only come from the key.
    const Check dualFiltering = [&](KeyBench &b) {
        dualLayout(b);
        filtering("txt")(b);
    };
    // Shared by Right and Tab. Both halves matter: a moved focus with the filter still open, or
    // the reverse, must fail.
    const Check filterEndedOnRight = [](KeyBench &b) {
        EXPECT_FALSE(b.state->isSearching);
        EXPECT_EQ(b.state->focusedSide(), PaneSide::right);
    };
    const Row rows[] = {
        {"letters are typed into the field", letter('b'), false, filtering("txt"), {}},
        {"while composing even Down goes to the field", press(Qt::Key_Down), false,
         [&](KeyBench &b) {
             filtering("txt")(b);
             // An input method uses the arrow keys itself while text is being composed. The same
             // key is taken further below with this flag off, so the row shows that composing
             // comes before the list's own keys.
             b.keyboard.composing = true;
         },
         {}},
        {"Shift+2 switches the layout", press(Qt::Key_At, Shift, "@", 11), true, filtering("txt"),
         layoutIs(LayoutMode::dualFiler)},
        {"Esc ends the filter on the same entry", press(Qt::Key_Escape), true,
         [&](KeyBench &b) {
             filtering("txt")(b);
             // Moved away from a.txt, where the bench began, so that keeping the entry can be told
             // from going back to the starting one.
             b.putCursorOn("b.txt");
         },
         [](KeyBench &b) {
             EXPECT_FALSE(b.state->isSearching);
             EXPECT_EQ(b.cursorName(), "b.txt");
         }},
        {"Down moves through the filtered list", press(Qt::Key_Down), true,
         [&](KeyBench &b) {
             filtering("txt")(b);
             // Set again after the filter has narrowed the list, so that the step to b.txt starts
             // from a known entry.
             b.putCursorOn("a.txt");
         },
         cursorOn("b.txt")},
        {"End", press(Qt::Key_End), true, filtering("txt"), cursorOn("c.txt")},
        {"Right ends the filter and moves the focus", press(Qt::Key_Right), true, dualFiltering, filterEndedOnRight},
        {"F3 opens the entry", press(Qt::Key_F3), true,
         [&](KeyBench &b) {
             // The plain pane passes F3 on, as its row 38 shows; with the filter open it confirms
             // the entry and opens the folder.
             filtering("alp")(b);
             b.putCursorOn("alpha");
         },
         locationIs(dir("alpha"))},
        {"Tab moves the focus and ends the filter", press(Qt::Key_Tab, {}, "\t"), true, dualFiltering,
         filterEndedOnRight},
    };
    run(rows, std::size(rows));
}

// Tells the key's routing from its command's success: a letter with a row is consumed even when
// the command cannot be carried out.
TEST_F(FilePaneKeys, LettersStayConsumedWhenTheirCommandRefuses)
{
    // Made before HOME changes, so that the bench itself starts under the real home folder.
    KeyBench bench(dir.path());
    // Home is gone: going there fails with a message, and the key is still the pane's.
    const QByteArray home = qgetenv("HOME");
    // This path is never created, so the home folder does not exist for the key below. The
    // variable belongs to the whole process and must be put back, or later tests would look for
    // their home there too.
    qputenv("HOME", dir("missing").toUtf8());
    // EXPECT and not ASSERT: an early return here would skip the line that restores HOME.
    EXPECT_TRUE(bench.send(letter('h')));
    qputenv("HOME", home);
    EXPECT_TRUE(bench.state->errorMessage->has_value());
    // The failed jump must leave the pane where it was, not only report the error.
    EXPECT_EQ(bench.state->location(PaneSide::left).url, dir.path());
}
