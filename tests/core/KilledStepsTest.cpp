// The steps that write an item under its own name where the folder refuses renames (bindfs
// --rename-deny): Z of a folder into a new archive, and the local copy of a file and of a folder
// (U and C out of an archive have a table of their own). Each is killed at a sample of its system calls
// (strace's fault injection, in a program of its own that runs the step as the program does),
// then run again as a user does next: what stands then is, byte for byte, what a run that was
// never killed leaves, and nothing of the program's is left beside it, wherever the kill fell.
#include "FuseMount.h"
#include "KilledRuns.h"
#include "SshServer.h"
#include "StraceKills.h"
#include "Models/Paths.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <iostream>
#include <sys/stat.h>
#include <utility>

namespace {

using KilledRuns::bytes;
using KilledRuns::differences;
using KilledRuns::runProbe;
using KilledRuns::treeOf;
using StraceKills::Call;

// The number, counted from the program's start, of the first write in the traced step whose
// bytes begin with `text` (as strace shows them), or 0.
int firstWriteOf(const QString &log, const QByteArray &text)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression write(QStringLiteral("^(?:\\d+ +)?write\\("));
    int number = 0;
    bool began = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        began = began || line.contains("/quorin-step-begins");
        if (!write.match(QString::fromLatin1(line)).hasMatch())
            continue;
        ++number;
        if (began && line.contains(", " + text))
            return number;
    }
    return 0;
}

// The calls at which to kill a step: the first and the last of each call that changes what
// stands on disk, and of all the calls an even share, so that each step costs a few dozen runs
// however many calls it makes.
QList<Call> sampled(const QList<Call> &during, int share)
{
    static const QStringList changing = {"openat", "write", "pwrite64", "fsync", "close", "unlink", "unlinkat",
                                         "mkdir", "mkdirat", "ftruncate", "fallocate", "copy_file_range", "flock",
                                         "renameat2", "linkat", "symlinkat", "fchmod", "utimensat", "syncfs"};
    QMap<QString, int> first, last;
    for (const Call &call : during) {
        if (!first.contains(call.name))
            first[call.name] = call.number;
        last[call.name] = call.number;
    }
    QList<Call> chosen;
    for (qsizetype i = 0; i < during.size(); ++i) {
        const Call &call = during[i];
        const bool edge = changing.contains(call.name) &&
                          (call.number == first.value(call.name) || call.number == last.value(call.name));
        if (edge || (i * share / during.size() != (i + 1) * share / during.size()))
            chosen.append(call);
    }
    return chosen;
}

// A folder of the test's under bindfs --rename-deny, open, for a copy probe killed by strace.
struct RenamesRefused {
    explicit RenamesRefused(TestDir &dir)
        : mnt(dir.folder("mnt")), mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt})
    {
        if (mount.isMounted())
            folder = ::open(Paths::toNative(mnt).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~RenamesRefused()
    {
        if (folder >= 0)
            ::close(folder);
    }
    RenamesRefused(const RenamesRefused &) = delete;
    RenamesRefused &operator=(const RenamesRefused &) = delete;
    // Why the tests cannot run here; empty where they can.
    QString why() const
    {
        const QString strace = StraceKills::missing();
        return !strace.isEmpty() ? strace : mount.isMounted() ? QString() : mount.why();
    }
    QString mnt;
    FuseMount mount;
    int folder = -1;
};

} // namespace

// A step of the table below, a test of its own each.
struct WrittenStep {
    QString label;
    // The probe's arguments for a run that reads from the folder `source` and writes into `into`.
    std::function<QStringList(const QString &source, const QString &into)> arguments;
};

void PrintTo(const WrittenStep &step, std::ostream *out)
{
    *out << step.label.toStdString();
}

const WrittenStep writtenSteps[] = {
    {"Z of a folder into a new archive",
     [](const QString &source, const QString &into) { return QStringList{"compress", into + "/Photos.zip", source + "/Photos"}; }},
    {"copy of a file",
     [](const QString &source, const QString &into) { return QStringList{"copy", source + "/Photos/big.bin", into + "/big.bin"}; }},
    {"copy of a folder",
     [](const QString &source, const QString &into) { return QStringList{"copy", source + "/Photos", into + "/Photos"}; }},
};

class KilledStepsAtSampledCalls : public testing::TestWithParam<WrittenStep> {};

