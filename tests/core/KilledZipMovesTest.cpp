// M of files into a ZIP killed at each point where its sources' way to the Trash can stop: while
// their .trashinfo records are made, as the archive is put in place, and between the sources'
// renames into the Trash. Whatever the point, every source stands where it was, byte for byte, or
// is in the Trash with its record and in the archive, which is whole.
#include "HangBound.h"
#include "StraceKills.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int sourceCount = 6;

QString sourceName(int i)
{
    return QStringLiteral("f%1.bin").arg(i);
}

QByteArray sourceBytes(int i)
{
    QByteArray bytes(1000 + i * 37, Qt::Uninitialized);
    for (int j = 0; j < bytes.size(); ++j)
        bytes[j] = char((j * 31 + i * 7) % 251);
    return bytes;
}

// A kill at the first of the calls that touches the path (absolute, or the bare name a call is
// given beside a folder it holds open; none: the first of the calls). No calls: the run is not
// killed.
struct Kill {
    const char *where;
    QString calls;
    std::function<QString(const TestDir &)> path;
};

QString trashInfo(const TestDir &round, int i)
{
    return round("home/share/Trash/info/" + sourceName(i) + ".trashinfo");
}

} // namespace

TEST(KilledZipMoves, EverySourceStaysOrIsInTheTrashWithItsRecordAndInTheArchive)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QList<Kill> kills = {
        {"at the first .trashinfo", "openat", [](const TestDir &) { return sourceName(0) + ".trashinfo"; }},
        {"at a later .trashinfo", "openat", [](const TestDir &) { return sourceName(3) + ".trashinfo"; }},
        {"at a record's text", "write", [](const TestDir &round) { return trashInfo(round, 2); }},
        // strace's paths leave a rename's target out, but the archive's is the probe's first rename.
        {"as the archive is put in place", "rename", {}},
        {"at the first source's way into the Trash", "renameat2", [](const TestDir &round) { return round("src/" + sourceName(0)); }},
        {"at a later source's way into the Trash", "renameat2",
         [](const TestDir &round) { return round("src/" + sourceName(sourceCount - 1)); }},
        {"never", {}, {}},
    };
    for (const Kill &kill : kills) {
        SCOPED_TRACE(kill.where);
        TestDir round;
        QStringList sources;
        for (int i = 0; i < sourceCount; ++i)
            sources << round.file("src/" + sourceName(i), sourceBytes(i));
        round.file("pack/keep.txt", "keep");
        ASSERT_EQ(ZipFixture::runTool("zip", {"-q", round("a.zip"), "keep.txt"}, round("pack")).exitCode, 0);
        round.folder("home/share");

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", round("home"));
        environment.insert("XDG_DATA_HOME", round("home/share"));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments = QStringList{round("a.zip")} + sources;
        if (kill.calls.isEmpty())
            probe.start(ZIP_MOVE_PROBE, arguments);
        else
            probe.start("strace", QStringList{"-f", "-qq", "-o", "/dev/null"}
                                      << (kill.path ? QStringList{"-P", kill.path(round)} : QStringList())
                                      << QStringList{"-e", "trace=" + kill.calls, "-e", "inject=" + kill.calls + ":signal=KILL:when=1",
                                                     "--", ZIP_MOVE_PROBE}
                                      << arguments);
        ASSERT_TRUE(probe.waitForFinished(HangBound::milliseconds)) << "the probe did not end";
        const QByteArray said = probe.readAll();
        if (kill.calls.isEmpty())
            ASSERT_EQ(probe.exitCode(), 0) << said.constData();
        else
            ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << "the kill never came: " << said.constData();

        ZipFixture::expectValid(round("a.zip"));
        EXPECT_EQ(ZipFixture::runTool("unzip", {"-p", round("a.zip"), "keep.txt"}).output, "keep");
        const QDir info(round("home/share/Trash/info"));
        const QStringList records = info.entryList({"*.trashinfo"}, QDir::Files);
        int trashed = 0;
        for (int i = 0; i < sourceCount; ++i) {
            const QString name = sourceName(i);
            SCOPED_TRACE(name.toStdString());
            if (QFile::exists(sources[i])) {
                EXPECT_EQ(round.read("src/" + name), sourceBytes(i));
                continue;
            }
            ++trashed;
            // In the Trash under the name its record gives, which leads back to where it was.
            QString inTrash;
            for (const QString &record : records) {
                QFile file(info.filePath(record));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("\nPath=" + sources[i].toUtf8() + "\n"))
                    inTrash = record.chopped(int(strlen(".trashinfo")));
            }
            ASSERT_FALSE(inTrash.isEmpty()) << "gone from its place with no record in the Trash";
            EXPECT_EQ(round.read("home/share/Trash/files/" + inTrash), sourceBytes(i));
            EXPECT_EQ(ZipFixture::runTool("unzip", {"-p", round("a.zip"), name}).output, sourceBytes(i));
        }
        if (kill.calls.isEmpty()) {
            // A batch that ends leaves a record for each source it took and no other.
            EXPECT_EQ(trashed, sourceCount);
            EXPECT_EQ(records.size(), sourceCount);
        }
    }
}
