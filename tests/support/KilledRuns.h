// A table of steps that write under an item's own name (U, C out of an archive, Z, a copy, a
// move, a save), each killed at its system calls on the media where that happens (a folder that
// refuses renames, FAT sticks), then touched as a user goes on (nothing, the sources of what
// arrived whole deleted, a file added, a file edited in place with its time put back, the stick
// mounted again), then run again as the user runs it next. What stands then is checked against
// a run that was never killed: nothing of the user's is lost, every whole file stands, and
// where nothing was touched the item is byte for byte what the whole run left, with nothing of
// the program's beside it. The step runs in a probe program of its own (tests/sweep), killed
// by strace's fault injection. Each medium and step of a table is a test of its own (a Share):
// a table runs a few hundred processes, which a busy machine could not run as one test in time.
#pragma once

#include "ArchiveFixtures.h"
#include "FuseMount.h"
#include "HangBound.h"
#include "SshServer.h"
#include "StraceKills.h"
#include "TestDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <fcntl.h>
#include <utime.h>
#include <vector>

namespace KilledRuns {

using StraceKills::Call;

// Runs the probe with `arguments`, under strace with `traceOptions` (none: not traced), in
// `environment` (empty: the test's own); returns what it said.
inline QByteArray runProbe(const QStringList &arguments, const QStringList &traceOptions = {}, const QString &log = {},
                           const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    if (traceOptions.isEmpty() && log.isEmpty())
        process.start(KILLED_STEP_PROBE, arguments);
    else
        process.start("strace", QStringList{"-f", "-qq", "-o", log} << traceOptions << "--" << KILLED_STEP_PROBE << arguments);
    EXPECT_TRUE(process.waitForFinished(HangBound::milliseconds)) << "the probe did not end";
    return process.readAllStandardOutput();
}

// Everything below a folder, hidden names too: each folder as "path/", each file with its bytes.
inline QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(folder.size() + 1);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            tree.insert(relative + "/", {});
            continue;
        }
        QFile file(path);
        tree.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return tree;
}

// An item as a tree: a folder's, or a single file's under its own name.
inline QMap<QString, QByteArray> itemTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return treeOf(path);
    QMap<QString, QByteArray> one;
    QFile file(path);
    if (info.exists() || info.isSymLink())
        one.insert(QString(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    return one;
}

// What differs between two trees, said briefly.
inline std::string differences(const QMap<QString, QByteArray> &want, const QMap<QString, QByteArray> &have)
{
    std::string said;
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        if (!have.contains(it.key()))
            said += " missing '" + it.key().toStdString() + "';";
        else if (have.value(it.key()) != it.value())
            said += " '" + it.key().toStdString() + "' holds " + std::to_string(have.value(it.key()).size()) +
                    " bytes unlike the " + std::to_string(it.value().size()) + " it should;";
    for (auto it = have.cbegin(); it != have.cend(); ++it)
        if (!want.contains(it.key()))
            said += " left: '" + it.key().toStdString() + "';";
    return said;
}

inline QByteArray bytes(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + (i * 7 + i / 251) % 61);
    return data;
}

// Puts the times of `path` and of everything below it at one moment long past, as a user's
// files have: what a step does can follow its sources' times (a FAT stick keeps them only to two
// seconds, and a copy there then checks what the mount's renames keep), and sources made a moment
// ago would have it follow how long the test took to get to them.
inline void agedAsUsersFiles(const QString &path)
{
    const struct timespec past[2] = {{1714564801, 123456789}, {1714564801, 123456789}};
    QStringList all{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    for (const QString &each : std::as_const(all))
        ::utimensat(AT_FDCWD, QFile::encodeName(each).constData(), past, AT_SYMLINK_NOFOLLOW);
}

// A folder "Photos" in `folder`: four photos and a note in a subfolder.
inline void makePhotos(const QString &folder)
{
    QDir().mkpath(folder + "/Photos/sub");
    for (int i = 0; i < 4; ++i) {
        QFile file(folder + "/Photos/p" + QString::number(i + 1) + ".jpg");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes(150000 + i * 1000, char('a' + i)));
    }
    QFile inner(folder + "/Photos/sub/notes.txt");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write(bytes(70000, 'n'));
}

