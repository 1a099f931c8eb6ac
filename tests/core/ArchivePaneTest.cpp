// Archives browsed in a pane and their members shown in the viewer: Return on an archive lists
// it, folders open, ".." leaves with the cursor on the archive, and a text or picture member is
// read off the main thread into the viewer.
#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Archives/ArchiveStreams.h"

#include "ArchiveFixtures.h"
#include "KeyBench.h"
#include "SettledJobs.h"
#include "HangBound.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a pane over archives made on the spot by tar, zip and jlha. The fixture packs them before
// the bench opens on their folder; the tests then put the cursor on a name, activate it and
// compare the left pane's rows, location and error message. A viewer test starts an open and
// waits, for as long as HangBound allows, until the editor text, the viewer kind or the error
// changes, because the result arrives later. The picture member comes from here, encoded as PNG in
// memory.
QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class ArchivePane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept listings outlive a single test, so each test starts without those of the one
        // before.
        ArchiveStreams::clearIndexCache();
        dir.file("src/docs/readme.txt", "hello from the archive\n");
        dir.file("src/docs/pic.png", pngBytes());
        dir.file("src/top.txt", "top");
        ASSERT_TRUE(runTool(dir("src"), "tar", {"-czf", dir("pack.tar.gz"), "docs", "top.txt"}));
        ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("pack.zip"), "docs", "top.txt"}));
        // Written only after pack.tar.gz and pack.zip are made, so a.txt is a member of old.lzh
        // alone and the root rows of the other two stay "docs" and "top.txt".
        dir.file("src/a.txt", "lha text");
        ASSERT_TRUE(runTool(dir("src"), "jlha", {"c", dir("old.lzh"), "a.txt"}));
        bench = std::make_unique<KeyBench>(dir.path());
        // The tests compare messages with their English wording.
        state().setAppLanguage(AppLanguage::english);
    }
    AppState &state() { return *bench->state; }
    Viewer &viewer() { return state().viewer(); }
    QStringList names() const
    {
        QStringList out;
        for (const FileEntry &row : bench->state->displayedEntries(PaneSide::left))
            out << row.name;
        return out;
    }
    // A failed ASSERT in here returns from this helper only: the row is then not activated, but
    // the calling test goes on.
    void enter(const QString &name)
    {
        bench->putCursorOn(name);
        ASSERT_EQ(bench->cursorName(), name);
        state().activate(PaneSide::left);
    }

    // Declared before the bench, so it is destroyed after it: the folder is still there while the
    // state shuts down.
    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};

TEST_F(ArchivePane, ReturnEntersFoldersAndDotDotLeavesOnTheArchive)
{
    enter("pack.tar.gz");
    // isZip() holds for a tar.gz too: the location kind stands for archives in general, not for
    // the ZIP format.
    EXPECT_TRUE(state().location(PaneSide::left).isZip());
    EXPECT_EQ(names(), QStringList({"..", "docs", "top.txt"}));
    EXPECT_FALSE(state().errorMessage->has_value());

    enter("docs");
    // An inner path ends with "/" for a folder and is empty at the archive's root.
    EXPECT_EQ(state().location(PaneSide::left).innerPath, "docs/");
    EXPECT_EQ(names(), QStringList({"..", "pic.png", "readme.txt"}));

    enter("..");
    EXPECT_EQ(state().location(PaneSide::left).innerPath, "");
    EXPECT_EQ(bench->cursorName(), "docs") << "the cursor lands on the folder just left";

    enter("..");
    EXPECT_TRUE(state().location(PaneSide::left).isDirectory());
    EXPECT_EQ(bench->cursorName(), "pack.tar.gz");

    enter("old.lzh");
    EXPECT_EQ(names(), QStringList({"..", "a.txt"}));
    enter("..");
    EXPECT_EQ(bench->cursorName(), "old.lzh");

    enter("pack.zip");
    EXPECT_EQ(names(), QStringList({"..", "docs", "top.txt"}));
    enter("docs");
    EXPECT_EQ(names(), QStringList({"..", "pic.png", "readme.txt"}));
}

