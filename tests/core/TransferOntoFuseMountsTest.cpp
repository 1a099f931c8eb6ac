// The local copy engine onto real FUSE mounts that behave as the media users carry: a mount that
// refuses modes, owners and extended attributes, one that refuses renames, and a FAT image. The
// data arrives whole, nothing temporary stays, a move removes its source, and what the target
// could not keep is told once.
#include "FuseMount.h"
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Models/Paths.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/LocalTransfer.h"
#include "TestDir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/xattr.h>

using namespace LocalTransfer;

namespace {

LocalPath at(const QString &path)
{
    return LocalPath::fromString(path);
}

size_t indexOf(ItemAttributesCopy::Aspect aspect)
{
    return size_t(__builtin_ctz(aspect));
}

} // namespace

TEST(TransferOntoFuseMounts, CopiesAndMovesArriveWholeAndSayOnceWhatWasNotKept)
{
    struct Mount {
        const char *label;
        QString program;
        QStringList options;
        bool fat;            // over a FAT image rather than a folder
        bool modesRefused;   // the target keeps no mode a copy gives
    } const mounts[] = {
        {"bindfs refusing modes, owners and attributes", "bindfs", {"--chmod-deny", "--chown-deny", "--xattr-none"}, false, true},
        {"bindfs refusing renames", "bindfs", {"--rename-deny"}, false, false},
        {"fusefat", "fusefat", {"-o", "rw+"}, true, true},
    };
    for (const Mount &m : mounts) {
        SCOPED_TRACE(m.label);
        TestDir dir;
        dir.file("src/tool.sh", "#!/bin/sh\n");
        dir.setMode("src/tool.sh", 0755);
        dir.file("src/box/data.bin", QByteArray(300000, 'd'));
        dir.setMode("src/box/data.bin", 0644);
        dir.setMode("src/box", 0755);
        dir.file("single.txt", "one file");
        dir.setMode("single.txt", 0644);
        dir.file("moved.txt", "moved file");
        dir.setMode("moved.txt", 0644);
        dir.file("album/sub/photo.jpg", QByteArray(70000, 'p'));
        dir.folder("mnt");
        QString backing = dir.folder("backing");
        if (m.fat) {
            backing = dir("stick.img");
            ASSERT_TRUE(FuseMount::makeFatImage(backing, 16));
        }
        const FuseMount mount(m.program, QStringList{"-f"} << m.options << backing << dir("mnt"));
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();

        Hooks hooks;
        std::vector<NotKept> told;
        hooks.notKept = [&](const NotKept &notKept) { told.push_back(notKept); };
        // A file first: what a refused rename leaves is still open when it is removed.
        EXPECT_EQ(copy(at(dir("single.txt")), at(dir("mnt/single.txt")), false, hooks), Outcome::done);
        EXPECT_EQ(copy(at(dir("src")), at(dir("mnt/src")), false, hooks), Outcome::done);
        // Another file system: the move copies, then removes its source.
        EXPECT_EQ(move(at(dir("moved.txt")), at(dir("mnt/moved.txt")), false, hooks), Outcome::done);
        // fusefat renames a folder without what it holds: a move must never take that for a copy.
        EXPECT_EQ(move(at(dir("album")), at(dir("mnt/album")), false, hooks), Outcome::done);
        EXPECT_EQ(dir.read("mnt/album/sub/photo.jpg"), QByteArray(70000, 'p'));
        EXPECT_FALSE(dir.exists("album"));

        EXPECT_EQ(dir.read("mnt/src/tool.sh"), "#!/bin/sh\n");
        EXPECT_EQ(dir.read("mnt/src/box/data.bin"), QByteArray(300000, 'd'));
        EXPECT_EQ(dir.read("mnt/single.txt"), "one file");
        EXPECT_EQ(dir.read("mnt/moved.txt"), "moved file");
        EXPECT_FALSE(dir.exists("moved.txt"));
        const QStringList names =
            QDir(dir("mnt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        EXPECT_EQ(names.filter("quorin", Qt::CaseInsensitive), QStringList()) << "no temporary item is left";

        // What would be replaced stays whole where the rename over it is refused, and the
        // copy that could not take its place goes.
        dir.file("single.txt", "a newer file");
        const size_t toldBefore = told.size();
        const bool replaced = [&] {
            try {
                return copy(at(dir("single.txt")), at(dir("mnt/single.txt")), true, hooks) == Outcome::done;
            } catch (const UserError &) {
                return false;
            }
        }();
        EXPECT_EQ(dir.read("mnt/single.txt"), replaced ? "a newer file" : "one file");
        EXPECT_EQ(replaced, m.program != "bindfs" || !m.options.contains("--rename-deny"));
        EXPECT_EQ(QDir(dir("mnt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).filter("quorin", Qt::CaseInsensitive),
                  QStringList());
        told.resize(toldBefore);

        if (m.modesRefused) {
            ASSERT_EQ(told.size(), 4u) << "once per item";
            EXPECT_EQ(told[0][indexOf(ItemAttributesCopy::permissions)], 1);
            EXPECT_GE(told[1][indexOf(ItemAttributesCopy::permissions)], 1);
            EXPECT_EQ(told[2][indexOf(ItemAttributesCopy::permissions)], 1);
        } else {
            EXPECT_TRUE(told.empty()) << "a mount that keeps everything has nothing to tell";
            EXPECT_EQ(QFileInfo(dir("mnt/src/tool.sh")).permissions() & QFile::ExeOwner, QFile::ExeOwner);
        }
    }
}

// Off a mount that refuses renames, a moved file cannot be set aside before it goes: it is removed
// by its name, as mv does, and the move leaves its source in one place only.
TEST(TransferOntoFuseMounts, AMoveOffAMountThatRefusesRenamesRemovesItsSourceByName)
{
    TestDir dir;
    dir.file("backing/notes.txt", "notes");
    dir.file("backing/album/photo.jpg", QByteArray(70000, 'p'));
    dir.folder("out");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir("backing"), dir.folder("mnt")});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    for (const char *name : {"notes.txt", "album"}) {
        SCOPED_TRACE(name);
        const QString source = dir(QStringLiteral("mnt/") + name);
        EXPECT_EQ(move(at(source), at(dir(QStringLiteral("out/") + name)), false, Hooks{}), Outcome::done);
        EXPECT_FALSE(dir.exists(QStringLiteral("backing/") + name));
    }
    EXPECT_EQ(dir.read("out/notes.txt"), "notes");
    EXPECT_EQ(dir.read("out/album/photo.jpg"), QByteArray(70000, 'p'));
    EXPECT_EQ(QDir(dir("backing")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}