// A folder of photos with a subfolder, zipped (photos.zip) and tarred (Photos.tar.gz) in `from`,
// and loose files zipped without a folder (loose.zip), their members of the times a user's files have.
inline void makeArchives(const QString &from)
{
    makePhotos(from + "/pack");
    QDir().mkpath(from + "/pack/loose");
    for (const char *name : {"one.bin", "two.bin"}) {
        QFile file(from + "/pack/loose/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes(120000, name[0]));
    }
    agedAsUsersFiles(from + "/pack");
    ASSERT_TRUE(runTool(from + "/pack", "zip", {"-q", "-r", from + "/photos.zip", "Photos"}) &&
                runTool(from + "/pack", "tar", {"-czf", from + "/Photos.tar.gz", "Photos"}) &&
                runTool(from + "/pack/loose", "zip", {"-q", from + "/loose.zip", "one.bin", "two.bin"}))
        << "zip or tar is missing";
}

// Whether a name below a folder is one of the program's own leftovers' shapes.
inline bool isProgramsName(const QString &path)
{
    return path.contains(QLatin1String(".quorin-writing")) || path.contains(QLatin1String(".Quorin-")) ||
           path.contains(QLatin1String(".quorin-new"));
}

// Each call the step made, from a trace of a whole run of it (`log`, as strace -f writes it), with
// the line that shows it.
inline void callsOfStep(const QString &log, const std::function<void(const Call &call, const QByteArray &line)> &each)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression call(QStringLiteral("^(?:\\d+ +)?([a-z0-9_]+)\\("));
    QMap<QString, int> seen;
    bool began = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains("/quorin-step-begins")) {
            began = true;
            continue;
        }
        if (line.contains("/quorin-step-ends"))
            break;
        const QRegularExpressionMatch match = call.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        const Call here{name, ++seen[name]};
        if (began)
            each(here, line);
    }
}

// The calls at which to kill a step, from a trace of a whole run of it: data writes a third and
// two thirds of the way, the first and the last of the journal's notes, and the call right after
// each of those notes (the change the note announces).
inline QList<Call> killPoints(const QString &log)
{
    QList<Call> data, notes;
    QList<Call> after; // the call right after each note
    bool noteBefore = false;
    callsOfStep(log, [&](const Call &here, const QByteArray &line) {
        if (noteBefore)
            after << here;
        const bool isNote = here.name == QLatin1String("write") &&
                            (line.contains("\"making\\n\"") || line.contains("\"marking ") || line.contains("\"writing ") ||
                             line.contains("\"unmarked\\n\"") || line.contains("quorin-record"));
        noteBefore = isNote;
        if (isNote)
            notes << here;
        else if (here.name == QLatin1String("write") || here.name == QLatin1String("pwrite64") ||
                 here.name == QLatin1String("copy_file_range"))
            data << here;
    });
    QList<Call> points;
    if (!data.isEmpty()) {
        points << data[data.size() / 3];
        if (data.size() > 2)
            points << data[2 * data.size() / 3];
    }
    if (!notes.isEmpty()) {
        points << notes.first();
        if (notes.size() > 1)
            points << notes.last();
    }
    if (!after.isEmpty()) {
        points << after.first();
        if (after.size() > 1)
            points << after.last();
    }
    return points;
}

// A medium to write onto, mounted on a folder of the test's.
struct Medium {
    QString label;
    QString program;
    // The program's arguments for a mount on `point` (which ends them).
    std::function<QStringList(const QString &point)> arguments;
    // Where set, mounts on `point` instead (and again: a second call mounts anew), or says why not.
    std::function<std::shared_ptr<void>(const QString &point, QString *why)> mount = {};
};

// A medium as a table names it before any test runs (one ctest entry each), made in the test's
// folder when its share runs.
struct MediumMaker {
    QString label;
    std::function<Medium(TestDir &dir)> make;
};

// bindfs refusing renames over a folder of the test's.
inline MediumMaker renameDenyingFolder()
{
    return {"bindfs --rename-deny", [](TestDir &dir) {
                return Medium{"bindfs --rename-deny", "bindfs", [&dir](const QString &point) {
                                  return QStringList{"-f", "--rename-deny", dir.folder("backing"), point};
                              }};
            }};
}

