// The viewer and editor panes of the two-pane layout: which pane holds the live buffer after
// opening, focusing, editing and dismissing, and what each pane draws meanwhile.
#include "EditorFixture.h"
#include "Models/Paths.h"
#include "SettledJobs.h"

#include <QStringList>

namespace {

// Starts each test in the two-pane layout and gives it one-line steps to fill a pane, plus a text
// form of both panes, so a whole pane state is compared as a single string.
class DualPaneFaces : public EditorTest {
protected:
    void SetUp() override
    {
        // Each text names its own file, "a.txt text" for a.txt, so the text in the live buffer
        // also tells which file it came from.
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            f.dir.file(name, QByteArray(name) + " text");
        state().applyLayoutMode(LayoutMode::dualFiler);
    }

    // One pane as a word: its content, the file its face shows ("*" when unsaved) and whether
    // it holds the live buffer, e.g. "editor b.txt* live".
    QString describe(PaneSide side)
    {
        QStringList out;
        // A face without a file reads "-", which keeps it apart in a failed comparison from a face
        // showing the wrong file.
        const auto name = [](const std::optional<QString> &url) { return url ? Paths::lastComponent(*url) : "-"; };
        switch (state().dualContent(side)) {
        case DualPaneContent::viewer: out << "viewer" << name(viewer().viewerFace(side).url); break;
        case DualPaneContent::editor: {
            const DualEditorFace face = editor().editorFace(side);
            // The + binds tighter than <<, so the star joins the name as one word: "b.txt*", not
            // "b.txt *".
            out << "editor" << name(face.url) + (face.isDirty ? "*" : "");
            break;
        }
        default: out << "filer"; break;
        }
        // Asked separately from the content, because a pane can show a viewer or editor without
        // holding the buffer. With nobody live, neither side gets the word.
        if (editor().liveBufferSide == side)
            out << "live";
        return out.join(' ');
    }
    // Left always comes first, so the expected strings in the tables read like the screen.
    QString describe() { return describe(PaneSide::left) + " | " + describe(PaneSide::right); }

    void viewOn(PaneSide side, const char *name)
    {
        // The focus goes first because it picks the pane the file opens in. It is also a step of
        // its own: if that pane already shows a viewer or editor, focusing it moves the live
        // buffer there before the file is opened.
        state().setFocusedSide(side);
        view(f.dir(name));
    }
    void editOn(PaneSide side, const char *name)
    {
        state().setFocusedSide(side);
        editor().openEditor(f.dir(name));
    }
};

using Step = std::function<void()>;

} // namespace

