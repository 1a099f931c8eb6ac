// The local copy engine on real files: what a copy keeps, what it refuses, and what a failed,
// cancelled or refused copy leaves behind (nothing but the old state).
#include "AccessLists.h"
#include "BlockedLane.h"
#include "FileSizeLimit.h"
#include "FuseMount.h"
#include "OpenFileLimit.h"
#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "ScopedEnv.h"
#include "SettledJobs.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/FileDataCopy.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/MovedSource.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferPlan.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"
#include "LeftByARun.h"
#include "Platform/ProcessOwner.h"
#include "TestDir.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <iostream>
#include <optional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <QScopeGuard>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace LocalTransfer;

namespace {

LocalPath at(const QString &path)
{
    return LocalPath::fromString(path);
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(Paths::toNative(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The names in a folder, hidden ones (the engine's temporary names) included.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The message of the user error a call throws; empty when it throws none.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const UserError &e) {
        return e.message();
    }
    return {};
}

class Transfer : public ::testing::Test {
protected:
    TestDir dir;
    ScopedTrashHome trash; // replaced folders go there
    Hooks hooks;
    QStringList progressNames;
    QList<Progress> boundaries;

    // A project of 24 folders of 20 files in two levels, each folder with a mode and a time of
    // its own; a third of them read-only. Returns the folders below `root`.
    QStringList manyFolders(const QString &root)
    {
        QStringList folders;
        for (int p = 0; p < 4; ++p) {
            for (int m = 0; m < 6; ++m) {
                const QString folder = QStringLiteral("p%1/m%2").arg(p).arg(m);
                for (int f = 0; f < 20; ++f)
                    dir.file(root + QStringLiteral("/%1/f%2.txt").arg(folder).arg(f), (folder + QString::number(f)).toUtf8());
                folders << folder;
            }
            folders << QStringLiteral("p%1").arg(p);
        }
        const QDateTime old(QDate(2003, 4, 5), QTime(6, 7, 8));
        for (int i = 0; i < int(folders.size()); ++i) {
            dir.setMode(root + "/" + folders[i], std::array<mode_t, 3>{0555, 0750, 0700}[size_t(i % 3)]);
            dir.setModificationTime(root + "/" + folders[i], old.addSecs(i * 61));
        }
        return folders;
    }
    // So that the fixture can clean up without privileges.
    void makeWritable(const QString &root, const QStringList &folders)
    {
        for (const QString &folder : folders)
            if (dir.exists(root + "/" + folder))
                dir.setMode(root + "/" + folder, 0755);
    }

    // Moves "notes.txt" and the folder "keep" (holding "a.txt") out of `from` into "dst": each
    // says that the copy is complete but its source stayed for `reason`, and `store` (which
    // holds what `from` shows) has them under their own names and nothing else.
    void expectMovedSourcesStay(const QString &from, const QString &store, int reason)
    {
        const QString why = FileSystemError::reasonText(reason);
        EXPECT_EQ(failureOf([&] { move(at(dir(from + "/notes.txt")), at(dir("dst/notes.txt")), false, hooks); }),
                  "The copy is complete, but the source could not be removed: " + why);
        EXPECT_EQ(failureOf([&] { move(at(dir(from + "/keep")), at(dir("dst/keep")), false, hooks); }),
                  "The copy is complete, but \"a.txt\" could not be removed from the source: " + why);
        EXPECT_EQ(dir.read("dst/notes.txt"), "notes");
        EXPECT_EQ(dir.read("dst/keep/a.txt"), "a");
        EXPECT_EQ(namesIn(dir(store)), QStringList({"keep", "notes.txt"})) << "nothing under a hidden name";
        EXPECT_EQ(dir.read(store + "/notes.txt"), "notes");
        EXPECT_EQ(namesIn(dir(store + "/keep")), QStringList{"a.txt"});
    }

    void SetUp() override
    {
        hooks.progress = [this](const Progress &p, bool boundary) {
            if (boundary)
                boundaries << p;
            else if (progressNames.isEmpty() || progressNames.last() != p.name)
                progressNames << p.name;
        };
    }
};

int failWithCrossDevice(const char *, const char *, unsigned)
{
    errno = EXDEV;
    return -1;
}

// Moves go the copy-then-remove way while it lives.
struct CrossDeviceMoves {
    CrossDeviceMoves() { Seams::setSameVolumeRename(&failWithCrossDevice); }
    ~CrossDeviceMoves() { Seams::setSameVolumeRename(nullptr); }
};

// The target's file system refuses the changes of what it keeps besides the data that
// `refused` picks, with `error`, while it lives: a FAT mount's mask (EPERM), fusefat (ENOSYS), a
// mount without extended attributes (ENOTSUP).
struct RefusingTarget {
    explicit RefusingTarget(int error, unsigned refused = ~0u)
    {
        ItemAttributesCopy::Seams::setRefusal(
            [error, refused](ItemAttributesCopy::Aspect aspect) { return refused & aspect ? error : 0; });
    }
    ~RefusingTarget() { ItemAttributesCopy::Seams::setRefusal({}); }
};

int refuseRename(int, const char *, int, const char *, unsigned)
{
    errno = EPERM;
    return -1;
}

// Every folder refuses to rename a complete item into place while it lives (bindfs --rename-deny).
struct RefusingRenames {
    RefusingRenames() { Seams::setPlacingRename(&refuseRename); }
    ~RefusingRenames() { Seams::setPlacingRename(nullptr); }
};

} // namespace

TEST_F(Transfer, CopyKeepsLinksModesTimesAndUserAttributes)
{
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
    dir.file("src/tool.sh", "#!/bin/sh\n");
    dir.setMode("src/tool.sh", 0755);
    dir.setModificationTime("src/tool.sh", old);
    dir.symlink("src/dangling", "../nowhere/at/all");
    dir.file("src/inner/data.bin", QByteArray(100000, 'x'));
    dir.setMode("src/inner", 0555);
    dir.setModificationTime("src/inner", old);
    const bool attributes = ::setxattr(Paths::toNative(dir("src/tool.sh")).constData(), "user.origin", "here", 4, 0) == 0;
    dir.folder("dst");

    EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);

    EXPECT_EQ(dir.read("dst/src/tool.sh"), "#!/bin/sh\n");
    EXPECT_EQ(statOf(dir("dst/src/tool.sh")).st_mode & 07777, 0755u);
    EXPECT_EQ(statOf(dir("dst/src/tool.sh")).st_mtim.tv_sec, old.toSecsSinceEpoch());
    EXPECT_EQ(dir.read("dst/src/inner/data.bin"), QByteArray(100000, 'x'));
    EXPECT_EQ(statOf(dir("dst/src/inner")).st_mode & 07777, 0555u) << "a folder's own mode comes after its contents";
    EXPECT_EQ(statOf(dir("dst/src/inner")).st_mtim.tv_sec, old.toSecsSinceEpoch()) << "and its time too";
    ASSERT_TRUE(S_ISLNK(statOf(dir("dst/src/dangling")).st_mode)) << "a link is copied as a link";
    char target[64] = {};
    ::readlink(Paths::toNative(dir("dst/src/dangling")).constData(), target, sizeof target - 1);
    EXPECT_STREQ(target, "../nowhere/at/all") << "relative and dangling, exactly as it was";
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(Paths::toNative(dir("dst/src/tool.sh")).constData(), "user.origin", value, sizeof value), 4);
        EXPECT_STREQ(value, "here");
    }
    EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"}) << "no temporary item is left";
    dir.setMode("src/inner", 0755); // so that the fixture can clean up without privileges
    dir.setMode("dst/src/inner", 0755);

    // The panel sees the folder's files one after another, and the whole item's bytes.
    ASSERT_EQ(boundaries.size(), 2);
    EXPECT_EQ(boundaries.first().total, 100000 + 10);
    EXPECT_EQ(boundaries.first().files, 3);
    EXPECT_TRUE(boundaries.first().isFolder);
    EXPECT_EQ(boundaries.last().completed, boundaries.last().total);
    EXPECT_EQ(progressNames.size(), 3);
}

TEST_F(Transfer, CopyKeepsAccessControlListsAndItsContentsDoNotInheritTheCopiedDefault)
{
    using namespace AccessLists;
    const QByteArray file = Paths::toNative(dir.file("src/shared.txt", "s"));
    const QByteArray team = Paths::toNative(dir.folder("src/team"));
    dir.file("src/team/plain.txt", "p"); // made before the folder had its default list
    const QByteArray list = withNamedUser(54321);
    if (!set(file, accessName, list))
        GTEST_SKIP() << "this file system keeps no access control lists";
    ASSERT_TRUE(set(team, accessName, encode({{userObj, 7}, {user, 5, 54321}, {groupObj, 5}, {mask, 5}, {other, 5}})));
    ASSERT_TRUE(set(team, defaultName, list));
    dir.folder("dst");

    EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);

    for (const auto &[path, name] : {std::pair{QString("shared.txt"), accessName}, {QString("team"), accessName}, {QString("team"), defaultName}}) {
        const QByteArray copied = Paths::toNative(dir("dst/src/" + path));
        EXPECT_EQ(get(copied, name), get(Paths::toNative(dir("src/" + path)), name)) << path.toStdString() << " " << name;
    }
    EXPECT_EQ(statOf(dir("dst/src/shared.txt")).st_mode & 0777, statOf(dir("src/shared.txt")).st_mode & 0777);
    EXPECT_FALSE(get(Paths::toNative(dir("dst/src/team/plain.txt")), accessName).has_value())
        << "a file without a list stays without one";
}

// A sparse file (a disk image, say) is copied as its data and its holes: byte for byte the same,
// without the copy growing to the whole size on disk.
TEST_F(Transfer, HolesInAFileStayHoles)
{
    constexpr qint64 MiB = qint64(1) << 20;
    const struct {
        const char *name;
        qint64 size;
        QList<QPair<qint64, QByteArray>> data; // offset, bytes
    } cases[] = {
        {"middle.img", 24 * MiB, {{0, "head"}, {9 * MiB, QByteArray(MiB, 'm')}}},
        {"empty.img", 16 * MiB, {}},
    };
    dir.folder("dst");
    for (const auto &c : cases) {
        const QString source = dir.file(QString("src/") + c.name);
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(c.size));
            for (const auto &[offset, bytes] : c.data) {
                f.seek(offset);
                f.write(bytes);
            }
        }
        if (statOf(source).st_blocks * 512 > 4 * MiB)
            GTEST_SKIP() << "this file system makes no holes";
        const QString target = dir(QString("dst/") + c.name);
        EXPECT_EQ(copy(at(source), at(target), false, hooks), Outcome::done) << c.name;
        EXPECT_EQ(statOf(target).st_size, c.size) << c.name << ": the hole at the end too";
        EXPECT_TRUE(dir.read(QString("dst/") + c.name) == dir.read(QString("src/") + c.name)) << c.name;
        EXPECT_LE(statOf(target).st_blocks * 512, 4 * MiB) << c.name << ": the holes were written out";
        EXPECT_EQ(boundaries.last().completed, c.size) << c.name << ": the holes count as done";
    }
}

TEST_F(Transfer, SpecialFilesAreReportedAndNeverOpened)
{
    dir.file("src/a.txt", "a");
    dir.fifo("src/pipe"); // opening it for reading would wait for a writer for ever
    dir.folder("dst");
    QStringList skipped;
    hooks.specialSkipped = [&](const QString &inner) { skipped << inner; };

    EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);
    EXPECT_EQ(skipped, QStringList{"pipe"});
    EXPECT_EQ(namesIn(dir("dst/src")), QStringList{"a.txt"});

    skipped.clear();
    EXPECT_EQ(copy(at(dir("src/pipe")), at(dir("dst/pipe")), false, hooks), Outcome::skipped);
    EXPECT_EQ(skipped, QStringList{""}) << "the item itself";
    EXPECT_FALSE(dir.exists("dst/pipe"));
}