// A FAT image of `bits` 16 or 32 under fusefat.
inline MediumMaker fatStick(int bits)
{
    const QString label = "fusefat FAT" + QString::number(bits);
    return {label, [label, bits](TestDir &dir) {
                const QString image = dir("fat" + QString::number(bits) + ".img");
                if (!FuseMount::makeFatImage(image, 64, bits))
                    return Medium{label, "fusefat", {}, [](const QString &, QString *why) -> std::shared_ptr<void> {
                                      *why = QStringLiteral("no FAT image could be made (scripts/setup.sh installs dosfstools)");
                                      return nullptr;
                                  }};
                return Medium{label, "fusefat", [image](const QString &point) {
                                  return QStringList{"-f", "-o", "rw+", image, point};
                              }};
            }};
}

// A folder of this machine through an SSH server of the test's own, where renames cannot refuse
// to replace.
inline MediumMaker sshfs()
{
    return {"sshfs", [](TestDir &dir) {
                auto server = std::make_shared<SshServer>();
                return Medium{"sshfs", "sshfs", {}, [server, &dir](const QString &point, QString *why) -> std::shared_ptr<void> {
                                  if (server->isRunning() && server->mount(dir.folder("ssh-backing"), point))
                                      return server;
                                  *why = server->why();
                                  return nullptr;
                              }};
            }};
}

// bindfs refusing renames over a folder of the test's, and FAT16 and FAT32 images under fusefat.
inline QList<MediumMaker> mediaWhereItemsAreWrittenUnderTheirNames()
{
    return {renameDenyingFolder(), fatStick(16), fatStick(32)};
}

enum class Touch {
    nothing,
    sourcesOfWholeDeleted, // the user checks which files arrived whole and deletes their sources
    fileAdded,             // a file of the user's put into the folder the step was writing
    fileEdited,            // a file the step wrote, changed in place at the same size, its times put back
    mountedAgain,          // the medium unmounted and mounted again
    mountedElsewhere,      // the medium unmounted and mounted at another path, where the step runs again
};

inline const char *labelOf(Touch touch)
{
    switch (touch) {
    case Touch::nothing: return "nothing touched";
    case Touch::sourcesOfWholeDeleted: return "the sources of the whole files deleted";
    case Touch::fileAdded: return "a file added";
    case Touch::fileEdited: return "a file edited in place, its time put back";
    case Touch::mountedAgain: return "the medium mounted again";
    case Touch::mountedElsewhere: return "the medium mounted at another path";
    }
    return "";
}

struct Step {
    QString label;
    // Makes what the step reads in the folder `from`, fresh for each run, whose times are then
    // put long past (a step whose output depends on its sources' times, as Z's does, reads a
    // source made once instead).
    std::function<void(const QString &from)> prepare;
    // The probe's arguments for a run that reads from `from` and writes into `into`.
    std::function<QStringList(const QString &from, const QString &into)> arguments;
    // The item the step writes, by its name in `into`; empty for all it writes there (a batch).
    QString item;
    // For a step whose sources the user can check and delete (a copy, a move): the path below
    // `from` of the file that is `inner` below the item.
    std::function<QString(const QString &inner)> sourceOf;
};

