#include "Models/Paths.h"
#include "Refusal.h"
#include "ScopedEnv.h"
#include "SmallVolume.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Trash/FreedesktopTrash.h"
#include "TestDir.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A home whose data folder does not exist yet, and the trash in it.
class Trash : public ::testing::Test {
protected:
    TestDir home;
    TestDir dir;
    ScopedEnv homeGuard{"HOME", home.native({})};
    ScopedEnv dataGuard{"XDG_DATA_HOME", home.native("share")};

    LocalPath item(const QByteArray &relative) const { return LocalPath::fromNative(dir.native(relative)); }
    QByteArray info(const QByteArray &name) const { return home.rawRead("share/Trash/info/" + name + ".trashinfo"); }
};

} // namespace

TEST_F(Trash, ItemsGoToTheHomeTrashAsThemselves)
{
    dir.rawFile("plain.txt", "bye");
    dir.rawFolder("folder");
    dir.rawFile("folder/inner", "in");
    // Qt's trash cannot take a dangling link: it looks for the file the link leads to.
    dir.rawSymlink("dangling", "nowhere");
    dir.rawFile("caf\xE9", "latin-1 name");

    const struct {
        QByteArray name;
        QByteArray pathInInfo;
    } rows[] = {
        {"plain.txt", dir.native("plain.txt")},
        {"folder", dir.native("folder")},
        {"dangling", dir.native("dangling")},
        {"caf\xE9", dir.native("caf") + "%E9"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        FileSystemService::trashItem(item(row.name));
        EXPECT_FALSE(dir.rawExists(row.name));
        EXPECT_TRUE(home.rawExists("share/Trash/files/" + row.name));
        const QByteArray text = info(row.name);
        EXPECT_TRUE(text.startsWith("[Trash Info]\nPath=" + row.pathInInfo + "\nDeletionDate=")) << text.toStdString();
        EXPECT_TRUE(QRegularExpression("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$").match(QString::fromLatin1(text)).hasMatch())
            << text.toStdString();
    }
    EXPECT_EQ(home.rawRead("share/Trash/files/folder/inner"), "in");
    EXPECT_EQ(home.rawRead("share/Trash/files/caf\xE9"), "latin-1 name");
    char target[64] = {};
    EXPECT_EQ(::readlink(home.native("share/Trash/files/dangling").constData(), target, sizeof target - 1), 7);
    EXPECT_STREQ(target, "nowhere");
    for (const QByteArray folder : {"share", "share/Trash", "share/Trash/files", "share/Trash/info"})
        EXPECT_EQ(modeOf(home.native(folder)), 0700u) << folder.toStdString();
}

TEST_F(Trash, ANameAlreadyInTheTrashGetsANumber)
{
    dir.rawFolder("a");
    dir.rawFolder("b");
    dir.rawFolder("c");
    for (const QByteArray folder : {"a", "b", "c"})
        dir.rawFile(folder + "/x.txt", folder);
    for (const QByteArray folder : {"a", "b", "c"})
        FileSystemService::trashItem(item(folder + "/x.txt"));
    EXPECT_EQ(home.rawNames("share/Trash/files"), (QList<QByteArray>{"x.2.txt", "x.3.txt", "x.txt"}));
    EXPECT_EQ(home.rawRead("share/Trash/files/x.txt"), "a");
    EXPECT_EQ(home.rawRead("share/Trash/files/x.3.txt"), "c");
    EXPECT_TRUE(info("x.2.txt").contains("Path=" + dir.native("b/x.txt") + "\n"));
}

// A batch holds the can open: names are numbered around what files/ holds (here a name without
// its record), and the deletion date is the wall clock of the zone the batch runs in.
TEST_F(Trash, AHeldCanNumbersNamesAndDatesThemInTheLocalZone)
{
    ScopedEnv zone("TZ", "IST-5:30");
    const auto zoneBack = qScopeGuard([] { ::tzset(); });
    dir.rawFolder("a");
    dir.rawFolder("b");
    for (const QByteArray folder : {"a", "b"})
        dir.rawFile(folder + "/x.txt", folder);
    FileSystemService::trashItem(item("a/x.txt"));
    ASSERT_EQ(::unlink(home.native("share/Trash/info/x.txt.trashinfo").constData()), 0);
    dir.rawFile("a/x.txt", "a again");

    FreedesktopTrash::Can can = FreedesktopTrash::canFor(item("a/x.txt"));
    FreedesktopTrash::hold(can);
    ASSERT_TRUE(can.held);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(FreedesktopTrash::moveInto(can, item("a/x.txt")), "x.2.txt");
    EXPECT_EQ(FreedesktopTrash::moveInto(can, item("b/x.txt")), "x.3.txt");
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(home.rawRead("share/Trash/files/x.2.txt"), "a again");
    EXPECT_EQ(home.rawRead("share/Trash/files/x.3.txt"), "b");
    EXPECT_EQ(home.rawNames("share/Trash/info"), (QList<QByteArray>{"x.2.txt.trashinfo", "x.3.txt.trashinfo"}));
    const QByteArray text = info("x.3.txt");
    EXPECT_TRUE(text.startsWith("[Trash Info]\nPath=" + dir.native("b/x.txt") + "\nDeletionDate=")) << text.toStdString();
    const QRegularExpressionMatch date = QRegularExpression("DeletionDate=(\\S+)\n").match(QString::fromLatin1(text));
    ASSERT_TRUE(date.hasMatch()) << text.toStdString();
    // The wall clock in India, read as if it were UTC, lies 5:30 ahead of the moments around it.
    const QDateTime wall = QDateTime::fromString(date.captured(1), Qt::ISODate);
    const QDateTime shown = QDateTime(wall.date(), wall.time(), Qt::UTC).addSecs(-19800);
    EXPECT_GE(shown, before.addSecs(-1));
    EXPECT_LE(shown, after.addSecs(1));
}

TEST_F(Trash, FailuresAreReportedAndTheItemStays)
{
    dir.rawFile("keep.txt", "keep");
    EXPECT_FALSE(refusal([&] { FileSystemService::trashItem(item("missing")); }).isEmpty());

    // The trash folder cannot be made where a file is in the way.
    home.rawFile("blocker", "file");
    {
        ScopedEnv blocked("XDG_DATA_HOME", home.native("blocker/share"));
        const QString message = refusal([&] { FileSystemService::trashItem(item("keep.txt")); });
        EXPECT_TRUE(message.startsWith("Cannot move to the Trash: " + dir("keep.txt") + ": the Trash folder"))
            << message.toStdString();
        EXPECT_EQ(dir.rawRead("keep.txt"), "keep");
    }

    // A move that the system refuses (a folder into the trash inside itself) leaves no record.
    const LocalPath share = LocalPath::fromNative(home.native("share"));
    FileSystemService::trashItem(item("keep.txt"));
    ASSERT_EQ(home.rawNames("share/Trash/info"), QList<QByteArray>{"keep.txt.trashinfo"});
    EXPECT_FALSE(refusal([&] { FileSystemService::trashItem(share); }).isEmpty());
    EXPECT_TRUE(home.rawExists("share/Trash/files/keep.txt"));
    EXPECT_EQ(home.rawNames("share/Trash/info"), QList<QByteArray>{"keep.txt.trashinfo"});
}

// The trash at the top of another volume, made into a folder of a test (its own mount top).
TEST(TopdirTrash, PerUserFolderAndRelativePaths)
{
    const uid_t uid = ::getuid();
    const QByteArray id = QByteArray::number(uid);
    const struct {
        const char *label;
        std::function<void(TestDir &)> prepare;
        QByteArray expectedFolder; // relative to the volume; empty: refused
    } rows[] = {
        {"no shared trash", [](TestDir &) {}, ".Trash-" + id},
        {"a shared trash with the sticky bit",
         [](TestDir &v) {
             v.rawFolder(".Trash");
             ::chmod(v.native(".Trash").constData(), 01777);
         },
         ".Trash/" + id},
        {"a shared trash without the sticky bit", [](TestDir &v) { v.rawFolder(".Trash"); }, ".Trash-" + id},
        {"a link as the shared trash",
         [](TestDir &v) {
             v.rawFolder("elsewhere");
             ::chmod(v.native("elsewhere").constData(), 01777);
             v.rawSymlink(".Trash", "elsewhere");
         },
         ".Trash-" + id},
        {"a link as the user's trash", [id](TestDir &v) { v.rawSymlink(".Trash-" + id, "/tmp"); }, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        TestDir volume;
        row.prepare(volume);
        const auto can = FreedesktopTrash::topdirCan(volume.native({}), uid);
        if (row.expectedFolder.isEmpty()) {
            EXPECT_FALSE(can);
            continue;
        }
        ASSERT_TRUE(can);
        EXPECT_EQ(can->folder, volume.native(row.expectedFolder));
        EXPECT_EQ(modeOf(volume.native(row.expectedFolder + "/files")), 0700u);

        volume.rawFolder("sub");
        volume.rawFile("sub/f\xFF", "data");
        const QByteArray name = FreedesktopTrash::moveInto(*can, LocalPath::fromNative(volume.native("sub/f\xFF")));
        EXPECT_EQ(name, "f\xFF");
        EXPECT_EQ(volume.rawRead(row.expectedFolder + "/files/f\xFF"), "data");
        EXPECT_TRUE(volume.rawRead(row.expectedFolder + "/info/f\xFF.trashinfo").contains("\nPath=sub/f%FF\n"));
    }
}

// A volume that would take a Trash but is too full now for its folders says so, with the
// system's reason, rather than that it has no Trash.
TEST_F(Trash, AVolumeTooFullForItsTrashFolderSaysWhy)
{
    dir.rawFolder("vol");
    SmallVolume volume(dir("vol"), "size=1m,nr_inodes=32");
    if (!volume.isMounted())
        GTEST_SKIP() << SmallVolume::skipReason();
    dir.rawFile("vol/item", "stays");
    ASSERT_TRUE(volume.useUpFiles());
    EXPECT_EQ(refusal([&] { FileSystemService::trashItem(item("vol/item")); }),
              "Cannot move to the Trash: " + dir("vol/item") + ": the Trash folder " + dir("vol/.Trash-") +
                  QString::number(::getuid()) + " cannot be made (No space left on device)");
    EXPECT_EQ(dir.rawRead("vol/item"), "stays");
}

// A volume mounted on a folder is the top of its own file system: no Trash can take it, and the
// file system that holds the mount point gets no trash folder on the way to that answer.
TEST_F(Trash, AMountPointIsRefusedWithNothingMade)
{
    dir.rawFolder("mounted");
    if (::mount("quorin-test", dir.native("mounted").constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root)";
    const auto unmount = qScopeGuard([&] { ::umount2(dir.native("mounted").constData(), MNT_DETACH); });
    const QString message = refusal([&] { FileSystemService::trashItem(item("mounted")); });
    EXPECT_EQ(message, "Cannot move to the Trash: " + dir("mounted") + ": its volume has no Trash that can take it");
    EXPECT_EQ(dir.rawNames(), QList<QByteArray>{"mounted"}) << "no .Trash folder beside the mount point";
    EXPECT_TRUE(dir.rawExists("mounted"));

    // An item inside the mounted volume goes to that volume's own trash.
    dir.rawFile("mounted/inner.txt", "in");
    FileSystemService::trashItem(item("mounted/inner.txt"));
    const QByteArray trash = "mounted/.Trash-" + QByteArray::number(::getuid());
    EXPECT_EQ(dir.rawRead(trash + "/files/inner.txt"), "in");
    EXPECT_EQ(dir.rawNames(), QList<QByteArray>{"mounted"});
}

// A name too long for the Trash's records is shortened before its extension, and never inside a
// character; the full name stays in the record.
TEST_F(Trash, ALongNameIsShortenedBetweenCharactersAndKeepsItsExtension)
{
    const QByteArray e = "\xC3\x89"; // É
    const QByteArray ja = "\xE6\x97\xA5"; // 日
    const struct {
        const char *label;
        QByteArray name;
        QByteArray inTrash;
    } rows[] = {
        {"two-byte letters", e.repeated(123) + ".txt", e.repeated(116) + ".txt"},
        {"plain letters", QByteArray(246, 'L') + ".txt", QByteArray(233, 'L') + ".txt"},
        {"three-byte letters, no extension", "a" + ja.repeated(84), "a" + ja.repeated(78)},
        {"bytes that are not UTF-8", QByteArray(250, '\xFF'), QByteArray(237, '\xFF')},
        {"an extension longer than half the room", "abc." + e.repeated(122), "abc." + e.repeated(116)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        dir.rawFile(row.name, "long");
        FileSystemService::trashItem(item(row.name));
        EXPECT_TRUE(home.rawExists("share/Trash/files/" + row.inTrash));
        EXPECT_TRUE(info(row.inTrash).contains("Path=" + dir.native(row.name).toPercentEncoding("/") + "\n"));
    }
    // A second item of the name: its number goes before the extension too.
    dir.rawFile(rows[0].name, "again");
    FileSystemService::trashItem(item(rows[0].name));
    EXPECT_EQ(home.rawRead("share/Trash/files/" + e.repeated(116) + ".2.txt"), "again");
}

// A Trash folder that refuses the item is named as the one that refused, not the item, whose own
// folder is fine.
TEST_F(Trash, AFolderOfTheTrashThatRefusesIsNamed)
{
    dir.rawFile("first.txt", "makes the trash");
    FileSystemService::trashItem(item("first.txt"));
    for (const QByteArray folder : {"files", "info"}) {
        SCOPED_TRACE(folder.toStdString());
        const QByteArray path = home.native("share/Trash/" + folder);
        // Root passes any mode: an immutable folder refuses it too.
        const bool root = ::geteuid() == 0;
        int flags = 0;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto restore = qScopeGuard([&] {
            if (root) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            } else {
                ::chmod(path.constData(), 0700);
            }
            ::close(fd);
        });
        if (root) {
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
                GTEST_SKIP() << "no file flags here";
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                GTEST_SKIP() << "no immutable folders here";
        } else {
            ASSERT_EQ(::chmod(path.constData(), 0500), 0);
        }
        dir.rawFile("keep.txt", "keep");
        EXPECT_EQ(refusal([&] { FileSystemService::trashItem(item("keep.txt")); }),
                  "Cannot move to the Trash: " + dir("keep.txt") + ": the Trash folder " + QString::fromUtf8(path) +
                      " cannot take it (" + FileSystemError::reasonText(root ? EPERM : EACCES) + ")");
        EXPECT_EQ(dir.rawRead("keep.txt"), "keep");
        EXPECT_EQ(home.rawNames("share/Trash/info"), QList<QByteArray>{"first.txt.trashinfo"}) << "no record left";
    }
}
