// D and Shift+D in an archive folder: which members go, the refusals with their texts, and the
// one rewrite of the ZIP that removes all confirmed members.
#include "ArchiveOpsFixture.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"

#include <QImage>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

class ArchiveDelete : public ArchiveOpsFixture {
protected:
    void SetUp() override
    {
        ArchiveOpsFixture::SetUp();
        dir.file("pack/docs/readme.txt", "readme");
        dir.file("pack/docs/deep/x.txt", "x");
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            dir.file(QString("pack/") + name, name);
        makeZip("src/a.zip", {"docs", "a.txt", "b.txt", "c.txt", "d.txt"});
        ASSERT_TRUE(runTool(dir("pack"), "tar", {"-czf", dir("src/n.tar.gz"), "a.txt"}));
        open();
        showArchive(PaneSide::left, "src/a.zip");
    }
    bool confirmAndRun() { return pressReturn() && runUntilQuiet(); }
};

// Counts the archives renamed into `folder` (each rewrite of a ZIP ends with one) while it lives.
class RenameCounter {
public:
    explicit RenameCounter(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, folder.toLocal8Bit().constData(), IN_MOVED_TO);
    }
    ~RenameCounter() { ::close(m_fd); }
    int count(const QByteArray &name)
    {
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len && QByteArray(event->name) == name)
                    ++m_count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    int m_count = 0;
};

} // namespace

TEST_F(ArchiveDelete, ThreeTaggedMembersGoInOneRewrite)
{
    tagMembers("src/a.zip", {"a.txt", "b.txt", "d.txt"});
    state->setTags(state->tags(PaneSide::right) + QSet<QString>{memberKey("src/a.zip", "a.txt")}, PaneSide::right);
    putCursorOn("c.txt");
    ops().requestDelete(false);
    ASSERT_EQ(title(), "DELETE FILE(S)");
    EXPECT_EQ(state->activeDosDialog()->message, "From: " + dir("src/a.zip") + "/\n\na.txt\nb.txt\nd.txt");

    RenameCounter renames(dir("src"));
    ASSERT_TRUE(confirmAndRun());
    EXPECT_EQ(error(), "");
    EXPECT_EQ(renames.count("a.zip"), 1) << "one rewrite for all members";
    EXPECT_EQ(zipListing("src/a.zip"), QStringList({"c.txt", "docs/", "docs/deep/", "docs/deep/x.txt", "docs/readme.txt"}));
    EXPECT_TRUE(zipIsSound("src/a.zip"));
    EXPECT_TRUE(state->tags(PaneSide::left).isEmpty());
    EXPECT_TRUE(state->tags(PaneSide::right).isEmpty());
    EXPECT_EQ(namesShown(PaneSide::left), QStringList({"docs", "c.txt"}));
    EXPECT_FALSE(state->isTransferring());
}

TEST_F(ArchiveDelete, FilesComeFromTagsOrTheCursorAndAFolderOnlyFromTheCursor)
{
    // A tagged folder and two mouse rows count for nothing: the file under the cursor goes.
    tagMembers("src/a.zip", {"docs/"});
    putCursorOn("b.txt");
    state->setMouseSelection(PaneSide::left, {memberKey("src/a.zip", "a.txt"), memberKey("src/a.zip", "c.txt")});
    ops().requestDelete(false);
    EXPECT_EQ(ops().pendingDelete.get()->archiveEntries, (QList<ArchiveOperand>{{dir("src/a.zip"), "b.txt", "b.txt", false}}));
    ASSERT_TRUE(confirmAndRun());
    EXPECT_FALSE(zipListing("src/a.zip").contains("b.txt"));
    EXPECT_TRUE(zipListing("src/a.zip").contains("a.txt"));

    // Shift+D on a folder takes everything below it.
    putCursorOn("docs");
    ops().requestDelete(true);
    ASSERT_EQ(title(), "DELETE FOLDER(S)");
    ASSERT_TRUE(confirmAndRun());
    EXPECT_EQ(zipListing("src/a.zip"), QStringList({"a.txt", "c.txt", "d.txt"}));
    EXPECT_TRUE(zipIsSound("src/a.zip"));
}

