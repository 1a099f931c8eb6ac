// Leaving the editor: at once when nothing is unsaved, else through the SAVE question, whose
// answers save, discard or stay, and which holds back the request that met unsaved text.
#include "EditorFixture.h"
#include "KeyBench.h"
#include "SettledJobs.h"
#include "HangBound.h"

namespace {

class EditorLeaving : public EditorTest {
protected:
    // The editor on notes.txt with unsaved text.
    QString dirtyEditor()
    {
        const QString path = f.dir.file("notes.txt", "saved text");
        editor().openEditor(path);
        type(" and more");
        return path;
    }
};

} // namespace

TEST_F(EditorLeaving, EscInACleanEditorReturnsToTheViewer)
{
    editor().openEditor(f.dir.file("clean.txt", "clean"));
    editor().requestExitEditorToViewer();
    EXPECT_EQ(dialogTitle(), "");
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
    EXPECT_EQ(editor().editorText.get(), "clean");
}

TEST_F(EditorLeaving, TheAnswersOfTheSaveQuestion)
{
    struct Row {
        const char *answer;
        QByteArray onDisk;
        RightPaneMode mode;
        QString shown;
        bool dirty;
    };
    const Row rows[] = {
        {"save", "saved text and more", RightPaneMode::viewer, "saved text and more", false},
        // The viewer reads the file again: the changes are gone.
        {"discard", "saved text", RightPaneMode::viewer, "saved text", false},
        // Esc: the editor stays with its changes.
        {"esc", "saved text", RightPaneMode::editor, "saved text and more", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        dirtyEditor();
        editor().requestExitEditorToViewer();
        EXPECT_EQ(dialogTitle(), "SAVE");
        EXPECT_EQ(state().dosDialogActionIndex.get(), 0) << "Save has the focus";
        if (QByteArray(row.answer) == "esc")
            state().dismissDosDialogCancel();
        else
            answer(row.answer);
        ASSERT_TRUE(settleJobs());
        EXPECT_EQ(dialogTitle(), "");
        EXPECT_EQ(f.dir.read("notes.txt"), row.onDisk);
        EXPECT_EQ(state().rightMode.get(), row.mode);
        EXPECT_EQ(editor().editorText.get(), row.shown);
        EXPECT_EQ(editor().isDirty.get(), row.dirty);
        if (row.mode == RightPaneMode::viewer) {
            EXPECT_EQ(state().focusedSide(), PaneSide::left);
        }
        editor().isDirty = false;
        state().applyLayoutMode(LayoutMode::filerViewer);
    }
}

TEST_F(EditorLeaving, AnotherFileWaitsForTheAnswer)
{
    const QString other = f.dir.file("other.txt", "other text");
    for (const char *answerId : {"esc", "save", "discard"}) {
        SCOPED_TRACE(answerId);
        dirtyEditor();
        editor().openEditor(other);
        EXPECT_EQ(dialogTitle(), "SAVE");
        EXPECT_EQ(editor().editorURL.get(), f.dir("notes.txt")) << "nothing opens before the answer";
        if (QByteArray(answerId) == "esc") {
            state().dismissDosDialogCancel();
            EXPECT_EQ(editor().editorURL.get(), f.dir("notes.txt"));
            EXPECT_TRUE(editor().isDirty.get());
            editor().isDirty = false;
            continue;
        }
        answer(answerId);
        EXPECT_EQ(editor().editorURL.get(), other);
        EXPECT_EQ(editor().editorText.get(), "other text");
        EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
        EXPECT_EQ(f.dir.read("notes.txt"), QByteArrayLiteral("saved text") + (QByteArray(answerId) == "save" ? " and more" : ""));
        f.dir.file("notes.txt", "saved text");
    }

    // Viewing another file asks the same way.
    dirtyEditor();
    viewer().openViewerForFile(other);
    EXPECT_EQ(dialogTitle(), "SAVE");
    answer("discard");
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
    EXPECT_EQ(editor().editorText.get(), "other text");
}

// A save that fails at the question closes it and keeps the changes; a later "Don't Save" only
// leaves the editor and does not run the request the failed answer dropped.
TEST_F(EditorLeaving, AFailedSaveKeepsTheChangesAndDropsTheRequest)
{
    dirtyEditor();
    type(QString::fromUtf8(" \xF0\x9F\x98\x80"));
    editor().textEncodingLabel = "Windows-1252";
    const QString other = f.dir.file("other.txt", "other text");
    editor().openEditor(other);
    answer("save");
    EXPECT_EQ(dialogTitle(), "ERROR");
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
    EXPECT_TRUE(editor().isDirty.get());
    EXPECT_EQ(f.dir.read("notes.txt"), "saved text");
    dismissError();

    editor().requestExitEditorToViewer();
    answer("discard");
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(editor().editorURL.get(), f.dir("notes.txt")) << "the other file is not opened";
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
}

TEST_F(EditorLeaving, SavingAnHtmlFileShowsItsBodyTextAgain)
{
    editor().openEditor(f.dir.file("page.html", "<html><body><p>Old</p></body></html>"));
    editor().updateEditorText("<html><body><p>New</p></body></html>");
    editor().requestExitEditorToViewer();
    answer("save");
    EXPECT_EQ(f.dir.read("page.html"), "<html><body><p>New</p></body></html>");
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
    EXPECT_EQ(editor().editorText.get(), "New");
}

// "Don't Save" leaves nothing of the discarded text behind, in either layout: after it, the
// viewer shows the file's own text and the next edit starts from the file. Driven by keys as a
// user would; the layout switch (Ctrl+1) and the save (Ctrl+S) are menu commands.
TEST(EditorDiscard, DontSaveLeavesTheFileTextInEveryLayout)
{
    for (const LayoutMode layout : {LayoutMode::filerViewer, LayoutMode::dualFiler}) {
        SCOPED_TRACE(int(layout));
        TestDir dir;
        const QString path = dir.file("notes.txt", "original line");
        KeyBench bench(dir.path());
        AppState &state = *bench.state;
        Editor &editor = state.editor();
        Viewer &viewer = state.viewer();
        const auto previewLoaded = [&] {
            return QTest::qWaitFor([&] { return !viewer.previewLoadTask.has_value(); }, HangBound::milliseconds);
        };
        state.requestLayoutMode(layout);
        bench.putCursorOn("notes.txt");

        bench.send(letter('e'));
        ASSERT_EQ(editor.editorURL.get(), path);
        editor.updateEditorText("XYZ " + editor.editorText.get());
        bench.send(press(Qt::Key_Escape));
        ASSERT_EQ(state.activeDosDialog()->title, "SAVE");
        bench.send(letter('n')); // Don't Save
        ASSERT_FALSE(state.activeDosDialog().has_value());
        ASSERT_TRUE(previewLoaded());

        state.requestLayoutMode(LayoutMode::filerViewer);
        bench.putCursorOn("notes.txt");
        bench.send(press(Qt::Key_Return));
        ASSERT_TRUE(previewLoaded());
        EXPECT_EQ(state.rightMode.get(), RightPaneMode::viewer);
        EXPECT_EQ(editor.editorText.get(), "original line") << "the viewer shows the file";

        bench.send(letter('e'));
        ASSERT_EQ(state.rightMode.get(), RightPaneMode::editor);
        editor.updateEditorText("Q" + editor.editorText.get());
        editor.saveEditor();
        EXPECT_EQ(dir.read("notes.txt"), "Qoriginal line") << "the edit started from the file";
    }
}