TEST_F(Transfer, ATakenTargetIsAskedAboutAndUnansweredItIsKept)
{
    dir.file("src.txt", "new");
    dir.file("dst/src.txt", "old");
    struct Row {
        const char *label;
        std::optional<ConflictAnswer> answer; // none: no hook
        std::optional<Outcome> outcome;       // none: cancelled
        QByteArray left;
    } const rows[] = {
        {"no hook", std::nullopt, Outcome::skipped, "old"},
        {"skip", ConflictAnswer::skip, Outcome::skipped, "old"},
        {"stop", ConflictAnswer::stop, std::nullopt, "old"},
        {"overwrite", ConflictAnswer::overwrite, Outcome::done, "new"},
    };
    for (const Row &row : rows) {
        dir.file("dst/src.txt", "old");
        QStringList asked;
        hooks.conflict = nullptr;
        if (row.answer)
            hooks.conflict = [&](const QString &target) {
                asked << target;
                return *row.answer;
            };
        std::optional<Outcome> outcome;
        try {
            outcome = copy(at(dir("src.txt")), at(dir("dst/src.txt")), false, hooks);
        } catch (const TransferCancelled &) {
        }
        EXPECT_EQ(outcome, row.outcome) << row.label;
        EXPECT_EQ(dir.read("dst/src.txt"), row.left) << row.label;
        EXPECT_EQ(asked, row.answer ? QStringList{dir("dst/src.txt")} : QStringList{}) << row.label;
        EXPECT_EQ(namesIn(dir("dst")), QStringList{"src.txt"}) << row.label;
    }
}

// Overwrite on a folder merges: same-named files are replaced, what only the old folder held
// stays, and an item replaced by one of the other kind goes to the Trash. A move to another volume
// merges the same way and then removes its source.
TEST_F(Transfer, OverwritingAFolderMergesIntoItAndTrashesWhatChangesKind)
{
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "move across volumes" : "copy");
        TestDir place;
        const ScopedTrashHome trash;
        const auto at2 = [&](const QString &relative) { return LocalPath::fromString(place(relative)); };
        place.file("merge/new.txt", "new");
        place.file("merge/same.txt", "fresh");
        place.file("merge/sub/inner.txt", "inner");
        place.file("merge/clash", "a file now");
        place.file("merge/was-file/in.txt", "a folder now");
        place.file("dst/merge/keep.me", "keep");
        place.file("dst/merge/same.txt", "stale");
        place.file("dst/merge/sub/old.txt", "old");
        place.file("dst/merge/clash/deep.txt", "the old folder");
        place.file("dst/merge/was-file", "the old file");
        if (!moving)
            place.setMode("merge/sub", 0555); // its names still leave the new copy of it

        std::optional<CrossDeviceMoves> crossDevice;
        if (moving)
            crossDevice.emplace();
        EXPECT_EQ(moving ? move(at2("merge"), at2("dst/merge"), true, hooks) : copy(at2("merge"), at2("dst/merge"), true, hooks),
                  Outcome::done);

        EXPECT_EQ(namesIn(place("dst")), QStringList{"merge"}) << "no temporary item is left";
        EXPECT_EQ(namesIn(place("dst/merge")), (QStringList{"clash", "keep.me", "new.txt", "same.txt", "sub", "was-file"}));
        EXPECT_EQ(place.read("dst/merge/keep.me"), "keep");
        EXPECT_EQ(place.read("dst/merge/same.txt"), "fresh");
        EXPECT_EQ(place.read("dst/merge/new.txt"), "new");
        EXPECT_EQ(namesIn(place("dst/merge/sub")), (QStringList{"inner.txt", "old.txt"}));
        EXPECT_EQ(place.read("dst/merge/clash"), "a file now");
        EXPECT_EQ(place.read("dst/merge/was-file/in.txt"), "a folder now");
        EXPECT_EQ(trash.home.rawRead("share/Trash/files/clash/deep.txt"), "the old folder");
        EXPECT_EQ(trash.home.rawRead("share/Trash/files/was-file"), "the old file");
        EXPECT_EQ(place.exists("merge"), !moving);
        if (!moving)
            place.setMode("merge/sub", 0755);
    }

    // A file over a folder and a folder over a file: the old item goes to the Trash.
    dir.file("file", "plain");
    dir.file("folder/in.txt", "in");
    dir.file("dst/folder/old.txt", "old folder");
    dir.file("dst/file", "old file");
    EXPECT_EQ(copy(at(dir("file")), at(dir("dst/folder")), true, hooks), Outcome::done);
    EXPECT_EQ(dir.read("dst/folder"), "plain");
    EXPECT_EQ(trash.home.rawRead("share/Trash/files/folder/old.txt"), "old folder");
    EXPECT_EQ(copy(at(dir("folder")), at(dir("dst/file")), true, hooks), Outcome::done);
    EXPECT_EQ(dir.read("dst/file/in.txt"), "in");
    EXPECT_EQ(trash.home.rawRead("share/Trash/files/file"), "old file");
    EXPECT_EQ(namesIn(dir("dst")), (QStringList{"file", "folder"}));
}

// Where no Trash can take what an overwrite would send there, nothing changes at all.
TEST_F(Transfer, AReplacementTheTrashCannotTakeIsRefusedBeforeAnythingChanges)
{
    dir.file("src/new.txt", "new");
    dir.file("src/clash", "a file");
    dir.file("file", "plain");
    dir.file("dst/src/old.txt", "old");
    dir.file("dst/src/clash/deep.txt", "deep");
    TestDir blocked;
    blocked.file("blocker", "a file where the Trash would be");
    const ScopedEnv noTrash("XDG_DATA_HOME", blocked.native("blocker/share"));
    const struct {
        const char *label;
        std::function<void()> run;
    } rows[] = {
        {"a merge that replaces a folder with a file", [&] { copy(at(dir("src")), at(dir("dst/src")), true, hooks); }},
        {"a file over a folder", [&] { copy(at(dir("file")), at(dir("dst/src")), true, hooks); }},
        {"a move on one volume over a folder", [&] { move(at(dir("src")), at(dir("dst/src")), true, hooks); }},
    };
    for (const auto &row : rows) {
        const QString message = failureOf(row.run);
        EXPECT_TRUE(message.startsWith("Cannot move to the Trash: ")) << row.label << ": " << message.toStdString();
        EXPECT_EQ(namesIn(dir("dst/src")), (QStringList{"clash", "old.txt"})) << row.label;
        EXPECT_EQ(dir.read("dst/src/clash/deep.txt"), "deep") << row.label;
        EXPECT_EQ(namesIn(dir("src")), (QStringList{"clash", "new.txt"})) << row.label;
        EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"}) << row.label;
        EXPECT_EQ(namesIn(dir.path()), (QStringList{"dst", "file", "src"})) << row.label;
    }
}

// A link copied or moved onto what it leads to would replace its own target and leave a link to
// itself: refused, whether the link leads to the target, into it, or through further links.
TEST_F(Transfer, ALinkNeverReplacesWhatItLeadsTo)
{
    dir.file("d2/f", "data");
    dir.file("d2/dir/inner.txt", "inner");
    dir.file("elsewhere/g", "g data");
    dir.symlink("d2/g", "../elsewhere/g");
    dir.symlink("d1/f", "../d2/f");
    dir.symlink("d1/dir", dir("d2/dir"));
    dir.symlink("d1/into", "../d2/dir/inner.txt");
    dir.symlink("d1/g", "../d2/g");
    dir.symlink("d1/chain", "f");
    const struct {
        const char *source, *target, *message;
    } rows[] = {
        {"d1/f", "d2/f", "Source and destination are the same item"},
        {"d1/dir", "d2/dir", "Source and destination are the same item"},
        {"d1/into", "d2/dir", "Cannot overwrite \"dir\": it holds the item itself"},
        {"d1/g", "d2/g", "Source and destination are the same item"},
        {"d1/chain", "d2/f", "Source and destination are the same item"},
    };
    for (const auto &row : rows) {
        for (const bool moving : {false, true}) {
            const auto run = [&] {
                moving ? move(at(dir(row.source)), at(dir(row.target)), true, hooks)
                       : copy(at(dir(row.source)), at(dir(row.target)), true, hooks);
            };
            EXPECT_EQ(failureOf(run), row.message) << row.source << (moving ? " moved" : " copied");
        }
    }
    EXPECT_EQ(dir.read("d2/f"), "data");
    EXPECT_EQ(dir.read("d2/dir/inner.txt"), "inner");
    EXPECT_EQ(dir.read("d2/g"), "g data");
    EXPECT_TRUE(S_ISLNK(statOf(dir("d1/f")).st_mode));
    EXPECT_EQ(namesIn(dir("d2")), (QStringList{"dir", "f", "g"}));

    // A link inside a merged folder is checked against the item it would replace there.
    dir.symlink("m/f", dir("dst/m/f"));
    dir.file("dst/m/f", "merged data");
    EXPECT_EQ(failureOf([&] { copy(at(dir("m")), at(dir("dst/m")), true, hooks); }),
              "Source and destination are the same item");
    EXPECT_EQ(dir.read("dst/m/f"), "merged data");
    EXPECT_EQ(namesIn(dir("dst/m")), QStringList{"f"});
}

TEST_F(Transfer, AFailedWriteLeavesTheOldTargetByteForByteAndNoPartialFile)
{
    const QByteArray big(3 << 20, 'n');
    dir.file("src/big.bin", big);
    dir.file("big.bin", big);
    dir.file("dst/big.bin", "old contents");
    dir.file("dst/src/keep.txt", "old folder");
    dir.folder("fresh");
    QStringList messages;
    {
        const FileSizeLimit limit(1 << 20);
        messages << failureOf([&] { copy(at(dir("big.bin")), at(dir("dst/big.bin")), true, hooks); })
                 << failureOf([&] { copy(at(dir("src")), at(dir("dst/src")), true, hooks); })
                 << failureOf([&] { copy(at(dir("big.bin")), at(dir("fresh/big.bin")), false, hooks); });
    }
    EXPECT_EQ(messages, (QStringList{"File too large", "big.bin: File too large", "File too large"}));
    EXPECT_EQ(dir.read("dst/big.bin"), "old contents");
    EXPECT_EQ(dir.read("dst/src/keep.txt"), "old folder");
    EXPECT_EQ(namesIn(dir("dst")), (QStringList{"big.bin", "src"}));
    EXPECT_EQ(namesIn(dir("fresh")), QStringList{}) << "a truncated file never stays under any name";
    EXPECT_EQ(dir.read("big.bin"), big) << "the source is untouched";
}

TEST_F(Transfer, CancelRemovesWhatWasWrittenAndKeepsTheOldTarget)
{
    for (int i = 0; i < 5; ++i)
        dir.file(QStringLiteral("src/f%1").arg(i), "data");
    dir.file("dst/src/old.txt", "old");
    QSet<QString> begun;
    hooks.progress = [&](const Progress &p, bool boundary) {
        if (!boundary)
            begun << p.name;
    };
    hooks.isCancelled = [&] { return begun.size() >= 2; }; // Esc while the second file is copied
    EXPECT_THROW(copy(at(dir("src")), at(dir("dst/src")), true, hooks), TransferCancelled);
    EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"});
    EXPECT_EQ(namesIn(dir("dst/src")), QStringList{"old.txt"});
}

