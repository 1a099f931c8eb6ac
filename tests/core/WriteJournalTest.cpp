// The journal of what the program writes under items' own names: a folder for it that is not
// the user's alone never makes a write fail or do nothing, and what ended runs recorded goes
// once nothing of it stands.
#include "FuseMount.h"
#include "LeftByARun.h"
#include "ReadOnlyJournal.h"
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Models/Paths.h"
#include "Platform/ProcessOwner.h"
#include "Platform/WriteJournal.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/AtomicFileWrite.h"
#include "Services/Transfer/FileDataCopy.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "TestDir.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

LocalPath at(const QString &path)
{
    return LocalPath::fromString(path);
}

} // namespace

// Where renames are refused everything is written under its own name, which the journal would
// record: with a journal folder others may write to, or that is not the user's, the copy, Z and
// the save write all the same, unrecorded, and the user is told once that a stop there could
// not be finished later. A folder of the user's that only others could read is made private.
TEST(WriteJournal, AFolderNotTheUsersAloneLetsCopyZAndSaveWriteAndSaysSoOnce)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    dir.file("src/Photos/a.jpg", "alpha");
    dir.file("src/Photos/sub/b.jpg", "beta");
    UnfinishedItem::Seams::forgetUnrecorded();
    const auto restore = qScopeGuard([] {
        WriteJournal::Seams::setFolder({});
        UnfinishedItem::Seams::forgetUnrecorded();
    });
    struct Row {
        const char *label;
        mode_t mode;
        uid_t owner; // 0: the user's
        bool recorded;
    } const rows[] = {
        {"the user's, readable by others", 0755, 0, true},
        {"writable by others", 0777, 0, false},
        {"another user's", 0700, 65534, false},
    };
    bool said = false;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        if (row.owner && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << row.label << ": only root can give a folder away" << std::endl;
            continue;
        }
        const QString journal = dir.folder(QString("journal-") + QString::number(row.mode, 8) + "-" + QString::number(row.owner));
        ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), row.mode), 0);
        if (row.owner) {
            ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), row.owner, row.owner), 0);
        }
        WriteJournal::Seams::setFolder(QFile::encodeName(journal));
        EXPECT_EQ(WriteJournal::unusableFolder().isEmpty(), row.recorded);

        const QString into = dir.folder("mnt/" + QString::number(row.mode, 8) + "-" + QString::number(row.owner));
        EXPECT_EQ(LocalTransfer::copy(at(dir("src/Photos")), at(into + "/Photos"), false, {}), LocalTransfer::Outcome::done);
        EXPECT_EQ(dir.read(into.mid(dir.path().size() + 1) + "/Photos/sub/b.jpg"), "beta");
        ZipArchiveService::WriteHooks hooks;
        ZipArchiveService::compress({at(dir("src/Photos"))}, at(into + "/Photos.zip"), hooks);
        EXPECT_TRUE(QFile::exists(into + "/Photos.zip"));
        EXPECT_EQ(AtomicFileWrite::replace(QFile::encodeName(into + "/notes.txt"), "saved\n").error, 0);
        EXPECT_EQ(dir.read(into.mid(dir.path().size() + 1) + "/notes.txt"), "saved\n");
        // Nothing of the program's stays beside what was written.
        QStringList names = QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        EXPECT_EQ(names, QStringList({"Photos", "Photos.zip", "notes.txt"}));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &st), 0);
        if (row.recorded) {
            EXPECT_EQ(st.st_mode & 077, 0u) << "the user's journal folder was not made private";
        }
        const QString line = UnfinishedItem::unrecordedLine();
        if (!row.recorded && !said) {
            EXPECT_TRUE(line.contains(journal)) << line.toStdString();
            said = true;
        } else {
            EXPECT_TRUE(line.isEmpty()) << "said again: " << line.toStdString();
        }
    }
}

