// Results of text loads that arrive after the user moved on: dropped, or written into the saved
// state of the pane that asked for them, and never revealing a viewer the user left.
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"

#include "AppStateFixture.h"
#include "SettledJobs.h"
#include "HangBound.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using LoadResult = Viewer::LoadResult;
using LoadKind = LoadResult::Kind;

class ViewerLateResults : public ::testing::Test {
protected:
    AppState &state() { return *f.state; }
    Viewer &viewer() { return f.state->viewer(); }
    Editor &editor() { return f.state->editor(); }

    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, HangBound::milliseconds); }
    // Both panes show the viewer: b.txt on the right, then a.txt (still loading) on the left.
    QString viewersSideBySide(const QByteArray &leftContent = "left text", const char *leftName = "a.txt")
    {
        state().applyLayoutMode(LayoutMode::dualFiler);
        state().setFocusedSide(PaneSide::right);
        viewer().openViewerForFile(f.dir.file("b.txt", "right text"));
        EXPECT_TRUE(waitFor([&] { return editor().editorText.get() == "right text"; }));
        state().setFocusedSide(PaneSide::left);
        const QString left = f.dir.file(leftName, leftContent);
        viewer().openViewerForFile(left);
        return left;
    }

    AppStateInTestDir f;
};

} // namespace

TEST_F(ViewerLateResults, OnlyTheNewestLoadIsShown)
{
    viewer().openViewerForFile(f.dir.file("first.txt", "first"));
    const int firstGeneration = viewer().previewLoadGeneration;
    const QString second = f.dir.file("second.txt", "second");
    viewer().openViewerForFile(second);
    ASSERT_TRUE(waitFor([&] { return !viewer().previewLoadTask.has_value(); }));
    EXPECT_EQ(editor().editorText.get(), "second");

    // A result of the older generation is dropped even when it names the file on screen.
    viewer().applyTextPreviewLoadResult(LoadResult::loaded("stale", "UTF-8", 5), second, firstGeneration);
    EXPECT_EQ(editor().editorText.get(), "second");
}

TEST_F(ViewerLateResults, TimeOutAndFailuresBecomeReasons)
{
    const QString path = f.dir.file("slow.txt", "x");
    viewer().openViewerForFile(path);
    const int generation = viewer().previewLoadGeneration;
    viewer().previewLoadTask->request_stop(); // the real load ends as cancelled and is dropped
    ASSERT_TRUE(settleJobs());
    viewer().applyTextPreviewLoadResult(LoadResult::failure(LoadKind::timedOut), path, generation);
    EXPECT_EQ(viewer().viewerSkipReason.get(), state().localized("preview.timeout").arg(3));
    EXPECT_TRUE(viewer().viewerSkipReason->value().contains("3"));
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::unsupported);
}

TEST_F(ViewerLateResults, ALoadForAPaneThatLostTheFocusLandsInItsSnapshot)
{
    const QString left = viewersSideBySide();
    // The focus moves on before the load ends: the right viewer takes the live buffer back.
    state().setFocusedSide(PaneSide::right);
    EXPECT_EQ(editor().liveBufferSide, PaneSide::right);
    ASSERT_TRUE(waitFor([&] { return viewer().viewerFace(PaneSide::left).text == "left text"; }));
    EXPECT_EQ(viewer().viewerFace(PaneSide::left).url, left);
    EXPECT_EQ(viewer().viewerFace(PaneSide::right).text, "right text") << "the live pane is not disturbed";
    EXPECT_EQ(editor().editorText.get(), "right text");
    EXPECT_FALSE(viewer().previewLoadOwner.has_value());

    // Focusing the left pane again brings its text into the live buffer.
    state().setFocusedSide(PaneSide::left);
    EXPECT_EQ(editor().editorText.get(), "left text");
}

TEST_F(ViewerLateResults, AHeldLoadForAnotherFileIsDropped)
{
    const QString left = viewersSideBySide();
    const int generation = viewer().previewLoadGeneration;
    viewer().previewLoadTask->request_stop();
    state().setFocusedSide(PaneSide::right);
    // Meanwhile the left pane came to show another file.
    PaneViewerSnapshot other = *viewer().viewerSnapshot(PaneSide::left);
    other.editorURL = f.dir.file("other.txt", "o");
    viewer().setViewerSnapshot(other, PaneSide::left);
    viewer().applyTextPreviewLoadResult(LoadResult::loaded("late", "UTF-8", 4), left, generation);
    EXPECT_EQ(viewer().viewerSnapshot(PaneSide::left)->editorText, "");
    EXPECT_EQ(editor().editorText.get(), "right text");
}

TEST_F(ViewerLateResults, AHeldDocumentWithoutTextFallsBackToTheGenericPreview)
{
    // The stand-in extractor gives no text for this document.
    const QString left = viewersSideBySide("NULL", "empty.lwp");
    state().setFocusedSide(PaneSide::right);
    ASSERT_TRUE(waitFor([&] { return viewer().viewerFace(PaneSide::left).kind == ViewerContentKind::preview; }))
        << "the pane stays loading for ever";
    EXPECT_EQ(viewer().viewerFace(PaneSide::left).url, left);
    EXPECT_FALSE(viewer().viewerSnapshot(PaneSide::left)->isViewerLoading);
    EXPECT_EQ(editor().editorText.get(), "right text");
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::text);
}

TEST_F(ViewerLateResults, ALateResultNeverBringsBackALeftViewer)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().setFocusedSide(PaneSide::left);
    viewer().openViewerForFile(f.dir("missing.txt"));
    ASSERT_EQ(state().dualContent(PaneSide::left), DualPaneContent::viewer);
    // Esc before the read fails.
    ASSERT_TRUE(viewer().dismissDualViewer());
    ASSERT_TRUE(waitFor([&] { return viewer().viewerSkipReason->has_value(); }));
    EXPECT_EQ(state().dualContent(PaneSide::left), DualPaneContent::filer);
    EXPECT_EQ(state().dualContent(PaneSide::right), DualPaneContent::filer);
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
}

TEST_F(ViewerLateResults, ArchiveMemberResults)
{
    const QString archive = f.dir.file("a.zip", "PK");
    const QString member = archive + "/docs/readme.md";
    editor().editorURL = member;
    viewer().viewerKind = ViewerContentKind::text;
    viewer().viewerFromZip = true;
    viewer().viewerZipArchive = archive;
    viewer().viewerZipEntry = QString("docs/readme.md");
    const int generation = viewer().previewLoadGeneration;

    viewer().applyZipTextPreviewLoadResult(LoadResult::loaded("# hi", "UTF-8", 4), member, archive, "docs/other.md", generation);
    EXPECT_EQ(editor().editorText.get(), "") << "another member's text is dropped";

    viewer().applyZipTextPreviewLoadResult(LoadResult::failure(LoadKind::ioFailed), member, archive, "docs/readme.md", generation);
    EXPECT_EQ(state().errorMessage.get(), "Cannot read archive entry");
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::text) << "the viewer keeps its empty text";

    viewer().applyZipTextPreviewLoadResult(LoadResult::failure(LoadKind::decodeFailed), member, archive, "docs/readme.md", generation);
    EXPECT_EQ(viewer().viewerSkipReason.get(), state().localized("preview.encoding_unknown"));
    EXPECT_TRUE(viewer().viewerFromZip.get()) << "the archive origin is kept";
    EXPECT_EQ(viewer().viewerZipEntry.get(), "docs/readme.md");
}