TEST_F(Transfer, OverwriteNeverRemovesTheSourceOrAFolderHoldingIt)
{
    // Moving /a/x/x onto /a, where /a/x exists.
    dir.file("a/x/x/keep.txt", "keep");
    dir.file("a/x/other.txt", "other");
    for (bool moving : {true, false}) {
        hooks.conflict = [](const QString &) { return ConflictAnswer::overwrite; };
        const auto run = [&] {
            if (moving)
                move(at(dir("a/x/x")), at(dir("a/x")), false, hooks);
            else
                copy(at(dir("a/x/x")), at(dir("a/x")), false, hooks);
        };
        EXPECT_EQ(failureOf(run), "Cannot overwrite \"x\": it holds the item itself") << moving;
        EXPECT_EQ(dir.read("a/x/x/keep.txt"), "keep");
        EXPECT_EQ(dir.read("a/x/other.txt"), "other");
        EXPECT_EQ(namesIn(dir("a")), QStringList{"x"}) << "nothing was written either";
    }
    // The same target through a link to its folder.
    dir.symlink("alias", "a");
    EXPECT_EQ(failureOf([&] { copy(at(dir("a/x/x")), at(dir("alias/x")), true, hooks); }),
              "Cannot overwrite \"x\": it holds the item itself");
    EXPECT_EQ(failureOf([&] { copy(at(dir("a/x/x/keep.txt")), at(dir("alias/x/x/keep.txt")), true, hooks); }),
              "Already exists: keep.txt");
    EXPECT_EQ(dir.read("a/x/x/keep.txt"), "keep");
}

TEST_F(Transfer, ACopyNeverGoesIntoItselfNorIntoItsOwnOutput)
{
    dir.file("src/a.txt", "a");
    dir.file("src/sub/b.txt", "b");
    dir.symlink("into", "src/sub");
    EXPECT_EQ(failureOf([&] { copy(at(dir("src")), at(dir("src/sub/src")), false, hooks); }), "Cannot copy a folder into itself");
    EXPECT_EQ(failureOf([&] { copy(at(dir("src")), at(dir("into/src")), false, hooks); }), "Cannot copy a folder into itself");
    EXPECT_EQ(failureOf([&] { move(at(dir("src")), at(dir("into/src")), false, hooks); }), "Cannot move an item into itself");
    EXPECT_FALSE(dir.exists("src/sub/src"));

    // The walk leaves out the destination folder by its identity, whatever path leads to it.
    const struct stat sub = statOf(dir("src/sub"));
    const TransferPlan plan = TransferPlan::walk(at(dir("src")), TransferPlan::ItemId(sub.st_dev, sub.st_ino), {});
    QStringList walked;
    for (int i = 0; i < int(plan.entries.size()); ++i)
        walked << plan.innerPath(i);
    EXPECT_EQ(walked, (QStringList{"", "a.txt"}));
    EXPECT_EQ(plan.files, 1);
    EXPECT_EQ(plan.bytes, 1);
}

TEST_F(Transfer, MovesRenameOnOneVolumeAndCopyThenRemoveAcrossVolumes)
{
    dir.file("src/a.txt", "a");
    dir.file("src/sub/b.txt", "b");
    dir.folder("dst");
    const struct stat before = statOf(dir("src/a.txt"));
    EXPECT_EQ(move(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);
    EXPECT_EQ(statOf(dir("dst/src/a.txt")).st_ino, before.st_ino) << "a rename, not a copy";
    EXPECT_FALSE(dir.exists("src"));

    const CrossDeviceMoves crossDevice;
    dir.fifo("dst/src/pipe");
    QStringList skipped;
    hooks.specialSkipped = [&](const QString &inner) { skipped << inner; };
    EXPECT_EQ(move(at(dir("dst/src")), at(dir("src")), false, hooks), Outcome::done);
    EXPECT_EQ(dir.read("src/sub/b.txt"), "b");
    EXPECT_NE(statOf(dir("src/a.txt")).st_ino, before.st_ino) << "copied";
    EXPECT_EQ(skipped, QStringList{"pipe"});
    // Only what was copied is removed: the pipe, and so its folder, stay.
    EXPECT_EQ(namesIn(dir("dst/src")), QStringList{"pipe"});

    // A failed copy leaves the source whole.
    dir.file("big.bin", QByteArray(2 << 20, 'b'));
    {
        const FileSizeLimit limit(1 << 20);
        EXPECT_EQ(failureOf([&] { move(at(dir("big.bin")), at(dir("dst/big.bin")), false, hooks); }), "File too large");
    }
    EXPECT_EQ(dir.read("big.bin").size(), 2 << 20);
    EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"});

    // Overwrite across volumes replaces the old item and removes the source.
    dir.file("dst/big.bin", "old");
    EXPECT_EQ(move(at(dir("big.bin")), at(dir("dst/big.bin")), true, hooks), Outcome::done);
    EXPECT_EQ(dir.read("dst/big.bin").size(), 2 << 20);
    EXPECT_FALSE(dir.exists("big.bin"));
}

TEST_F(Transfer, MoveOverwriteOnOneVolumeAndRefusals)
{
    dir.file("src/new.txt", "new");
    dir.file("dst/src/old.txt", "old");
    EXPECT_EQ(move(at(dir("src")), at(dir("dst/src")), true, hooks), Outcome::done);
    EXPECT_EQ(namesIn(dir("dst/src")), QStringList{"new.txt"}) << "a rename on one volume does not merge";
    EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"});
    EXPECT_FALSE(dir.exists("src"));
    EXPECT_EQ(trash.home.rawRead("share/Trash/files/src/old.txt"), "old") << "the replaced folder is in the Trash";

    // Onto a hard link of itself: the source name goes and no hidden temporary name stays.
    dir.file("linked.txt", "same");
    ASSERT_EQ(::link(Paths::toNative(dir("linked.txt")).constData(), Paths::toNative(dir("dst/linked.txt")).constData()), 0);
    EXPECT_EQ(move(at(dir("linked.txt")), at(dir("dst/linked.txt")), true, hooks), Outcome::done);
    EXPECT_EQ(namesIn(dir("dst")), (QStringList{"linked.txt", "src"}));
    EXPECT_EQ(dir.read("dst/linked.txt"), "same");
    EXPECT_FALSE(dir.exists("linked.txt"));

    EXPECT_EQ(failureOf([&] { move(at(dir("dst/src")), at(dir("dst/src")), false, hooks); }),
              "Source and destination are the same directory");
    EXPECT_EQ(failureOf([&] { move(at(dir("missing")), at(dir("dst/missing")), false, hooks); }),
              "No such file or directory");
}

TEST_F(Transfer, TheFilesOfAFolderAreCopiedSideBySideAndFailTogether)
{
    for (int i = 0; i < 40; ++i)
        dir.file(QStringLiteral("src/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray::number(i));
    dir.file("src/sub/g.txt", "g");
    dir.folder("dst");
    hooks.helpers = 3;
    EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(dir.read(QStringLiteral("dst/src/f%1.txt").arg(i, 2, 10, QLatin1Char('0'))), QByteArray::number(i));
    EXPECT_EQ(dir.read("dst/src/sub/g.txt"), "g");
    EXPECT_EQ(boundaries.last().files, 41);
    EXPECT_EQ(boundaries.last().completed, boundaries.last().total);

    // One file that cannot be written ends the whole copy; nothing of it stays.
    dir.file("src/f20.txt", QByteArray(2 << 20, 'x'));
    {
        const FileSizeLimit limit(1 << 20);
        EXPECT_EQ(failureOf([&] { copy(at(dir("src")), at(dir("dst/again")), false, hooks); }), "f20.txt: File too large");
    }
    EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"});
}

// The workers write the files of several folders at once while the walk makes the next folders; a
// folder still gets its own mode and time only after its files are in.
TEST_F(Transfer, ManyFoldersAreCopiedSideBySideEachWithItsModeAndTimeAfterItsFiles)
{
    const QStringList folders = manyFolders("src");
    dir.folder("dst");
    const auto walked = [&](int helpers) {
        const TransferPlan plan = TransferPlan::walk(at(dir("src")), std::nullopt, {}, helpers);
        QStringList paths;
        for (int i = 0; i < int(plan.entries.size()); ++i)
            paths << plan.innerPath(i);
        return std::tuple(paths, plan.files, plan.bytes);
    };
    EXPECT_EQ(walked(3), walked(0)) << "a walk shared out among workers lists what one walk lists, in its order";

    hooks.helpers = 3;
    EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);

    for (const QString &folder : folders) {
        const struct stat source = statOf(dir("src/" + folder));
        const struct stat copied = statOf(dir("dst/src/" + folder));
        EXPECT_EQ(copied.st_mode, source.st_mode) << folder.toStdString();
        EXPECT_EQ(copied.st_mtim.tv_sec, source.st_mtim.tv_sec) << folder.toStdString();
        EXPECT_EQ(copied.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << folder.toStdString();
        for (int f = 0; folder.contains('/') && f < 20; ++f)
            EXPECT_EQ(dir.read(QStringLiteral("dst/src/%1/f%2.txt").arg(folder).arg(f)), (folder + QString::number(f)).toUtf8());
    }
    EXPECT_EQ(boundaries.last().files, 480);
    EXPECT_EQ(boundaries.last().completed, boundaries.last().total);
    makeWritable("src", folders);
    makeWritable("dst/src", folders);
}

TEST_F(Transfer, ACopyOfManyFoldersThatIsCancelledOrFailsLeavesNothing)
{
    const QStringList folders = manyFolders("src");
    dir.setMode("src/p2/m4", 0755);
    dir.file("src/p2/m4/big.bin", QByteArray(2 << 20, 'b'));
    dir.folder("dst");
    hooks.helpers = 3;
    int begun = 0;
    hooks.progress = [&](const Progress &p, bool) { begun = p.file; };
    const struct {
        const char *name;
        std::function<bool()> isCancelled;
        rlim_t sizeLimit;
        const char *message; // none: cancelled
    } rows[] = {
        {"cancelled after a hundred files", [&] { return begun >= 100; }, RLIM_INFINITY, nullptr},
        {"one file cannot be written", {}, 1 << 20, "p2/m4/big.bin: File too large"},
    };
    for (const auto &row : rows) {
        hooks.isCancelled = row.isCancelled;
        std::optional<FileSizeLimit> limit;
        if (row.sizeLimit != RLIM_INFINITY)
            limit.emplace(row.sizeLimit);
        if (row.message)
            EXPECT_EQ(failureOf([&] { copy(at(dir("src")), at(dir("dst/src")), false, hooks); }), row.message) << row.name;
        else
            EXPECT_THROW(copy(at(dir("src")), at(dir("dst/src")), false, hooks), TransferCancelled) << row.name;
        EXPECT_EQ(namesIn(dir("dst")), QStringList{}) << row.name << ": what the helpers wrote went too";
    }
    EXPECT_EQ(dir.read("src/p3/m5/f19.txt"), "p3/m519");
    makeWritable("src", folders);
}

// The helpers are jobs of the io lane; when the lane has no thread for them, the calling thread
// copies everything itself.
TEST_F(Transfer, AFolderCopyEndsWhileEveryIoThreadIsBusy)
{
    const QStringList folders = manyFolders("src");
    dir.folder("dst");
    hooks.helpers = 3;
    {
        BlockedLane blocked(JobLane::io, Jobs::detail::ioThreadCount());
        EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);
    }
    EXPECT_EQ(dir.read("dst/src/p3/m5/f19.txt"), "p3/m519");
    EXPECT_EQ(boundaries.last().completed, boundaries.last().total);
    ASSERT_TRUE(settleJobs()) << "the helpers that began late found nothing left to do";
    makeWritable("src", folders);
    makeWritable("dst/src", folders);
}

// Each folder the copy still writes into holds descriptors, and the walk makes folders faster than
// the workers fill them: a folder of many small folders is copied within a hundred descriptors
// more than are open already. With no helper able to begin, the walk runs furthest ahead.
TEST_F(Transfer, AWideFolderIsCopiedWithFewDescriptors)
{
    for (int i = 0; i < 300; ++i)
        dir.file(QStringLiteral("src/d%1/f").arg(i), QByteArray::number(i));
    dir.folder("dst");
    hooks.helpers = 7;
    BlockedLane blocked(JobLane::io, Jobs::detail::ioThreadCount());
    rlimit previous{};
    ::getrlimit(RLIMIT_NOFILE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = rlim_t(QDir("/proc/self/fd").count()) + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const QString failure = failureOf([&] { copy(at(dir("src")), at(dir("dst/src")), false, hooks); });
    ::setrlimit(RLIMIT_NOFILE, &previous);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(dir.read("dst/src/d299/f"), "299");
    blocked.release();
    ASSERT_TRUE(settleJobs());
}

// "Item N of M" counts the files finished and the one being written, never more than M, as the
// panel counts tagged files: the big file of a folder reads its own place whether the walk comes
// to it first or last (a folder's files come before its subfolders), and the last file "M of M".
TEST_F(Transfer, TheItemNumberCountsTheFilesFinishedAndTheOneBeingWritten)
{
    const QByteArray big(3 * FileDataCopy::chunkBytes, 'x');
    const struct {
        const char *label;
        QString bigFile;
        QString smallFolder;
        qint64 bigStart; // the bytes copied before it
        int bigReads;
    } rows[] = {
        {"written first", "first/big.bin", "first/z", 0, 1},
        {"written last", "last/z/big.bin", "last", 15, 4},
    };
    dir.folder("dst");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            dir.file(row.smallFolder + "/" + name, name);
        dir.file(row.bigFile, big);
        const QString item = row.bigFile.section('/', 0, 0);
        QList<Progress> reports;
        hooks.progress = [&](const Progress &p, bool) { reports << p; };

        EXPECT_EQ(copy(at(dir(item)), at(dir("dst/" + item)), false, hooks), Outcome::done);

        int intoTheBigFile = 0;
        for (const Progress &p : reports) {
            EXPECT_TRUE(p.file >= 1 && p.file <= p.files) << p.file << " of " << p.files;
            if (p.name == "big.bin" && p.completed > row.bigStart && p.completed < row.bigStart + big.size()) {
                ++intoTheBigFile;
                EXPECT_EQ(p.file, row.bigReads);
            }
        }
        EXPECT_GT(intoTheBigFile, 0);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.first().file, 1);
        EXPECT_EQ(reports.last().file, 4);
        EXPECT_EQ(reports.last().files, 4);
    }
}

// Each open folder is a descriptor, and a process has only as many as its open-file limit allows
// (ulimit -n): a copy shares out what the limit leaves, and a walk down a deep tree keeps only
// the upper part of its way open. Within forty descriptors more than are open already, as
// `cp -a` needs, wide and deep trees are copied and merged, and a cancelled deep copy leaves
// nothing.
TEST_F(Transfer, WideAndDeepTreesAreCopiedWithinALowOpenFileLimit)
{
    for (int i = 0; i < 400; ++i)
        dir.file(QStringLiteral("wide/w%1/f").arg(i), QByteArray::number(i));
    QString deepest = "deep";
    for (int level = 0; level < 80; ++level) {
        deepest += QStringLiteral("/l%1").arg(level);
        dir.file(deepest + "/f", QByteArray::number(level));
    }
    dir.folder("dst");
    // Every path below a folder with what it holds.
    const auto tree = [&](const QString &folder) {
        const QString root = dir(folder);
        QStringList items;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            const bool isFolder = it.fileInfo().isDir();
            items << file.fileName().mid(root.size()) + ": " +
                         (isFolder ? QString("folder") : file.open(QIODevice::ReadOnly) ? QString(file.readAll()) : QString("?"));
        }
        items.sort();
        return items;
    };
    int itemNumber = 0;
    hooks.progress = [&](const Progress &p, bool) { itemNumber = p.file; };
    const struct {
        const char *name;
        const char *source;
        const char *target;
        int helpers;
        bool overwrite;
        bool cancelAtTheDeepestFile;
    } rows[] = {
        {"400 folders side by side", "wide", "dst/wide", 7, false, false},
        {"80 folders deep", "deep", "dst/deep", 0, false, false},
        {"80 folders deep, with helpers", "deep", "dst/deep2", 7, false, false},
        {"80 folders deep, merged into its copy", "deep", "dst/deep", 7, true, false},
        {"80 folders deep, cancelled at its deepest file", "deep", "dst/cancelled", 0, false, true},
    };
    for (const auto &row : rows) {
        hooks.helpers = row.helpers;
        hooks.isCancelled = [&] { return row.cancelAtTheDeepestFile && itemNumber >= 80; };
        QString failure;
        bool cancelled = false;
        {
            const OpenFileLimit limit(40);
            try {
                failure = failureOf([&] { copy(at(dir(row.source)), at(dir(row.target)), row.overwrite, hooks); });
            } catch (const TransferCancelled &) {
                cancelled = true;
            }
        }
        EXPECT_EQ(failure, "") << row.name;
        if (row.cancelAtTheDeepestFile) {
            EXPECT_TRUE(cancelled) << row.name;
            EXPECT_EQ(namesIn(dir("dst")), QStringList({"deep", "deep2", "wide"})) << row.name << ": nothing of it stays";
        } else {
            EXPECT_TRUE(tree(row.target) == tree(row.source)) << row.name << ": the copy differs";
        }
    }
}

