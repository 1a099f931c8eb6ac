// The sweeps of leftovers against a run of the program in another pid namespace (a container or a
// sandbox that shares the folders): its process id means nothing here, but the locks it holds on
// what it writes do. While it runs, its unfinished archive and its private temporary folder stay
// and its rewrite completes; once it is killed, a later run removes what it left.
#include "Models/LocalPath.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"
#include "TestDir.h"
#include "ZipFixture.h"
#include "HangBound.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The probe (a run that writes) as the only process of a pid namespace of its own, with the
// temporary folder `temporary`, rewriting `archive`; stopped before its first member.
class ForeignRun {
public:
    ForeignRun(const QString &temporary, const QString &archive)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary);
        m_process.setProcessEnvironment(environment);
        m_process.start("unshare", {"--pid", "--fork", "--mount-proc", "--kill-child", FOREIGN_WRITER_PROBE, archive});
    }
    ~ForeignRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits until the probe has stopped in the middle of its rewrite; false with the reason when
    // it ended instead (no pid namespace can be made here, for one).
    bool waitUntilWriting(QString &reason)
    {
        while (!m_output.contains("writing\n")) {
            if (!m_process.waitForReadyRead(HangBound::milliseconds)) {
                reason = QString::fromLocal8Bit(m_output + m_process.readAllStandardError()).trimmed();
                return false;
            }
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // Lets the rewrite go on; its last line.
    QByteArray finish()
    {
        m_process.write("go\n");
        m_process.closeWriteChannel();
        m_process.waitForFinished(HangBound::milliseconds);
        m_output += m_process.readAllStandardOutput();
        return m_output.trimmed().split('\n').last();
    }
    // Kills the probe as kill -9 would, and waits until it is gone with all it held.
    void kill()
    {
        // The namespace's first process is the one child of unshare; unshare ends once it has.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_process.processId()));
        ASSERT_TRUE(children.open(QIODevice::ReadOnly));
        const pid_t probe = children.readAll().trimmed().toInt();
        ASSERT_GT(probe, 0);
        ASSERT_EQ(::kill(probe, SIGKILL), 0);
        ASSERT_TRUE(m_process.waitForFinished(HangBound::milliseconds));
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QList<QByteArray> unfinishedCopiesIn(TestDir &dir, const QByteArray &folder)
{
    QList<QByteArray> names;
    for (const QByteArray &name : dir.rawNames(folder))
        if (TransferNames::isUnfinishedCopy(name))
            names << name;
    return names;
}

} // namespace

TEST(LeftoverSweep, ARunInAnotherPidNamespaceKeepsWhatItWritesUntilItIsKilled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a pid namespace (unshare --pid) needs root here";
    TestDir dir;
    dir.file("src.txt", "a later run's copy");
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "running");
        const QString folder = killed ? "killed" : "running";
        dir.file(folder + "/a.txt", "a");
        dir.file(folder + "/b.txt", "b");
        ASSERT_EQ(ZipFixture::runTool("zip", {"-q", "a.zip", "a.txt", "b.txt"}, dir(folder)).exitCode, 0);
        const QString temporary = dir.folder(folder + "-tmp");

        ForeignRun run(temporary, dir(folder + "/a.zip"));
        QString reason;
        if (!run.waitUntilWriting(reason))
            GTEST_SKIP() << "no pid namespace of its own for the probe: " << reason.toStdString();
        const QList<QByteArray> writing = unfinishedCopiesIn(dir, folder.toUtf8());
        ASSERT_EQ(writing.size(), 1);
        const QStringList privateFolders = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(privateFolders.size(), 1);
        if (killed)
            run.kill();

        // A later run here: a copy into the archive's folder sweeps it, and the start sweeps the
        // temporary folder.
        EXPECT_EQ(LocalTransfer::copy(LocalPath::fromString(dir("src.txt")), LocalPath::fromString(dir(folder + "/src.txt")),
                                      false, {}),
                  LocalTransfer::Outcome::done);
        TreeRemoval::removeEndedRunsPrivateFolders(temporary);

        if (killed) {
            EXPECT_TRUE(unfinishedCopiesIn(dir, folder.toUtf8()).isEmpty());
            EXPECT_TRUE(QDir(temporary).isEmpty());
            EXPECT_EQ(ZipFixture::memberPaths(dir(folder + "/a.zip")), QStringList({"a.txt", "b.txt"}));
            continue;
        }
        EXPECT_EQ(unfinishedCopiesIn(dir, folder.toUtf8()), writing);
        EXPECT_TRUE(dir.exists(folder + "-tmp/" + privateFolders.first() + "/Quorin-archive/viewer-copy.txt"));
        EXPECT_EQ(run.finish(), "done");
        EXPECT_EQ(ZipFixture::memberPaths(dir(folder + "/a.zip")), QStringList({"a.txt"}));
    }
}