TEST_F(ArchivePane, ADamagedArchiveKeepsThePaneAndSaysWhy)
{
    dir.file("broken.tgz", "this is not gzip data at all");
    // The file was made after the bench had opened the folder, so the pane has to read it again
    // before the cursor can find the name.
    state().refresh(PaneSide::left, true, false);
    enter("broken.tgz");
    EXPECT_TRUE(state().location(PaneSide::left).isDirectory()) << "the pane stays where it was";
    EXPECT_TRUE(state().errorMessage->value_or("").startsWith("Cannot list archive: "));
}

TEST_F(ArchivePane, TextMemberInTheViewer)
{
    for (const char *archive : {"pack.tar.gz", "pack.zip"}) {
        // The previous pass ends inside docs/ of the first archive; the next archive is only a row
        // in the plain folder.
        state().navigate(FilerLocation::directory(dir.path()), PaneSide::left);
        enter(archive);
        enter("docs");
        bench->putCursorOn("readme.txt");
        // Both archives hold the same text. Without emptying the editor, the wait below would end
        // at once on the text of the previous pass.
        state().editor().editorText = QString();
        viewer().openViewer(*state().selectionEntry(PaneSide::left));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().editor().editorText->isEmpty(); }, HangBound::milliseconds)) << archive;
        EXPECT_EQ(state().editor().editorText.get(), "hello from the archive\n");
        EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::text);
        EXPECT_TRUE(viewer().viewerFromZip.get());
        EXPECT_EQ(viewer().viewerZipEntry.get(), "docs/readme.txt");
        // "hello from the archive" has 22 characters and the line feed makes 23 bytes.
        EXPECT_EQ(state().editor().textFileByteSize.get(), 23);
    }
}

TEST_F(ArchivePane, PictureMemberThroughAPrivateFile)
{
    enter("pack.tar.gz");
    enter("docs");
    bench->putCursorOn("pic.png");
    viewer().openViewer(*state().selectionEntry(PaneSide::left));
    // A picture puts no text in the editor, so the wait watches the viewer kind instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer().viewerKind.get() == ViewerContentKind::preview; }, HangBound::milliseconds));
    const QString shown = state().editor().editorURL->value_or("");
    EXPECT_TRUE(shown.startsWith(PrivateTempFolder::rootForTesting() + "/Quorin-archive/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("-pic.png"));
    EXPECT_FALSE(QImage(shown).isNull());
    EXPECT_TRUE(viewer().viewerFromZip.get()) << "the viewer still knows it shows a member";
    EXPECT_EQ(viewer().viewerZipEntry.get(), "docs/pic.png");
    // The title names the member in its archive, not the private copy.
    const QString member = Paths::standardized(dir("pack.tar.gz/docs/pic.png"));
    EXPECT_EQ(state().editor().editorHeaderPath(), member);
    EXPECT_EQ(viewer().viewerFace(PaneSide::right).headerPath, member);
}

// Opening member A and at once member B: only B arrives, whichever read ends first.
TEST_F(ArchivePane, OnlyTheLastMemberAskedForIsShown)
{
    enter("pack.tar.gz");
    const QString archive = state().location(PaneSide::left).url;
    state().archives().openViewerFromZip(archive, "docs/readme.txt", "readme.txt");
    // Asked for before the event loop runs again, so the first request has had no chance to
    // deliver its text.
    state().archives().openViewerFromZip(archive, "top.txt", "top.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().editor().editorText->isEmpty(); }, HangBound::milliseconds));
    EXPECT_EQ(state().editor().editorText.get(), "top");
    // The first text to arrive is not proof enough: a slower read of readme.txt could still
    // replace it, so the text is compared again once the jobs have settled.
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(state().editor().editorText.get(), "top");
}

TEST_F(ArchivePane, AMemberOfAVanishedArchiveCannotBeRead)
{
    enter("pack.tar.gz");
    const QString archive = state().location(PaneSide::left).url;
    // The pane has already listed the archive, so the failure comes from reading the member and
    // not from entering.
    ASSERT_TRUE(QFile::remove(archive));
    state().archives().openViewerFromZip(archive, "top.txt", "top.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().errorMessage->has_value(); }, HangBound::milliseconds));
    EXPECT_EQ(state().errorMessage.get(), "Cannot read archive entry");
}