// Two names of one file inside the copied folder stay two names of one file, whether they share
// a folder (and a run copied side by side) or not; a name whose partner is outside the copy is
// an ordinary file there.
TEST_F(Transfer, HardLinksInsideTheItemStayLinked)
{
    for (int i = 0; i < 12; ++i)
        dir.file(QStringLiteral("src/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray::number(i));
    const auto link = [&](const QString &from, const QString &to) {
        ASSERT_EQ(::link(Paths::toNative(dir(from)).constData(), Paths::toNative(dir(to)).constData()), 0) << to.toStdString();
    };
    link("src/f03.txt", "src/f11b.txt");     // same folder
    // Sibling folders are written one after the other: the first name's folder is closed, with
    // its final read-only mode, when the second is met.
    dir.file("src/a/data.bin", QByteArray(5000, 'd'));
    dir.folder("src/b");
    link("src/a/data.bin", "src/b/data.bin");
    dir.setMode("src/a", 0555);
    dir.setMode("src/b", 0555);
    dir.file("outside.txt", "o");
    link("outside.txt", "src/shared.txt");
    dir.folder("dst");
    hooks.helpers = 3;

    EXPECT_EQ(copy(at(dir("src")), at(dir("dst/src")), false, hooks), Outcome::done);

    const auto inode = [&](const QString &path) { return statOf(dir(path)).st_ino; };
    EXPECT_EQ(inode("dst/src/f03.txt"), inode("dst/src/f11b.txt"));
    EXPECT_EQ(inode("dst/src/a/data.bin"), inode("dst/src/b/data.bin"));
    EXPECT_EQ(dir.read("dst/src/b/data.bin"), QByteArray(5000, 'd'));
    EXPECT_EQ(statOf(dir("dst/src/shared.txt")).st_nlink, 1u);
    EXPECT_EQ(dir.read("dst/src/shared.txt"), "o");
    EXPECT_EQ(statOf(dir("dst/src/f00.txt")).st_nlink, 1u);
    EXPECT_EQ(boundaries.last().completed, boundaries.last().total) << "a further name counts its bytes";
    EXPECT_EQ(boundaries.last().files, boundaries.first().files);
    for (const char *folder : {"src/a", "src/b", "dst/src/a", "dst/src/b"})
        dir.setMode(folder, 0755);
}

TEST_F(Transfer, AWritePastTheFileSizeLimitIsAFailureNotTheEndOfTheProgram)
{
    // With the signal's default action the kernel would end the whole program at the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir.file("big.bin", QByteArray(2 << 20, 'b'));
    dir.folder("dst");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1 << 20;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const QString message = failureOf([&] { copy(at(dir("big.bin")), at(dir("dst/big.bin")), false, hooks); });
            std::_Exit(message == "File too large" && namesIn(dir("dst")).isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// What a killed copy left in a folder, as its run recorded it, goes the next time a copy or move
// writes there; what a running copy writes (here or in another pid namespace: it holds its lock),
// what a move holds, and whatever is only named like a leftover stay: another shape of name, a
// link, another user's item, one no run recorded.
TEST_F(Transfer, LeftoversOfCopiesThatNoLongerRunAreRemoved)
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // its id now names no process
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QByteArray endedOwner = ".Quorin-" + QByteArray::number(qint64(child)) + "-12345-";
    const QByteArray ended = endedOwner + "abcd1234.part";
    const QByteArray reused = ".Quorin-" + self + "-1-abcd1234.part"; // our id, another start time
    const QByteArray held = endedOwner + "held0001.part";   // its writer's id means nothing here
    const QByteArray others = endedOwner + "other001.part"; // another user's
    const QByteArray link = endedOwner + "link0001.part";
    const QByteArray unrecorded = endedOwner + "unrec001.part";
    const QList<QByteArray> kept = {TransferNames::temporary(), ".Quorin-" + self + "-1-abcd1234.moved",
                                    ".Quorin-abcdefabcdef.part", ".Quorin-2025-12-draft.part", endedOwner + "abcd123.part",
                                    endedOwner + "ABCD1234.part", held, link, unrecorded};
    for (const QString &to : {QString("copy"), QString("move")}) {
        const QByteArray folder = to.toUtf8() + "/";
        dir.rawFile("src.txt", "s");
        dir.folder(to);
        dir.rawFolder(folder + reused);
        dir.rawFile(folder + ended, "dead");
        dir.rawFile(folder + reused + "/inner", "dead too");
        for (const QByteArray &name : kept)
            dir.rawFile(folder + name, "alive");
        dir.rawFolder(folder + ".Quorin-2025-12-notes.part");
        dir.rawFile(folder + ".Quorin-2025-12-notes.part/note.txt", "the user's own");
        ::unlink(dir.native(folder + link).constData());
        dir.rawSymlink(folder + link, dir.native("src.txt"));
        dir.setMode(QString::fromUtf8(folder + reused), 0700);
        for (const QByteArray &name : {ended, held, link})
            recordAsLeftBy(endedOwner.mid(8), dir(to), name);
        recordAsLeftBy(reused.mid(8, reused.indexOf("-1-") + 3 - 8), dir(to), reused);
        QList<QByteArray> expected = kept;
        expected << ".Quorin-2025-12-notes.part" << "src.txt";
        if (::geteuid() == 0) {
            dir.rawFile(folder + others, "another user's");
            ASSERT_EQ(::lchown(dir.native(folder + others).constData(), 65534, 65534), 0);
            recordAsLeftBy(endedOwner.mid(8), dir(to), others);
            expected << others;
        }
        const int writer = ::open(dir.native(folder + held).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const auto close = qScopeGuard([writer] { ::close(writer); });
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);

        EXPECT_EQ(to == "copy" ? copy(at(dir("src.txt")), at(dir("copy/src.txt")), false, hooks)
                               : move(at(dir("src.txt")), at(dir("move/src.txt")), false, hooks),
                  Outcome::done);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.rawNames(to.toUtf8()), expected) << to.toStdString();
        EXPECT_EQ(dir.rawRead(folder + ".Quorin-2025-12-notes.part/note.txt"), "the user's own");
    }
}

// What an interrupted copy or move of the program left inside a folder (an unfinished part, a
// file or folder a move had set aside, as its run recorded them) is never carried on with it:
// each is left where it is and named, with what it holds: the name it had, where its own name
// carries it. One of that shape no run recorded is an ordinary file, and goes along.
TEST_F(Transfer, WhatAnInterruptedMoveLeftIsNotCarriedOnAndIsNamed)
{
    const QByteArray setAside = TransferNames::temporary(TransferNames::Kind::moved, "a.jpg");
    const QByteArray older = ".Quorin-12345-678-abcdefgh.moved";
    const QByteArray folder = ".Quorin-12345-678-bcdefghi.moved";
    const QByteArray part = ".Quorin-12345-678-cdefghij.part";
    const QByteArray unrecorded = ".Quorin-12345-678-defghijk.part";
    QStringList lines;
    hooks.leftOut = [&](const QString &line) { lines << line; };
    const QStringList expected = QStringList{
        "photos/" + QString(setAside) + ": not copied: what an interrupted move of \"a.jpg\" left behind",
        "photos/" + QString(older) + ": not copied: a file of 5 bytes that an interrupted move left behind",
        "photos/" + QString(part) + ": not copied: the unfinished part of an interrupted copy",
        "photos/b/" + QString(folder) + ": not copied: a folder that an interrupted move left behind",
    };
    const CrossDeviceMoves crossDevice;
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "move" : "copy");
        lines.clear();
        dir.file("photos/a.jpg", "a");
        dir.file("photos/b/c.txt", "c");
        dir.rawFile("photos/" + setAside, "a");
        dir.rawFile("photos/" + older, "12345");
        dir.rawFile("photos/" + part, "par");
        dir.rawFolder("photos/b/" + folder);
        dir.rawFile("photos/b/" + folder + "/x.txt", "x");
        dir.rawFile("photos/" + unrecorded, "not a run's");
        recordAsLeftBy(ProcessOwner::self(), dir("photos"), setAside);
        for (const QByteArray &name : {older, part})
            recordAsLeftBy("12345-678-", dir("photos"), name);
        recordAsLeftBy("12345-678-", dir("photos/b"), folder);
        dir.folder("dst");

        EXPECT_EQ(moving ? move(at(dir("photos")), at(dir("dst/photos")), false, hooks)
                         : copy(at(dir("photos")), at(dir("dst/photos")), false, hooks),
                  Outcome::done);
        std::sort(lines.begin(), lines.end());
        QStringList sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(lines, sorted);
        EXPECT_EQ(dir.rawNames("dst/photos"), (QList<QByteArray>{unrecorded, "a.jpg", "b"}));
        EXPECT_EQ(dir.rawNames("dst/photos/b"), QList<QByteArray>{"c.txt"});
        QList<QByteArray> stayed = {part, older, setAside, "b"};
        if (!moving)
            stayed << unrecorded;
        if (!moving)
            stayed << "a.jpg";
        std::sort(stayed.begin(), stayed.end());
        EXPECT_EQ(dir.rawNames("photos"), stayed);
        EXPECT_EQ(dir.rawNames("photos/b"), moving ? QList<QByteArray>({folder}) : QList<QByteArray>({folder, "c.txt"}));
        EXPECT_EQ(dir.rawRead("photos/b/" + folder + "/x.txt"), "x");
        QDir(dir("photos")).removeRecursively();
        QDir(dir("dst")).removeRecursively();
    }
}