// Every row starts from two file panes, runs its steps and compares both panes. The rows share one
// fixture, so each must be undone before the next.
TEST_F(DualPaneFaces, ViewerPanes)
{
    const auto L = PaneSide::left, R = PaneSide::right;
    struct Row {
        const char *what;
        std::vector<Step> steps;
        const char *panes;
    };
    // In the focus rows, the buffer moves only to a pane that has something to show: focusing the
    // frozen a.txt freezes b.txt in turn, while focusing a file pane leaves a.txt live on the
    // other side.
    const Row rows[] = {
        {"a file opened beside a live viewer freezes it",
         {[&] { viewOn(R, "a.txt"); }, [&] { viewOn(L, "b.txt"); }},
         "viewer b.txt live | viewer a.txt"},
        {"an already frozen viewer keeps its file",
         {[&] { viewOn(R, "a.txt"); }, [&] { viewOn(L, "b.txt"); }, [&] { viewOn(L, "c.txt"); }},
         "viewer c.txt live | viewer a.txt"},
        {"focusing the frozen viewer makes it live",
         {[&] { viewOn(R, "a.txt"); }, [&] { viewOn(L, "b.txt"); }, [&] { state().setFocusedSide(R); }},
         "viewer b.txt | viewer a.txt live"},
        {"focusing a file pane changes nothing",
         {[&] { viewOn(R, "a.txt"); }, [&] { state().setFocusedSide(L); }},
         "filer | viewer a.txt live"},
        {"Esc on the live viewer hands the buffer to the other viewer",
         {[&] { viewOn(R, "a.txt"); }, [&] { viewOn(L, "b.txt"); }, [&] { viewer().dismissDualViewer(); }},
         "filer | viewer a.txt live"},
        {"Esc on the live viewer beside a file pane leaves nobody live",
         {[&] { viewOn(R, "a.txt"); }, [&] { viewer().dismissDualViewer(); }},
         "filer | filer"},
        {"the editor taking a viewer pane's place drops its face",
         {[&] { viewOn(R, "a.txt"); }, [&] { viewOn(L, "b.txt"); }, [&] { editor().enterEditorMode(); }},
         "editor b.txt live | viewer a.txt"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (const Step &step : row.steps)
            step();
        // Settles once after the last step, so a step may begin while work from the one before is
        // still pending; the faces must come out right even then.
        ASSERT_TRUE(settleJobs());
        EXPECT_EQ(describe(), row.panes);
        // Serves as the reset for the next row and as a check of its own: both the drawn faces and
        // the stored snapshots must be gone.
        state().applyLayoutMode(LayoutMode::dualFiler);
        EXPECT_EQ(describe(), "filer | filer") << "a layout switch leaves no face behind";
        EXPECT_FALSE(viewer().viewerSnapshot(L) || viewer().viewerSnapshot(R));
    }
}

TEST_F(DualPaneFaces, EditorPanes)
{
    const auto L = PaneSide::left, R = PaneSide::right;
    struct Row {
        const char *what;
        std::vector<Step> steps;
        const char *panes;
        const char *liveText;
    };
    // In the second row "+2" is typed into b.txt after a.txt was parked with "+1". Focusing the
    // left pane must bring back "a.txt text+1", while "+2" stays parked with b.txt, hence the star
    // on both.
    const Row rows[] = {
        {"a second editor parks the first with its changes",
         {[&] { editOn(L, "a.txt"); }, [&] { type("+1"); }, [&] { editOn(R, "b.txt"); }},
         "editor a.txt* | editor b.txt live", "b.txt text"},
        {"the focus brings the parked editor back with its changes",
         {[&] { editOn(L, "a.txt"); }, [&] { type("+1"); }, [&] { editOn(R, "b.txt"); }, [&] { type("+2"); },
          [&] { state().setFocusedSide(L); }},
         "editor a.txt* live | editor b.txt*", "a.txt text+1"},
        {"closing the live editor makes the parked one live",
         {[&] { editOn(L, "a.txt"); }, [&] { type("+1"); }, [&] { editOn(R, "b.txt"); },
          [&] { editor().requestExitEditorToViewer(); }},
         "editor a.txt* live | filer", "a.txt text+1"},
        // The viewer pane draws its own file while the editor holds the live fields.
        {"a viewer beside the live editor keeps its own face",
         {[&] { viewOn(R, "c.txt"); }, [&] { editOn(L, "a.txt"); }, [&] { type("+1"); }},
         "editor a.txt* live | viewer c.txt", "a.txt text+1"},
        {"focusing that viewer parks the editor",
         {[&] { viewOn(R, "c.txt"); }, [&] { editOn(L, "a.txt"); }, [&] { type("+1"); },
          [&] { state().setFocusedSide(R); }},
         "editor a.txt* | viewer c.txt live", "c.txt text"},
        {"Esc on that viewer gives the buffer back to the editor",
         {[&] { viewOn(R, "c.txt"); }, [&] { editOn(L, "a.txt"); }, [&] { type("+1"); },
          [&] { state().setFocusedSide(R); }, [&] { viewer().dismissDualViewer(); }},
         "editor a.txt* live | filer", "a.txt text+1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (const Step &step : row.steps) {
            step();
            // Settles after each step, unlike the viewer table, so typing and parking work on a
            // buffer whose loading has finished.
            ASSERT_TRUE(settleJobs());
        }
        EXPECT_EQ(describe(), row.panes);
        // The pane string only names the file; this shows that the buffer itself was swapped along
        // with it.
        EXPECT_EQ(editor().editorText.get(), row.liveText);
        // A viewer's content in the live buffer is never unsaved text.
        if (state().dualContent(*editor().liveBufferSide) == DualPaneContent::viewer) {
            // Reached by the row that focuses c.txt: a.txt keeps its star from the parked copy, so
            // the unsaved flag must have left the live fields together with the text.
            EXPECT_FALSE(editor().isDirty.get());
        }
        // Unsaved text can sit in two places: the flag covers the live buffer, the snapshots cover
        // parked editors such as a.txt* in the first row. Both are cleared so that the layout
        // switch below meets no unsaved text.
        editor().isDirty = false;
        for (PaneSide side : {L, R})
            editor().setEditorSnapshot(std::nullopt, side);
        state().applyLayoutMode(LayoutMode::dualFiler);
    }
}

TEST_F(DualPaneFaces, TheHostAndLiveRules)
{
    editOn(PaneSide::right, "a.txt");
    state().setFocusedSide(PaneSide::left);
    // The host follows the pane that shows the editor, not the focus, as long as the focus is on a
    // file list.
    EXPECT_EQ(editor().editorHostSide(), PaneSide::right) << "the file list has the focus";
    EXPECT_TRUE(editor().editorPaneIsLive(PaneSide::right));
    EXPECT_FALSE(editor().editorPaneIsLive(PaneSide::left));

    // Outside the two-pane layout the question has no side to it: both sides must answer live.
    state().applyLayoutMode(LayoutMode::filerViewer);
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        EXPECT_TRUE(editor().editorPaneIsLive(side));
}

// A layout switch drops every editor buffer: it asks first while any holds unsaved text, also
// when the switch comes from the program (leaving a viewer opened from the two-pane layout).
TEST_F(DualPaneFaces, ALayoutSwitchAsksBeforeDroppingUnsavedText)
{
    editOn(PaneSide::left, "a.txt");
    type("+1");
    // Opening b.txt parks a.txt, so the live buffer is clean and the only unsaved text is in the
    // parked one. A check of the live flag alone would switch without asking.
    editOn(PaneSide::right, "b.txt");
    state().requestLayoutMode(LayoutMode::filerViewer);
    EXPECT_EQ(dialogTitle(), "LEAVE EDITOR");
    EXPECT_EQ(state().activeDosDialog()->message, "EDITOR has unsaved changes.\nSwitch layout anyway?");
    state().dismissDosDialogCancel();
    // Cancel must leave everything as it was: the layout, the parked a.txt with its changes, and
    // b.txt as the live editor.
    EXPECT_EQ(state().layoutMode.get(), LayoutMode::dualFiler);
    EXPECT_EQ(describe(), "editor a.txt* | editor b.txt live");
}
