// Delete in a local folder: what D and Shift+D take, their refusals, the question, and the move
// into a Trash under a temporary data home with the failures gathered into one message.
#include "Features/FileOperations/TrashBatch.h"
#include "FileOperationsFixture.h"
#include "Services/Transfer/TransferMeter.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with three small files, a folder holding a nested file, and an empty folder.
// The pane is listed after they are made, so its rows include them.
class Delete : public FileOperationsTest {
protected:
    void SetUp() override
    {
        dir.file("a.txt", "a");
        dir.file("b.txt", "b");
        dir.file("c.txt", "c");
        dir.file("alpha/one", "1");
        dir.file("alpha/deep/two", "2");
        dir.folder("beta");
        list();
    }
};

} // namespace

TEST_F(Delete, TaggedFilesGoToTheTrashWithTheirRecords)
{
    // Two files and a folder are tagged while the cursor sits on an untagged file. The expected
    // list therefore shows two things at once: tags win over the cursor, and file mode passes over
    // a tagged folder.
    tag({"a.txt", "c.txt", "beta"});
    putCursorOn("b.txt");
    ops().requestDelete(false);

    // An ASSERT rather than an EXPECT, because the next line reads through the optional and must
    // not run when it is empty.
    ASSERT_TRUE(ops().pendingDelete->has_value());
    EXPECT_EQ(ops().pendingDelete.get()->urls, QStringList({dir("a.txt"), dir("c.txt")}))
        << "the tagged files in path order; the tagged folder and the cursor file are not taken";
    const auto dialog = state->activeDosDialog();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->title, "DELETE FILE(S)");
    EXPECT_EQ(dialog->message, "From: " + dir.path() + "\n\na.txt\nc.txt");

    // The dialog has been read before this point, because the answer takes the question away; its
    // absence is checked at the end.
    confirmDeleteAndSettle();
    EXPECT_EQ(error(), "");
    // Each name has to be gone from the folder, present in the Trash, and described by a record
    // that starts with the path it came from. Just the head of the record is compared, so the text
    // after the path is left open.
    for (const QByteArray name : {"a.txt", "c.txt"}) {
        EXPECT_FALSE(dir.rawExists(name)) << name.toStdString();
        EXPECT_TRUE(trash.holds(name)) << name.toStdString();
        EXPECT_TRUE(trash.info(name).startsWith("[Trash Info]\nPath=" + dir.native(name) + "\n")) << name.toStdString();
    }
    EXPECT_TRUE(dir.exists("b.txt"));
    EXPECT_EQ(state->tags(PaneSide::left), QSet<QString>{dir("beta")}) << "only the trashed items lose their tags";
    EXPECT_EQ(rowOf("a.txt"), -1) << "the panes are listed again";
    EXPECT_FALSE(state->activeDosDialog().has_value());
}

TEST_F(Delete, ShiftDTakesTheCursorFolderWithEverythingInIt)
{
    // The tag is a decoy: the same tag would be taken in file mode, but folder mode goes by the
    // cursor.
    tag({"a.txt"});
    putCursorOn("alpha");
    ops().requestDelete(true);
    ASSERT_TRUE(ops().pendingDelete->has_value());
    EXPECT_EQ(ops().pendingDelete.get()->urls, QStringList{dir("alpha")}) << "tags play no part";
    EXPECT_EQ(state->activeDosDialog()->title, "DELETE FOLDER(S)");

    confirmDeleteAndSettle();
    EXPECT_FALSE(dir.exists("alpha"));
    // Reading a file two levels down shows that the whole tree moved with its contents, not just
    // the top folder.
    EXPECT_EQ(trash.home.read("share/Trash/files/alpha/deep/two"), "2");
    EXPECT_TRUE(dir.exists("a.txt"));
}

TEST_F(Delete, RefusalsLeaveNothingPending)
{
    // A row gives the tags, the cursor, the mode and the refusal they must produce. All rows run
    // on one state, so each one has to start clean.
    const struct {
        const char *label;
        QStringList tagged;
        const char *cursor;
        bool folders;
        QString message;
    } rows[] = {
        {"only folders tagged, cursor on a folder", {"alpha", "beta"}, "beta", false,
         "No file to delete (Space to tag, or select a file)"},
        {"the parent row in file mode", {}, "..", false, "No file to delete (Space to tag, or select a file)"},
        {"folder mode on a file", {"a.txt"}, "b.txt", true, "No folder to delete (select a folder)"},
        {"folder mode on the parent row", {}, "..", true, "No folder to delete (select a folder)"},
        {"a file without its owner's write right", {"a.txt", "b.txt", "c.txt"}, "a.txt", false, "Not writable: b.txt"},
    };
    // Mode 0444 takes the owner's write bit from b.txt, and the second listing lets the pane see
    // it. The last row has b.txt between two writable files, and the one bad file refuses the
    // whole request.
    dir.setMode("b.txt", 0444);
    list();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        state->setTags({}, PaneSide::left);
        tag(row.tagged);
        putCursorOn(row.cursor);
        // Rows one and two expect the same text, and so do three and four. Without this reset a
        // message left by the row before could pass for a new one.
        state->errorMessage = std::nullopt;
        ops().requestDelete(row.folders);
        EXPECT_EQ(error(), row.message);
        EXPECT_FALSE(ops().pendingDelete->has_value());
    }
    EXPECT_TRUE(dir.exists("b.txt"));
}

