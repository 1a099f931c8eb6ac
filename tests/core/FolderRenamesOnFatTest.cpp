// fusefat renames a folder without what it holds, which is then lost for good. Every folder the
// program builds aside and renames into place, and every folder of the user's it would rename,
// arrives whole there or is refused with everything kept; never an emptied folder said as done.
#include "ArchiveOpsFixture.h"
#include "FuseMount.h"
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/TransferSupport.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace ZipFixture;

namespace {

LocalPath at(const QString &path)
{
    return LocalPath::fromString(path);
}

// The files below `folder`, each as its path and a digest of its contents.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files << QDir(folder).relativeFilePath(path) + " " + QString::number(qHash(file.readAll()));
    }
    files.sort();
    return files;
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QStringLiteral("quorin"), Qt::CaseInsensitive);
}

std::unique_ptr<FuseMount> mountStick(TestDir &dir)
{
    const QString image = dir("stick.img");
    if (!FuseMount::makeFatImage(image, 16))
        return nullptr;
    return std::make_unique<FuseMount>("fusefat", QStringList{"-f", "-o", "rw+", image, dir.folder("stick")});
}

const QMap<QString, QByteArray> photos{{"a.txt", "alpha"}, {"sub/b.bin", QByteArray(3000, 'b')}, {"sub/deep/c.txt", "gamma"}};

QStringList photoFiles()
{
    QStringList files;
    for (auto it = photos.begin(); it != photos.end(); ++it)
        files << it.key() + " " + QString::number(qHash(it.value()));
    files.sort();
    return files;
}

void writePhotos(TestDir &dir, const QString &folder)
{
    for (auto it = photos.begin(); it != photos.end(); ++it)
        dir.file(folder + "/" + it.key(), it.value());
}

} // namespace

// The probe tells fusefat from a folder that keeps what it holds, and leaves nothing behind.
TEST(FolderRenamesOnFat, TheProbeTellsAMountThatLosesContents)
{
    TestDir dir;
    const auto mount = mountStick(dir);
    if (!mount || !mount->isMounted())
        GTEST_SKIP() << (mount ? mount->why().toStdString() : "no FAT image");
    for (const auto &[folder, keeps] : {std::pair{dir.folder("plain"), true}, std::pair{dir("stick"), false}}) {
        const int fd = ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(folderRenamesKeepContents(fd), keeps) << folder.toStdString();
        EXPECT_EQ(folderRenamesKeepContents(fd), keeps) << "remembered";
        ::close(fd);
        EXPECT_EQ(leftovers(folder), QStringList());
    }
}

// A folder out of an archive (C of the member folder, U of the whole archive) onto the stick,
// for each kind of archive: every file byte for byte, nothing of the program's beside it.
TEST(FolderRenamesOnFat, AFolderOutOfAnArchiveArrivesWhole)
{
    TestDir dir;
    const auto mount = mountStick(dir);
    if (!mount || !mount->isMounted())
        GTEST_SKIP() << (mount ? mount->why().toStdString() : "no FAT image");
    writePhotos(dir, "pack/Photos");
    struct Row {
        const char *archive;
        QString program;
        QStringList arguments;
        QString folderEntry;
    } const rows[] = {
        {"p.zip", "zip", {"-qry", dir("p.zip"), "Photos"}, "Photos/"},
        {"p.tar", "tar", {"-cf", dir("p.tar"), "Photos"}, "Photos/"},
        {"p.tar.gz", "tar", {"-czf", dir("p.tar.gz"), "Photos"}, "Photos/"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.archive);
        const auto run = ZipFixture::runTool(row.program, row.arguments, dir("pack"));
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString copied = dir.folder(QStringLiteral("stick/c-") + row.archive);
        EXPECT_EQ(errorText([&] {
                      ArchiveExtraction::extractItem(dir(row.archive), row.folderEntry, true, "Photos", copied, false);
                  }),
                  "<no error>");
        EXPECT_EQ(filesBelow(copied + "/Photos"), photoFiles());
        EXPECT_EQ(leftovers(copied), QStringList());
        const QString extracted = dir.folder(QStringLiteral("stick/u-") + row.archive);
        EXPECT_EQ(errorText([&] { ArchiveExtraction::extract(dir(row.archive), extracted); }), "<no error>");
        EXPECT_EQ(filesBelow(extracted + "/Photos"), photoFiles());
        EXPECT_EQ(leftovers(extracted), QStringList());
        // Over a file of its name: in whole, or refused with the file whole.
        dir.file(QStringLiteral("stick/f-") + row.archive + "/Photos", "old file");
        const QString over = dir(QStringLiteral("stick/f-") + row.archive);
        const QString said = errorText([&] { ArchiveExtraction::extractItem(dir(row.archive), row.folderEntry, true, "Photos", over, true); });
        if (said == "<no error>")
            EXPECT_EQ(filesBelow(over + "/Photos"), photoFiles());
        else
            EXPECT_EQ(dir.read(QStringLiteral("stick/f-") + row.archive + "/Photos"), "old file") << said.toStdString();
        EXPECT_EQ(leftovers(over), QStringList());
    }
}

