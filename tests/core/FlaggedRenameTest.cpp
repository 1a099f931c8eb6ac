// The renames that never replace, where the file system knows no rename flags (bindfs, sshfs,
// fuse2): against another program that makes the same name with O_EXCL between any two of their
// steps, no file of that program is ever replaced, and a swap that cannot finish says where the
// old item stayed.
#include "FuseMount.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "TestDir.h"

#include <QFile>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return Paths::toNative(path);
}

// The file system lacks the flags: the flagged call says EINVAL, as FUSE does.
int withoutFlags(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat(fromFolder, from, toFolder, to);
}

// Another program that makes a file of its own with O_EXCL at one moment of a rename: before or
// after one of the renameat2 calls the rename makes, through the seam that stands in for them. Over
// the rounds, step 0, 1, 2, … puts its creation into each window between two steps of the rename
// (a claim of the name, a look, a rename over it), whatever the load on the machine.
class ExclusiveCreator {
public:
    ExclusiveCreator(QByteArray path, QByteArray content, int step)
        : m_path(std::move(path)), m_content(std::move(content)), m_step(step)
    {
    }

    // The system's renameat2 on the mount, with the other program acting at the chosen step.
    FlaggedRename::Call call()
    {
        return [this](int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) {
            at(m_steps++);
            const int result = ::renameat2(fromFolder, from, toFolder, to, flags);
            const int error = errno;
            at(m_steps++);
            errno = error;
            return result;
        };
    }
    // Whether the rename had the chosen step at all: past its last one there is no window left.
    bool reached() const { return m_reached; }
    // Whether the other program's file was made.
    bool made() const { return m_made; }

private:
    void at(int step)
    {
        if (step != m_step)
            return;
        m_reached = true;
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        m_made = fd >= 0;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, m_content.constData(), size_t(m_content.size())), m_content.size());
            ::close(fd);
        }
    }

    QByteArray m_path;
    QByteArray m_content;
    int m_step;
    int m_steps = 0;
    bool m_reached = false;
    bool m_made = false;
};