namespace {

// A folder whose names cannot be removed while it lives: a read-only bind mount of itself for
// root, whom a folder's mode does not stop; a folder without write permission for anyone else.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(TestDir &dir, const QString &relative) : m_dir(dir), m_relative(relative)
    {
        const QByteArray path = Paths::toNative(dir(relative));
        if (!root()) {
            dir.setMode(relative, 0555);
            m_made = true;
        } else if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0) {
            m_made = true;
            m_mounted = ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        if (root() && m_made)
            ::umount2(Paths::toNative(m_dir(m_relative)).constData(), MNT_DETACH);
        else if (m_made)
            m_dir.setMode(m_relative, 0755);
    }
    bool made() const { return m_made && (!root() || m_mounted); }
    // What the system answers to a removal in it.
    static int refusal() { return root() ? EROFS : EACCES; }

private:
    static bool root() { return ::geteuid() == 0; }
    TestDir &m_dir;
    const QString m_relative;
    bool m_made = false;
    bool m_mounted = false;
};

} // namespace

// A move to another volume whose source cannot be removed afterwards says that the copy is
// complete and names what of the source stayed: the source as a whole when none of it could
// go, else each item, a folder none of whose items could go as one with their count.
TEST_F(Transfer, AMoveWhoseSourceStaysSaysTheCopyIsCompleteAndWhatStayed)
{
    const QString reason = FileSystemError::reasonText(ReadOnlyFolder::refusal());
    const struct Row {
        const char *name;
        QStringList files;
        QStringList readOnly;
        QStringList stayed;
        QString message;
    } rows[] = {
        {"one file of a folder",
         {"a.txt", "sub/s3"},
         {"sub"},
         {"sub/s3"},
         "The copy is complete, but \"sub/s3\" could not be removed from the source: " + reason},
        {"all of it",
         {"a.txt", "b.txt", "sub/s3"},
         {"", "sub"},
         {"a.txt", "b.txt", "sub/s3"},
         "The copy is complete, but the source could not be removed: " + reason},
        {"two folders",
         {"a.txt", "one/x", "one/y", "one/z", "two/b.txt"},
         {"one", "two"},
         {"one/x", "one/y", "one/z", "two/b.txt"},
         "The copy is complete, but these could not be removed from the source:\none and the 3 items in it: " + reason +
             "\ntwo/b.txt: " + reason},
    };
    const CrossDeviceMoves crossDevice;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString &file : row.files)
            dir.file("src/" + file, file.toUtf8());
        dir.folder("dst");
        std::vector<std::unique_ptr<ReadOnlyFolder>> readOnly;
        for (const QString &folder : row.readOnly) {
            readOnly.push_back(std::make_unique<ReadOnlyFolder>(dir, folder.isEmpty() ? "src" : "src/" + folder));
            if (!readOnly.back()->made())
                GTEST_SKIP() << "no read-only bind mount here";
        }

        EXPECT_EQ(failureOf([&] { move(at(dir("src")), at(dir("dst/src")), false, hooks); }), row.message);
        for (const QString &file : row.files) {
            EXPECT_EQ(dir.read("dst/src/" + file), file.toUtf8());
            EXPECT_EQ(dir.exists("src/" + file), row.stayed.contains(file)) << file.toStdString();
        }
        while (!readOnly.empty())
            readOnly.pop_back(); // a mount inside another goes first
        QDir(dir("src")).removeRecursively();
        QDir(dir("dst")).removeRecursively();
    }
}

namespace {

// Removals as media answer them that do not remove: a FUSE mount that refuses deletion keeps
// an unlinked file that is still open as ".fuse_hidden…" and refuses the delete at its close.
int unlinkKeepingTheName(int, const char *)
{
    return 0;
}
int unlinkToStandIn(int folder, const char *name)
{
    return ::renameat(folder, name, folder, ".fuse_hidden0000000200000001");
}
int unlinkRefused(int, const char *)
{
    errno = EPERM;
    return -1;
}

} // namespace

// A moved file counts as removed only once its name is gone and no stand-in holds it: else the
// move says that the copy is complete and the file stays under its own name.
TEST_F(Transfer, AMovedFileThatKeepsANameAfterItsRemovalStaysAndIsNamed)
{
    const struct Row {
        const char *name;
        MovedSource::Seams::Unlink unlink;
        int reason;
    } rows[] = {
        {"the name stays", &unlinkKeepingTheName, EBUSY},
        {"a hidden stand-in", &unlinkToStandIn, EBUSY},
        {"refused", &unlinkRefused, EPERM},
    };
    const CrossDeviceMoves crossDevice;
    dir.folder("dst");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dir.file("src/notes.txt", "notes");
        dir.file("src/keep/a.txt", "a");
        MovedSource::Seams::setUnlink(row.unlink);
        const auto unset = qScopeGuard([] { MovedSource::Seams::setUnlink(nullptr); });

        expectMovedSourcesStay("src", "src", row.reason);
        QDir(dir("src")).removeRecursively();
        QDir(dir("dst")).removeRecursively();
        dir.folder("dst");
    }
}