// A folder of the user's on the stick: a move within the stick arrives whole (copied, then
// removed), and a rename or a move to the Trash that would empty it is refused with it whole.
TEST(FolderRenamesOnFat, AFolderOfTheUsersIsNeverRenamedEmpty)
{
    TestDir dir;
    const auto mount = mountStick(dir);
    if (!mount || !mount->isMounted())
        GTEST_SKIP() << (mount ? mount->why().toStdString() : "no FAT image");
    writePhotos(dir, "stick/Photos");
    dir.folder("stick/into");
    LocalTransfer::Hooks hooks;
    EXPECT_EQ(LocalTransfer::move(at(dir("stick/Photos")), at(dir("stick/into/Photos")), false, hooks),
              LocalTransfer::Outcome::done);
    EXPECT_EQ(filesBelow(dir("stick/into/Photos")), photoFiles());
    EXPECT_FALSE(dir.exists("stick/Photos"));
    EXPECT_EQ(leftovers(dir("stick/into")), QStringList());

    EXPECT_NE(errorText([&] { FileSystemService::renameItem(at(dir("stick/into/Photos")), "Renamed"); }), "<no error>");
    EXPECT_NE(errorText([&] { FileSystemService::trashItem(at(dir("stick/into/Photos"))); }), "<no error>");
    EXPECT_EQ(filesBelow(dir("stick/into/Photos")), photoFiles());
    // An empty folder loses nothing: it is renamed as anywhere.
    dir.folder("stick/empty");
    EXPECT_EQ(errorText([&] { FileSystemService::renameItem(at(dir("stick/empty")), "Renamed"); }), "<no error>");
    EXPECT_TRUE(dir.exists("stick/Renamed"));
}

namespace {
class FolderRenamesOnFatPanes : public ArchiveOpsFixture {};
} // namespace

// C and M of a member folder out of a ZIP onto the stick through the queue: the folder arrives
// whole, and a move takes the members out of the archive only then.
TEST_F(FolderRenamesOnFatPanes, CopyingAndMovingAFolderOutOfAZip)
{
    const auto mount = mountStick(dir);
    if (!mount || !mount->isMounted())
        GTEST_SKIP() << (mount ? mount->why().toStdString() : "no FAT image");
    writePhotos(dir, "pack/Photos");
    dir.file("pack/keep.txt", "keep");
    open();
    for (const CopyMoveKind kind : {CopyMoveKind::copy, CopyMoveKind::move}) {
        const bool move = kind == CopyMoveKind::move;
        SCOPED_TRACE(move ? "move" : "copy");
        const QString zip = move ? "m.zip" : "c.zip";
        makeZip(zip, {"Photos", "keep.txt"});
        const QString into = dir.folder(QStringLiteral("stick/") + (move ? "m" : "c"));
        state->navigate(FilerLocation::directory(into), PaneSide::left);
        showArchive(PaneSide::right, zip);
        putCursorOn("Photos", PaneSide::right);
        state->setFocusedSide(PaneSide::right);
        ops().beginCopyMove(kind);
        ASSERT_EQ(title(), move ? "MOVE" : "COPY") << error().toStdString();
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        EXPECT_EQ(error(), "");
        EXPECT_EQ(filesBelow(into + "/Photos"), photoFiles());
        EXPECT_EQ(leftovers(into), QStringList());
        EXPECT_TRUE(zipIsSound(zip));
        EXPECT_EQ(zipListing(zip), move ? QStringList({"keep.txt"})
                                        : QStringList({"Photos/", "Photos/a.txt", "Photos/sub/", "Photos/sub/b.bin",
                                                       "Photos/sub/deep/", "Photos/sub/deep/c.txt", "keep.txt"}));
        state->navigate(FilerLocation::directory(dir.folder("elsewhere")), PaneSide::left);
        state->navigate(FilerLocation::directory(dir.folder("elsewhere")), PaneSide::right);
    }
}

