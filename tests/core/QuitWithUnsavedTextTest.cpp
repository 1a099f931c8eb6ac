// Quitting with unsaved editor text: the question, and the chain that saves every unsaved
// buffer in order and quits only once all of them are written.
#include "EditorFixture.h"
#include "Features/FileOperations/FileOperations.h"
#include "KeyBench.h"

namespace {

class QuitWithUnsavedText : public EditorTest {
protected:
    void SetUp() override
    {
        QObject::connect(f.state.get(), &AppState::applicationTerminationRequested, [this] { ++terminations; });
    }
    // The live editor on the right holds b.txt, the parked one on the left a.txt, both changed.
    void twoDirtyEditors()
    {
        editInPane(PaneSide::left, f.dir.file("a.txt", "a"));
        type("+left");
        editInPane(PaneSide::right, f.dir.file("b.txt", "b"));
        type("+right");
    }

    int terminations = 0;
};

} // namespace

TEST_F(QuitWithUnsavedText, SaveWritesEveryBufferThenQuits)
{
    twoDirtyEditors();
    state().beginQuitConfirm();
    EXPECT_EQ(dialogTitle(), "SAVE");
    answer("save");
    EXPECT_EQ(f.dir.read("a.txt"), "a+left") << "the parked buffer";
    EXPECT_EQ(f.dir.read("b.txt"), "b+right") << "the live buffer";
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(state().quitIsConfirmed);
}

// The live buffer is saved first, then the left and the right parked ones; the first that
// fails ends the chain with its reason, and the application stays open with every buffer as it
// was, also those already written.
TEST_F(QuitWithUnsavedText, AFailedSaveStopsTheQuitAndSaysWhy)
{
    struct Row {
        const char *what;
        PaneSide failing;
        QByteArray left, right;
    };
    const Row rows[] = {
        {"the live buffer fails: nothing after it is written", PaneSide::right, "a", "b"},
        {"the parked buffer fails: the live one was written", PaneSide::left, "a", "b+right"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        twoDirtyEditors();
        // A character the chosen encoding cannot hold.
        state().setFocusedSide(row.failing);
        type(QString::fromUtf8("\xF0\x9F\x98\x80"));
        editor().textEncodingLabel = "Windows-1252";
        state().setFocusedSide(PaneSide::right);
        state().beginQuitConfirm();
        answer("save");
        EXPECT_EQ(error(), state().localized("save.encoding_unsupported").arg("Windows-1252"));
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(state().quitIsConfirmed);
        EXPECT_EQ(f.dir.read("a.txt"), row.left);
        EXPECT_EQ(f.dir.read("b.txt"), row.right);
        EXPECT_TRUE(editor().isDirty.get());
        EXPECT_TRUE(editor().editorSnapshot(PaneSide::left)->face.isDirty);
        dismissError();
        editor().isDirty = false;
        editor().setEditorSnapshot(std::nullopt, PaneSide::left);
        state().applyLayoutMode(LayoutMode::filerViewer);
    }
}

TEST_F(QuitWithUnsavedText, DontSaveAndEsc)
{
    twoDirtyEditors();
    state().beginQuitConfirm();
    state().dismissDosDialogCancel();
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(editor().editorSessionIsDirty()) << "Esc keeps the text";

    state().beginQuitConfirm();
    answer("discard");
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(f.dir.read("a.txt"), "a");
    EXPECT_EQ(f.dir.read("b.txt"), "b");
}

// Quitting with a viewer focused beside a parked, changed editor: only the editor's text is
// written; the viewer's content never goes over its file.
TEST_F(QuitWithUnsavedText, OnlyEditorTextIsWritten)
{
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\2');
    editInPane(PaneSide::left, f.dir.file("a.txt", "a"));
    type("+left");
    viewInPane(PaneSide::right, f.dir.file("picture.png", picture));
    EXPECT_FALSE(editor().isDirty.get()) << "the viewer's content is not unsaved text";
    EXPECT_TRUE(editor().editorSessionIsDirty());
    state().beginQuitConfirm();
    answer("save");
    EXPECT_EQ(f.dir.read("a.txt"), "a+left");
    EXPECT_EQ(f.dir.read("picture.png"), picture);
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitWithUnsavedText, TheQuestionOpensOnlyWhenNothingElseAsks)
{
    // Nothing unsaved: the Q question is "QUIT" with OK and Cancel.
    state().beginQuitConfirm();
    EXPECT_EQ(dialogTitle(), "QUIT");
    state().dosDialogActionIndex = 1;
    state().beginQuitConfirm();
    EXPECT_EQ(state().dosDialogActionIndex.get(), 0) << "asking again focuses the first button";
    answer("yes");
    EXPECT_EQ(terminations, 1);

    state().quitIsConfirmed = false;
    state().fileOperations().isRenamePromptOpen = true;
    state().beginQuitConfirm();
    EXPECT_FALSE(state().pendingQuit.get()) << "a prompt is open";
    state().fileOperations().isRenamePromptOpen = false;
    state().reportError("something else");
    state().beginQuitConfirm();
    EXPECT_FALSE(state().pendingQuit.get()) << "a message is shown";
}

TEST(QuitKey, QAsksInTheFilePane)
{
    TestDir dir;
    KeyBench bench(dir.path());
    bench.send(letter('q'));
    const auto dialog = bench.state->activeDosDialog();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->title, "QUIT");
}

// A file that cannot be read, opened from the file list beside a changed editor, leaves that
// editor's text where the quit chain finds and writes it.
TEST_F(QuitWithUnsavedText, AFailedOpenBesideAChangedEditorKeepsItSavable)
{
    editInPane(PaneSide::left, f.dir.file("a.txt", "a"));
    type("+left");
    state().setFocusedSide(PaneSide::right);
    editor().openEditor(f.dir.file("broken.txt", QByteArray("\xFF\xFF\xFF\0\x81", 5)));
    EXPECT_EQ(error(), "Cannot read as text: broken.txt");
    dismissError();
    EXPECT_EQ(editor().editorFace(PaneSide::left).text, "a+left");

    state().beginQuitConfirm();
    answer("save");
    EXPECT_EQ(error(), "");
    EXPECT_EQ(f.dir.read("a.txt"), "a+left");
    EXPECT_EQ(terminations, 1);
}
