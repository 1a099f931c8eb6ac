// The renames that never replace, where the file system knows no rename flags (bindfs, sshfs,
// fuse2): against another program that makes the same name with O_EXCL at the same moment, no
// file of that program is ever replaced, and a swap that cannot finish says where the old item
// stayed.
#include "FuseMount.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "TestDir.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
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

// Another program that makes a file of its own with O_EXCL, at a moment of each round drawn
// anew, so that over the rounds its creation falls into every step of the rename it races.
class ExclusiveCreator {
public:
    ExclusiveCreator() : m_thread([this] { run(); }) {}
    ~ExclusiveCreator()
    {
        m_stop = true;
        m_thread.join();
    }

    // Starts a round: after `delay` the name `path` is made, holding `content`.
    void start(const QByteArray &path, const QByteArray &content, std::chrono::nanoseconds delay)
    {
        m_path = path;
        m_content = content;
        m_delay = delay;
        m_round.fetch_add(1, std::memory_order_release);
    }
    // Waits for the round to end; whether the file was made.
    bool made()
    {
        while (m_done.load(std::memory_order_acquire) != m_round.load())
            std::this_thread::yield();
        return m_made;
    }

private:
    void run()
    {
        int seen = 0;
        while (!m_stop) {
            const int round = m_round.load(std::memory_order_acquire);
            if (round == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = round;
            const auto until = std::chrono::steady_clock::now() + m_delay;
            while (std::chrono::steady_clock::now() < until) {
            }
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            m_made = fd >= 0;
            if (fd >= 0) {
                EXPECT_EQ(::write(fd, m_content.constData(), size_t(m_content.size())), m_content.size());
                ::close(fd);
            }
            m_done.store(round, std::memory_order_release);
        }
    }

    QByteArray m_path;
    QByteArray m_content;
    std::chrono::nanoseconds m_delay{0};
    bool m_made = false;
    std::atomic<int> m_round{0};
    std::atomic<int> m_done{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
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

// Delays for the other program spread over about twice the time the rename took so far.
class Timing {
public:
    std::chrono::nanoseconds next()
    {
        return std::chrono::nanoseconds(std::uniform_int_distribution<long>(0, 2 * m_average)(m_random));
    }
    template <typename Step>
    auto measure(Step step)
    {
        const auto begin = std::chrono::steady_clock::now();
        const auto result = step();
        const long took = long(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count());
        m_average += (took - m_average) / 8;
        return result;
    }

private:
    std::mt19937 m_random{79};
    long m_average = 100000;
};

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
    static constexpr int rounds = 2000;
};

} // namespace

TEST_F(FlaggedRenameRaces, ARenameThatNeverReplacesNeverReplacesAFileMadeAtTheSameMoment)
{
    ExclusiveCreator other;
    Timing timing;
    int theirs = 0, ours = 0, replaced = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray mine = at(QStringLiteral("mine-%1").arg(round));
        const QByteArray contested = at(QStringLiteral("contested-%1").arg(round));
        write(mine, "mine");
        other.start(contested, "theirs", timing.next());
        const int result = timing.measure([&] { return FlaggedRename::withoutReplacing(AT_FDCWD, mine, AT_FDCWD, contested); });
        const bool made = other.made();
        ASSERT_TRUE(result == 0 || result == EEXIST) << round << ": " << result;
        if (made && result == 0)
            ++replaced;
        (made ? theirs : ours) += 1;
        // Nothing is lost: the other program's file where it made it, mine where it ended up.
        EXPECT_EQ(readAll(contested), made ? "theirs" : "mine") << round;
        if (result != 0) {
            EXPECT_EQ(readAll(mine), "mine") << round;
        } else {
            EXPECT_FALSE(QFile::exists(Paths::fromNative(mine))) << round;
        }
        ::unlink(mine.constData());
        ::unlink(contested.constData());
    }
    EXPECT_EQ(replaced, 0) << "files of the other program replaced in " << rounds << " rounds";
    // Both sides won rounds: the race was run, not one side's walk-over.
    EXPECT_GT(theirs, 0);
    EXPECT_GT(ours, 0);
}

// The swap without RENAME_EXCHANGE takes three renames: the old item aside, the new one into its
// place, the old one to where the new one was. The other program makes a file under the place
// (the second step's target) or the new item's name (the third step's) at any moment.
TEST_F(FlaggedRenameRaces, ASwapInThreeRenamesNeverReplacesAFileMadeAtTheSameMomentAndSaysWhereTheOldItemIs)
{
    ExclusiveCreator other;
    Timing timing;
    int finished = 0, leftAside = 0, undone = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray fresh = at(QStringLiteral("new-%1").arg(round));
        const QByteArray place = at(QStringLiteral("place-%1").arg(round));
        const QByteArray aside = at(QStringLiteral(".aside-%1").arg(round));
        write(fresh, "new");
        write(place, "old");
        const QByteArray &contested = round % 2 ? fresh : place;
        other.start(contested, "theirs", timing.next());
        bool keptAside = false;
        const int result = timing.measure([&] {
            return FlaggedRename::renameAt(AT_FDCWD, fresh, AT_FDCWD, place, RENAME_EXCHANGE, aside, {}, &keptAside);
        });
        const bool made = other.made();
        SCOPED_TRACE(round);
        if (made) {
            EXPECT_EQ(readAll(contested), "theirs") << "the other program's file stays";
        }
        const QByteArray atFresh = readAll(fresh), atPlace = readAll(place), atAside = readAll(aside);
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
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(leftAside + undone, 0) << "the other program never got in: no race was run";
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
