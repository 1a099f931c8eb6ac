// What the program takes for a stopped run's leftover, and acts on, is only what its own journal
// proves it made: files of a marker's shape, of a temporary's shape or empty files of no access
// bits that an archive brings or another program makes are ordinary files, whatever copy, save
// or extraction runs next beside them. A sync that fails fails the extraction in words and
// leaves what it wrote standing. A save beside a file of a long name keeps its text under a name
// the medium takes.
#include "FuseMount.h"
#include "KilledRuns.h"
#include "LeftByARun.h"
#include "StraceKills.h"
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Transfer/AtomicFileWrite.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/WrittenByBatch.h"
#include "TestDir.h"
#include "ZipFixture.h"
#include "HangBound.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using LocalTransfer::ConflictAnswer;
using LocalTransfer::Outcome;

LocalPath at(const QString &path)
{
    return LocalPath::fromString(path);
}

// A marker's text as the program writes one, naming `item`, of a writer that has ended, with the
// line an earlier version recorded the item's identity by.
QByteArray forgedMarker(const QByteArray &item, const QByteArray &madeLine = {})
{
    return "quorin-unfinished\nwriter 1-1-\nname " + item.toHex() + '\n' + madeLine;
}

// A copy of `source` into `target`'s place and a save of a new file beside it, as a user runs them
// next: neither may take anything of the folder's for a leftover.
void copyAndSaveBeside(TestDir &dir, const QString &folder)
{
    dir.file("elsewhere/other.txt", "another file\n");
    EXPECT_EQ(LocalTransfer::copy(at(dir("elsewhere/other.txt")), at(dir(folder + "/other.txt")), false, {}), Outcome::done);
    EXPECT_EQ(AtomicFileWrite::replace(dir.native((folder + "/saved.txt").toUtf8()), "saved\n").error, 0);
}

} // namespace

