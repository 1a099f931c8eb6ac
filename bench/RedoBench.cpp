// `quorin-bench redo-copy FOLDER [N]`: a copy of a folder of N (2,000) small files into FOLDER (a
// mount that refuses renames, bindfs --rename-deny, where a copy writes under the items' own
// names), killed once most of its files are done, then run again as the user runs it to
// complete what the kill left; against `rsync -a --inplace` completing the same killed copy and
// against a fresh copy of the same files there, by a run that knows the folder refuses renames
// (a run's first copy there is written aside and then again under its names). The files are an
// hour old, as what a user copies mostly is. The killed copy runs in a child process of the bench, which ends itself with SIGKILL
// once the given share of the files is done (workers may be inside files then, as a kill finds
// them), and is made anew before each timed run, outside the timing. The three rows take turns
// round by round; the median of a few rounds each. The journal is a private one of the bench's.
#include "BenchMode.h"
#include "SmallFiles.h"
#include "ToolTiming.h"

#include "Features/FileOperations/CopyMoveItemJob.h"
#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Models/UserError.h"
#include "Services/Transfer/LocalTransfer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int rounds = 5;
// The share of the files done when the copy is killed: 1,686 of 2,000.
constexpr double doneWhenKilled = 0.843;

LocalTransfer::Hooks copyHooks()
{
    LocalTransfer::Hooks hooks;
    // As the copy queue runs it on the io lane, where a mount that is no network one is copied.
    hooks.helpers = CopyMoveItemJob::copyHelpers();
    return hooks;
}

// A run copies a folder into a folder that refuses renames aside first, until a refused rename
// taught it to write there under the items' own names: a small file copied there and removed
// teaches it, as the program's first copy there does.
void learnRenamesRefused(const QString &file, const QString &into)
{
    const QString taught = into + QStringLiteral("/.bench-teaches");
    LocalTransfer::copy(LocalPath::fromString(file), LocalPath::fromString(taught), false, {});
    ToolTiming::removeTree(taught);
}

// The child's part: copies SOURCE to TARGET, writing under the items' names, and kills itself once
// FILES files are done.
int runKilledCopy(const QStringList &args)
{
    if (args.size() != 4)
        return 2;
    const int killAt = args[2].toInt();
    LocalTransfer::Hooks hooks = copyHooks();
    hooks.progress = [killAt](const LocalTransfer::Progress &p, bool) {
        if (p.file > killAt)
            ::raise(SIGKILL);
    };
    try {
        learnRenamesRefused(args[3], Paths::deletingLastComponent(args[1]));
        LocalTransfer::copy(LocalPath::fromString(args[0]), LocalPath::fromString(args[1]), false, hooks);
    } catch (const UserError &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
    return 0; // the kill missed: the parent says so
}

// Gives every item below `folder`, and the folder, the modification time `seconds` ago.
bool age(const QString &folder, int seconds)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::utimensat(AT_FDCWD, Paths::toNative(it.next()).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    return ::utimensat(AT_FDCWD, Paths::toNative(folder).constData(), times, 0) == 0;
}

double median(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

int runRedoCopy(const QStringList &args)
{
    if (args.isEmpty() || args.size() > 2)
        return 2;
    const QString folder = Paths::standardized(args[0]);
    const int count = args.size() == 2 ? args[1].toInt() : 2000;
    if (count < 10)
        return 2;
    const int killAt = int(count * doneWhenKilled);
    QTemporaryDir scratch;
    // The journal the killed copies write and the redo reads, the bench's own.
    qputenv("XDG_STATE_HOME", Paths::toNative(scratch.filePath(QStringLiteral("state"))));
    const QString source = scratch.filePath(QStringLiteral("small"));
    if (!SmallFiles::make(source, count) || !age(source, 3600)) {
        QTextStream(stderr) << "cannot make the files in " << scratch.path() << "\n";
        return 1;
    }
    const QString into = folder + QStringLiteral("/bench-redo");
    const QString target = into + QStringLiteral("/small");
    QTextStream out(stdout);
    const QString teacher = source + QStringLiteral("/f00000.txt");
    // The folder copied into stays the same, so that this run learns once that it refuses renames.
    if (!QDir().mkpath(into)) {
        QTextStream(stderr) << "cannot make " << into << "\n";
        return 1;
    }
    const auto clear = [&] {
        for (const QString &name : QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            ToolTiming::removeTree(into + QLatin1Char('/') + name);
    };
    // The folder copied into emptied, then, where asked, the copy killed there.
    const auto prepare = [&](bool killed) {
        clear();
        if (!killed)
            return;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("redo-copy-killed"), source, target, QString::number(killAt), teacher});
        if (!child.waitForFinished(3600 * 1000) || child.exitStatus() != QProcess::CrashExit)
            throw UserError(QStringLiteral("the copy to kill was not killed"));
        ::sync();
    };
    const auto copy = [&] { LocalTransfer::copy(LocalPath::fromString(source), LocalPath::fromString(target), false, copyHooks()); };
    const auto rsync = [&] {
        if (!ToolTiming::run(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--inplace"), QStringLiteral("--"),
                                                       source + QLatin1Char('/'), target + QLatin1Char('/')}))
            throw UserError(QStringLiteral("rsync failed"));
    };
    // Each completion must leave the whole copy.
    const auto check = [&](const char *row) {
        if (!ToolTiming::run(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("--"), source, target}))
            throw UserError(QStringLiteral("%1 left the copy unlike its source").arg(QLatin1String(row)));
    };
    struct Row {
        const char *label;
        bool killed;
        std::function<void()> work;
        std::vector<double> seconds;
    };
    std::vector<Row> rows = {{"redo", true, copy, {}}, {"rsync -a --inplace", true, rsync, {}}, {"fresh copy", false, copy, {}}};
    try {
        learnRenamesRefused(teacher, into);
        for (int round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < rows.size(); ++k) {
                Row &row = rows[(k + size_t(round)) % rows.size()];
                prepare(row.killed);
                QElapsedTimer timer;
                timer.start();
                row.work();
                row.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
                check(row.label);
            }
        }
    } catch (const UserError &error) {
        QTextStream(stderr) << error.message() << "\n";
        ToolTiming::removeTree(into);
        return 1;
    }
    ToolTiming::removeTree(into);
    const double redo = median(rows[0].seconds), rsyncSeconds = median(rows[1].seconds), fresh = median(rows[2].seconds);
    out << "into: " << folder << ", " << count << " files of 1-5 KiB an hour old, the copy killed with " << killAt << " done\n";
    out << QString::asprintf("%-20s %8.3f s\n", "fresh copy", fresh);
    out << QString::asprintf("%-20s %8.3f s  (completing the killed copy)\n", "rsync -a --inplace", rsyncSeconds);
    out << QString::asprintf("%-20s %8.3f s  (%.2f x rsync's time, %.2f x the fresh copy's)\n", "redo", redo, redo / rsyncSeconds,
                             redo / fresh);
    out << "median of " << rounds << " interleaved rounds each, warm cache, " << ToolTiming::loadAverage() << "\n";
    return 0;
}

const BenchMode::Registration redoCopyMode(
    QStringLiteral("redo-copy"),
    QStringLiteral("redo-copy FOLDER [N]  a killed copy of N (2,000) small files in FOLDER run again, against rsync -a --inplace and a fresh copy"),
    runRedoCopy);
const BenchMode::Registration killedCopyMode(QStringLiteral("redo-copy-killed"),
                                             QStringLiteral("redo-copy-killed SRC DST FILES FILE  (for redo-copy) a copy that kills itself after FILES files"),
                                             runKilledCopy);

} // namespace