TEST_F(Delete, AnItemThatCannotBeTrashedIsNamedAndTheOthersGo)
{
    // The file that will fail stands in the middle, so c.txt reaching the Trash shows that the
    // batch goes on after a failure.
    tag({"a.txt", "b.txt", "c.txt"});
    ops().requestDelete(false);
    ASSERT_TRUE(ops().pendingDelete->has_value());
    // Gone between the question and the answer.
    ASSERT_EQ(::unlink(dir.native("b.txt").constData()), 0);

    confirmDeleteAndSettle();
    EXPECT_TRUE(trash.holds("a.txt"));
    EXPECT_TRUE(trash.holds("c.txt"));
    // Failures are joined by line breaks, one line to an item. One failure must give exactly one
    // line, so the two files that went add nothing to the message.
    const QStringList lines = error().split('\n');
    ASSERT_EQ(lines.size(), 1) << error().toStdString();
    EXPECT_TRUE(lines.first().startsWith("b.txt: ")) << error().toStdString();
    EXPECT_TRUE(lines.first().contains("No such file or directory")) << error().toStdString();
    // The failure message opens a dialog of its own, whose focus has to be on the first button.
    EXPECT_EQ(state->dosDialogActionIndex, 0);
}

TEST_F(Delete, UnsavedEditorTextOfATrashedFileIsKept)
{
    // The two rows differ in the unsaved flag alone. With it set the editor keeps the path of the
    // trashed file, and without it the path becomes empty.
    const struct {
        bool dirty;
        std::optional<QString> editorAfter;
    } rows[] = {{true, dir("a.txt")}, {false, std::nullopt}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dirty ? "unsaved text" : "nothing unsaved");
        // The round before moved a.txt away, so it is written and listed again. In the second
        // round the Trash already holds an item of that name, and the delete must still succeed.
        dir.file("a.txt", "a");
        list();
        Editor &editor = state->editor();
        editor.editorURL = dir("a.txt");
        editor.isDirty = row.dirty;
        putCursorOn("a.txt");
        ops().requestDelete(false);
        confirmDeleteAndSettle();
        EXPECT_FALSE(dir.exists("a.txt"));
        EXPECT_EQ(editor.editorURL.get(), row.editorAfter) << "only a clean view of the file is emptied";
        EXPECT_EQ(editor.isDirty.get(), row.dirty);
    }
}

TEST(TrashBatch, CountsFilesAndStopsWhenCancelled)
{
    ScopedTrashHome trash;
    TestDir dir;
    // The remainder by 3 spreads the files over three subfolders: full/0 gets f0, f3, f6 and f9,
    // the other two get three files each. The count must therefore reach below the first level.
    for (int i = 0; i < 10; ++i)
        dir.file(QStringLiteral("full/%1/f%2").arg(i % 3).arg(i));
    const QStringList paths = {dir.file("one"), dir.folder("empty"), dir("full"), dir.file("two")};

    TransferMeter meter("DELETE", "", 0, 1);
    const TrashBatchResult done = TrashBatch::run(paths, meter, CancelToken());
    EXPECT_EQ(done.trashed, paths);
    EXPECT_TRUE(done.failures.isEmpty());
    EXPECT_FALSE(done.cancelled);
    const TransferProgress end = meter.snapshot();
    // The result lists four trashed paths while the meter counts 13 steps: 1 + 1 + 10 + 1. Both
    // numbers of the meter must agree at the end, or the progress would stop short of its total.
    EXPECT_EQ(end.count, 13) << "two files, an empty folder as one, and ten files in a folder";
    EXPECT_EQ(end.index, 13);
    EXPECT_EQ(end.name, "two");

    // Cancelled before the next item: nothing more goes.
    const QStringList rest = {dir.file("three"), dir.file("four")};
    TransferMeter cancelled("DELETE", "", 0, 1);
    // The meter is what gets cancelled here. The token handed to the batch is a fresh one, so the
    // stop has to come from the meter.
    cancelled.cancel();
    const TrashBatchResult stopped = TrashBatch::run(rest, cancelled, CancelToken());
    EXPECT_TRUE(stopped.trashed.isEmpty());
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(dir.exists("three"));
    EXPECT_TRUE(dir.exists("four"));
}