// Changes one byte in the middle of the file at `path`, keeping its size and putting its times
// back, as `touch -r` does; false where it has nothing to change.
inline bool editInPlace(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size == 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 at = before.st_size / 2;
    file.seek(at);
    const QByteArray was = file.read(1);
    file.seek(at);
    file.write(QByteArray(1, char((was.isEmpty() ? 0 : was.at(0)) ^ 0x5a)));
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

// Runs `step` on `medium`, killed at each of its kill points and touched each way; skips where
// the medium cannot be mounted here.
inline void run(TestDir &dir, const Medium &medium, const Step &step, const QList<Touch> &touches)
{
    SCOPED_TRACE(medium.label.toStdString());
    SCOPED_TRACE(step.label.toStdString());
    const QString log = dir("trace");
    const QString point = dir.folder("mnt");
    const QString elsewhere = dir.folder("elsewhere");
    QString why;
    const auto mountAt = [&](const QString &at) -> std::shared_ptr<void> {
        if (medium.mount)
            return medium.mount(at, &why);
        auto fuse = std::make_shared<FuseMount>(medium.program, medium.arguments(at));
        if (fuse->isMounted())
            return fuse;
        why = fuse->why();
        return nullptr;
    };
    const auto mountIt = [&] { return mountAt(point); };
    std::shared_ptr<void> mount = mountIt();
    if (!mount)
        GTEST_SKIP() << medium.label.toStdString() << ": " << why.toStdString();
    int round = 0;
    // A run that is never killed: what every pair of runs below must leave.
    const QString wholeFrom = dir.folder("from-whole-" + QString::number(++round));
    step.prepare(wholeFrom);
    agedAsUsersFiles(wholeFrom);
    const QString whole = point + "/whole-" + QString::number(round);
    ASSERT_TRUE(QDir().mkpath(whole));
    const QByteArray wholeSaid = runProbe(step.arguments(wholeFrom, whole), {"-e", "trace=all", "-s", "24"}, log);
    const QMap<QString, QByteArray> want = itemTree(step.item.isEmpty() ? whole : whole + "/" + step.item);
    ASSERT_FALSE(want.isEmpty()) << "the step wrote nothing (said: " << wholeSaid.toStdString() << ")";
    for (const QString &name : treeOf(whole).keys())
        ASSERT_FALSE(isProgramsName(name)) << "a whole run left " << name.toStdString();
    const QList<Call> points = killPoints(log);
    ASSERT_GE(points.size(), 2) << "the step's trace shows few writes";
    QDir(whole).removeRecursively();
    int kills = 0;
    for (const Call &call : points) {
        for (const Touch touch : touches) {
            const bool folderItem = want.size() > 1 || !want.contains(QString());
            if ((touch == Touch::fileAdded && !folderItem) || (touch == Touch::sourcesOfWholeDeleted && !step.sourceOf))
                continue;
            const std::string where = "killed at " + call.name.toStdString() + " " + std::to_string(call.number) +
                                      ", then " + labelOf(touch);
            SCOPED_TRACE(where);
            const QString from = dir.folder("from-" + QString::number(++round));
            step.prepare(from);
            agedAsUsersFiles(from);
            QString into = point + "/run-" + QString::number(round);
            ASSERT_TRUE(QDir().mkpath(into));
            struct timespec killedRunBegan;
            ::clock_gettime(CLOCK_REALTIME, &killedRunBegan);
            runProbe(step.arguments(from, into), StraceKills::killAt(call), log);
            const StraceKills::Trace killed = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
            if (!killed.began || killed.ended) {
                QDir(into).removeRecursively();
                continue; // the kill missed the step
            }
            ++kills;
            QString item = step.item.isEmpty() ? into : into + "/" + step.item;
            const QStringList leftByKill = treeOf(into).keys();
            const bool markedAfterKill = std::any_of(leftByKill.cbegin(), leftByKill.cend(), [](const QString &name) {
                return name.contains(QLatin1String(".quorin-writing"));
            });
            QMap<QString, QByteArray> expected = want;
            QString edited;
            QByteArray editedBytes;
            // The file edited was whole, with the time the step gives it (its source's, earlier
            // than the killed run): the second run may take it whole by its size and time, as
            // rsync does, without reading it or saying anything of it.
            bool editedWholeByTime = false;
            switch (touch) {
            case Touch::nothing:
                break;
            case Touch::mountedAgain:
                mount.reset();
                mount = mountIt();
                ASSERT_TRUE(mount) << why.toStdString();
                break;
            case Touch::mountedElsewhere:
                // The same command, given the paths where the medium stands now.
                mount.reset();
                mount = mountAt(elsewhere);
                ASSERT_TRUE(mount) << why.toStdString();
                into = elsewhere + into.mid(point.size());
                item = elsewhere + item.mid(point.size());
                break;
            case Touch::sourcesOfWholeDeleted: {
                const QMap<QString, QByteArray> have = itemTree(item);
                for (auto it = have.cbegin(); it != have.cend(); ++it)
                    if (!it.key().endsWith('/') && want.value(it.key()) == it.value() && want.contains(it.key()))
                        QFile::remove(from + "/" + step.sourceOf(it.key()));
                break;
            }
            case Touch::fileAdded:
                if (!QFileInfo(item).isDir()) {
                    QDir(into).removeRecursively();
                    continue; // nothing of the folder made yet to add to
                }
                {
                    QFile mine(item + "/mine.txt");
                    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
                    mine.write("the user's own\n");
                }
                expected.insert("mine.txt", "the user's own\n");
                break;
            case Touch::fileEdited: {
                // The largest file the kill left, whole or not.
                const QMap<QString, QByteArray> have = itemTree(item);
                for (auto it = have.cbegin(); it != have.cend(); ++it)
                    if (!it.key().endsWith('/') && !isProgramsName(it.key()) &&
                        (edited.isNull() || it.value().size() > have.value(edited).size()))
                        edited = it.key();
                const QString path = edited.isEmpty() ? item : item + "/" + edited;
                struct stat before {};
                editedWholeByTime = !edited.isNull() && have.value(edited) == want.value(edited) &&
                                    ::stat(QFile::encodeName(path).constData(), &before) == 0 &&
                                    (before.st_mtim.tv_sec < killedRunBegan.tv_sec ||
                                     (before.st_mtim.tv_sec == killedRunBegan.tv_sec && before.st_mtim.tv_nsec < killedRunBegan.tv_nsec));
                if (edited.isNull() || !editInPlace(path)) {
                    edited = QString(); // nothing the kill left to edit
                    break;
                }
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                editedBytes = file.readAll();
                break;
            }
            }
            const QByteArray said = runProbe(step.arguments(from, into));
            const QMap<QString, QByteArray> have = itemTree(item);
            if (!edited.isNull()) {
                // The edit stands, and was said; the rest is as a whole run leaves it.
                EXPECT_EQ(have.value(edited), editedBytes) << "the user's edit did not stand (said: " << said.toStdString() << ")";
                // Named where it was part of what the kill left, else met as any item in the way:
                // asked about and skipped, or, once no marker of the program stands (a kill after the
                // item was whole and its marker gone leaves an item done, no longer the program's to
                // complete), said to exist as U and C out of an archive say. In a batch it may lie in
                // an item done, which is not met again.
                EXPECT_TRUE(step.item.isEmpty() || editedWholeByTime || said.contains("left unfinished") || said.contains("skipped") ||
                            (!markedAfterKill && (said.contains("Already exists") || said.contains("Nothing new to extract"))))
                    << "what was kept was neither named nor asked about: " << said.toStdString();
                expected.insert(edited, editedBytes);
                if (!folderItem) {
                    expected.clear();
                    expected.insert(QString(), editedBytes);
                }
            }
            EXPECT_TRUE(have == expected) << "after the second run:" << differences(expected, have)
                                          << " (said: " << said.toStdString() << ")";
            for (const QString &name : treeOf(into).keys())
                EXPECT_FALSE(isProgramsName(name)) << "left beside the item: " << name.toStdString();
            QDir(into).removeRecursively();
            QDir(from).removeRecursively();
            if (touch == Touch::mountedElsewhere) {
                mount.reset();
                mount = mountIt();
                ASSERT_TRUE(mount) << why.toStdString();
            }
        }
    }
    EXPECT_GE(kills, 1) << "no kill stopped the step";
    std::cout << medium.label.toStdString() << ", " << step.label.toStdString() << ": " << kills << " kills at "
              << points.size() << " points" << std::endl;
}

// One ctest entry's share of a table: a medium, and one step of the table, by its place there.
// A table is a parameterised test over shares(), which gtest_discover_tests registers one by
// one; its instantiation is named "KilledRuns", by which tests/CMakeLists.txt names each by its
// medium and step.
struct Share {
    MediumMaker medium;
    qsizetype step = 0;
    QString stepLabel;
};

// Every step of `steps` on every medium of `media`.
inline std::vector<Share> shares(const QList<MediumMaker> &media, const QList<Step> &steps)
{
    std::vector<Share> all;
    for (const MediumMaker &medium : media)
        for (qsizetype i = 0; i < steps.size(); ++i)
            all.push_back({medium, i, steps[i].label});
    return all;
}

// A label as a gtest name takes it: its words capitalised and joined ("bindfs --rename-deny":
// "BindfsRenameDeny").
inline std::string gtestName(const QString &label)
{
    QString name;
    for (const QString &word : label.split(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), Qt::SkipEmptyParts))
        name += word.at(0).toUpper() + word.mid(1);
    return name.toStdString();
}

// A share's name: its medium's and its step's ("FusefatFAT16_CopyOfAFolder").
inline std::string nameOf(const testing::TestParamInfo<Share> &info)
{
    return gtestName(info.param.medium.label) + "_" + gtestName(info.param.stepLabel);
}

inline void PrintTo(const Share &share, std::ostream *out)
{
    *out << share.medium.label.toStdString() << ", " << share.stepLabel.toStdString();
}

// Runs the share's step of `steps` (the table its shares were made of) on its medium.
inline void run(TestDir &dir, const Share &share, const QList<Step> &steps, const QList<Touch> &touches)
{
    ASSERT_LT(share.step, steps.size());
    run(dir, share.medium.make(dir), steps[share.step], touches);
}

} // namespace KilledRuns