// The same off a real FUSE mount that refuses deletion (bindfs --delete-deny): libfuse keeps a
// file unlinked while open as ".fuse_hidden…" and the mount refuses its delete at the close.
TEST_F(Transfer, AMoveOffAMountThatRefusesDeletionSaysTheSourceStayed)
{
    dir.file("under/notes.txt", "notes");
    dir.file("under/keep/a.txt", "a");
    dir.folder("mnt");
    dir.folder("dst");
    const FuseMount mount("bindfs", {"-f", "--delete-deny", dir("under"), dir("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();

    expectMovedSourcesStay("mnt", "under", EPERM);
}

// A file renamed or moved within a mount that refuses deletion: the check for a medium that
// restamps renamed files asks nothing of a mount whose rename kept the time, so nothing of the
// program's (a probe it could not remove) is left there.
TEST_F(Transfer, ARenameWithinAMountThatRefusesDeletionLeavesNothingBeside)
{
    dir.file("under/a.txt", "a");
    dir.file("under/b.txt", "b");
    dir.folder("under/into");
    dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--delete-deny", dir("under"), dir("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    EXPECT_EQ(failureOf([&] { FileSystemService::renameItem(at(dir("mnt/a.txt")), "renamed.txt"); }), "");
    EXPECT_EQ(failureOf([&] { move(at(dir("mnt/b.txt")), at(dir("mnt/into/b.txt")), false, {}); }), "");
    EXPECT_EQ(namesIn(dir("under")), QStringList({"into", "renamed.txt"}));
    EXPECT_EQ(namesIn(dir("under/into")), QStringList{"b.txt"});
}

namespace {

bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

} // namespace

// A move to another volume removes only what is still as the copy read it: a file that grew or
// was replaced meanwhile stays where it was, next to its finished copy, and is named; the rest
// of a folder goes, and the folders holding a kept file stay.
TEST_F(Transfer, AMoveAcrossVolumesKeepsASourceThatChangedWhileItWasCopied)
{
    const CrossDeviceMoves crossDevice;
    dir.folder("dst");
    const QByteArray lines = QByteArray("a line of the log\n").repeated(4000);
    const struct Row {
        const char *name;
        const char *changing; // the file to change, by its name
        bool beforeItsData;   // when the item begins, before any of its bytes are read
        bool replace;         // another file takes the name, instead of a line appended
        QStringList keptInSource;
        const char *message;
    } rows[] = {
        {"a line appended before the copy reads the file", "app.log", true, false, {}, ""},
        {"a line appended while the file is copied", "app.log", false, false, {"app.log"},
         "app.log changed while it was moved: it was copied and left in place"},
        {"a file replaced while it is copied", "app.log", false, true, {"app.log"},
         "app.log changed while it was moved: it was copied and left in place"},
        {"a line appended to one file of a folder", "b.log", false, false, {"logs", "logs/sub", "logs/sub/b.log"},
         "logs/sub/b.log changed while it was moved: it was copied and left in place"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const bool folder = QByteArray(row.changing) == "b.log";
        const QString item = folder ? "logs" : "app.log";
        const QString changing = folder ? "logs/sub/b.log" : "app.log";
        if (folder) {
            dir.file("logs/a.log", lines);
            dir.file("logs/sub/b.log", lines);
            dir.file("logs/sub/c.log", lines);
        } else {
            dir.file("app.log", lines);
        }
        bool changed = false;
        hooks.progress = [&](const Progress &p, bool boundary) {
            const bool now = row.beforeItsData ? boundary && p.completed == 0 : !boundary && p.name == row.changing;
            if (changed || !now)
                return;
            changed = true;
            if (row.replace) {
                dir.file(changing + ".new", "a new log\n");
                ASSERT_EQ(::rename(Paths::toNative(dir(changing + ".new")).constData(),
                                   Paths::toNative(dir(changing)).constData()), 0);
            } else {
                ASSERT_TRUE(appendTo(dir(changing), "the last line\n"));
            }
        };

        EXPECT_EQ(failureOf([&] { move(at(dir(item)), at(dir("dst/" + item)), false, hooks); }), row.message);
        EXPECT_TRUE(changed);
        QStringList kept;
        for (const QString &path : QStringList{"app.log", "logs", "logs/a.log", "logs/sub", "logs/sub/b.log", "logs/sub/c.log"})
            if (dir.exists(path))
                kept << path;
        EXPECT_EQ(kept, row.keptInSource);
        const QByteArray copied = row.beforeItsData ? lines + "the last line\n" : lines;
        EXPECT_EQ(dir.read("dst/" + changing), copied) << "the copy is the file as it was read";
        if (folder) {
            EXPECT_EQ(dir.read("dst/logs/a.log"), lines);
            EXPECT_EQ(dir.read("dst/logs/sub/c.log"), lines);
        }
        if (!row.keptInSource.isEmpty()) {
            EXPECT_EQ(dir.read(changing), row.replace ? QByteArray("a new log\n") : lines + "the last line\n");
        }
        for (const QString &path : {item, "dst/" + item}) {
            QDir(dir(path)).removeRecursively();
            QFile::remove(dir(path));
        }
    }

    // Removing one name of a file sets its change time: its other name is still what was copied.
    dir.file("linked/one.txt", "shared");
    ASSERT_EQ(::link(Paths::toNative(dir("linked/one.txt")).constData(), Paths::toNative(dir("linked/two.txt")).constData()), 0);
    hooks.progress = {};
    EXPECT_EQ(failureOf([&] { move(at(dir("linked")), at(dir("dst/linked")), false, hooks); }), "");
    EXPECT_FALSE(dir.exists("linked"));
    EXPECT_EQ(statOf(dir("dst/linked/one.txt")).st_ino, statOf(dir("dst/linked/two.txt")).st_ino);
}

// A writer appending to a file while it is moved to another volume, as a log or a download still
// arriving: a line written while the file still has its name was written before the move
// removed it, and is in the moved copy, unless the file stayed.
TEST_F(Transfer, EveryLineWrittenBeforeAMovedFileGoesIsInItsCopy)
{
    const CrossDeviceMoves crossDevice;
    dir.folder("dst");
    dir.file("growing.log", QByteArray(32 << 20, 'x') + '\n');
    const int fd = ::open(Paths::toNative(dir("growing.log")).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0}; // lines written and seen still named afterwards
    std::thread writer([&] {
        for (int line = 1; !stop; ++line) {
            const QByteArray text = "line " + QByteArray::number(line) + '\n';
            if (::write(fd, text.constData(), size_t(text.size())) != text.size())
                return;
            struct stat st;
            if (::fstat(fd, &st) != 0 || st.st_nlink == 0)
                return; // unnamed now: this line may have come after the removal
            written = line;
        }
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        writer.join();
        ::close(fd);
    });
    while (written < 100)
        std::this_thread::yield();

    const QString failure = failureOf([&] { move(at(dir("growing.log")), at(dir("dst/growing.log")), false, hooks); });
    const int before = written;
    stop = true;
    const QByteArray copy = dir.read("dst/growing.log");
    if (dir.exists("growing.log")) {
        EXPECT_EQ(failure, "growing.log changed while it was moved: it was copied and left in place");
        EXPECT_TRUE(dir.read("growing.log").startsWith(copy)) << "the copy is what the file was";
    } else {
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(copy.contains("\nline " + QByteArray::number(before) + '\n'))
            << "line " << before << " was written before the source went; the copy ends "
            << copy.right(40).toStdString();
    }
}

// The instant between the last look at a moved file and its removal: whatever a writer puts into
// it there, through the file it holds open or by a new file under its name, is still somewhere
// with a name afterwards, and the message says where.
TEST_F(Transfer, WhatAMovedFileGetsInTheInstantOfItsRemovalIsKept)
{
    using Step = MovedSource::Seams::Step;
    const CrossDeviceMoves crossDevice;
    const QByteArray lines = "the first line\nthe second line\n";
    const struct Row {
        const char *name;
        Step at;
        bool save;        // an editor's save: a new file renamed over the name
        bool newByName;   // and a new file made under the name meanwhile (a writer that opens it by name)
        QByteArray named; // what the name holds afterwards
        const char *keptAs;
        QString message;
    } rows[] = {
        {"a line once it was looked at", Step::checked, false, false, lines + "late\n", nullptr,
         "logs/app.log changed while it was moved: it was copied and left in place"},
        {"a save once it was looked at", Step::checked, true, false, "saved\n", nullptr,
         "logs/app.log changed while it was moved: it was copied and left in place"},
        {"a line as it goes", Step::setAside, false, false, lines + "late\n", nullptr,
         "logs/app.log changed while it was moved: it was copied and left in place"},
        {"a line as it goes, and a new file by its name", Step::setAside, false, true, "fresh\n", "logs/app.log.kept",
         "logs/app.log changed while it was moved: it was copied as it was, and what it holds now is kept as "
         "app.log.kept"},
    };
    dir.folder("dst");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dir.file("logs/app.log", lines);
        const ino_t inode = statOf(dir("logs/app.log")).st_ino;
        // A writer that holds the log open, as a program writing its log does.
        UniqueFd writer(::open(Paths::toNative(dir("logs/app.log")).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(writer);
        bool reached = false;
        MovedSource::Seams::setRemovalStep([&](Step step) {
            if (step != row.at || reached)
                return;
            reached = true;
            if (row.save) {
                dir.file("logs/app.log.new", "saved\n");
                ASSERT_EQ(::rename(Paths::toNative(dir("logs/app.log.new")).constData(),
                                   Paths::toNative(dir("logs/app.log")).constData()), 0);
                return;
            }
            ASSERT_EQ(::write(writer.get(), "late\n", 5), 5);
            if (row.newByName)
                dir.file("logs/app.log", "fresh\n");
        });
        const auto unset = qScopeGuard([] { MovedSource::Seams::setRemovalStep({}); });

        EXPECT_EQ(failureOf([&] { move(at(dir("logs")), at(dir("dst/logs")), false, hooks); }), row.message);
        EXPECT_TRUE(reached);
        EXPECT_EQ(dir.read("dst/logs/app.log"), lines) << "the copy is the file as it was read";
        EXPECT_EQ(dir.read("logs/app.log"), row.named);
        if (row.at == Step::checked && !row.save) {
            EXPECT_EQ(statOf(dir("logs/app.log")).st_ino, inode) << "the very file the writer holds";
        }
        if (row.keptAs) {
            EXPECT_EQ(dir.read(row.keptAs), lines + "late\n");
        }
        EXPECT_EQ(namesIn(dir("logs")), row.keptAs ? QStringList({"app.log", "app.log.kept"}) : QStringList{"app.log"})
            << "nothing under a hidden name";
        QDir(dir("logs")).removeRecursively();
        QDir(dir("dst/logs")).removeRecursively();
    }
}

// The same off a FUSE mount, where the file is let go before its unlink: whatever a writer puts
// into it up to that moment is still there under its name afterwards.
TEST_F(Transfer, WhatAMovedFileGetsAsItIsLetGoOffAFuseMountIsKept)
{
    using Step = MovedSource::Seams::Step;
    const QByteArray lines = "the first line\nthe second line\n";
    dir.folder("backing");
    dir.folder("mnt");
    dir.folder("dst");
    const FuseMount mount("bindfs", {"-f", dir("backing"), dir("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    for (const Step step : {Step::setAside, Step::letGo}) {
        SCOPED_TRACE(step == Step::setAside ? "as it goes" : "as it is let go");
        dir.file("mnt/logs/app.log", lines);
        // A writer that holds the log open, as a program writing its log does.
        UniqueFd writer(::open(Paths::toNative(dir("mnt/logs/app.log")).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(writer);
        bool reached = false;
        MovedSource::Seams::setRemovalStep([&](Step at) {
            if (at != step || reached)
                return;
            reached = true;
            ASSERT_EQ(::write(writer.get(), "late\n", 5), 5);
        });
        const auto unset = qScopeGuard([] { MovedSource::Seams::setRemovalStep({}); });

        EXPECT_EQ(failureOf([&] { move(at(dir("mnt/logs")), at(dir("dst/logs")), false, hooks); }),
                  "logs/app.log changed while it was moved: it was copied and left in place");
        EXPECT_TRUE(reached);
        EXPECT_EQ(dir.read("dst/logs/app.log"), lines) << "the copy is the file as it was read";
        writer.reset();
        EXPECT_EQ(dir.read("mnt/logs/app.log"), lines + "late\n");
        EXPECT_EQ(namesIn(dir("backing/logs")), QStringList{"app.log"}) << "nothing under a hidden name";
        QDir(dir("mnt/logs")).removeRecursively();
        QDir(dir("dst/logs")).removeRecursively();
    }
}

// A copy written under its own name where renames are refused that fails or is cancelled
// removes only what it made: what another program put into its folders meanwhile stays, with
// the folders that hold it.
namespace {

// Another program removes the item at `path` and makes one of its own there (with `make`, which
// returns 0 or -1), with the inode number the removed one had: ext4 gives a freed number again at
// once; items made meanwhile that got others are held aside until then. False where the file
// system never gives a number again (tmpfs): the case cannot be shown there.
bool remakeUnderItsInode(const QString &path, bool folder, const std::function<int(const char *)> &make)
{
    const QByteArray at = Paths::toNative(path);
    struct stat old;
    if (::lstat(at.constData(), &old) != 0 || (folder ? ::rmdir(at.constData()) : ::unlink(at.constData())) != 0)
        return false;
    QList<QByteArray> held;
    bool same = false;
    for (int attempt = 0; attempt < 4096 && !same; ++attempt) {
        struct stat made;
        if (make(at.constData()) != 0 || ::lstat(at.constData(), &made) != 0)
            break;
        same = made.st_ino == old.st_ino;
        if (!same) {
            held << at + ".held" + QByteArray::number(attempt);
            ::rename(at.constData(), held.last().constData());
        }
    }
    for (const QByteArray &name : held)
        ::unlink(name.constData());
    return same;
}

} // namespace

TEST_F(Transfer, AFailedOrCancelledCopyUnderItsNameRemovesOnlyWhatItMade)
{
    // What another program does while the copy is written, once the second file is being
    // finished (the first one is complete and closed).
    enum class Other {
        nothing,
        writesInto,       // puts files of its own into the copy's folders
        remakesAFile,     // removes a file of the copy and makes its own under its name and inode
        linkForAFolder,   // removes an empty folder of the copy and makes a link under its name and inode
    };
    const struct Row {
        const char *name;
        bool cancel;      // cancelled rather than failed
        Other other;
        QStringList left; // what the target holds afterwards, below Photos
    } rows[] = {
        {"failed", false, Other::writesInto, {"2024", "2024/theirs.jpg", "theirs.jpg"}},
        {"cancelled", true, Other::writesInto, {"2024", "2024/theirs.jpg", "theirs.jpg"}},
        {"failed, nobody else wrote", false, Other::nothing, {}},
        {"failed, a file made again under its inode", false, Other::remakesAFile, {"2024", "2024/theirs"}},
        {"cancelled, a file made again under its inode", true, Other::remakesAFile, {"2024", "2024/theirs"}},
        {"failed, a link made under an emptied folder's inode", false, Other::linkForAFolder, {"2023"}},
        {"cancelled, a link made under an emptied folder's inode", true, Other::linkForAFolder, {"2023"}},
    };
    dir.folder("src/Photos/2023");
    dir.file("src/Photos/2024/a.jpg", QByteArray(70000, 'a'));
    dir.file("src/Photos/2024/b.jpg", "b");
    const QDateTime taken(QDate(2024, 5, 6), QTime(7, 8, 9));
    dir.setModificationTime("src/Photos/2024/a.jpg", taken);
    dir.setModificationTime("src/Photos/2024/b.jpg", taken);
    // Of the two files of 2024 in the copy at `target`, the one complete while the other is
    // being finished (the one finished gets its source's time last); empty before.
    const auto completeFile = [&](const QString &target) {
        const QString folder = dir(target + "/Photos/2024/");
        if (!QFile::exists(folder + "a.jpg") || !QFile::exists(folder + "b.jpg"))
            return QString();
        return QFileInfo(folder + "a.jpg").lastModified() == taken ? QStringLiteral("a.jpg") : QStringLiteral("b.jpg");
    };
    dir.file("src/Photos/2025/c.jpg", "c");
    dir.setMode("src/Photos/2025", 0555);
    const auto restore = qScopeGuard([&] { dir.setMode("src/Photos/2025", 0755); });
    // A folder whose renames the engine is told are refused, then a real mount that refuses them.
    const auto copyInto = [&](const QString &target) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            std::atomic<bool> wrote{false};
            std::atomic<bool> cancelled{false};
            bool remade = true;
            hooks.isCancelled = [&] { return cancelled.load(); };
            // The times of the second file of 2024: the copy's folders are there under their own
            // names, and the first file is complete.
            ItemAttributesCopy::Seams::setRefusal([&](ItemAttributesCopy::Aspect aspect) {
                if (aspect != ItemAttributesCopy::times || completeFile(target).isEmpty() || wrote.exchange(true))
                    return 0;
                switch (row.other) {
                case Other::nothing: break;
                case Other::writesInto:
                    dir.file(target + "/Photos/theirs.jpg", "theirs");
                    dir.file(target + "/Photos/2024/theirs.jpg", "theirs");
                    break;
                case Other::remakesAFile:
                    // The complete one: it has its source's time already.
                    remade = remakeUnderItsInode(dir(target + "/Photos/2024/" + completeFile(target)), false, [](const char *path) {
                        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                        return fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0 ? 0 : -1;
                    });
                    break;
                case Other::linkForAFolder:
                    remade = remakeUnderItsInode(dir(target + "/Photos/2023"), true,
                                                 [](const char *path) { return ::symlink("elsewhere", path); });
                    break;
                }
                if (!row.cancel)
                    return EIO;
                cancelled = true;
                return 0;
            });
            const auto unset = qScopeGuard([] { ItemAttributesCopy::Seams::setRefusal({}); });

            bool threw = false;
            try {
                copy(at(dir("src/Photos")), at(dir(target + "/Photos")), false, hooks);
            } catch (...) {
                threw = true;
            }
            EXPECT_TRUE(threw);
            EXPECT_TRUE(wrote);
            const QString photos = dir(target + "/Photos");
            const auto clear = qScopeGuard([&] {
                QFile::remove(photos + "/2023");
                QDir(photos).removeRecursively();
            });
            if (!remade) {
                std::cout << "[ SKIPPED  ] " << row.name << ": this file system never gives an inode number again\n";
                continue;
            }
            QStringList left;
            for (QDirIterator it(photos, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                left << QDir(photos).relativeFilePath(it.next());
            left.sort();
            if (row.other == Other::remakesAFile) {
                // Named for the test by what it holds: which of the two it took is the order of the walk.
                const QStringList kept = QDir(photos + "/2024").entryList(QDir::Files);
                EXPECT_EQ(kept.size(), 1) << kept.join(", ").toStdString();
                if (kept.size() != 1)
                    continue; // the other rows still run
                EXPECT_EQ(dir.read(target + "/Photos/2024/" + kept.first()), "theirs");
                left.replace(left.indexOf("2024/" + kept.first()), "2024/theirs");
            }
            EXPECT_EQ(left, row.left);
            if (row.other == Other::writesInto) {
                EXPECT_EQ(dir.read(target + "/Photos/2024/theirs.jpg"), "theirs");
            }
            if (row.other == Other::linkForAFolder) {
                EXPECT_EQ(QFileInfo(photos + "/2023").symLinkTarget(), dir(target + "/Photos/elsewhere"));
            }
            EXPECT_EQ(namesIn(dir(target)), row.left.isEmpty() ? QStringList() : QStringList{"Photos"});
        }
    };
    {
        SCOPED_TRACE("renames refused by a seam");
        dir.folder("dst");
        const RefusingRenames refusing;
        copyInto("dst");
    }
    dir.folder("backing");
    dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir("backing"), dir("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    SCOPED_TRACE("bindfs refusing renames");
    copyInto("mnt");
}

// A copy under its own name that fails, and whose own files cannot then be removed (the folder
// refuses it), leaves them marked: the same copy run again completes them, instead of finding a
// half file nobody can tell from a whole one.
TEST_F(Transfer, WhatAFailedCopyUnderItsNameCouldNotRemoveStaysMarkedForTheNextRun)
{
    dir.file("src/Photos/a.jpg", QByteArray(70000, 'a'));
    dir.file("src/Photos/b.jpg", QByteArray(50000, 'b'));
    dir.folder("dst");
    const RefusingRenames refusing;
    const QByteArray photos = QFile::encodeName(dir("dst/Photos"));
    // Root passes any mode: an immutable folder refuses it too.
    const bool root = ::geteuid() == 0;
    bool locked = false;
    const auto unlock = [&] {
        if (!locked)
            return;
        const int fd = ::open(photos.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (root && fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        } else if (!root) {
            ::chmod(photos.constData(), 0700);
        }
        if (fd >= 0)
            ::close(fd);
        locked = false;
    };
    const auto restore = qScopeGuard(unlock);
    bool unsupported = false;
    // The times of the first file written under the item's name fail the copy; by then its folder
    // refuses every removal.
    ItemAttributesCopy::Seams::setRefusal([&](ItemAttributesCopy::Aspect aspect) {
        struct stat st;
        if (aspect != ItemAttributesCopy::times || locked || unsupported || ::stat(photos.constData(), &st) != 0)
            return 0; // not yet written under its name
        if (root) {
            const int fd = ::open(photos.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            unsupported = fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0;
            flags |= FS_IMMUTABLE_FL;
            unsupported = unsupported || ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0;
            if (fd >= 0)
                ::close(fd);
        } else {
            unsupported = ::chmod(photos.constData(), 0500) != 0;
        }
        locked = !unsupported;
        return EIO;
    });
    const auto unset = qScopeGuard([] { ItemAttributesCopy::Seams::setRefusal({}); });
    EXPECT_THROW(copy(at(dir("src/Photos")), at(dir("dst/Photos")), false, hooks), UserError);
    if (unsupported)
        GTEST_SKIP() << "no immutable folders here";
    unlock();
    ItemAttributesCopy::Seams::setRefusal({});
    const QStringList standing = namesIn(dir("dst/Photos"));
    ASSERT_FALSE(standing.isEmpty()) << "the removal was not refused";
    EXPECT_TRUE(namesIn(dir("dst")).contains(".Photos.quorin-writing")) << "what stays of the copy lost its mark";

    copy(at(dir("src/Photos")), at(dir("dst/Photos")), false, hooks);
    EXPECT_TRUE(dir.read("dst/Photos/a.jpg") == QByteArray(70000, 'a')) << "a.jpg is not whole";
    EXPECT_TRUE(dir.read("dst/Photos/b.jpg") == QByteArray(50000, 'b')) << "b.jpg is not whole";
    EXPECT_EQ(namesIn(dir("dst")), QStringList{"Photos"});
}

// A file cut short while it is read (opened again with O_TRUNC and being written anew) is not the
// file any more: no copy and no move, whether of the file or of a folder holding it, goes on
// as if it were.
TEST_F(Transfer, AFileCutShortWhileItIsReadIsNeitherCopiedNorMoved)
{
    const QByteArray whole(3 * FileDataCopy::chunkBytes, 'w');
    const struct Row {
        const char *name;
        bool move;
        const char *item; // the doc itself or the folder holding it
        const char *message;
    } rows[] = {
        {"a copy", false, "doc.txt", "doc.txt changed while it was copied (it got shorter): nothing was changed"},
        {"a move", true, "doc.txt", "doc.txt changed while it was copied (it got shorter): nothing was changed"},
        {"a move of its folder", true, "proj", "proj/doc.txt changed while it was copied (it got shorter): nothing was changed"},
    };
    const CrossDeviceMoves crossDevice;
    dir.folder("dst");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const bool folder = QByteArray(row.item) == "proj";
        const QString doc = folder ? "proj/doc.txt" : "doc.txt";
        dir.file(doc, whole);
        if (folder)
            dir.file("proj/a.txt", "a");
        bool cut = false;
        hooks.progress = [&](const Progress &p, bool boundary) {
            if (cut || boundary || p.name != "doc.txt" || p.completed == 0)
                return;
            cut = true;
            dir.file(doc, "the first lines again\n");
        };
        const auto transfer = row.move ? &LocalTransfer::move : &LocalTransfer::copy;
        EXPECT_EQ(failureOf([&] { transfer(at(dir(row.item)), at(dir(QString("dst/") + row.item)), false, hooks); }),
                  row.message);
        EXPECT_TRUE(cut);
        EXPECT_EQ(namesIn(dir("dst")), QStringList()) << "nothing under the real name, nor a piece of it";
        EXPECT_TRUE(dir.read(doc) == "the first lines again\n") << "the source as it is now";
        if (folder) {
            EXPECT_EQ(dir.read("proj/a.txt"), "a");
        }
        for (const QString &path : {QString("proj"), QString("dst/proj")})
            QDir(dir(path)).removeRecursively();
        for (const QString &path : {QString("doc.txt"), QString("dst/doc.txt")})
            QFile::remove(dir(path));
    }
}

// Items that come into a folder while it is moved to another volume were never copied: they stay
// where they are, with the folders holding them, and are named.
TEST_F(Transfer, ItemsAddedToAFolderWhileItIsMovedStayAndAreNamed)
{
    const CrossDeviceMoves crossDevice;
    dir.file("proj/a.txt", "a");
    dir.file("proj/sub/b.txt", "b");
    dir.folder("dst");
    bool added = false;
    hooks.progress = [&](const Progress &, bool boundary) {
        if (added || boundary)
            return;
        added = true;
        dir.file("proj/born-during-move.txt", "new");
        dir.file("proj/sub/new/x.txt", "x");
    };

    EXPECT_EQ(failureOf([&] { move(at(dir("proj")), at(dir("dst/proj")), false, hooks); }),
              "proj/born-during-move.txt was added while its folder was moved: it stays where it is\n"
              "proj/sub/new was added while its folder was moved: it stays where it is");
    EXPECT_EQ(dir.read("dst/proj/a.txt"), "a");
    EXPECT_EQ(dir.read("dst/proj/sub/b.txt"), "b");
    EXPECT_FALSE(dir.exists("dst/proj/born-during-move.txt"));
    EXPECT_EQ(namesIn(dir("proj")), (QStringList{"born-during-move.txt", "sub"}));
    EXPECT_EQ(namesIn(dir("proj/sub")), QStringList{"new"});
    EXPECT_EQ(dir.read("proj/sub/new/x.txt"), "x");
}

namespace {

// A folder `depth` levels deep below `root` (which must exist), each level named by 200 letters,
// holding a file with its level's number; made through open folders, since the path is longer
// than a path may be.
void makeDeepTree(const QString &root, int depth)
{
    UniqueFd folder(::open(Paths::toNative(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    for (int level = 0; level < depth; ++level) {
        const QByteArray name = QByteArray(200, char('a' + level % 26));
        ASSERT_EQ(::mkdirat(folder.get(), name.constData(), 0755), 0);
        folder.reset(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
        UniqueFd file(::openat(folder.get(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        const QByteArray text = QByteArray::number(level);
        ASSERT_EQ(::write(file.get(), text.constData(), size_t(text.size())), text.size());
    }
}

// The levels below `root` whose file reads as made by makeDeepTree.
int deepTreeLevels(const QString &root)
{
    UniqueFd folder(::open(Paths::toNative(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0;; ++level) {
        const QByteArray name = QByteArray(200, char('a' + level % 26));
        if (folder)
            folder.reset(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return level;
        char text[16] = {};
        UniqueFd file(::openat(folder.get(), "f", O_RDONLY | O_CLOEXEC));
        if (!file || ::read(file.get(), text, sizeof text) <= 0 || QByteArray(text) != QByteArray::number(level))
            return level;
    }
}

} // namespace

// Paths below a moved folder longer than a path may be (4096 bytes): the source goes once its
// copy is complete, as the copy itself works through open folders.
TEST_F(Transfer, AMoveAcrossVolumesRemovesASourceWhosePathsAreTooLongForAPath)
{
    const CrossDeviceMoves crossDevice;
    dir.folder("deep");
    dir.folder("dst");
    makeDeepTree(dir("deep"), 23);
    const auto cleanUp = qScopeGuard([&] {
        const UniqueFd top(::open(Paths::toNative(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        TreeRemoval::removeTree(top.get(), "deep", false);
        TreeRemoval::removeTree(top.get(), "dst", false);
    });
    hooks.helpers = 3;
    {
        const OpenFileLimit limit(40); // deeper than the folders a removal keeps open
        EXPECT_EQ(failureOf([&] { move(at(dir("deep")), at(dir("dst/deep")), false, hooks); }), "");
    }
    EXPECT_EQ(deepTreeLevels(dir("dst/deep")), 23);
    EXPECT_FALSE(dir.exists("deep"));
}

TEST_F(Transfer, WhatTheTargetCannotKeepIsNotedOnceAndTheDataArrivesWhole)
{
    using ItemAttributesCopy::Aspect;
    const auto index = [](Aspect aspect) { return size_t(__builtin_ctz(aspect)); };
    const bool root = ::geteuid() == 0;
    const QDateTime old(QDate(2004, 5, 6), QTime(7, 8, 9));
    struct Row {
        const char *label;
        int error;
        bool fails;
    } const rows[] = {
        {"a FAT mount's mask, bindfs --chmod-deny", EPERM, false},
        {"fusefat", ENOSYS, false},
        {"no extended attributes", ENOTSUP, false},
        {"a failing disk is no refusal", EIO, true},
    };
    for (const Row &row : rows) {
        for (const bool moving : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (moving ? ", move" : ", copy"));
            QDir(dir("dst")).removeRecursively();
            dir.folder("dst");
            dir.file("src/tool.sh", "#!/bin/sh\n");
            dir.setMode("src/tool.sh", 0755);
            dir.file("src/notes.txt", QByteArray(100000, 'n'));
            dir.file("src/secret", "0600 arrives as it is made");
            dir.setMode("src/secret", 0600);
            dir.file("src/inner/deep.bin", QByteArray(5000, 'd'));
            dir.setMode("src/inner", 0750);
            dir.setMode("src", 0755);
            if (root) {
                dir.file("src/theirs.txt", "another user's");
                EXPECT_EQ(::chown(Paths::toNative(dir("src/theirs.txt")).constData(), 4321, 4321), 0);
            }
            const bool attributes =
                ::setxattr(Paths::toNative(dir("src/notes.txt")).constData(), "user.origin", "here", 4, 0) == 0;
            for (const char *item : {"src/tool.sh", "src/notes.txt", "src/secret", "src/inner/deep.bin", "src/inner", "src"})
                dir.setModificationTime(item, old);
            if (root)
                dir.setModificationTime("src/theirs.txt", old);
            NotKept told{};
            int tellings = 0;
            hooks.notKept = [&](const NotKept &notKept) {
                told = notKept;
                ++tellings;
            };

            const RefusingTarget refusing(row.error);
            std::optional<CrossDeviceMoves> acrossVolumes;
            if (moving)
                acrossVolumes.emplace();
            const QString failure = failureOf([&] {
                EXPECT_EQ(moving ? move(at(dir("src")), at(dir("dst/src")), false, hooks)
                                 : copy(at(dir("src")), at(dir("dst/src")), false, hooks),
                          Outcome::done);
            });
            if (row.fails) {
                EXPECT_NE(failure, "");
                EXPECT_EQ(namesIn(dir("dst")), QStringList()) << "nothing is left of a failed copy";
                EXPECT_TRUE(dir.exists("src/notes.txt"));
                EXPECT_EQ(tellings, 0);
                continue;
            }
            ASSERT_EQ(failure, "");
            EXPECT_EQ(dir.read("dst/src/tool.sh"), "#!/bin/sh\n");
            EXPECT_EQ(dir.read("dst/src/notes.txt"), QByteArray(100000, 'n'));
            EXPECT_EQ(dir.read("dst/src/inner/deep.bin"), QByteArray(5000, 'd'));
            EXPECT_EQ(namesIn(dir("dst")), QStringList{"src"}) << "no temporary item is left";
            EXPECT_EQ(dir.exists("src"), !moving) << "a complete move removes its source";
            EXPECT_EQ(tellings, 1) << "once for the whole item";
            // The folders, tool.sh and notes.txt (and theirs.txt) are left with the mode they
            // were made with; secret has that one anyway.
            EXPECT_EQ(told[index(Aspect::permissions)], root ? 6 : 5);
            EXPECT_EQ(told[index(Aspect::times)], root ? 7 : 6);
            EXPECT_EQ(told[index(Aspect::attributes)], attributes ? 1 : 0);
            // Only the owner root could have given: its own files have it anyway.
            EXPECT_EQ(told[index(Aspect::owner)], root ? 1 : 0);
            EXPECT_EQ(told[index(Aspect::accessLists)], 0);
            dir.setMode("dst/src/inner", 0755);
        }
    }
}

TEST_F(Transfer, AFolderThatRefusesRenamesGetsEachItemUnderItsNameAndNothingElse)
{
    dir.file("src/a.txt", "a data");
    dir.file("src/tree/b.txt", "b data");
    dir.file("src/m.txt", "moved");
    dir.folder("dst");
    const RefusingRenames refusing;

    // The first item finds out, the next ones are written under their names at once.
    EXPECT_EQ(copy(at(dir("src/a.txt")), at(dir("dst/a.txt")), false, hooks), Outcome::done);
    EXPECT_EQ(copy(at(dir("src/tree")), at(dir("dst/tree")), false, hooks), Outcome::done);
    {
        const CrossDeviceMoves acrossVolumes;
        EXPECT_EQ(move(at(dir("src/m.txt")), at(dir("dst/m.txt")), false, hooks), Outcome::done);
    }
    EXPECT_EQ(dir.read("dst/a.txt"), "a data");
    EXPECT_EQ(dir.read("dst/tree/b.txt"), "b data");
    EXPECT_EQ(dir.read("dst/m.txt"), "moved");
    EXPECT_FALSE(dir.exists("src/m.txt"));
    const QStringList placed{"a.txt", "m.txt", "tree"};
    EXPECT_EQ(namesIn(dir("dst")), placed) << "no temporary item is left";

    // A copy written under its name that fails is removed all the same.
    dir.file("src/c.txt", "c data");
    {
        const RefusingTarget failingDisk(EIO);
        EXPECT_NE(failureOf([&] { copy(at(dir("src/c.txt")), at(dir("dst/c.txt")), false, hooks); }), "");
    }
    EXPECT_EQ(namesIn(dir("dst")), placed);

    // What would be replaced stays whole: the old file never goes for a copy that cannot come.
    dir.file("src/a.txt", "new a data");
    for (const char *fresh : {"dst", "fresh"}) {
        SCOPED_TRACE(fresh);
        dir.file(QString(fresh) + "/a.txt", "a data");
        const QString failure =
            failureOf([&] { copy(at(dir("src/a.txt")), at(dir(QString(fresh) + "/a.txt")), true, hooks); });
        EXPECT_TRUE(failure.contains("a.txt") && failure.contains(FileSystemError::reasonText(EPERM))) << failure.toStdString();
        EXPECT_EQ(dir.read(QString(fresh) + "/a.txt"), "a data");
    }
    EXPECT_EQ(namesIn(dir("dst")), placed);
    EXPECT_EQ(namesIn(dir("fresh")), QStringList{"a.txt"});

    // A move within one volume is that rename alone: refused, it names the item and the step,
    // and the source stays.
    struct RefusingMoves {
        RefusingMoves()
        {
            Seams::setSameVolumeRename([](const char *, const char *, unsigned) {
                errno = EPERM;
                return -1;
            });
        }
        ~RefusingMoves() { Seams::setSameVolumeRename(nullptr); }
    } const refusingMoves;
    dir.file("src/stays.txt", "stays");
    const QString failure = failureOf([&] { move(at(dir("src/stays.txt")), at(dir("dst/stays.txt")), false, hooks); });
    EXPECT_TRUE(failure.contains(
        AppLanguages::localized("transfer.not_placed").arg("stays.txt", FileSystemError::reasonText(EPERM))))
        << failure.toStdString();
    EXPECT_EQ(dir.read("src/stays.txt"), "stays");
    EXPECT_EQ(namesIn(dir("dst")), placed);
}

// On a target that folds names into one (FAT, exFAT, a case-folded folder; here a FUSE folder
// that does so), two names of one copied folder never become one file: the second is left out
// and named with the first; an item meets one of another case in the target as a conflict,
// which names the item that is there.
TEST_F(Transfer, NamesTheTargetFoldsIntoOneNeverBecomeOneFile)
{
    dir.folder("store");
    dir.folder("fold");
    const FuseMount mount(QUORIN_TEST_SUPPORT_DIR "/casefold_fs.py", {dir("store"), dir("fold")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    QStringList lines;
    hooks.leftOut = [&](const QString &line) { lines << line; };
    const CrossDeviceMoves crossDevice;
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "move" : "copy");
        lines.clear();
        dir.file("docs/Readme.txt", "first");
        dir.file("docs/README.txt", "second");
        dir.file("docs/Notes/a.txt", "a");
        dir.file("docs/NOTES/b.txt", "b");

        EXPECT_EQ(moving ? move(at(dir("docs")), at(dir("fold/docs")), false, hooks)
                         : copy(at(dir("docs")), at(dir("fold/docs")), false, hooks),
                  Outcome::done);
        // Which of two names comes first is the order the source folder lists them in.
        const QStringList copied = namesIn(dir("store/docs"));
        ASSERT_EQ(copied.size(), 2) << copied.join(", ").toStdString();
        const QString readme = copied.contains("Readme.txt") ? "Readme.txt" : "README.txt";
        const QString notes = copied.contains("Notes") ? "Notes" : "NOTES";
        const QString otherReadme = readme == "Readme.txt" ? "README.txt" : "Readme.txt";
        const QString otherNotes = notes == "Notes" ? "NOTES" : "Notes";
        EXPECT_EQ(dir.read("store/docs/" + readme), readme == "Readme.txt" ? "first" : "second");
        EXPECT_EQ(namesIn(dir("store/docs/" + notes)), QStringList{notes == "Notes" ? "a.txt" : "b.txt"});
        QStringList expected = {
            "docs/" + otherReadme + ": not copied: the target does not tell its name from \"" + readme + "\"",
            "docs/" + otherNotes + ": not copied: the target does not tell its name from \"" + notes + "\""};
        std::sort(expected.begin(), expected.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected);
        // A move keeps what it could not carry.
        EXPECT_EQ(dir.exists("docs/" + readme), !moving);
        EXPECT_TRUE(dir.exists("docs/" + otherReadme));
        EXPECT_TRUE(dir.exists("docs/" + otherNotes));
        QDir(dir("docs")).removeRecursively();
        QDir(dir("store/docs")).removeRecursively();
    }

    // README.txt beside Readme.txt: asked about, by the name that is there.
    dir.file("store/Readme.txt", "old");
    dir.file("README.txt", "new");
    QStringList asked;
    hooks.conflict = [&](const QString &target) {
        asked << target;
        return ConflictAnswer::skip;
    };
    EXPECT_EQ(copy(at(dir("README.txt")), at(dir("fold/README.txt")), false, hooks), Outcome::skipped);
    EXPECT_EQ(move(at(dir("README.txt")), at(dir("fold/README.txt")), false, hooks), Outcome::skipped);
    EXPECT_EQ(asked, QStringList({dir("fold/Readme.txt"), dir("fold/Readme.txt")}));
    EXPECT_EQ(namesIn(dir("store")), QStringList{"Readme.txt"});
    EXPECT_EQ(dir.read("store/Readme.txt"), "old");
    EXPECT_EQ(dir.read("README.txt"), "new");
}
