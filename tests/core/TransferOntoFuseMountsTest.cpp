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
#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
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

namespace {

// Names below `folder`, recursively, as paths from it; sorted.
QStringList treeOf(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size() + 1);
    names.sort();
    return names;
}

// A folder as users keep them: links of every sort, names FAT refuses, a file with two names.
void makeAwkwardFolder(TestDir &dir, const QString &folder)
{
    dir.file(folder + "/keep.txt", "kept");
    dir.file(folder + "/sub/data.bin", QByteArray(200000, 'd'));
    dir.symlink(folder + "/link-to-file", "keep.txt");
    dir.symlink(folder + "/link-to-sub", "sub");
    dir.symlink(folder + "/dangling", "nowhere");
    dir.file(folder + "/a:b.txt", "colon");
    dir.file(folder + "/what?", "question");
    dir.file(folder + "/bad|dir/inner.txt", "inside a refused folder");
    dir.file(folder + "/one.txt", "one file, two names");
    ASSERT_EQ(::link(Paths::toNative(dir(folder + "/one.txt")).constData(),
                     Paths::toNative(dir(folder + "/two.txt")).constData()),
              0);
}

// A FAT image of `megabytes` in the test's folder, mounted with fusefat on its "mnt".
std::unique_ptr<FuseMount> mountStick(TestDir &dir, int megabytes)
{
    dir.folder("mnt");
    if (!FuseMount::makeFatImage(dir("stick.img"), megabytes))
        return nullptr;
    return std::make_unique<FuseMount>("fusefat", QStringList{"-f", "-o", "rw+", dir("stick.img"), dir("mnt")});
}

} // namespace

TEST(TransferOntoFuseMounts, WhatTheTargetCannotHoldIsLeftOutNamedOnceAndStaysInAMovedSource)
{
    TestDir dir;
    makeAwkwardFolder(dir, "copied");
    makeAwkwardFolder(dir, "moved");
    dir.symlink("lone-link", "copied");
    const auto mount = mountStick(dir, 16);
    ASSERT_TRUE(mount);
    if (!mount->isMounted())
        GTEST_SKIP() << mount->why().toStdString();

    const QStringList leftOut = {"dangling", "link-to-file", "link-to-sub", "a:b.txt", "what?", "bad|dir"};
    for (const bool moving : {false, true}) {
        const QString name = moving ? "moved" : "copied";
        SCOPED_TRACE(name.toStdString());
        Hooks hooks;
        QStringList told;
        hooks.leftOut = [&](const QString &line) { told << line; };
        const LocalPath source = at(dir(name)), target = at(dir("mnt/" + name));
        EXPECT_EQ(moving ? move(source, target, false, hooks) : copy(source, target, false, hooks), Outcome::done);

        EXPECT_EQ(dir.read("mnt/" + name + "/keep.txt"), "kept");
        EXPECT_EQ(dir.read("mnt/" + name + "/sub/data.bin"), QByteArray(200000, 'd'));
        EXPECT_EQ(dir.read("mnt/" + name + "/one.txt"), "one file, two names");
        EXPECT_EQ(dir.read("mnt/" + name + "/two.txt"), "one file, two names");
        EXPECT_EQ(treeOf(dir("mnt/" + name)), QStringList({"keep.txt", "one.txt", "sub", "sub/data.bin", "two.txt"}));

        ASSERT_EQ(told.size(), leftOut.size() + 1) << told.join('\n').toStdString();
        for (const QString &item : leftOut)
            EXPECT_EQ(told.filter(name + "/" + item + ":").size(), 1) << item.toStdString();
        // Which of the two names the walk meets first is the folder's order.
        EXPECT_EQ(told.filter(QRegularExpression("^" + name + "/(one|two)\\.txt: copied as a file of its own")).size(), 1)
            << told.join('\n').toStdString();

        if (moving) { // exactly what the stick could not hold stays
            EXPECT_EQ(treeOf(dir(name)), QStringList({"a:b.txt", "bad|dir", "bad|dir/inner.txt", "dangling", "link-to-file",
                                                     "link-to-sub", "what?"}));
        } else {
            EXPECT_EQ(dir.read("copied/a:b.txt"), "colon");
        }
    }

    // A link on its own is left out as well, and said; the rest of a batch goes on.
    Hooks hooks;
    QStringList told;
    hooks.leftOut = [&](const QString &line) { told << line; };
    EXPECT_EQ(move(at(dir("lone-link")), at(dir("mnt/lone-link")), false, hooks), Outcome::skipped);
    EXPECT_TRUE(dir.exists("lone-link"));
    EXPECT_FALSE(dir.exists("mnt/lone-link"));
    EXPECT_EQ(told, QStringList{"lone-link: not copied: the target holds no symbolic links"});
}

TEST(TransferOntoFuseMounts, AFullStickFailsTheCopyWholeAndKeepsTheSource)
{
    // Out of room is no item the stick cannot hold: nothing of the folder arrives, nothing of
    // the source goes.
    TestDir dir;
    dir.file("big/small.txt", "small");
    dir.symlink("big/link", "small.txt");
    dir.file("big/huge.bin", QByteArray(3 << 20, 'h'));
    const auto mount = mountStick(dir, 2);
    ASSERT_TRUE(mount);
    if (!mount->isMounted())
        GTEST_SKIP() << mount->why().toStdString();

    Hooks hooks;
    EXPECT_THROW(move(at(dir("big")), at(dir("mnt/big")), false, hooks), UserError);
    EXPECT_EQ(treeOf(dir("mnt")), QStringList());
    EXPECT_EQ(treeOf(dir("big")), QStringList({"huge.bin", "link", "small.txt"}));
    EXPECT_EQ(dir.read("big/huge.bin"), QByteArray(3 << 20, 'h'));
}

TEST(TransferOntoFuseMounts, AMergeNeverReplacesAnItemTheStickHoldsUnderAnotherName)
{
    TestDir dir;
    dir.file("docs/README.txt", "mine");
    dir.file("docs/same.txt", "new same");
    dir.file("docs/new.txt", "new");
    const auto mount = mountStick(dir, 16);
    ASSERT_TRUE(mount);
    if (!mount->isMounted())
        GTEST_SKIP() << mount->why().toStdString();
    dir.file("mnt/docs/Readme.txt", "the stick's own");
    dir.file("mnt/docs/same.txt", "old same");

    Hooks hooks;
    QStringList told;
    hooks.leftOut = [&](const QString &line) { told << line; };
    EXPECT_EQ(move(at(dir("docs")), at(dir("mnt/docs")), true, hooks), Outcome::done);

    EXPECT_EQ(dir.read("mnt/docs/Readme.txt"), "the stick's own");
    EXPECT_EQ(dir.read("mnt/docs/same.txt"), "new same") << "an item of the very name is replaced";
    EXPECT_EQ(dir.read("mnt/docs/new.txt"), "new");
    EXPECT_EQ(treeOf(dir("docs")), QStringList{"README.txt"}) << "the move keeps what did not go in";
    EXPECT_EQ(dir.read("docs/README.txt"), "mine");
    EXPECT_EQ(told, QStringList{"docs/README.txt: not copied: the target does not tell its name from \"Readme.txt\""});
}