// A run's log of its temporaries and the records of its writes outlive it only while something
// of what they name stands.
TEST(WriteJournal, WhatEndedRunsRecordedGoesOnceNothingOfItStands)
{
    TestDir dir;
    const QString journal = dir.folder("journal");
    ::chmod(QFile::encodeName(journal).constData(), 0700);
    WriteJournal::Seams::setFolder(QFile::encodeName(journal));
    const auto restore = qScopeGuard([] { WriteJournal::Seams::setFolder({}); });
    dir.folder("work");
    const int work = ::open(QFile::encodeName(dir("work")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(work, 0);
    const auto closeWork = qScopeGuard([&] { ::close(work); });

    // A run that ended: its records of "kept.bin" and "gone.bin" (begun, never finished) and its
    // log of two temporaries. Its records are this run's, let go of and given to a process that
    // has ended.
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QByteArray ended = QByteArray::number(child) + "-1-";
    for (const char *name : {"kept.bin", "gone.bin"}) {
        WriteJournal::Record record;
        ASSERT_EQ(record.begin(work, name, WriteJournal::Kind::written), 0);
        record.noteMarking(UnfinishedItem::markerName(name));
        record.noteMaking();
        dir.file(QString("work/") + name, "data");
    }
    for (const QString &name : QDir(journal).entryList({"*.rec"}, QDir::Files)) {
        QFile file(journal + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        text.replace("\nwriter " + ProcessOwner::self() + "\n", "\nwriter " + ended + "\n");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    dir.file("work/.Quorin-" + QString::number(child) + "-1-abcdefgh.part", "part");
    dir.file("work/.Quorin-" + QString::number(child) + "-1-bcdefghi.part", "part");
    WriteJournal::Seams::noteTemporaryOf(ended, work, ".Quorin-" + QByteArray::number(child) + "-1-abcdefgh.part");
    WriteJournal::Seams::noteTemporaryOf(ended, work, ".Quorin-" + QByteArray::number(child) + "-1-bcdefghi.part");
    const auto logged = [&](const QByteArray &name) {
        return WriteJournal::findTemporary(work, name, ended).has_value();
    };
    const auto recorded = [&](const QByteArray &name) {
        return WriteJournal::find(work, name, WriteJournal::Kind::written).has_value();
    };
    ASSERT_TRUE(recorded("kept.bin") && recorded("gone.bin"));

    // Nothing goes while everything stands.
    WriteJournal::prune();
    EXPECT_TRUE(recorded("kept.bin") && recorded("gone.bin"));
    EXPECT_TRUE(logged(".Quorin-" + QByteArray::number(child) + "-1-abcdefgh.part"));

    // What is gone is let go of; the rest stays as it was recorded.
    QFile::remove(dir("work/gone.bin"));
    QFile::remove(dir("work/.Quorin-" + QString::number(child) + "-1-abcdefgh.part"));
    WriteJournal::prune();
    EXPECT_TRUE(recorded("kept.bin"));
    EXPECT_FALSE(recorded("gone.bin"));
    EXPECT_FALSE(logged(".Quorin-" + QByteArray::number(child) + "-1-abcdefgh.part"));
    EXPECT_TRUE(logged(".Quorin-" + QByteArray::number(child) + "-1-bcdefghi.part"));
    QFile::remove(dir("work/.Quorin-" + QString::number(child) + "-1-bcdefghi.part"));
    QFile::remove(dir("work/kept.bin"));
    WriteJournal::prune();
    EXPECT_EQ(QDir(journal).entryList(QDir::Files | QDir::Hidden).size(), 0) << "the journal kept what names nothing";
}

// Where an item is written under its own name, its marker goes only once it is on disk: a sync
// that fails fails the save and Z in words, and nothing is taken for written. The old text stays
// whole, and what stands of the new one stays marked for the next save of it to complete.
TEST(WriteJournal, ASyncThatFailsFailsTheSaveAndZ)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    dir.file("mnt/old.txt", "old text\n");
    dir.file("src/a.txt", "a");
    UnfinishedItem::Seams::setSync([](int) {
        errno = EIO;
        return -1;
    });
    const auto restore = qScopeGuard([] { UnfinishedItem::Seams::setSync(nullptr); });
    EXPECT_EQ(AtomicFileWrite::replace(QFile::encodeName(mnt + "/new.txt"), "new text\n").error, EIO);
    EXPECT_FALSE(QFile::exists(mnt + "/new.txt")) << "a new file not known to be on disk stands as if saved";
    EXPECT_EQ(AtomicFileWrite::replace(QFile::encodeName(mnt + "/old.txt"), "newer text\n").error, EIO);
    EXPECT_EQ(dir.read("mnt/old.txt"), "old text\n");
    EXPECT_THROW(ZipArchiveService::compress({at(dir("src/a.txt"))}, at(mnt + "/a.zip")), UserError);
    EXPECT_FALSE(QFile::exists(mnt + "/a.zip"));
    UnfinishedItem::Seams::setSync(nullptr);
    // Put on disk this time: the new text is saved, over the old one.
    EXPECT_EQ(AtomicFileWrite::replace(QFile::encodeName(mnt + "/old.txt"), "newer text\n").error, 0);
    EXPECT_EQ(dir.read("mnt/old.txt"), "newer text\n");
    QStringList names = QDir(mnt).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, QStringList({"old.txt"})) << "left beside it: " << names.join(", ").toStdString();
}

// fusefat puts a write that begins right at the end of a file its clusters hold exactly somewhere
// inside the file (or refuses it, through a descriptor that read to that end): what completes a
// leftover there, from a file or from a stream, gives the whole source wherever its end falls.
TEST(WriteJournal, ALeftoverOnFatIsCompletedWhereverItsEndFalls)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    ASSERT_TRUE(FuseMount::makeFatImage(dir("fat.img"), 64, 16));
    const FuseMount mount("fusefat", {"-f", "-o", "rw+", dir("fat.img"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    QByteArray source(200000, Qt::Uninitialized);
    for (int i = 0; i < source.size(); ++i)
        source[i] = char((i * 7 + i / 251) % 253);
    dir.file("source.bin", source);
    for (const int held : {65536, 65535, 2048, 1}) {
        SCOPED_TRACE(held);
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "from a stream" : "from a file");
            const QString left = mnt + "/left-" + QString::number(held) + (stream ? "-s" : "-f");
            dir.file(left.mid(dir.path().size() + 1), source.left(held));
            const int fd = ::open(QFile::encodeName(left).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (stream) {
                UnfinishedItem::Completion completion(fd);
                for (qsizetype at = 0; at < source.size(); at += 30000)
                    ASSERT_TRUE(completion.take(source.constData() + at, qMin<qsizetype>(30000, source.size() - at)))
                        << std::strerror(completion.error());
                EXPECT_EQ(completion.finish(), UnfinishedItem::Agreement::prefix);
            } else {
                const int in = ::open(QFile::encodeName(dir("source.bin")).constData(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(UnfinishedItem::compare(fd, in, source.size()), UnfinishedItem::Agreement::prefix);
                EXPECT_EQ(FileDataCopy().copy(in, fd, source.size(), [](qint64) { return true; }, held), 0);
                ::close(in);
            }
            ::close(fd);
            EXPECT_TRUE(dir.read(left.mid(dir.path().size() + 1)) == source) << "the completed file is not the source";
        }
    }
}

// Where the journal cannot record a write (here its folder is on a read-only mount) an item is
// written under a marker that names it to a later run; where no such marker can be put beside it
// (the user has a file of the marker's name), the write is refused in words before anything of it
// is made: the item, the journal's folder and why. An empty file of that name (what a stop while
// a marker was being made leaves) holds nothing, and becomes the write's marker.
TEST(WriteJournal, AWriteThatCanBeNeitherRecordedNorMarkedIsRefusedInWords)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const ReadOnlyJournal journal(dir);
    if (!journal.isMounted())
        GTEST_SKIP() << journal.why().toStdString();
    dir.file("src/Photos/a.jpg", "alpha");
    dir.file("src/b.txt", "beta");

    dir.file("mnt/.Photos.quorin-writing", "the user's own\n");
    try {
        LocalTransfer::copy(at(dir("src/Photos")), at(mnt + "/Photos"), false, {});
        ADD_FAILURE() << "a write nothing would name after a stop went on";
    } catch (const UserError &error) {
        EXPECT_EQ(error.message(), UnfinishedItem::UnrecordedRefusal("Photos", EROFS).message());
        EXPECT_TRUE(error.message().contains(journal.folder()) && error.message().contains(std::strerror(EROFS)))
            << error.message().toStdString();
    }
    EXPECT_FALSE(dir.exists("mnt/Photos"));
    EXPECT_EQ(dir.read("mnt/.Photos.quorin-writing"), "the user's own\n");

    dir.file("mnt/.b.txt.quorin-writing");
    EXPECT_EQ(LocalTransfer::copy(at(dir("src/b.txt")), at(mnt + "/b.txt"), false, {}), LocalTransfer::Outcome::done);
    EXPECT_EQ(dir.read("mnt/b.txt"), "beta");
    EXPECT_FALSE(dir.exists("mnt/.b.txt.quorin-writing")) << "the marker the empty file became stayed";
}

// The log of a run that was killed goes once the runs after it swept every temporary it named:
// not while one of them stands in a folder no run swept since.
TEST(WriteJournal, AKilledRunsLogGoesOnceWhatItNamedIsSwept)
{
    TestDir dir;
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QByteArray owner = QByteArray::number(child) + "-12345-";
    const QByteArray part = ".Quorin-" + owner + "abcd1234.part";
    for (const char *folder : {"a", "b"}) {
        dir.folder(folder);
        dir.rawFile(QByteArray(folder) + "/" + part, "what a killed copy left");
        recordAsLeftBy(owner, dir(folder), part);
    }
    const QString log = Paths::fromNative(WriteJournal::folderPath()) + "/run-" + QString::fromUtf8(owner) + "log";
    ASSERT_TRUE(QFile::exists(log));
    dir.file("src.txt", "s");
    EXPECT_EQ(LocalTransfer::copy(at(dir("src.txt")), at(dir("a/src.txt")), false, {}), LocalTransfer::Outcome::done);
    EXPECT_FALSE(dir.exists(QString("a/") + QString::fromUtf8(part)));
    EXPECT_TRUE(QFile::exists(log)) << "the log went while what it names stands in b";
    EXPECT_EQ(LocalTransfer::copy(at(dir("src.txt")), at(dir("b/src.txt")), false, {}), LocalTransfer::Outcome::done);
    EXPECT_FALSE(dir.exists(QString("b/") + QString::fromUtf8(part)));
    EXPECT_FALSE(QFile::exists(log)) << "the killed run's log stayed after what it named was swept";
}

// What a Z stopped where the journal could not record it left under the archive's name is named
// by the next Z of that name, never taken for a whole archive in the way, nor acted on.
TEST(WriteJournal, ZNamesAnArchiveAStopLeftUnrecorded)
{
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const ReadOnlyJournal journal(dir);
    if (!journal.isMounted())
        GTEST_SKIP() << journal.why().toStdString();
    dir.file("src/a.txt", "a");
    ASSERT_NO_FATAL_FAILURE(leaveMarked(mnt, "a.zip", [&](const QString &) { dir.file("mnt/a.zip", "PK\3\4"); }));
    try {
        ZipArchiveService::compress({at(dir("src/a.txt"))}, at(mnt + "/a.zip"));
        ADD_FAILURE() << "Z wrote over what a stop left";
    } catch (const UserError &error) {
        EXPECT_TRUE(error.message().contains(UnfinishedItem::unprovenLine("a.zip"))) << error.message().toStdString();
    }
    EXPECT_EQ(dir.read("mnt/a.zip"), "PK\3\4");
}
