// Where a stopped write of an item is completed by the same command run again, a file it left
// whose size and modification time are its source's is taken whole without being read (rsync's
// quick check), and only there: a half file of its source's size but another time (preallocated,
// edited in place), one of its source's time but another size, and one whose time a medium of
// coarse times (FAT's even seconds) rounds onto its source's because the source changed just
// before the run began, are each compared by their bytes: completed, or kept as they are and
// named. On a mount that refuses renames and on a FAT stick, for a copy of a folder and of a file,
// a move, U and C.
#include "ArchiveFixtures.h"
#include "FuseMount.h"
#include "LeftByARun.h"
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "TestDir.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <sys/stat.h>

namespace {

timespec modificationTime(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setModificationTime(const QString &path, const timespec &time)
{
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

timespec later(timespec time, long nanoseconds)
{
    time.tv_nsec += nanoseconds;
    time.tv_sec += time.tv_nsec / 1000000000;
    time.tv_nsec %= 1000000000;
    return time;
}

// What a stopped write left of the file, against its source's bytes and time.
enum class Left {
    wholeByTime, // all of its size with the source's time, one byte changed since: taken whole, unread
    sameSize,    // the source's first half, then zeros to its size (preallocated), the time it was written
    sameTime,    // the source's first half, given the source's time
    justAfter,   // as sameSize, written (and the run begun) half a second after the source changed
};

struct Row {
    const char *label;
    Left left;
    bool stands;   // the file stays as it was left; else it ends as its source
    bool named;    // said to be kept as it is
};

const Row rows[] = {
    {"whole by its size and time", Left::wholeByTime, true, false},
    {"its source's size, another time", Left::sameSize, true, true},
    {"its source's time, another size", Left::sameTime, false, false},
    {"its source's size, written just after the source changed", Left::justAfter, true, true},
};

// Leaves `file` as the row says, the source's bytes `bytes` of the time `source`; `marker` is the
// stopped write's, made a moment before.
void leave(const Row &row, const QString &file, const QByteArray &bytes, const timespec &source, const QString &marker)
{
    QByteArray held = bytes;
    if (row.left == Left::wholeByTime)
        held[held.size() / 2] = char(held[held.size() / 2] ^ 0x5a);
    else if (row.left == Left::sameTime)
        held = bytes.left(bytes.size() / 2);
    else
        held = bytes.left(bytes.size() / 2) + QByteArray(bytes.size() - bytes.size() / 2, '\0');
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
    ASSERT_EQ(out.write(held), held.size());
    out.close();
    if (row.left == Left::wholeByTime || row.left == Left::sameTime) {
        ASSERT_NO_FATAL_FAILURE(setModificationTime(file, source));
    }
    if (row.left == Left::justAfter) {
        ASSERT_NO_FATAL_FAILURE(setModificationTime(marker, later(source, 500000000)));
        ASSERT_NO_FATAL_FAILURE(setModificationTime(file, later(source, 500000000)));
    }
}

} // namespace

TEST(RedoQuickCheck, OnlyAFileNoHalfWriteCouldHaveLeftIsTakenWholeBySizeAndTime)
{
    TestDir dir;
    QByteArray bytes(70000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    // An hour old, as what a user copies mostly is; to the nanosecond, as a local disk keeps it.
    dir.file("pack/Photos/a.bin", bytes);
    timespec hourAgo;
    ::clock_gettime(CLOCK_REALTIME, &hourAgo);
    hourAgo.tv_sec -= 3600;
    hourAgo.tv_nsec = 300000000;
    ASSERT_NO_FATAL_FAILURE(setModificationTime(dir("pack/Photos/a.bin"), hourAgo));
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-qr", dir("rooted.zip"), "Photos"}));
    // The member's time as U gives it.
    ArchiveExtraction::extract(dir("rooted.zip"), dir.folder("reference"));
    const timespec memberTime = modificationTime(dir("reference/Photos/a.bin"));

    enum class Step { copy, copyFile, move, u, c };
    struct Medium {
        const char *label;
        QString program;
        std::function<QStringList(const QString &point)> arguments;
    };
    ASSERT_TRUE(FuseMount::makeFatImage(dir("fat.img"), 64, 16));
    const Medium media[] = {
        {"bindfs --rename-deny", "bindfs",
         [&](const QString &point) { return QStringList{"-f", "--rename-deny", dir.folder("backing"), point}; }},
        {"fusefat FAT16", "fusefat", [&](const QString &point) { return QStringList{"-f", "-o", "rw+", dir("fat.img"), point}; }},
    };
    int run = 0;
    QStringList unmounted;
    for (const Medium &medium : media) {
        SCOPED_TRACE(medium.label);
        const QString point = dir.folder(QString("mnt-") + medium.program);
        const FuseMount mount(medium.program, medium.arguments(point));
        if (!mount.isMounted()) {
            std::cout << medium.label << " not run: " << mount.why().toStdString() << std::endl;
            unmounted << mount.why();
            continue;
        }
        for (const Step step : {Step::copy, Step::copyFile, Step::move, Step::u, Step::c}) {
            const char *stepLabels[] = {"copy of a folder", "copy of a file", "move of a folder", "U", "C of a file"};
            SCOPED_TRACE(stepLabels[int(step)]);
            for (const Row &row : rows) {
                SCOPED_TRACE(row.label);
                const QString out = point + "/out-" + QString::number(++run);
                ASSERT_TRUE(QDir().mkpath(out));
                const QString from = dir.folder("from-" + QString::number(run) + "/Photos");
                ASSERT_TRUE(QFile::copy(dir("pack/Photos/a.bin"), from + "/a.bin"));
                ASSERT_NO_FATAL_FAILURE(setModificationTime(from + "/a.bin", hourAgo));
                const bool archived = step == Step::u || step == Step::c;
                const timespec source = archived ? memberTime : hourAgo;
                // The stopped write's item: the folder Photos, or the file itself.
                const bool ofFile = step == Step::copyFile || step == Step::c;
                const QByteArray item = ofFile ? "a.bin" : "Photos";
                const QString file = ofFile ? out + "/a.bin" : out + "/Photos/a.bin";
                const QString marker = out + "/" + QString::fromUtf8(UnfinishedItem::markerName(item));
                ASSERT_NO_FATAL_FAILURE(leaveMarked(out, item, [&](const QString &path) {
                    if (!ofFile) {
                        ASSERT_TRUE(QDir().mkpath(path));
                    }
                    leave(row, file, bytes, source, marker);
                }));
                const QByteArray leftBytes = [&] {
                    QFile f(file);
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                }();

                QStringList kept;
                LocalTransfer::Hooks hooks;
                hooks.leftOut = [&](const QString &line) {
                    if (line == UnfinishedItem::keptLine(ofFile ? "a.bin" : "Photos/a.bin"))
                        kept << line;
                };
                ArchiveExtraction::Leftovers leftovers;
                try {
                    switch (step) {
                    case Step::copy:
                        LocalTransfer::copy(LocalPath::fromString(from), LocalPath::fromString(out + "/Photos"), false, hooks);
                        break;
                    case Step::copyFile:
                        LocalTransfer::copy(LocalPath::fromString(from + "/a.bin"), LocalPath::fromString(file), false, hooks);
                        break;
                    case Step::move:
                        LocalTransfer::move(LocalPath::fromString(from), LocalPath::fromString(out + "/Photos"), false, hooks);
                        break;
                    case Step::u:
                        ArchiveExtraction::extract(dir("rooted.zip"), out, nullptr, nullptr, &leftovers);
                        break;
                    case Step::c:
                        ArchiveExtraction::extractItem(dir("rooted.zip"), "Photos/a.bin", false, "a.bin", out, false, nullptr,
                                                       nullptr, &leftovers);
                        break;
                    }
                } catch (const UserError &error) {
                    // A file C kept as it is stands in the way, as any item does (a copy skips it);
                    // a U that writes nothing, its file whole or kept, has nothing new.
                    EXPECT_TRUE((step == Step::c && row.named) ||
                                (step == Step::u && row.stands && error.message() == ArchiveError::nothingNew().message()))
                        << error.message().toStdString();
                }
                kept << leftovers.kept;

                QFile now(file);
                ASSERT_TRUE(now.open(QIODevice::ReadOnly));
                const QByteArray have = now.readAll();
                if (row.stands)
                    EXPECT_TRUE(have == leftBytes) << "what was left did not stay as it was";
                else
                    EXPECT_TRUE(have == bytes) << "not completed: " << have.size() << " bytes";
                EXPECT_EQ(!kept.isEmpty(), row.named) << "kept: " << kept.join(", ").toStdString();
                EXPECT_FALSE(QFile::exists(marker)) << "the marker stayed";
                // A move removes the source of what it took as copied, and only that.
                if (step == Step::move) {
                    EXPECT_EQ(QFile::exists(from + "/a.bin"), row.named)
                        << "the source of a file " << (row.named ? "kept was removed" : "taken whole stayed");
                }
            }
        }
    }
    if (unmounted.size() == int(std::size(media)))
        GTEST_SKIP() << unmounted.join("; ").toStdString();
}