TEST(LeftoverProof, NamesOfTheProgramsShapesFromAnArchiveOrAnotherProgramAreOrdinaryItems)
{
    TestDir dir;
    const int ended = [] {
        const pid_t child = ::fork();
        if (child == 0)
            std::_Exit(0);
        ::waitpid(child, nullptr, 0);
        return int(child);
    }();
    const QByteArray endedPart = ".Quorin-" + QByteArray::number(ended) + "-12345-abcdefgh.part";

    // A ZIP of one top folder bringing a readme and two markers naming what the user's folder of
    // that name holds: an empty folder and an empty file.
    dir.file("user/proj/empty.txt");
    dir.folder("user/proj/inbox");
    struct stat inbox {};
    ASSERT_EQ(::stat(QFile::encodeName(dir("user/proj/inbox")).constData(), &inbox), 0);
    dir.file("pack/proj/README", "read me\n");
    dir.file("pack/proj/.inbox.quorin-writing", forgedMarker("inbox", "made 16384 " + QByteArray::number(quint64(inbox.st_ino)) + " 0 0\n"));
    dir.file("pack/proj/.empty.txt.quorin-writing");
    // Markers of long ago: anything of their names made since would be taken for what they mark.
    dir.setModificationTime("pack/proj/.empty.txt.quorin-writing", QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
    dir.file("pack/proj/" + QString::fromUtf8(endedPart), "an archive's member of a temporary's shape");
    ASSERT_EQ(ZipFixture::runTool("zip", {"-q", "-r", dir("proj.zip"), "proj"}, dir("pack")).exitCode, 0);
    ArchiveExtraction::extract(dir("proj.zip"), dir("user"));
    copyAndSaveBeside(dir, "user/proj");
    EXPECT_TRUE(dir.exists("user/proj/inbox"));
    EXPECT_TRUE(dir.exists("user/proj/empty.txt"));
    EXPECT_EQ(dir.read("user/proj/" + QString::fromUtf8(endedPart)), "an archive's member of a temporary's shape");

    // A tar of a file, its marker and a second name of the file beside the marker, as the program
    // leaves them; unpacked into a folder of its own.
    dir.file("tarred/notes.txt", "the archive's notes\n");
    dir.file("tarred/.notes.txt.quorin-writing", forgedMarker("notes.txt"));
    ASSERT_EQ(::link(QFile::encodeName(dir("tarred/notes.txt")).constData(),
                     QFile::encodeName(dir("tarred/.notes.txt.quorin-writing-item")).constData()),
              0);
    ASSERT_EQ(ZipFixture::runTool("tar", {"-cf", dir("notes.tar"), "notes.txt", ".notes.txt.quorin-writing",
                                          ".notes.txt.quorin-writing-item"},
                                  dir("tarred"))
                  .exitCode,
              0);
    dir.folder("unpacked");
    const QString folder = ArchiveExtraction::extract(dir("notes.tar"), dir("unpacked"));
    const QString unpacked = folder.mid(dir.path().size() + 1);
    copyAndSaveBeside(dir, unpacked);
    EXPECT_EQ(dir.read(unpacked + "/notes.txt"), "the archive's notes\n");
    // Written again, it is the user's item: asked about, never taken for a leftover.
    int asked = 0;
    LocalTransfer::Hooks hooks;
    hooks.conflict = [&](const QString &) {
        ++asked;
        return ConflictAnswer::skip;
    };
    EXPECT_EQ(LocalTransfer::copy(at(dir("elsewhere/other.txt")), at(dir(unpacked + "/notes.txt")), false, hooks), Outcome::skipped);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dir.read(unpacked + "/notes.txt"), "the archive's notes\n");

    // What another program made there: an empty marker beside the user's file, a file of a
    // temporary's shape, and a folder of that shape inside a folder the user copies.
    dir.file("mine/data.bin", "the user's data");
    dir.file("mine/.data.bin.quorin-writing");
    dir.file("mine/" + QString::fromUtf8(endedPart), "another program's");
    copyAndSaveBeside(dir, "mine");
    EXPECT_EQ(LocalTransfer::copy(at(dir("elsewhere/other.txt")), at(dir("mine/data.bin")), false, hooks), Outcome::skipped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dir.read("mine/data.bin"), "the user's data");
    EXPECT_TRUE(dir.exists("mine/.data.bin.quorin-writing"));
    EXPECT_EQ(dir.read("mine/" + QString::fromUtf8(endedPart)), "another program's");
    // A copy of the folder carries them along, as any other item.
    EXPECT_EQ(LocalTransfer::copy(at(dir("mine")), at(dir("copy-of-mine")), false, {}), Outcome::done);
    EXPECT_EQ(dir.read("copy-of-mine/" + QString::fromUtf8(endedPart)), "another program's");
}