// The refusals set the message only (the ZIP that cannot be written also puts the dialog on its
// first button); nothing is pending afterwards and the archive is unchanged.
TEST_F(ArchiveDelete, Refusals)
{
    struct Row {
        const char *label;
        std::function<void()> arrange;
        bool folders;
        QString expected;
        int actionIndex;
    };
    const QList<Row> rows = {
        {"inside a tar.gz",
         [&] {
             showArchive(PaneSide::left, "src/n.tar.gz");
             putCursorOn("a.txt");
         },
         false, "Cannot delete inside this archive", 1},
        {"a folder command on a file", [&] { putCursorOn("a.txt"); }, true, "No folder to delete (select a folder)", 1},
        {"the parent row and no tags", [&] { putCursorOn(".."); }, false,
         "No file to delete (Space to tag, or select a file)", 1},
        {"a ZIP that cannot be written",
         [&] {
             putCursorOn("a.txt");
             QFile::rename(dir("src/a.zip"), dir("src/gone.zip"));
         },
         false, "Not writable: a.zip", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        if (dir.exists("src/gone.zip"))
            QFile::rename(dir("src/gone.zip"), dir("src/a.zip"));
        open();
        showArchive(PaneSide::left, "src/a.zip");
        row.arrange();
        state->errorMessage = std::nullopt;
        state->dosDialogActionIndex = 1;
        ops().requestDelete(row.folders);
        EXPECT_EQ(error(), row.expected);
        EXPECT_EQ(state->dosDialogActionIndex, row.actionIndex);
        EXPECT_FALSE(ops().pendingDelete->has_value());
    }
}

// A delete the writer refuses says that a delete failed, in the user's language, never that
// compressing did: here the member left behind would end beyond the 4 GiB a ZIP without ZIP64
// records addresses (a ZIP64 archive whose big member is a hole of a sparse file).
TEST_F(ArchiveDelete, ARefusedRewriteIsSaidAsADelete)
{
    ZipFixture::writeSparseZip64(dir("src/big.zip"), qint64(5) << 30);
    const QByteArray before = ZipFixture::runTool("unzip", {"-Z", "-l", dir("src/big.zip")}).output;
    struct Row {
        AppLanguage language;
        QString expected;
    } const rows[] = {
        {AppLanguage::english, "Cannot delete from big.zip: big.bin would end beyond the 4 GiB a ZIP can hold"},
        {AppLanguage::german, "Aus big.zip kann nicht gelöscht werden: big.bin würde jenseits der 4 GiB enden, die eine ZIP-Datei fasst"},
        {AppLanguage::japanese, "big.zip から削除できません: big.bin が ZIP に入る 4 GiB を超えた位置まで達します"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(AppLanguages::rawValue(row.language).toStdString());
        state->setAppLanguage(row.language);
        state->errorMessage = std::nullopt;
        showArchive(PaneSide::left, "src/big.zip");
        putCursorOn("small.txt");
        ops().requestDelete(false);
        ASSERT_TRUE(confirmAndRun());
        EXPECT_EQ(error(), row.expected);
        EXPECT_EQ(ZipFixture::runTool("unzip", {"-Z", "-l", dir("src/big.zip")}).output, before);
    }
}

// A member the delete took goes from every viewer that shows it, as a trashed file does: the other
// pane's, the viewer beside the list, with always-preview on or off, a member below a deleted
// folder, a picture read from its private copy; one that shows a member that stays keeps it.
TEST_F(ArchiveDelete, AViewerShowingADeletedMemberLetsItGo)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir("pack/e.png")));
    enum class Where { otherPane, besideTheList, alwaysPreview, openedWithAlwaysPreview };
    const struct {
        const char *label;
        Where where;
        const char *shown;    // the member the viewer shows
        const char *deleted;  // the member deleted, from the cursor; a folder ends in "/"
        bool goes;
    } rows[] = {
        {"the other pane's viewer", Where::otherPane, "b.txt", "b.txt", true},
        {"the viewer beside the list", Where::besideTheList, "b.txt", "b.txt", true},
        {"the always-preview's icon", Where::alwaysPreview, "b.txt", "b.txt", true},
        {"opened with always-preview on", Where::openedWithAlwaysPreview, "b.txt", "b.txt", true},
        {"the last member, always-preview's icon", Where::alwaysPreview, "e.png", "e.png", true},
        {"a picture member", Where::besideTheList, "e.png", "e.png", true},
        {"below a deleted folder", Where::otherPane, "docs/readme.txt", "docs/", true},
        {"another member", Where::otherPane, "c.txt", "b.txt", false},
    };
    int made = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const QString archive = QStringLiteral("src/r%1.zip").arg(++made);
        makeZip(archive, {"docs", "a.txt", "b.txt", "c.txt", "d.txt", "e.png"});
        open();
        const QString shown(row.shown);
        const QString folder = shown.contains('/') ? shown.section('/', 0, 0) : QString();
        const QString name = shown.section('/', -1);
        const QString memberURL = dir(archive) + "/" + shown;
        Viewer &viewer = state->viewer();
        // The viewer of `side` shows the member: its text or icon under the member's own URL, or a
        // picture read from its private copy.
        const auto shows = [&](PaneSide side) {
            const DualViewerFace face = viewer.viewerFace(side);
            return face.url == memberURL || (face.fromZip && face.zipArchive == dir(archive) &&
                                             viewer.viewerZipEntry.get() == shown &&
                                             face.url == state->editor().editorURL.get());
        };
        const PaneSide viewerSide = PaneSide::right;
        switch (row.where) {
        case Where::otherPane:
            showArchive(PaneSide::right, archive, folder);
            state->setFocusedSide(PaneSide::right);
            putCursorOn(name, PaneSide::right);
            viewer.openViewer(this->row(name, PaneSide::right));
            break;
        case Where::besideTheList:
        case Where::alwaysPreview:
        case Where::openedWithAlwaysPreview:
            state->applyLayoutMode(LayoutMode::filerViewer);
            showArchive(PaneSide::left, archive, folder);
            state->setAlwaysPreviewMode(row.where != Where::besideTheList);
            putCursorOn(name);
            if (row.where != Where::alwaysPreview)
                viewer.openViewer(this->row(name, PaneSide::left));
            break;
        }
        ASSERT_TRUE(runUntilQuiet());
        ASSERT_TRUE(shows(viewerSide));
        state->setFocusedSide(PaneSide::left);
        showArchive(PaneSide::left, archive);
        const QString deleted(row.deleted);
        putCursorOn(deleted.endsWith('/') ? deleted.chopped(1) : deleted);
        ops().requestDelete(deleted.endsWith('/'));
        ASSERT_TRUE(confirmAndRun());
        ASSERT_EQ(error(), "");
        ASSERT_FALSE(zipListing(archive).contains(deleted));
        EXPECT_EQ(shows(viewerSide), !row.goes);
        state->setAlwaysPreviewMode(false);
    }
}

TEST_F(ArchiveDelete, TheLegendOffersNoDeleteInAReadOnlyArchive)
{
    EXPECT_FALSE(archives().isFocusedArchiveDeleteBlocked());
    showArchive(PaneSide::left, "src/n.tar.gz");
    EXPECT_TRUE(archives().isFocusedArchiveDeleteBlocked());
    state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
    EXPECT_FALSE(archives().isFocusedArchiveDeleteBlocked());
}
