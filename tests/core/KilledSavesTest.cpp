// A save of the editor's text killed at each of its system calls (strace's fault injection, in a
// program of its own that saves as the editor does), on the mounts a user meets: one that refuses
// renames (bindfs --rename-deny), where the old file is written in place, and ones where the new
// file takes the old one's place by a rename (fusefat, sshfs to a local sshd, bindfs refusing
// modes). After every kill the old text is whole or the new one is: in the file, or beside it
// under the name that the next open of the file names; and the next save removes what the killed
// one left.
#include "Services/Transfer/UnfinishedItem.h"
#include "EditorFixture.h"
#include "FuseMount.h"
#include "KilledRuns.h"
#include "StraceKills.h"
#include "SshServer.h"
#include "HangBound.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>
#include <vector>

namespace {

// Lines of their own, so that a text cut short or written over another shows.
QByteArray numberedLines(const char *word, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray(word) + " line " + QByteArray::number(i).rightJustified(6, '0') + '\n';
    return text;
}
// The new text is the shorter: written over the old one in place, it leaves the old tail behind
// until the file is cut to its length.
const QByteArray oldText = numberedLines("old", 6000);
const QByteArray newText = numberedLines("new", 4000);
const QString keptName = QStringLiteral("notes.txt.quorin-new");

// Runs the probe under strace with `arguments` before it, the trace written to `log`.
void runTraced(const QStringList &arguments, const QString &log, const QString &file, const QString &textFile)
{
    QProcess strace;
    strace.start(QStringLiteral("strace"), QStringList{"-qq", "-o", log} << arguments << "--" << KILLED_SAVE_PROBE << file << textFile);
    ASSERT_TRUE(strace.waitForFinished(HangBound::milliseconds)) << "strace did not end";
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A mount a user meets, where the save is killed at each of its calls: a test of its own each.
struct Medium {
    QString label;
    QString program; // "sshfs" for the sshd of the test's own
    QStringList options;
    bool fat;
    bool inPlace; // renames refused: the old file is written in place, the new text kept beside it first
};

void PrintTo(const Medium &medium, std::ostream *out)
{
    *out << medium.label.toStdString();
}

const Medium media[] = {
    {"bindfs refusing renames", "bindfs", {"--rename-deny"}, false, true},
    {"bindfs refusing modes", "bindfs", {"--chmod-deny"}, false, false},
    {"fusefat", "fusefat", {"-o", "rw+"}, true, false},
    {"sshfs", "sshfs", {}, false, false},
};

class KilledSaves : public EditorTest, public testing::WithParamInterface<Medium> {
protected:
    // What the next open of the file shows after a kill, and what stands on disk: the old text
    // whole, the new text whole, or the new text under the kept name, which the open names: as a
    // new text when it is whole, as what a stopped save left unfinished when the journal cannot
    // tell it whole (the kill fell between its writing and the record of it). Then a save as the
    // user makes it next: it goes through and leaves nothing but the file.
    void expectWholeAfterKill(const QString &folder, bool keptMayStand)
    {
        const QString path = folder + "/notes.txt";
        state().noteMessage = std::nullopt;
        dismissError();
        editor().openEditor(path);
        ASSERT_EQ(editor().editorURL.get(), std::optional<QString>(path)) << error().toStdString();
        const QString note = state().noteMessage->value_or(QString());
        const QByteArray now = contentOf(path);
        const bool kept = QFile::exists(folder + "/" + keptName);
        if (kept) {
            EXPECT_TRUE(keptMayStand) << "a text kept where renames work";
            const QByteArray keptText = contentOf(folder + "/" + keptName);
            if (note == UnfinishedItem::keptLine(keptName)) {
                EXPECT_TRUE(newText.startsWith(keptText)) << "what was kept unfinished is the new text's beginning";
            } else {
                EXPECT_EQ(note, state().localized("save.new_text_found").arg("notes.txt", keptName)) << "the open names it";
                EXPECT_TRUE(keptText == newText) << "the kept text is whole";
            }
        } else {
            EXPECT_EQ(note, "");
            EXPECT_TRUE(now == oldText || now == newText)
                << "the file holds " << now.size() << " bytes, neither text whole, and no kept text is named";
        }
        // The user looks at the kept text and removes it, then saves once more.
        if (kept) {
            ASSERT_TRUE(QFile::remove(folder + "/" + keptName));
        }
        editor().updateEditorText("third text\n");
        editor().saveEditor();
        EXPECT_EQ(error(), "");
        EXPECT_EQ(contentOf(path), "third text\n");
        EXPECT_EQ(namesIn(folder), QStringList{"notes.txt"}) << "what the killed save left is removed";
    }
};

} // namespace

TEST_P(KilledSaves, EachKillLeavesAWholeTextWhereTheNextOpenSaysAndTheNextSaveRemovesTheRest)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const Medium &row = GetParam();
    const QString textFile = f.dir.file("new-text", newText);
    QString backing = f.dir.folder("backing");
    if (row.fat) {
        backing = f.dir("stick.img");
        ASSERT_TRUE(FuseMount::makeFatImage(backing, 32));
    }
    const QString mnt = f.dir.folder("mnt");
    std::unique_ptr<SshServer> server;
    std::unique_ptr<FuseMount> mount;
    if (row.program == "sshfs") {
        server = std::make_unique<SshServer>();
        if (!server->isRunning() || !server->mount(backing, mnt))
            GTEST_SKIP() << server->why().toStdString();
    } else {
        mount = std::make_unique<FuseMount>(row.program, QStringList{"-f"} << row.options << backing << mnt);
        if (!mount->isMounted())
            GTEST_SKIP() << mount->why().toStdString();
    }
    const auto freshFolder = [&](const QString &name) {
        const QString folder = mnt + "/" + name;
        EXPECT_TRUE(QDir().mkdir(folder));
        QFile file(folder + "/notes.txt");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(oldText) == oldText.size());
        return folder;
    };

    // A save that runs to its end: every call it makes is a point where a kill can stop it.
    const QString log = f.dir("trace");
    const QString dry = freshFolder("whole");
    runTraced({}, log, dry + "/notes.txt", textFile);
    const StraceKills::Trace calls = StraceKills::read(log, "/quorin-save-begins", "/quorin-save-ends");
    ASSERT_TRUE(calls.began && calls.ended) << "the probe did not save";
    ASSERT_EQ(contentOf(dry + "/notes.txt"), newText);
    ASSERT_EQ(namesIn(dry), QStringList{"notes.txt"});
    ASSERT_GT(calls.count("write"), 0);
    if (row.inPlace) {
        ASSERT_GT(calls.count("ftruncate"), 0) << "the old file was written in place";
    }

    int rounds = 0;
    // The allocator's calls and thread waits change nothing on disk, and their number varies
    // from run to run (under the sanitizers most), so that a kill counted from another run
    // could fall outside the save.
    static const QStringList unsteady = {"mmap", "munmap", "mprotect", "madvise", "brk", "futex"};
    for (const StraceKills::Call &call : calls.during) {
        if (unsteady.contains(call.name))
            continue;
        const QString name = call.name + "-" + QString::number(call.number);
        SCOPED_TRACE(name.toStdString());
        const QString folder = freshFolder(name);
        runTraced(StraceKills::killAt(call), log, folder + "/notes.txt", textFile);
        const StraceKills::Trace killed = StraceKills::read(log, "/quorin-save-begins", "/quorin-save-ends");
        ASSERT_TRUE(killed.began && !killed.ended) << "the kill did not stop the save at this call";
        expectWholeAfterKill(folder, row.inPlace);
        ++rounds;
    }
    EXPECT_GT(rounds, 10);
    // The editor lets go of the mount before it goes.
    editor().requestExitEditorToViewer();
    state().navigate(FilerLocation::directory(f.dir.path()), PaneSide::left);
    state().navigate(FilerLocation::directory(f.dir.path()), PaneSide::right);
}

// Each mount in a test of its own: a share of the table, as those of KilledRuns.h are.
INSTANTIATE_TEST_SUITE_P(KilledRuns, KilledSaves, testing::ValuesIn(media),
                         [](const testing::TestParamInfo<Medium> &info) { return KilledRuns::gtestName(info.param.label); });