// U onto a mount that refuses renames extracts every member, byte for byte as tar extracts the
// archive on a local disk: members named like the program's marker of another member and like the
// second name an earlier version kept beside one, as they come; and with a journal folder that is
// not the user's alone (open to others, or another user's), where every write goes on unrecorded
// and that is said once.
TEST(LeftoverProof, UOntoAMountThatRefusesRenamesExtractsEveryMember)
{
    TestDir dir;
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    dir.file("tarred/proj/readme.txt", "the archive's readme\n");
    dir.file("tarred/proj/.readme.txt.quorin-writing", forgedMarker("readme.txt"));
    ASSERT_EQ(::link(QFile::encodeName(dir("tarred/proj/readme.txt")).constData(),
                     QFile::encodeName(dir("tarred/proj/.readme.txt.quorin-writing-item")).constData()),
              0);
    dir.file("tarred/proj/photos/a.jpg", QByteArray(70000, 'a'));
    dir.file("tarred/proj/photos/.a.jpg.quorin-writing", "a file of the archive's own\n");
    ASSERT_EQ(ZipFixture::runTool("tar", {"-cf", dir("proj.tar"), "proj"}, dir("tarred")).exitCode, 0);
    dir.folder("reference");
    ASSERT_EQ(ZipFixture::runTool("tar", {"-xf", dir("proj.tar"), "-C", dir("reference")}).exitCode, 0);
    const QMap<QString, QByteArray> whole = KilledRuns::treeOf(dir("reference/proj"));
    ASSERT_EQ(whole.size(), 6);

    struct Row {
        const char *label;
        mode_t mode; // of the journal folder made for the run; 0: the test's own journal
        bool foreign; // the journal folder belongs to another user
    } const rows[] = {
        {"members named like markers", 0, false},
        {"a journal folder open to others", 0777, false},
        {"a journal folder of another user", 0700, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        if (row.foreign && ::geteuid() != 0) {
            std::cout << "(not root: no journal folder of another user could be made)" << std::endl;
            continue;
        }
        const QString label = QString::fromLatin1(row.label).replace(' ', '-');
        const QString into = dir.folder("mnt/" + label);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (row.mode) {
            const QString state = dir.folder(label + "-state");
            const QString journal = dir.folder(label + "-state/quorin/writes");
            ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), row.mode), 0);
            if (row.foreign) {
                ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
            }
            environment.insert("XDG_STATE_HOME", state);
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(KILLED_STEP_PROBE, {"extract", dir("proj.tar"), into});
        ASSERT_TRUE(probe.waitForFinished(HangBound::milliseconds));
        const QByteArray said = probe.readAllStandardOutput();
        EXPECT_EQ(probe.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(KilledRuns::treeOf(into + "/proj") == whole) << "after U:" << KilledRuns::differences(whole, KilledRuns::treeOf(into + "/proj"));
        EXPECT_EQ(KilledRuns::treeOf(into).keys().filter(QRegularExpression("^[^/]*/?$")), QStringList({"proj/"}))
            << "something stands beside the folder";
        EXPECT_EQ(said.count("not recorded"), row.mode ? 1 : 0) << said.toStdString();
    }
}

// The user's own empty file of no access bits is no stand-in of the program's: a copy or move onto
// it asks, and a batch never lets a later item of it replace an earlier one.
TEST(LeftoverProof, TheUsersEmptyFileOfNoAccessBitsIsAskedAbout)
{
    TestDir dir;
    dir.file("dest/lock");
    dir.setMode("dest/lock", 0);
    dir.file("src/lock", "new lock");
    int asked = 0;
    LocalTransfer::Hooks hooks;
    hooks.conflict = [&](const QString &) {
        ++asked;
        return ConflictAnswer::skip;
    };
    EXPECT_EQ(LocalTransfer::copy(at(dir("src/lock")), at(dir("dest/lock")), false, hooks), Outcome::skipped);
    EXPECT_EQ(LocalTransfer::move(at(dir("src/lock")), at(dir("dest/lock")), false, hooks), Outcome::skipped);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(dir.exists("dest/lock"));
    EXPECT_EQ(dir.read("src/lock"), "new lock");

    // One batch: a's f (empty, no access bits) then b's f into one folder.
    dir.file("a/f");
    dir.setMode("a/f", 0);
    dir.file("b/f", "b's");
    dir.folder("into");
    WrittenByBatch written;
    QStringList told;
    LocalTransfer::Hooks batch;
    batch.written = &written;
    batch.leftOut = [&](const QString &line) { told << line; };
    batch.conflict = [](const QString &) { return ConflictAnswer::overwrite; };
    EXPECT_EQ(LocalTransfer::move(at(dir("a/f")), at(dir("into/f")), false, batch), Outcome::done);
    EXPECT_EQ(LocalTransfer::move(at(dir("b/f")), at(dir("into/f")), false, batch), Outcome::skipped);
    EXPECT_EQ(dir.read("b/f"), "b's") << "the later item stays where it was";
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir("into/f")).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a's f stands";
    EXPECT_EQ(told.size(), 1) << told.join('\n').toStdString();
}