QByteArray readAll(const QByteArray &path)
{
    QFile file(Paths::fromNative(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void write(const QByteArray &path, const QByteArray &content)
{
    QFile file(Paths::fromNative(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class FlaggedRenameRaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("backing");
        dir.folder("mnt");
        // bindfs knows no rename flags: every never-replacing rename takes the fallback.
        mount = std::make_unique<FuseMount>("bindfs", QStringList{"-f", dir("backing"), dir("mnt")});
        if (!mount->isMounted())
            GTEST_SKIP() << mount->why().toStdString();
    }
    QByteArray at(const QString &name) const { return native(dir("mnt/" + name)); }

    TestDir dir;
    std::unique_ptr<FuseMount> mount;
};

} // namespace

TEST_F(FlaggedRenameRaces, ARenameThatNeverReplacesNeverReplacesAFileMadeAtTheSameMoment)
{
    int theirs = 0, ours = 0;
    for (int step = 0;; ++step) {
        SCOPED_TRACE(step);
        const QByteArray mine = at(QStringLiteral("mine-%1").arg(step));
        const QByteArray contested = at(QStringLiteral("contested-%1").arg(step));
        write(mine, "mine");
        ExclusiveCreator other(contested, "theirs", step);
        const int result = FlaggedRename::withoutReplacing(AT_FDCWD, mine, AT_FDCWD, contested, other.call());
        ASSERT_TRUE(result == 0 || result == EEXIST) << result;
        const bool made = other.made();
        EXPECT_FALSE(made && result == 0) << "the other program's file was replaced";
        (made ? theirs : ours) += 1;
        // Nothing is lost: the other program's file where it made it, mine where it ended up.
        EXPECT_EQ(readAll(contested), made ? "theirs" : "mine");
        if (result != 0) {
            EXPECT_EQ(readAll(mine), "mine");
        } else {
            EXPECT_FALSE(QFile::exists(Paths::fromNative(mine)));
        }
        ::unlink(mine.constData());
        ::unlink(contested.constData());
        if (!other.reached())
            break;
    }
    // Both sides won at some step: the other program came before the name was claimed, and after.
    EXPECT_GT(theirs, 0);
    EXPECT_GT(ours, 0);
}

// The swap without RENAME_EXCHANGE takes three renames: the old item aside, the new one into its
// place, the old one to where the new one was. The other program makes a file under the place
// (the second step's target) or the new item's name (the third step's) at any moment.
TEST_F(FlaggedRenameRaces, ASwapInThreeRenamesNeverReplacesAFileMadeAtTheSameMomentAndSaysWhereTheOldItemIs)
{
    int finished = 0, leftAside = 0, undone = 0;
    // The other program makes the place (the second step's target), the new item's name (the
    // third step's) or the name the old item is to go aside under (the first step's).
    for (const char *contestedName : {"place", "new", ".aside"}) {
        for (int step = 0;; ++step) {
            SCOPED_TRACE(QStringLiteral("%1 at step %2").arg(contestedName).arg(step).toStdString());
            const QByteArray fresh = at(QStringLiteral("new"));
            const QByteArray place = at(QStringLiteral("place"));
            const QByteArray aside = at(QStringLiteral(".aside"));
            write(fresh, "new");
            write(place, "old");
            ExclusiveCreator other(at(QLatin1String(contestedName)), "theirs", step);
            bool keptAside = false;
            const int result =
                FlaggedRename::renameAt(AT_FDCWD, fresh, AT_FDCWD, place, RENAME_EXCHANGE, aside, other.call(), &keptAside);
            const QByteArray atFresh = readAll(fresh), atPlace = readAll(place), atAside = readAll(aside);
            if (other.made()) {
                EXPECT_EQ(readAll(at(QLatin1String(contestedName))), "theirs") << "the other program's file stays";
            }
            if (result == 0) {
                ++finished;
                EXPECT_EQ(atPlace, "new");
                EXPECT_EQ(atFresh, "old");
                EXPECT_FALSE(keptAside);
            } else if (keptAside) {
                ++leftAside;
                EXPECT_EQ(atAside, "old") << "where the error says";
            } else {
                ++undone;
                EXPECT_EQ(atPlace, "old") << "put back";
            }
            // Both items are somewhere.
            const QList<QByteArray> held{atFresh, atPlace, atAside};
            EXPECT_EQ(held.count("old"), 1);
            EXPECT_EQ(held.count("new"), 1);
            for (const QByteArray &path : {fresh, place, aside})
                ::unlink(path.constData());
            if (!other.reached())
                break;
        }
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(leftAside, 0) << "the other program took a name the old item needed to come back";
    EXPECT_GT(undone, 0) << "the other program took the name aside first";
}

// The second step of a swap finds its place taken (something came after the old item went
// aside), and the old item cannot go back: it stays aside, and the caller is told so.
TEST(FlaggedRename, ASwapThatCannotPutTheOldItemBackSaysSo)
{
    TestDir dir;
    dir.file("new", "new");
    dir.file("place", "old");
    static QByteArray place;
    place = native(dir("place"));
    static QByteArray fresh;
    fresh = native(dir("new"));
    const FlaggedRename::Call racing = [](int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) {
        // The new item's step into the place: another program was there first.
        if (QByteArray(from) == fresh && QByteArray(to) == place && flags == RENAME_NOREPLACE) {
            const int fd = ::open(place.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        }
        return withoutFlags(fromFolder, from, toFolder, to, flags);
    };
    bool leftAside = false;
    EXPECT_EQ(FlaggedRename::renameAt(AT_FDCWD, fresh, AT_FDCWD, place, RENAME_EXCHANGE, native(dir(".aside")), racing,
                                      &leftAside),
              EEXIST);
    EXPECT_TRUE(leftAside);
    EXPECT_EQ(dir.read(".aside"), "old");
    EXPECT_EQ(dir.read("place"), "theirs");
    EXPECT_EQ(dir.read("new"), "new");
}

// A batch into one folder asks the file system for the flag until a rename shows it lacks it,
// then goes straight to the fallback, which still never replaces; a rename refused for another
// reason (a folder into itself, EINVAL too) teaches it nothing.
TEST(FlaggedRename, ABatchAsksForTheFlagUntilARenameShowsItIsLacking)
{
    TestDir dir;
    static int flagged;
    flagged = 0;
    const FlaggedRename::Call counting = [](int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) {
        if (flags != 0)
            ++flagged;
        return withoutFlags(fromFolder, from, toFolder, to, flags);
    };
    dir.file("d/inner/x", "x");
    std::atomic<bool> lacking{false};
    EXPECT_EQ(FlaggedRename::withoutReplacing(AT_FDCWD, native(dir("d")), AT_FDCWD, native(dir("d/inner/d")), lacking, counting),
              EINVAL);
    EXPECT_FALSE(lacking) << "refused whatever the flags";
    for (const char *name : {"a", "b", "c"})
        dir.file(QString("from/") + name, name);
    dir.file("to/c", "theirs");
    for (const char *name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        const int error = FlaggedRename::withoutReplacing(AT_FDCWD, native(dir(QString("from/") + name)), AT_FDCWD,
                                                          native(dir(QString("to/") + name)), lacking, counting);
        EXPECT_EQ(error, QByteArray(name) == "c" ? EEXIST : 0);
    }
    EXPECT_TRUE(lacking);
    EXPECT_EQ(flagged, 2) << "the folder into itself, then the first file only";
    EXPECT_EQ(dir.read("to/a"), "a");
    EXPECT_EQ(dir.read("to/b"), "b");
    EXPECT_EQ(dir.read("to/c"), "theirs");
    EXPECT_EQ(dir.read("from/c"), "c");
}
