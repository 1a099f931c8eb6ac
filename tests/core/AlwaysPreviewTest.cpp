// The viewer following the cursor: what each kind of entry shows, what is never read or
// extracted, the question before unsaved editor text is replaced, and the saved face of a pane
// that learns an animation's real frame count.
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "State/AppState.h"

#include "SettledJobs.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class AlwaysPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("sub");
        dir.file("a.txt", "alpha text");
        dir.file("b.txt", "beta text");
        // An empty but valid ZIP archive.
        dir.file("pack.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        dir.fifo("pipe.txt");
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->refreshAllFilers(false);
    }

    Viewer &viewer() { return state->viewer(); }
    Editor &editor() { return state->editor(); }
    void cursorOn(const QString &name)
    {
        const QList<FileEntry> rows = state->displayedEntries(PaneSide::left);
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) {
                state->setSelection(i, PaneSide::left, true);
                return;
            }
        FAIL() << "no row " << name.toStdString();
    }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer().previewLoadTask.has_value(); }, HangBound::milliseconds));
        settleJobs();
    }
    QString shown() const { return state->editor().editorURL->value_or(QString()); }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};

} // namespace

TEST_F(AlwaysPreview, EachKindOfEntryUnderTheCursor)
{
    ASSERT_EQ(state->layoutMode, LayoutMode::filerViewer);
    viewer().toggleAlwaysPreviewMode();
    ASSERT_TRUE(state->alwaysPreviewMode());
    struct Row {
        const char *name;
        QString url;
        ViewerContentKind kind;
    };
    const Row rows[] = {
        {"a.txt", dir("a.txt"), ViewerContentKind::text},
        {"sub", dir("sub"), ViewerContentKind::unsupported},
        // An archive shows its icon: nothing is extracted for a preview nobody asked for.
        {"pack.zip", dir("pack.zip"), ViewerContentKind::unsupported},
        {"..", Paths::deletingLastComponent(dir.path()), ViewerContentKind::unsupported},
        {"b.txt", dir("b.txt"), ViewerContentKind::text},
    };
    for (const Row &row : rows) {
        cursorOn(row.name);
        settle();
        EXPECT_EQ(Paths::standardized(shown()), Paths::standardized(row.url)) << row.name;
        EXPECT_EQ(viewer().viewerKind.get(), row.kind) << row.name;
    }
    EXPECT_EQ(editor().editorText, "beta text");

    // A FIFO named like text is never read: the preview returns and shows no text.
    cursorOn("pipe.txt");
    settle();
    EXPECT_NE(viewer().viewerKind.get(), ViewerContentKind::text);

    // Off, the viewer keeps what it shows; the dual-filer layout never previews.
    viewer().toggleAlwaysPreviewMode();
    cursorOn("a.txt");
    settle();
    EXPECT_EQ(shown(), dir("pipe.txt"));
}

TEST_F(AlwaysPreview, ADirtyEditorAsksOnceAndADeclinedEntryIsRemembered)
{
    viewer().toggleAlwaysPreviewMode();
    cursorOn("a.txt");
    settle();
    state->rightMode = RightPaneMode::editor;
    editor().isDirty = true;

    // The edited file itself asks nothing.
    cursorOn("a.txt");
    EXPECT_FALSE(editor().pendingExitEditorToViewer.get());

    cursorOn("b.txt");
    ASSERT_TRUE(editor().pendingExitEditorToViewer.get());
    ASSERT_TRUE(editor().pendingEditorFollowUp);
    EXPECT_EQ(editor().pendingEditorFollowUp->kind, EditorFollowUp::Kind::previewSelection);
    editor().cancelExitEditorToViewer();
    EXPECT_FALSE(editor().pendingExitEditorToViewer.get());
    EXPECT_EQ(editor().isDirty, true);

    // Declined: staying on the entry asks no more; another entry asks again.
    viewer().refreshAlwaysPreview();
    cursorOn("b.txt");
    EXPECT_FALSE(editor().pendingExitEditorToViewer.get());
    EXPECT_EQ(shown(), dir("a.txt"));
    cursorOn("sub");
    EXPECT_TRUE(editor().pendingExitEditorToViewer.get());
}

// In the two-pane layout, a pane's saved viewer that shows an animation learns the real frame
// count into that saved face; the other pane's live file is left alone.
TEST_F(AlwaysPreview, ASavedAnimationIsCorrectedInItsOwnPane)
{
    state->applyLayoutMode(LayoutMode::dualFiler);
    state->setDualContent(DualPaneContent::viewer, PaneSide::left);
    state->setDualContent(DualPaneContent::viewer, PaneSide::right);
    viewer().activePreviewSide = PaneSide::right;
    editor().liveBufferSide = PaneSide::right;

    PaneViewerSnapshot saved;
    saved.editorURL = dir("saved.png");
    saved.viewerKind = ViewerContentKind::preview;
    saved.animatedPreviewInfo = AnimatedImageInfo{9, "APNG"};
    viewer().setViewerSnapshot(saved, PaneSide::left);
    editor().editorURL = dir("live.gif");
    viewer().viewerKind = ViewerContentKind::preview;
    viewer().animatedPreviewInfo = AnimatedImageInfo{4, "GIF"};

    viewer().correctAnimatedFrameCount(PaneSide::left, dir("saved.png"), 3, "APNG");
    ASSERT_TRUE(viewer().viewerSnapshot(PaneSide::left));
    EXPECT_EQ(viewer().viewerSnapshot(PaneSide::left)->animatedPreviewInfo, (AnimatedImageInfo{3, "APNG"}));
    EXPECT_EQ(viewer().animatedPreviewInfo.get(), (AnimatedImageInfo{4, "GIF"}));

    // The live pane's own correction goes to the live state.
    viewer().correctAnimatedFrameCount(PaneSide::right, dir("live.gif"), 2, "GIF");
    EXPECT_EQ(viewer().animatedPreviewInfo.get(), (AnimatedImageInfo{2, "GIF"}));
    EXPECT_EQ(viewer().viewerSnapshot(PaneSide::left)->animatedPreviewInfo, (AnimatedImageInfo{3, "APNG"}));
}