// A sync that fails at the end of an extraction onto a folder that refuses renames (strace makes
// syncfs fail) fails it, in words; what it wrote stays, and a copy into that folder by a later
// run removes none of it.
TEST(LeftoverProof, AFailedSyncFailsTheExtractionAndWhatItWroteStays)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    dir.file("pack/a.txt", "a");
    dir.file("pack/b.txt", "b");
    ASSERT_EQ(ZipFixture::runTool("zip", {"-q", dir("ab.zip"), "a.txt", "b.txt"}, dir("pack")).exitCode, 0);
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const auto probe = [](const QStringList &arguments, const QStringList &trace = {}) {
        QProcess process;
        if (trace.isEmpty())
            process.start(KILLED_STEP_PROBE, arguments);
        else
            process.start("strace", QStringList{"-f", "-qq", "-o", "/dev/null"} << trace << "--" << KILLED_STEP_PROBE << arguments);
        EXPECT_TRUE(process.waitForFinished(HangBound::milliseconds));
        return std::make_pair(process.exitCode(), process.readAllStandardOutput());
    };
    const auto [status, said] = probe({"extract", dir("ab.zip"), mnt}, {"-e", "trace=syncfs", "-e", "inject=syncfs:error=EIO"});
    EXPECT_NE(status, 0) << "the extraction said it was done";
    EXPECT_TRUE(said.contains(std::strerror(EIO))) << said.toStdString();
    EXPECT_EQ(dir.read("mnt/ab/a.txt"), "a");
    EXPECT_EQ(dir.read("mnt/ab/b.txt"), "b");
    dir.file("elsewhere/c.txt", "c");
    EXPECT_EQ(probe({"copy", dir("elsewhere/c.txt"), mnt + "/ab/c.txt"}).first, 0);
    EXPECT_EQ(probe({"copy", dir("elsewhere/c.txt"), mnt + "/c.txt"}).first, 0);
    EXPECT_EQ(dir.read("mnt/ab/a.txt"), "a");
    EXPECT_EQ(dir.read("mnt/ab/b.txt"), "b");
}

// Where renames are refused the new text is kept whole beside the file first: under a name the
// medium takes however long the file's own name is.
TEST(LeftoverProof, ASaveBesideAFileOfALongNameKeepsItsTextUnderANameTheMediumTakes)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    for (const int length : {244, 250, 255}) {
        SCOPED_TRACE(length);
        const QString name = QString(length - 4, QLatin1Char('n')) + ".txt";
        dir.file("mnt/" + name, "old text\n");
        const AtomicFileWrite::Written written = AtomicFileWrite::replace(dir.native(("mnt/" + name).toUtf8()), "new text\n");
        EXPECT_EQ(written.error, 0) << std::strerror(written.error);
        EXPECT_EQ(dir.read("mnt/" + name), "new text\n");
        EXPECT_LE(AtomicFileWrite::keptName(name.toUtf8()).size(), 255);
        EXPECT_EQ(dir.rawNames("mnt").size(), 1) << "nothing but the file is left";
        QFile::remove(mnt + "/" + name);
    }
}

