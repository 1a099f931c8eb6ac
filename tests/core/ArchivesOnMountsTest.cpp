// Archives made, changed and unpacked on real mounts whose renames lack renameat2's flags (sshfs
// to a local sshd, plain bindfs), refuse renames altogether (bindfs --rename-deny) or refuse the
// archive's mode (fusefat, bindfs --chmod-deny): each step does what the medium can.
#include "ArchiveFixtures.h"
#include "ArchiveOpsFixture.h"
#include "FuseMount.h"
#include "Models/AppLanguage.h"
#include "Models/LocalPath.h"
#include "Platform/WriteJournal.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "SshServer.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <iostream>

using namespace ZipFixture;
namespace Zip = ZipArchiveService;

namespace {

LocalPath at(const QString &path)
{
    return LocalPath::fromString(path);
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QStringLiteral("quorin"), Qt::CaseInsensitive);
}

// Z of a folder, C of a file into the new ZIP and over its member, U of the whole archive, and C
// of a member folder over a folder and a member file over a folder, all on the mount `dir("mnt")`.
void archiveOnMount(TestDir &dir)
{
    dir.file("mnt/Photos/a.txt", "alpha");
    dir.file("mnt/Photos/sub/b.bin", QByteArray(70000, 'b'));
    dir.file("mnt/extra.txt", "extra");
    const QString zip = dir("mnt/Photos.zip");

    EXPECT_EQ(errorText([&] { Zip::compress({at(dir("mnt/Photos"))}, at(zip)); }), "<no error>");
    expectValid(zip);
    EXPECT_EQ(errorText([&] { Zip::addItem(at(zip), "", at(dir("mnt/extra.txt")), false); }), "<no error>");
    dir.file("mnt/extra.txt", "extra, again");
    EXPECT_EQ(errorText([&] { Zip::addItem(at(zip), "Photos", at(dir("mnt/extra.txt")), true); }), "<no error>");
    expectValid(zip);
    QStringList members = memberPaths(zip);
    members.sort();
    EXPECT_EQ(members, QStringList({"Photos/", "Photos/a.txt", "Photos/extra.txt", "Photos/sub/", "Photos/sub/b.bin", "extra.txt"}));

    EXPECT_EQ(errorText([&] { ArchiveExtraction::extract(zip, dir.folder("mnt/out")); }), "<no error>");
    EXPECT_EQ(dir.read("mnt/out/Photos/Photos/sub/b.bin"), QByteArray(70000, 'b'));
    EXPECT_EQ(dir.read("mnt/out/Photos/extra.txt"), "extra");

    dir.file("mnt/merge/Photos/old.txt", "old");
    dir.file("mnt/merge/Photos/a.txt", "older alpha");
    EXPECT_EQ(errorText([&] {
                  ArchiveExtraction::extractItem(zip, "Photos/", true, "Photos", dir("mnt/merge"), true);
              }),
              "<no error>");
    EXPECT_EQ(dir.read("mnt/merge/Photos/a.txt"), "alpha");
    EXPECT_EQ(dir.read("mnt/merge/Photos/old.txt"), "old");
    EXPECT_EQ(dir.read("mnt/merge/Photos/extra.txt"), "extra, again");

    // A file over a folder swaps the two; the folder goes to the Trash.
    dir.file("mnt/swap/extra.txt/inside.txt", "a folder's file");
    EXPECT_EQ(errorText([&] { ArchiveExtraction::extractItem(zip, "extra.txt", false, "extra.txt", dir("mnt/swap"), true); }),
              "<no error>");
    EXPECT_EQ(dir.read("mnt/swap/extra.txt"), "extra");

    for (const char *folder : {"mnt", "mnt/out", "mnt/merge", "mnt/swap"})
        EXPECT_EQ(leftovers(dir(folder)), QStringList()) << folder;
}

// The Trash of the mount the swap's old folder goes to lies under a home of the test's own.
struct PrivateHome {
    TestDir home;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    PrivateHome()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.folder("data").toUtf8());
    }
    ~PrivateHome()
    {
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldData);
    }
};

} // namespace