TEST_P(KilledStepsAtSampledCalls, AKilledWriteUnderItsOwnNameIsCompletedByTheNextRunWhereverTheKillFell)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    // The items the steps read lie beside the mount: a folder with a large file, a small one and
    // a subfolder.
    dir.file("src/Photos/big.bin", bytes(600000, 'a'));
    dir.file("src/Photos/a.txt", "alpha\n");
    dir.file("src/Photos/sub/c.txt", bytes(70000, 'c'));

    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();

    const WrittenStep &row = GetParam();
    const auto arguments = [&](const QString &into) { return row.arguments(dir("src"), into); };
    // A run that is never killed: what it leaves is what every later pair of runs must leave.
    const QString log = dir("trace");
    const QString whole = mnt + "/whole";
    ASSERT_TRUE(QDir().mkpath(whole));
    runProbe(arguments(whole), {"-e", "trace=all"}, log);
    const StraceKills::Trace trace = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
    ASSERT_TRUE(trace.began && trace.ended) << "the probe did not run its step";
    const QMap<QString, QByteArray> want = treeOf(whole);
    ASSERT_FALSE(want.isEmpty()) << "the step wrote nothing";
    for (const QString &name : want.keys())
        ASSERT_FALSE(name.contains("quorin", Qt::CaseInsensitive)) << "a whole run left " << name.toStdString();

    int kills = 0;
    const QList<Call> calls = sampled(trace.during, 12);
    for (const Call &call : calls) {
        const QString round = call.name + "-" + QString::number(call.number);
        SCOPED_TRACE(round.toStdString());
        const QString into = mnt + "/" + round;
        ASSERT_TRUE(QDir().mkpath(into));
        runProbe(arguments(into), StraceKills::killAt(call), log);
        const StraceKills::Trace killed = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
        // Threads count their calls apart: a kill meant for the n-th of all may find none.
        if (killed.began && !killed.ended)
            ++kills;
        // The user runs the step again: nothing the kill left is kept, all of it is completed.
        const QByteArray said = runProbe(arguments(into));
        const QMap<QString, QByteArray> have = treeOf(into);
        EXPECT_FALSE(said.contains("kept as it is now")) << said.toStdString();
        EXPECT_TRUE(have == want) << "after a kill at " << round.toStdString() << " and a second run:" << differences(want, have)
                                  << " (said: " << said.toStdString() << ")";
    }
    EXPECT_GE(kills, calls.size() / 4) << "few kills stopped the step";
    std::cout << row.label.toStdString() << ": " << kills << " kills of " << calls.size() << " runs, of " << trace.during.size()
              << " calls" << std::endl;
}

// Each step in a test of its own: a share of the table, as those of KilledRuns.h are.
INSTANTIATE_TEST_SUITE_P(KilledRuns, KilledStepsAtSampledCalls, testing::ValuesIn(writtenSteps),
                         [](const testing::TestParamInfo<WrittenStep> &info) { return KilledRuns::gtestName(info.param.label); });