// A folder merging into its namesake on the stick brings the subfolders the old one lacks whole:
// a copy or move from the disk, and a folder out of a ZIP, each with its old files kept beside.
TEST(FolderRenamesOnFat, AFolderMergesIntoOneOnTheStickWithWhatItBringsNew)
{
    TestDir dir;
    const std::unique_ptr<FuseMount> mount = mountStick(dir);
    if (!mount || !mount->isMounted())
        GTEST_SKIP() << (mount ? mount->why().toStdString() : "no FAT image");
    writePhotos(dir, "pack/A");
    dir.file("pack/A/f.txt", "new f");
    ASSERT_EQ(ZipFixture::runTool("zip", {"-qry", dir("a.zip"), "A"}, dir("pack")).exitCode, 0);
    QStringList expected = photoFiles();
    expected << "f.txt " + QString::number(qHash(QByteArray("new f"))) << "kept.txt " + QString::number(qHash(QByteArray("kept")));
    expected.sort();
    const struct {
        const char *label;
        std::function<void(const QString &source, const QString &into)> run;
        bool sourceGoes;
    } rows[] = {
        {"copy", [](const QString &source, const QString &into) {
             EXPECT_EQ(LocalTransfer::copy(at(source), at(into + "/A"), true, {}), LocalTransfer::Outcome::done);
         }, false},
        {"move", [](const QString &source, const QString &into) {
             EXPECT_EQ(LocalTransfer::move(at(source), at(into + "/A"), true, {}), LocalTransfer::Outcome::done);
         }, true},
        {"out of a ZIP", [&](const QString &, const QString &into) {
             ArchiveExtraction::extractItem(dir("a.zip"), "A/", true, "A", into, true);
         }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const QString into = dir.folder(QStringLiteral("stick/") + row.label);
        dir.file(QStringLiteral("stick/") + row.label + "/A/f.txt", "old f");
        dir.file(QStringLiteral("stick/") + row.label + "/A/kept.txt", "kept");
        const QString source = dir.folder(QStringLiteral("src/") + row.label);
        ASSERT_EQ(ZipFixture::runTool("cp", {"-a", dir("pack/A"), source}).exitCode, 0);
        try {
            row.run(source + "/A", into);
        } catch (const UserError &error) {
            ADD_FAILURE() << error.message().toStdString();
        }
        EXPECT_EQ(filesBelow(into + "/A"), expected);
        EXPECT_EQ(leftovers(into + "/A"), QStringList());
        EXPECT_EQ(leftovers(into), QStringList());
        EXPECT_EQ(QFileInfo::exists(source + "/A"), !row.sourceGoes);
    }
}

// fusefat stamps a renamed file with the time of the rename: every file the program writes onto
// the stick keeps its own time (a copy, a move within it, a member out of a ZIP, U), and a move
// off the stick takes its source away, where the file set aside looked changed before.
TEST(FolderRenamesOnFat, FilesKeepTheirTimesAndMovesOffTheStickTakeTheirSource)
{
    TestDir dir;
    const std::unique_ptr<FuseMount> mount = mountStick(dir);
    if (!mount || !mount->isMounted())
        GTEST_SKIP() << (mount ? mount->why().toStdString() : "no FAT image");
    constexpr time_t then = 1600000000; // even: FAT keeps two-second steps
    const auto stamp = [&](const QString &path) {
        const struct timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Paths::toNative(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // As the stick itself answers, past what the kernel remembers.
    const auto modified = [](const QString &path) -> qint64 {
        struct statx st;
        if (::statx(AT_FDCWD, Paths::toNative(path).constData(), AT_STATX_FORCE_SYNC | AT_SYMLINK_NOFOLLOW, STATX_MTIME, &st) != 0)
            return -1;
        return st.stx_mtime.tv_sec;
    };
    dir.file("disk/a.txt", "a");
    dir.file("disk/F/b.txt", "b");
    stamp(dir("disk/a.txt"));
    stamp(dir("disk/F/b.txt"));
    ASSERT_EQ(ZipFixture::runTool("zip", {"-qr", dir("t.zip"), "a.txt", "F"}, dir("disk")).exitCode, 0);
    dir.folder("stick/moved");
    dir.folder("stick/c");
    dir.folder("stick/u");
    dir.folder("back");
    const struct {
        const char *label;
        std::function<void()> run;
        QString written;
        QString goneSource;
    } rows[] = {
        {"copy of a file", [&] { LocalTransfer::copy(at(dir("disk/a.txt")), at(dir("stick/a.txt")), false, {}); }, dir("stick/a.txt"), {}},
        {"copy of a folder", [&] { LocalTransfer::copy(at(dir("disk/F")), at(dir("stick/F")), false, {}); }, dir("stick/F/b.txt"), {}},
        {"move within the stick", [&] { LocalTransfer::move(at(dir("stick/a.txt")), at(dir("stick/moved/a.txt")), false, {}); },
         dir("stick/moved/a.txt"), dir("stick/a.txt")},
        {"move off the stick", [&] { LocalTransfer::move(at(dir("stick/moved/a.txt")), at(dir("back/a.txt")), false, {}); },
         dir("back/a.txt"), dir("stick/moved/a.txt")},
        {"a member out of a ZIP", [&] { ArchiveExtraction::extractItem(dir("t.zip"), "a.txt", false, "a.txt", dir("stick/c"), false); },
         dir("stick/c/a.txt"), {}},
        {"a folder out of a ZIP", [&] { ArchiveExtraction::extractItem(dir("t.zip"), "F/", true, "F", dir("stick/c"), false); },
         dir("stick/c/F/b.txt"), {}},
        {"U", [&] { ArchiveExtraction::extract(dir("t.zip"), dir("stick/u")); }, dir("stick/u/t/F/b.txt"), {}},
        {"a copy over a file (Overwrite)", [&] {
             dir.file("stick/over/a.txt", "old");
             LocalTransfer::copy(at(dir("disk/a.txt")), at(dir("stick/over/a.txt")), true, {});
         }, dir("stick/over/a.txt"), {}},
        {"a member out of a ZIP over a file (Overwrite)", [&] {
             dir.file("stick/cover/a.txt", "old");
             ArchiveExtraction::extractItem(dir("t.zip"), "a.txt", false, "a.txt", dir("stick/cover"), true);
         }, dir("stick/cover/a.txt"), {}},
        {"a folder merging into its namesake: a file it brings new", [&] {
             dir.folder("stick/merge/F");
             LocalTransfer::copy(at(dir("disk/F")), at(dir("stick/merge/F")), true, {});
         }, dir("stick/merge/F/b.txt"), {}},
        {"a folder merging into its namesake: a file over a file", [&] {
             dir.file("stick/merge2/F/b.txt", "old");
             LocalTransfer::copy(at(dir("disk/F")), at(dir("stick/merge2/F")), true, {});
         }, dir("stick/merge2/F/b.txt"), {}},
        {"F6", [&] { FileSystemService::renameItem(at(dir("stick/c/a.txt")), "renamed.txt"); }, dir("stick/c/renamed.txt"), {}},
        {"a date set by hand", [&] {
             dir.file("stick/dated.txt", "d");
             FileSystemService::setModificationDate(at(dir("stick/dated.txt")), QDateTime::fromSecsSinceEpoch(then, Qt::UTC));
         }, dir("stick/dated.txt"), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(errorText(row.run), "<no error>");
        EXPECT_EQ(modified(row.written), qint64(then));
        if (!row.goneSource.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(row.goneSource));
        }
    }
    EXPECT_EQ(leftovers(dir("stick")), QStringList());
    EXPECT_EQ(leftovers(dir("stick/moved")), QStringList());
}