// Where renames are refused a save keeps its new text beside the file under a name of its own:
// a file of that name the user has (an archive's member) is no save's, and the save takes the next
// free name instead of failing; the user's file is never taken for a kept text, shown as one or
// removed, even where it holds what the file holds.
TEST(LeftoverProof, ASaveBesideAUsersFileOfTheKeptNameTakesAnotherName)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    dir.file("mnt/notes.txt", "old text\n");
    dir.file("mnt/notes.txt.quorin-new", "an archive's member\n");
    const AtomicFileWrite::Written written = AtomicFileWrite::replace(dir.native("mnt/notes.txt"), "new text\n");
    EXPECT_EQ(written.error, 0) << std::strerror(written.error);
    EXPECT_TRUE(written.earlierKept.isEmpty());
    EXPECT_EQ(dir.read("mnt/notes.txt"), "new text\n");
    EXPECT_EQ(dir.read("mnt/notes.txt.quorin-new"), "an archive's member\n");
    EXPECT_EQ(dir.rawNames("mnt").size(), 2) << "something of the save's was left";
    EXPECT_TRUE(AtomicFileWrite::keptNewContent(dir.native("mnt/notes.txt")).isEmpty());
    // Holding what the file holds, it is still the user's.
    dir.file("mnt/notes.txt.quorin-new", "new text\n");
    EXPECT_TRUE(AtomicFileWrite::keptNewContent(dir.native("mnt/notes.txt")).isEmpty());
    EXPECT_TRUE(dir.exists("mnt/notes.txt.quorin-new"));
}

// What another user owns now in the place of what a stopped run was writing is theirs: it is never
// called left unfinished by a run that was stopped, nor written to, whether it is the item itself
// or a file in a folder the run is completing.
TEST(LeftoverProof, AnotherUsersItemWhereAStoppedRunWroteIsNeverCalledUnfinished)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    TestDir dir;
    const QByteArray one(40000, '1'), two(30000, '2');
    dir.file("pack/Photos/p1.jpg", one);
    dir.file("pack/Photos/p2.jpg", two);
    ASSERT_EQ(ZipFixture::runTool("zip", {"-qr", dir("photos.zip"), "Photos"}, dir("pack")).exitCode, 0);
    const auto theirs = [&](const QString &path, const QByteArray &bytes) {
        dir.file(path, bytes);
        ASSERT_EQ(::chown(QFile::encodeName(dir(path)).constData(), 65534, 65534), 0);
    };
    // A stopped U left p1 cut short; another user then put their own p2 in.
    dir.folder("u");
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("u"), "Photos", [&](const QString &) {
        dir.file("u/Photos/p1.jpg", one.left(1000));
        theirs("u/Photos/p2.jpg", "their own photo");
    }));
    ArchiveExtraction::Leftovers leftovers;
    ArchiveExtraction::extract(dir("photos.zip"), dir("u"), nullptr, nullptr, &leftovers);
    EXPECT_EQ(dir.read("u/Photos/p1.jpg"), one);
    EXPECT_EQ(dir.read("u/Photos/p2.jpg"), "their own photo");
    EXPECT_EQ(leftovers.kept, QStringList());

    // A stopped copy of the folder, and of a file another user has replaced since.
    QStringList told;
    LocalTransfer::Hooks hooks;
    hooks.leftOut = [&](const QString &line) { told << line; };
    int asked = 0;
    hooks.conflict = [&](const QString &) {
        ++asked;
        return ConflictAnswer::skip;
    };
    dir.folder("c");
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("c"), "Photos", [&](const QString &) {
        dir.file("c/Photos/p1.jpg", one.left(1000));
        theirs("c/Photos/p2.jpg", two.left(100));
    }));
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("c"), "p1.jpg", [&](const QString &) { theirs("c/p1.jpg", one.left(500)); }));
    EXPECT_EQ(LocalTransfer::copy(at(dir("pack/Photos")), at(dir("c/Photos")), false, hooks), Outcome::done);
    EXPECT_EQ(LocalTransfer::copy(at(dir("pack/Photos/p1.jpg")), at(dir("c/p1.jpg")), false, hooks), Outcome::skipped);
    EXPECT_EQ(dir.read("c/Photos/p1.jpg"), one);
    EXPECT_EQ(dir.read("c/Photos/p2.jpg"), two.left(100)) << "their file was written to";
    EXPECT_EQ(dir.read("c/p1.jpg"), one.left(500));
    EXPECT_EQ(asked, 1) << "their file is asked about as any item in the way";
    EXPECT_EQ(told.filter("left unfinished"), QStringList({UnfinishedItem::completedLine("Photos")})) << told.join('\n').toStdString();
}