TEST(ArchivesOnMounts, PlainBindfs)
{
    const PrivateHome home;
    TestDir dir;
    const FuseMount mount("bindfs", {"-f", dir.folder("backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    archiveOnMount(dir);
}

TEST(ArchivesOnMounts, SshfsToALocalSshd)
{
    const PrivateHome home;
    TestDir dir;
    SshServer server;
    if (!server.isRunning())
        GTEST_SKIP() << server.why().toStdString();
    if (!server.mount(dir.folder("backing"), dir.folder("mnt")))
        GTEST_SKIP() << server.why().toStdString();
    archiveOnMount(dir);
}

// A new archive on a mount that refuses renames is written under its name, nothing being there; a
// rewrite there cannot take the old one's place and leaves it whole. A mount that refuses the
// archive's mode (fusefat, bindfs --chmod-deny) takes the rewrite and says what it did not keep.
TEST(ArchivesOnMounts, EachStepDoesWhatTheMountCanAndNamesTheRest)
{
    struct Row {
        const char *label;
        QString program;
        QStringList options;
        bool fat;
        bool renamesRefused;
        unsigned notKept; // of the rewritten archive
    } const rows[] = {
        {"bindfs refusing renames", "bindfs", {"--rename-deny"}, false, true, 0},
        {"bindfs refusing modes", "bindfs", {"--chmod-deny"}, false, false, ItemAttributesCopy::permissions},
        // It refuses every mode, but the archive already has the one mode every file there has.
        {"fusefat", "fusefat", {"-o", "rw+"}, true, false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        TestDir dir;
        QString backing = dir.folder("backing");
        if (row.fat) {
            backing = dir("stick.img");
            ASSERT_TRUE(FuseMount::makeFatImage(backing, 16));
        }
        const FuseMount mount(row.program, QStringList{"-f"} << row.options << backing << dir.folder("mnt"));
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        dir.file("mnt/Photos/a.txt", "alpha");
        dir.file("mnt/extra.txt", "extra");
        const QString zip = dir("mnt/Photos.zip");

        EXPECT_EQ(errorText([&] { Zip::compress({at(dir("mnt/Photos"))}, at(zip)); }), "<no error>");
        expectValid(zip);
        const QByteArray made = dir.read("mnt/Photos.zip");
        unsigned notKept = 0;
        Zip::WriteHooks hooks;
        hooks.notKept = &notKept;
        const QString rewrite = errorText([&] { Zip::addItem(at(zip), "", at(dir("mnt/extra.txt")), false, hooks); });
        if (row.renamesRefused) {
            EXPECT_EQ(rewrite, "Cannot compress: " + AppLanguages::localized("zip.rename_refused"));
            EXPECT_EQ(dir.read("mnt/Photos.zip"), made);
        } else {
            EXPECT_EQ(rewrite, "<no error>");
            EXPECT_TRUE(memberPaths(zip).contains("extra.txt"));
            EXPECT_EQ(notKept, row.notKept);
        }
        expectValid(zip);
        EXPECT_EQ(leftovers(dir("mnt")), QStringList());
    }
}

namespace {

// The files below `folder` by their paths relative to it, with their bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(path.mid(folder.size() + 1), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

} // namespace

// U onto a mount that refuses renames, as unzip and bsdtar write there: every file under its own
// name, byte for byte what the system's tool extracts, nothing of the program's beside them;
// what an earlier try left in each folder (the unfinished files of a run that ended, as its
// journal recorded them) goes, a file of that shape no run recorded stays, and a second U adds
// nothing. For a ZIP and for the formats read through libarchive.
TEST(ArchivesOnMounts, ExtractingOntoAMountThatRefusesRenames)
{
    TestDir dir;
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    QByteArray noise;
    for (quint32 i = 0; i < 300000; ++i)
        noise += char((i * 2654435761u) >> 24);
    dir.file("pack/Photos/a.txt", "alpha");
    dir.file("pack/Photos/empty.txt", "");
    dir.file("pack/Photos/sub/b.bin", noise);
    dir.file("pack/Photos/sub/deeper/c.txt", "gamma");
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // its id now names no process
    const QByteArray owner = QByteArray::number(child) + "-12345-";
    const QString earlier = ".Quorin-" + QString::fromLatin1(owner) + "abcd1234.part";
    const QString unrecorded = ".Quorin-" + QString::fromLatin1(owner) + "efgh5678.part";
    // As the run that wrote it recorded it.
    const auto leftByTheRun = [&](const QString &folder) {
        dir.file(folder + "/" + earlier, "an earlier try's file");
        const int fd = ::open(QFile::encodeName(dir(folder)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        WriteJournal::Seams::noteTemporaryOf(owner, fd, earlier.toUtf8());
        ::close(fd);
    };

    struct Row {
        const char *archive;
        QString maker;
        QStringList makerArguments;
        QString reader; // the system's tool, extracting into the folder that follows
        QStringList readerArguments;
    } const rows[] = {
        {"Photos.zip", "zip", {"-qry", dir("Photos.zip"), "Photos"}, "unzip", {"-q", dir("Photos.zip"), "-d"}},
        {"Photos.tar.gz", "tar", {"-czf", dir("Photos.tar.gz"), "Photos"}, "bsdtar", {"-xf", dir("Photos.tar.gz"), "-C"}},
        {"Photos.lzh", "jlha", {"cq", dir("Photos.lzh"), "Photos"}, "bsdtar", {"-xf", dir("Photos.lzh"), "-C"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.archive);
        const QString name = QString::fromLatin1(row.archive);
        ASSERT_TRUE(runTool(dir("pack"), row.maker, row.makerArguments));
        const QString reference = dir.folder("reference-" + name);
        ASSERT_TRUE(runTool(dir.path(), row.reader, row.readerArguments + QStringList{reference}));
        // Beside the archive on the mount, after a try that left its unfinished files there.
        const QString out = "mnt/" + name + "-out";
        dir.file(out + "/" + name, dir.read(name));
        leftByTheRun(out);
        leftByTheRun(out + "/Photos/sub");
        dir.file(out + "/" + unrecorded, "another program's file");
        const QString archive = dir(out + "/" + name);

        // A U cancelled midway takes back what it wrote there.
        TransferMeter meter("EXTRACT", name, 1, 1);
        meter.setOnChange([&](const TransferProgress &progress) {
            if (progress.index >= 2)
                meter.cancel();
        });
        EXPECT_THROW(ArchiveExtraction::extract(archive, dir(out), &meter), TransferCancelled);
        EXPECT_EQ(filesBelow(dir(out + "/Photos")).keys().filter(QRegularExpression("^(?!.*abcd1234\\.part$)")), QStringList());

        QString result;
        EXPECT_EQ(errorText([&] { result = ArchiveExtraction::extract(archive, dir(out)); }), "<no error>");
        EXPECT_EQ(result, dir(out + "/Photos"));
        const QMap<QString, QByteArray> written = filesBelow(dir(out + "/Photos"));
        EXPECT_EQ(written.keys(), filesBelow(reference + "/Photos").keys());
        EXPECT_TRUE(written == filesBelow(reference + "/Photos")) << "byte for byte as the system's tool extracts";
        EXPECT_EQ(written.value("sub/b.bin").size(), noise.size());
        for (const char *folder : {"/Photos", "/Photos/sub", "/Photos/sub/deeper"})
            EXPECT_EQ(leftovers(dir(out + folder)), QStringList()) << folder;
        EXPECT_EQ(leftovers(dir(out)), QStringList({unrecorded}));
        EXPECT_EQ(dir.read(out + "/" + unrecorded), "another program's file");

        EXPECT_EQ(errorText([&] { ArchiveExtraction::extract(archive, dir(out)); }), ArchiveError::nothingNew().message());
        EXPECT_TRUE(filesBelow(dir(out + "/Photos")) == written);
        EXPECT_EQ(leftovers(dir(out)), QStringList({unrecorded}));
    }
}

// A FAT32 stick under fusefat tells no size at all (df shows "-"): U writes all the same, as
// unzip does, and a full stick would say so by its writes.
TEST(ArchivesOnMounts, UOntoAStickThatTellsNoSizeExtracts)
{
    TestDir dir;
    const QString image = dir("fat32.img");
    ASSERT_TRUE(FuseMount::makeFatImage(image, 40, 32));
    const FuseMount mount("fusefat", {"-f", "-o", "rw+", image, dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir("mnt")).constData(), &fs), 0);
    if (fs.f_blocks != 0)
        std::cout << "(this fusefat tells the stick's size: the case was not put to the test)" << std::endl;
    dir.file("pack/a.txt", "alpha");
    dir.file("pack/b.txt", QByteArray(2000, 'b'));
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-q", dir("ab.zip"), "a.txt", "b.txt"}));
    EXPECT_EQ(errorText([&] { ArchiveExtraction::extract(dir("ab.zip"), dir("mnt")); }), "<no error>");
    EXPECT_EQ(dir.read("mnt/ab/a.txt"), "alpha");
    EXPECT_EQ(dir.read("mnt/ab/b.txt"), QByteArray(2000, 'b'));
}

namespace {
class ArchivesOnMountsPanes : public ArchiveOpsFixture {};
} // namespace

// D on a member and a move of a member out of a ZIP on a mount that refuses the archive's mode:
// each rewrite goes on, and the end says once what the medium did not keep.
TEST_F(ArchivesOnMountsPanes, RemovingMembersOnAMountThatRefusesTheMode)
{
    struct Row {
        const char *label;
        QString program;
        QStringList options;
        bool fat;
        QString note; // after each rewrite
    } const rows[] = {
        {"bindfs refusing modes", "bindfs", {"--chmod-deny"}, false,
         "Not kept by the target's file system (the data is complete): permissions of 1 item"},
        // It refuses every mode, but the archive already has the one mode every file there has.
        {"fusefat", "fusefat", {"-o", "rw+"}, true, ""},
    };
    dir.file("pack/a.txt", "alpha");
    dir.file("pack/b.txt", "beta");
    dir.file("pack/c.txt", "gamma");
    makeZip("src/a.zip", {"a.txt", "b.txt", "c.txt"});
    open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QString mnt = QStringLiteral("mnt-") + (row.fat ? "fat" : "bindfs");
        QString backing = dir.folder(mnt + "-backing");
        if (row.fat) {
            backing = dir(mnt + ".img");
            ASSERT_TRUE(FuseMount::makeFatImage(backing, 16));
        }
        const FuseMount mount(row.program, QStringList{"-f"} << row.options << backing << dir.folder(mnt));
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        const QString zip = mnt + "/a.zip";
        dir.file(zip, dir.read("src/a.zip"));
        state->errorMessage = std::nullopt;
        state->noteMessage = std::nullopt;
        showArchive(PaneSide::left, zip);
        putCursorOn("a.txt");
        ops().requestDelete(false);
        ASSERT_EQ(title(), "DELETE FILE(S)");
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        EXPECT_EQ(error(), "");
        EXPECT_EQ(note(), row.note);
        EXPECT_EQ(zipListing(zip), QStringList({"b.txt", "c.txt"}));
        EXPECT_TRUE(zipIsSound(zip));

        // The rewrite left the archive in the mode the mount gave it; the mode it had comes back
        // through the folder under the mount, so that the move's rewrite has one to keep.
        if (!row.fat)
            dir.setMode(mnt + "-backing/a.zip", 0644);
        state->errorMessage = std::nullopt;
        state->noteMessage = std::nullopt;
        putCursorOn("b.txt");
        ops().beginCopyMove(CopyMoveKind::move);
        ASSERT_EQ(title(), "MOVE");
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        EXPECT_EQ(error(), "");
        EXPECT_EQ(note(), row.note);
        EXPECT_EQ(dir.read("dst/b.txt"), "beta");
        EXPECT_EQ(zipListing(zip), QStringList({"c.txt"}));
        EXPECT_TRUE(zipIsSound(zip));
        EXPECT_EQ(leftovers(dir(mnt)), QStringList());
        QFile::remove(dir("dst/b.txt"));
        // The mount goes before the next row: nothing of it may stay shown.
        state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
    }
}

// A batch moved into a ZIP on each kind of mount through the queue, and moved out again: one
// rewrite each way where the mount lets the archive be replaced, and the end says once what the
// medium did not keep; where it refuses renames, nothing changes and every source stays.
TEST_F(ArchivesOnMountsPanes, ABatchIntoAndOutOfAZipOnEachMount)
{
    struct Row {
        const char *label;
        QString program; // empty: sshfs to a local sshd
        QStringList options;
        bool fat;
        bool renamesRefused;
        QString note; // after each rewrite
    } const rows[] = {
        {"plain bindfs", "bindfs", {}, false, false, ""},
        {"sshfs", "", {}, false, false, ""},
        {"bindfs refusing renames", "bindfs", {"--rename-deny"}, false, true, ""},
        {"bindfs refusing modes", "bindfs", {"--chmod-deny"}, false, false,
         "Not kept by the target's file system (the data is complete): permissions of 1 item"},
        {"fusefat", "fusefat", {"-o", "rw+"}, true, false, ""},
    };
    dir.file("pack/keep.txt", "keep");
    makeZip("a.zip", {"keep.txt"});
    const QStringList names{"1.txt", "2.txt", "3.txt"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QString mnt = QStringLiteral("mnt-") + QString(row.label).replace(' ', '-');
        QString backing = dir.folder(mnt + "-backing");
        if (row.fat) {
            backing = dir(mnt + ".img");
            ASSERT_TRUE(FuseMount::makeFatImage(backing, 16));
        }
        std::optional<SshServer> server;
        std::optional<FuseMount> mount;
        if (row.program.isEmpty()) {
            server.emplace();
            if (!server->isRunning() || !server->mount(backing, dir.folder(mnt)))
                GTEST_SKIP() << server->why().toStdString();
        } else {
            mount.emplace(row.program, QStringList{"-f"} << row.options << backing << dir.folder(mnt));
            if (!mount->isMounted())
                GTEST_SKIP() << mount->why().toStdString();
        }
        const QString zip = mnt + "/a.zip";
        dir.file(zip, dir.read("a.zip"));
        const QByteArray before = dir.read(zip);
        for (const QString &name : names)
            dir.file("src/" + name, name.toUtf8());
        open();
        showArchive(PaneSide::right, zip);
        tag(names);
        int rewrites = ZipArchiveService::rewritesForTesting();
        ops().beginCopyMove(CopyMoveKind::move);
        ASSERT_EQ(title(), "MOVE");
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        if (row.renamesRefused) {
            EXPECT_NE(error(), "");
            EXPECT_EQ(dir.read(zip), before);
            for (const QString &name : names)
                EXPECT_EQ(dir.read("src/" + name), name.toUtf8());
        } else {
            EXPECT_EQ(error(), "");
            EXPECT_EQ(note(), row.note);
            EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewrites, 1);
            EXPECT_EQ(zipListing(zip), QStringList({"1.txt", "2.txt", "3.txt", "keep.txt"}));
            EXPECT_TRUE(zipIsSound(zip));
            for (const QString &name : names)
                EXPECT_FALSE(dir.exists("src/" + name)) << name.toStdString();

            // And out again, into the local folder.
            if (!row.fat && !row.program.isEmpty())
                dir.setMode(mnt + "-backing/a.zip", 0644);
            state->errorMessage = std::nullopt;
            state->noteMessage = std::nullopt;
            state->setFocusedSide(PaneSide::right);
            state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
            tagMembers(zip, names, PaneSide::right);
            rewrites = ZipArchiveService::rewritesForTesting();
            ops().beginCopyMove(CopyMoveKind::move);
            ASSERT_EQ(title(), "MOVE");
            ASSERT_TRUE(pressReturn() && runUntilQuiet());
            EXPECT_EQ(error(), "");
            EXPECT_EQ(note(), row.note);
            EXPECT_EQ(ZipArchiveService::rewritesForTesting() - rewrites, 1);
            EXPECT_EQ(zipListing(zip), QStringList({"keep.txt"}));
            EXPECT_TRUE(zipIsSound(zip));
            for (const QString &name : names)
                EXPECT_EQ(dir.read("src/" + name), name.toUtf8());
        }
        EXPECT_EQ(leftovers(dir(mnt)), QStringList());
        // The mount goes before the next row: nothing of it may stay shown.
        state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
        state->navigate(FilerLocation::directory(dir("dst")), PaneSide::right);
        state->setFocusedSide(PaneSide::left);
    }
}

// C and M of a local file into a ZIP, and D of a member, on a mount that refuses renames: the
// changed archive can never take the old one's place there, so each is refused with the archive
// whole, and the message says why in words.
TEST_F(ArchivesOnMountsPanes, ChangingAZipOnAMountThatRefusesRenamesIsRefusedInWords)
{
    dir.file("pack/a.txt", "alpha");
    dir.file("pack/b.txt", "beta");
    makeZip("a.zip", {"a.txt", "b.txt"});
    dir.file("src/new.txt", "new");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("mnt-backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const QByteArray made = dir.read("a.zip");
    dir.file("mnt/a.zip", made);
    open();
    const QString why = state->localized("zip.rename_refused");
    struct Row {
        const char *command;
        QString title;
        QString error;
    } const rows[] = {
        {"copy", "COPY", "new.txt: Cannot copy into a.zip: " + why},
        {"move", "MOVE", "new.txt: Cannot move into a.zip: " + why},
        {"delete", "DELETE FILE(S)", "Cannot delete from a.zip: " + why},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        state->errorMessage = std::nullopt;
        if (QByteArray(row.command) == "delete") {
            showArchive(PaneSide::left, "mnt/a.zip");
            putCursorOn("a.txt");
            ops().requestDelete(false);
        } else {
            showArchive(PaneSide::right, "mnt/a.zip");
            putCursorOn("new.txt");
            ops().beginCopyMove(QByteArray(row.command) == "copy" ? CopyMoveKind::copy : CopyMoveKind::move);
        }
        ASSERT_EQ(title(), row.title);
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        EXPECT_EQ(error(), row.error);
        EXPECT_EQ(dir.read("mnt/a.zip"), made) << "the archive is whole";
        EXPECT_EQ(dir.read("src/new.txt"), "new");
        EXPECT_EQ(leftovers(dir("mnt")), QStringList());
        state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
        state->navigate(FilerLocation::directory(dir("dst")), PaneSide::right);
    }
}

// C of a member file and of a member folder out of a ZIP onto a mount that refuses renames: each
// is written under its own name there, byte for byte, with nothing beside it. Copied again over
// what is there, the old file stays and the message says why.
TEST_F(ArchivesOnMountsPanes, CopyingMembersOutOntoAMountThatRefusesRenames)
{
    dir.file("pack/docs/a.txt", "alpha");
    dir.file("pack/docs/sub/c.bin", QByteArray(200000, 'c'));
    dir.file("pack/b.txt", "beta");
    makeZip("src/a.zip", {"docs", "b.txt"});
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("mnt-backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    open("src", "mnt");
    showArchive(PaneSide::left, "src/a.zip");
    for (const char *name : {"b.txt", "docs"}) {
        SCOPED_TRACE(name);
        state->errorMessage = std::nullopt;
        putCursorOn(name);
        ops().beginCopyMove(CopyMoveKind::copy);
        ASSERT_EQ(title(), "COPY");
        ASSERT_TRUE(pressReturn() && runUntilQuiet());
        EXPECT_EQ(error(), "");
    }
    EXPECT_EQ(dir.read("mnt/b.txt"), "beta");
    EXPECT_EQ(dir.read("mnt/docs/a.txt"), "alpha");
    EXPECT_EQ(dir.read("mnt/docs/sub/c.bin"), QByteArray(200000, 'c'));
    for (const char *folder : {"mnt", "mnt/docs", "mnt/docs/sub"})
        EXPECT_EQ(leftovers(dir(folder)), QStringList()) << folder;

    dir.file("mnt/b.txt", "the user's own");
    state->errorMessage = std::nullopt;
    putCursorOn("b.txt");
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_EQ(title(), "COPY");
    ASSERT_TRUE(pressReturn() && runUntilQuiet());
    ASSERT_EQ(title(), "EXISTS");
    ASSERT_TRUE(answer("o") && runUntilQuiet());
    EXPECT_EQ(error(), TransferError::notReplaced("b.txt", EPERM).message());
    EXPECT_EQ(dir.read("mnt/b.txt"), "the user's own");
    EXPECT_EQ(leftovers(dir("mnt")), QStringList());
    state->navigate(FilerLocation::directory(dir("src")), PaneSide::left);
    state->navigate(FilerLocation::directory(dir("dst")), PaneSide::right);
}
