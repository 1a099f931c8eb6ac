// The private temporary folder of a run that was killed (and so never removed its own) goes when
// a later run starts; what a running process owns or holds locked, what another user owns,
// anything not made as the program makes its folders (name, mode, lock file), and anything the
// journal does not prove that run made (an archive unpacked there, another program) stay.
#include "Platform/PrivateTempFolder.h"
#include "Platform/ProcessOwner.h"
#include "Platform/WriteJournal.h"
#include "ScopedEnv.h"
#include "Services/Transfer/TreeRemoval.h"
#include "TestDir.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended, with a start time it may have had.
QByteArray endedOwner()
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    EXPECT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    return QByteArray::number(qint64(child)) + "-12345-";
}

// What a killed run leaves: its lock file, a member on its way into an archive, and a folder it
// had made read-only; the folder has the mode the program gives it.
void fillLikeARun(TestDir &dir, const QString &folder)
{
    dir.file(folder + "/" + PrivateTempFolder::lockFileName);
    dir.file(folder + "/Quorin-archive-copy-1/member.bin", QByteArray(1 << 16, 'm'));
    dir.file(folder + "/locked/inner", "x");
    dir.setMode(folder + "/locked", 0500);
    dir.setMode(folder, 0700);
}

// The record its run made of it, in that run's log.
void recordAsItsRun(TestDir &dir, const QString &folder)
{
    const QByteArray name = folder.toUtf8();
    const int parent = ::open(dir.native({}).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    WriteJournal::Seams::noteTemporaryOf(PrivateTempFolder::ownerOf(name), parent, name);
    ::close(parent);
}

} // namespace

TEST(PrivateTempFolder, AKilledRunsFolderGoesAndARunningOnesStays)
{
    TestDir dir;
    const QString killed = "Quorin-" + endedOwner() + "AbCd12";
    fillLikeARun(dir, killed);
    recordAsItsRun(dir, killed);
    dir.file("Quorin-AbCd12/item", "a folder without an owner in its name");
    PrivateTempFolder::removeAll();
    {
        const ScopedEnv temporary("TMPDIR", dir.native({}));
        PrivateTempFolder::folder("Quorin-archive");
        const QString root = PrivateTempFolder::rootForTesting();
        EXPECT_EQ(QFileInfo(root).path(), dir.path());
        // Named so that a later run keeps it while this one runs, and removes it once it has ended.
        const QString pattern = "^Quorin-" + ProcessOwner::self() + "[A-Za-z0-9]{6}$";
        EXPECT_TRUE(QRegularExpression(pattern).match(QFileInfo(root).fileName()).hasMatch()) << root.toStdString();
        TreeRemoval::removeEndedRunsPrivateFolders(dir.path());
        EXPECT_FALSE(dir.exists(killed)) << "the killed run's folder goes";
        EXPECT_TRUE(dir.exists("Quorin-AbCd12/item"));
        EXPECT_TRUE(QFileInfo::exists(root + "/Quorin-archive"));
    }
    PrivateTempFolder::removeAll();
}

// Only this user's folders named after an ended process, made as a run makes them and not held
// by a run, go; a link of such a name is not followed.
TEST(PrivateTempFolder, OnlyFoldersOfEndedRunsOfThisUserGo)
{
    TestDir dir;
    const QString ended = "Quorin-" + endedOwner();
    const QString self = QByteArray::number(qint64(::getpid()));
    enum Kind { folder, file, link, othersFolder, usersFolder, openMode, noLockFile, heldLock, unrecorded };
    struct Case {
        QString name;
        Kind kind;
        bool goes;
    };
    QList<Case> cases = {
        {ended + "AbCd12", folder, true},
        {"Quorin-" + self + "-1-AbCd12", folder, true}, // our id, taken over from an ended process
        {"Quorin-" + ProcessOwner::self() + "AbCd12", folder, false}, // this process
        {"Quorin-AbCd12", folder, false}, // no owner in the name
        {ended + "AbCd12.part", folder, false},
        {ended + "Ab-d12", folder, false},
        {ended + "AbCd123", folder, false},
        {"quorin-" + endedOwner() + "AbCd12", folder, false},
        {ended + "File01", file, false},
        {ended + "Link01", link, false},
        {"Quorin-2025-12-backup", usersFolder, false}, // the user's own, whatever its name says
        {ended + "Open77", openMode, false},
        {ended + "NoLock", noLockFile, false},
        {ended + "Held01", heldLock, false}, // a run whose id means nothing here: it holds its lock
        {ended + "Unrec1", unrecorded, false}, // made as a run makes it, but by no run: no record
    };
    // Only root can give a folder to another user, and only root could remove that user's folder.
    if (::geteuid() == 0)
        cases.append({ended + "Other1", othersFolder, false});
    dir.file("elsewhere/kept", "the link's target");
    QList<int> locks;
    const auto unlock = qScopeGuard([&] {
        for (int fd : locks)
            ::close(fd);
    });
    for (const Case &c : cases) {
        switch (c.kind) {
        case folder:
        case othersFolder:
        case heldLock:
        case unrecorded:
            fillLikeARun(dir, c.name);
            break;
        case file:
            dir.file(c.name, "a file");
            break;
        case link:
            dir.symlink(c.name, dir("elsewhere"));
            break;
        case usersFolder:
            dir.file(c.name + "/notes.txt", "the user's own");
            break;
        case openMode:
            fillLikeARun(dir, c.name);
            dir.setMode(c.name, 0755);
            break;
        case noLockFile:
            fillLikeARun(dir, c.name);
            ASSERT_EQ(::unlink(dir.native((c.name + "/" + PrivateTempFolder::lockFileName).toUtf8()).constData()), 0);
            break;
        }
        if (c.kind == othersFolder) {
            ASSERT_EQ(::lchown(dir.native(c.name.toUtf8()).constData(), 65534, 65534), 0);
        }
        if (c.kind != unrecorded && PrivateTempFolder::ownerOf(c.name.toUtf8()).size() > 0)
            recordAsItsRun(dir, c.name);
        if (c.kind == heldLock) {
            locks << ::open(dir.native((c.name + "/" + PrivateTempFolder::lockFileName).toUtf8()).constData(),
                            O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(locks.last(), LOCK_EX), 0);
        }
    }

    TreeRemoval::removeEndedRunsPrivateFolders(dir.path());

    for (const Case &c : cases)
        EXPECT_EQ(dir.exists(c.name), !c.goes) << c.name.toStdString();
    EXPECT_EQ(dir.read("elsewhere/kept"), "the link's target");
    EXPECT_EQ(dir.read("Quorin-2025-12-backup/notes.txt"), "the user's own");
    for (const Case &c : cases)
        if (dir.exists(c.name + "/locked"))
            dir.setMode(c.name + "/locked", 0755); // so that the fixture can clean up
}