// The sweep looks at a folder once per run; a folder of a file system mounted since bears the
// device number of one unmounted before (FUSE mounts share a small range, and the next one takes
// the lowest free), and here the same inode: what a killed run left in it after the first look
// goes all the same once the folder is mounted again.
TEST(KilledSteps, AFolderMountedAgainIsSweptOnceMore)
{
    TestDir dir;
    const QString backing = dir.folder("backing");
    const QString mnt = dir.folder("mnt");
    QString leftover;
    const auto sweep = [&] {
        const int folder = ::open(Paths::toNative(mnt).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        TransferNames::removeLeftovers(folder);
        ::close(folder);
    };
    struct stat first {};
    {
        const FuseMount mount("bindfs", {"-f", dir.folder("backing"), mnt});
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        ASSERT_EQ(::stat(Paths::toNative(mnt).constData(), &first), 0);
        sweep();
        // A run stopped in the middle of a copy there.
        leftover = QString::fromUtf8(runProbe({"leave-part", mnt}).trimmed());
        ASSERT_TRUE(TransferNames::isUnfinishedCopy(leftover.toUtf8())) << leftover.toStdString();
    }
    const FuseMount again("bindfs", {"-f", backing, mnt});
    ASSERT_TRUE(again.isMounted()) << again.why().toStdString();
    struct stat second {};
    ASSERT_EQ(::stat(Paths::toNative(mnt).constData(), &second), 0);
    if (second.st_dev != first.st_dev)
        std::cout << "(the second mount got another device number: the sweep's memory was not put to the test)" << std::endl;
    sweep();
    EXPECT_FALSE(QFile::exists(mnt + "/" + leftover));
}

// What a marker proves: only that the program began the item and its writer is gone. A file the
// user put in the place of an unfinished one is no part of what is written now: it is named,
// asked about, and stays; an item whose writer runs stays while it is written.
TEST(KilledSteps, AMarkerLetsALaterRunCompleteOnlyWhatAgreesWithItsSource)
{
    TestDir dir;
    dir.file("source.bin", bytes(100000, 's'));
    const RenamesRefused at(dir);
    if (const QString why = at.why(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_GE(at.folder, 0);
    const QString &mnt = at.mnt;
    const int folder = at.folder;
    const QString marker = mnt + "/" + QString::fromUtf8(UnfinishedItem::markerName("copy.bin"));

    // Killed once its copy is written, before it is on disk and its marker gone.
    const QString log = dir("trace");
    runProbe({"copy", dir("source.bin"), mnt + "/copy.bin"}, {"-e", "trace=syncfs", "-e", "inject=syncfs:signal=KILL:when=1"}, log);
    ASSERT_TRUE(QFile::exists(marker)) << "the kill did not stop the copy before its marker went";
    // The user puts a file of their own in its place; the same copy again asks, and keeps it.
    ASSERT_TRUE(QFile::remove(mnt + "/copy.bin"));
    dir.file("mnt/copy.bin", "the user's own");
    const QByteArray said = runProbe({"copy", dir("source.bin"), mnt + "/copy.bin"});
    EXPECT_TRUE(said.contains("skipped")) << said.toStdString();
    EXPECT_TRUE(said.contains("left unfinished")) << said.toStdString();
    EXPECT_EQ(dir.read("mnt/copy.bin"), "the user's own");
    EXPECT_FALSE(QFile::exists(marker));

    // A writer of this run: its item stays while it writes.
    UnfinishedItem::Mark mark;
    ASSERT_EQ(mark.begin(folder, "live.bin"), 0);
    const int item = ::openat(folder, "live.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(item, 0);
    ::close(item);
    EXPECT_EQ(UnfinishedItem::settle(folder, "live.bin"), UnfinishedItem::Found::writing);
    EXPECT_TRUE(dir.exists("mnt/live.bin"));
    mark.finish();
    EXPECT_EQ(UnfinishedItem::settle(folder, "live.bin"), UnfinishedItem::Found::none);
    EXPECT_TRUE(dir.exists("mnt/live.bin"));
    EXPECT_EQ(treeOf(mnt).keys(), QStringList({"copy.bin", "live.bin"}));
}

// libfuse counts a file open until the release of its last descriptor reaches the daemon, which
// the kernel sends on its own after the close returns; bindfs --rename-deny then refuses its
// unlink (libfuse's hiding rename is refused). A marker is read for its token right before it
// goes, so a busy daemon could leave it beside an item done. Held open here until the first
// removal is refused, each way a marker goes still takes it away, and with it the record.
TEST(KilledSteps, AMarkerStillCountedOpenByTheMountGoesOnceItsReleaseLands)
{
    TestDir dir;
    dir.file("source.bin", bytes(100000, 's'));
    const RenamesRefused at(dir);
    if (const QString why = at.why(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_GE(at.folder, 0);
    // The descriptor the mount still counts, let go of once a removal of the marker was refused.
    static int heldOpen = -1;
    static bool refused = false;
    TransferSupportSeams::setBetweenUnlinkTries([](int, const char *) {
        refused = true;
        if (heldOpen >= 0)
            ::close(std::exchange(heldOpen, -1));
    });
    const auto restore = qScopeGuard([] { TransferSupportSeams::setBetweenUnlinkTries(nullptr); });

    enum class Ends { finished, batchSynced, resumedAfterAKill };
    const struct {
        const char *label;
        Ends ends;
    } cases[] = {
        {"a write finished", Ends::finished},
        {"a batch synced", Ends::batchSynced},
        {"a killed copy completed", Ends::resumedAfterAKill},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        const QString name = QString::fromLatin1(row.label).replace(' ', '-') + ".bin";
        const QByteArray native = Paths::toNative(name);
        const QByteArray marker = UnfinishedItem::markerName(native);
        UnfinishedItem::Mark mark;
        if (row.ends == Ends::resumedAfterAKill) {
            // Killed once its copy is written, before it is on disk and its marker gone.
            runProbe({"copy", dir("source.bin"), at.mnt + "/" + name}, {"-e", "trace=syncfs", "-e", "inject=syncfs:signal=KILL:when=1"},
                     dir("trace"));
            std::optional<UnfinishedItem::Leftover> leftover;
            ASSERT_EQ(UnfinishedItem::settle(at.folder, native, &leftover), UnfinishedItem::Found::leftover);
            ASSERT_EQ(mark.begin(at.folder, native, &leftover), 0);
        } else {
            ASSERT_EQ(mark.begin(at.folder, native), 0);
            dir.file("mnt/" + name, "whole");
        }
        refused = false;
        heldOpen = ::openat(at.folder, marker.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(heldOpen, 0) << "no marker stands";
        if (row.ends == Ends::batchSynced) {
            UnfinishedItem::Marks marks;
            mark.finishWith(marks, Paths::toNative(at.mnt));
            EXPECT_EQ(marks.finish(), 0);
        } else {
            mark.finish();
        }
        if (heldOpen >= 0)
            ::close(std::exchange(heldOpen, -1));
        EXPECT_TRUE(refused) << "the mount took the marker away while it was open: nothing here was tried";
        EXPECT_FALSE(QFile::exists(at.mnt + "/" + QString::fromUtf8(marker))) << "the marker stayed beside the item done";
        EXPECT_EQ(UnfinishedItem::settle(at.folder, native), UnfinishedItem::Found::none) << "what stands is still taken for a stopped write's";
    }
    EXPECT_EQ(treeOf(at.mnt).keys(), QStringList({"a-batch-synced.bin", "a-killed-copy-completed.bin", "a-write-finished.bin"}));
}

// After a stop, users go on with other tools: they complete the half-made folder (cp writes into
// the same files), add a file of their own to it, or put a file of their own in the place of an
// unfinished one; then they copy, save or compress something else into that folder. None of that
// removes anything of theirs, on a folder that refuses renames or on a FAT stick. Writing the
// same item again completes only what holds the first bytes of its source, and names what stays.
TEST(KilledSteps, WhatTheUserTouchedAfterAStopStaysWhateverRunsThereNext)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    const QStringList photos = {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"};
    for (int i = 0; i < photos.size(); ++i)
        dir.file("src/Photos/" + photos[i], bytes(160000 + i * 1000, char('a' + i)));
    dir.file("src/other.txt", "another file altogether\n");
    QProcess zip;
    zip.setWorkingDirectory(dir("src"));
    zip.start("zip", {"-q", "-r", dir("photos.zip"), "Photos"});
    ASSERT_TRUE(zip.waitForFinished(HangBound::milliseconds) && zip.exitCode() == 0) << "zip is missing";

    struct Touch {
        const char *label;
        std::function<void(const QString &photos)> touch;
        // What must stand afterwards, by the name below the folder.
        std::function<QMap<QString, QByteArray>()> stands;
    } const touches[] = {
        {"completes it with cp",
         [&](const QString &into) {
             // cp of a folder onto one that holds the files writes into the same files.
             EXPECT_EQ(QProcess::execute("cp", {"-r", "--", dir("src/Photos") + "/.", into}), 0);
         },
         [&] {
             QMap<QString, QByteArray> all;
             for (const QString &name : photos)
                 all.insert(name, dir.read("src/Photos/" + name));
             return all;
         }},
        {"adds a file of its own",
         [&](const QString &into) {
             QFile mine(into + "/mine.txt");
             ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
             mine.write("the user's own\n");
         },
         [] { return QMap<QString, QByteArray>{{"mine.txt", "the user's own\n"}}; }},
        {"puts a file of its own in one's place",
         [&](const QString &into) {
             for (const QString &name : photos)
                 QFile::remove(into + "/" + name);
             QFile mine(into + "/p1.jpg");
             ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
             mine.write("the user's p1\n");
         },
         [] { return QMap<QString, QByteArray>{{"p1.jpg", "the user's p1\n"}}; }},
    };
    struct Step {
        const char *label;
        std::function<QStringList(const QString &into)> arguments;
    } const steps[] = {
        {"U", [&](const QString &into) { return QStringList{"extract", dir("photos.zip"), into}; }},
        {"copy of the folder", [&](const QString &into) { return QStringList{"copy", dir("src/Photos"), into + "/Photos"}; }},
    };
    struct Medium {
        const char *label;
        const char *program;
        std::function<QStringList(const QString &mountPoint)> arguments;
    } const media[] = {
        {"bindfs --rename-deny", "bindfs",
         [&](const QString &point) { return QStringList{"-f", "--rename-deny", dir.folder("backing"), point}; }},
        {"fusefat", "fusefat", [&](const QString &point) { return QStringList{"-f", "-o", "rw+", dir("fat.img"), point}; }},
    };
    ASSERT_TRUE(FuseMount::makeFatImage(dir("fat.img"), 16));
    const QString log = dir("trace");
    for (const Medium &medium : media) {
        SCOPED_TRACE(medium.label);
        const QString mnt = dir.folder(QString::fromLatin1(medium.program) + "-mnt");
        const FuseMount mount(medium.program, medium.arguments(mnt));
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        int round = 0;
        for (const Step &step : steps) {
            SCOPED_TRACE(step.label);
            // The step's writes, counted once: its notes and its data (a copy's goes by
            // copy_file_range where the mount takes it).
            const QString counted = mnt + "/count-" + QString::number(round);
            ASSERT_TRUE(QDir().mkpath(counted));
            runProbe(step.arguments(counted), {"-e", "trace=write,copy_file_range,access,faccessat,faccessat2"}, log);
            QList<Call> writes;
            for (const Call &call : StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends").during)
                if (call.name == "write" || call.name == "copy_file_range")
                    writes << call;
            ASSERT_GT(writes.size(), 8) << "the step wrote little";
            // Stopped at a quarter, a half, three quarters of its writes, a touch for each; and
            // at the write right after it said it makes the folder, with a file added.
            QList<std::pair<const Touch *, Call>> stops;
            for (const Touch &touch : touches)
                // fusefat cannot write over a file a kill cut short (its chain of clusters ends
                // before its size): there the user adds or replaces, never completes.
                if (QByteArrayView(medium.program) != "fusefat" || QByteArrayView(touch.label) != "completes it with cp")
                    stops.append({&touch, writes[writes.size() * (stops.size() + 1) / 4]});
            const int firstNote = firstWriteOf(log, "\"making\\n\"");
            ASSERT_GT(firstNote, 0) << "the step noted nothing it made";
            stops.append({&touches[1], Call{"write", firstNote + 1}});
            for (const auto &[touchPointer, at] : stops) {
                const Touch &touch = *touchPointer;
                SCOPED_TRACE(touch.label);
                SCOPED_TRACE("killed at write " + std::to_string(at.number));
                const QString into = mnt + "/run-" + QString::number(++round);
                ASSERT_TRUE(QDir().mkpath(into));
                runProbe(step.arguments(into), StraceKills::killAt(at), log);
                const StraceKills::Trace killed = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
                if (!killed.began || killed.ended)
                    continue; // the kill missed the step: nothing to go on from
                const QString item = into + "/Photos";
                // Whether the stopped run had made the folder: only then is there anything of it
                // to keep and name.
                const bool begun = QFileInfo::exists(item);
                ASSERT_TRUE(QDir().mkpath(item));
                touch.touch(item);
                const QMap<QString, QByteArray> theirs = touch.stands();
                const auto standsAsTheyLeftIt = [&](const char *after) {
                    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
                        QFile file(item + "/" + it.key());
                        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == it.value())
                            << it.key().toStdString() << " did not stand after " << after;
                    }
                };
                // Unrelated commands in the folder and in the one that holds it.
                runProbe({"copy", dir("src/other.txt"), item + "/other.txt"});
                runProbe({"copy", dir("src/other.txt"), into + "/other.txt"});
                standsAsTheyLeftIt("a copy of another file");
                runProbe({"save", item + "/notes.txt", "a note\n"});
                standsAsTheyLeftIt("a save of another file");
                runProbe({"compress", item + "/other.zip", dir("src/other.txt")});
                runProbe({"compress", into + "/other.zip", dir("src/other.txt")});
                standsAsTheyLeftIt("a Z of another file");
                // The same item written again.
                const QByteArray said = runProbe(step.arguments(into));
                standsAsTheyLeftIt("the same item written again");
                // U completes what is not there and passes over what is; a copy of the folder
                // meets its own unfinished folder, which it keeps and names.
                if (begun && QByteArrayView(step.label) != "U") {
                    EXPECT_TRUE(said.contains("left unfinished")) << "what was kept was not named: " << said.toStdString();
                }
            }
        }
    }
}

// Where a mount lacks RENAME_NOREPLACE (plain bindfs, sshfs), a copy puts an empty stand-in of no
// access bits under the target's name and renames the new file over it. Killed at any call from
// the stand-in's making to that rename, the next copy finds the stand-in by its record and writes
// the file whole; the user's own empty file of no access bits there is asked about, never removed.
TEST(KilledSteps, AStandInOfAKilledRenameGoesByItsRecordAlone)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const char *program : {"bindfs", "sshfs"}) {
        SCOPED_TRACE(program);
        TestDir dir;
        dir.file("source.bin", bytes(50000, 's'));
        const QString mnt = dir.folder("mnt");
        std::optional<SshServer> server;
        std::optional<FuseMount> mount;
        if (QLatin1String(program) == QLatin1String("sshfs")) {
            server.emplace();
            if (!server->isRunning() || !server->mount(dir.folder("backing"), mnt))
                GTEST_SKIP() << server->why().toStdString();
        } else {
            mount.emplace(QString::fromLatin1(program), QStringList{"-f", dir.folder("backing"), mnt});
            if (!mount->isMounted())
                GTEST_SKIP() << mount->why().toStdString();
        }
        const QString log = dir("trace");
        const QString whole = dir.folder("mnt/whole");
        runProbe({"copy", dir("source.bin"), whole + "/copy.bin"}, {"-e", "trace=all"}, log);
        const StraceKills::Trace trace = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
        ASSERT_TRUE(trace.began && trace.ended);
        // From the stand-in's making to the rename over it.
        QList<Call> between;
        bool made = false;
        for (const Call &call : trace.during) {
            made = made || call.name == "mknodat";
            if (made)
                between << call;
            if (made && call.name == "renameat2")
                break;
        }
        ASSERT_FALSE(between.isEmpty()) << "this mount renames without replacing: no stand-in was made";
        int standIns = 0;
        for (const Call &call : between) {
            const QString round = call.name + "-" + QString::number(call.number);
            SCOPED_TRACE(round.toStdString());
            const QString into = dir.folder("mnt/" + round);
            runProbe({"copy", dir("source.bin"), into + "/copy.bin"}, StraceKills::killAt(call), log);
            struct stat st {};
            standIns += ::lstat(QFile::encodeName(into + "/copy.bin").constData(), &st) == 0 && st.st_size == 0 &&
                        (st.st_mode & 07777) == 0;
            runProbe({"copy", dir("source.bin"), into + "/copy.bin"});
            EXPECT_EQ(treeOf(into), (QMap<QString, QByteArray>{{"copy.bin", dir.read("source.bin")}}));
        }
        EXPECT_GT(standIns, 0) << "no kill left a stand-in";
        // The user's own: no record says it is a stand-in.
        const QString users = dir.folder("mnt/users");
        dir.file("mnt/users/copy.bin");
        dir.setMode("mnt/users/copy.bin", 0);
        EXPECT_TRUE(runProbe({"copy", dir("source.bin"), users + "/copy.bin"}).contains("skipped"));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(users + "/copy.bin").constData(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
    }
}

// A new file saved into a folder that refuses renames is written under its own name, marked
// while it is written: killed at any of its writes, the next save of it writes it whole and
// leaves nothing beside it.
TEST(KilledSteps, ANewFileSavedWhereRenamesAreRefusedIsWholeAfterAnyKill)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    const QString mnt = dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const QString text = QStringLiteral("a line of the new text\n").repeated(2000);
    const QString log = dir("trace");
    const QString whole = dir.folder("mnt/whole");
    const QMap<QString, QByteArray> saved{{"new.txt", text.toUtf8()}};
    EXPECT_EQ(runProbe({"save", whole + "/new.txt", text}, {"-e", "trace=write,access,faccessat,faccessat2"}, log), "");
    EXPECT_TRUE(treeOf(whole) == saved) << "the new file is not whole, or something stands beside it";
    const StraceKills::Trace trace = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
    ASSERT_TRUE(trace.began && trace.ended);
    ASSERT_GT(trace.count("write"), 2) << "the save wrote little";
    for (const Call &call : trace.during) {
        if (call.name != "write")
            continue;
        const QString round = "write-" + QString::number(call.number);
        SCOPED_TRACE(round.toStdString());
        const QString into = dir.folder("mnt/" + round);
        runProbe({"save", into + "/new.txt", text}, StraceKills::killAt(call), log);
        EXPECT_EQ(runProbe({"save", into + "/new.txt", text}), "");
        EXPECT_TRUE(treeOf(into) == saved) << "the new file is not whole, or something stands beside it";
    }
}
