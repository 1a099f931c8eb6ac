// `quorin-bench copy SRC DST`: copies SRC into the folder DST through the local copy engine, as
// the copy queue does (progress written to a meter, its cancel flag polled), and with `cp -a` on
// the same data in the same run; best of a few rounds, the copies removed between rounds.
#include "BenchMode.h"
#include "ToolTiming.h"

#include "Features/FileOperations/CopyMoveItemJob.h"
#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Models/UserError.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/TransferMeter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <algorithm>

namespace {

constexpr int rounds = 3;

// Gives the seconds taken, with the start of the process included, or -1 when cp does not start,
// crashes, exits with a nonzero status or runs longer than an hour.
double cpSeconds(const QString &source, const QString &target)
{
    QProcess cp;
    QElapsedTimer timer;
    timer.start();
    // The "--" ends the options, so a source whose name begins with a dash is still taken as a
    // path. The target must not exist yet: cp would put a source folder inside an existing target
    // folder instead of copying it under that name.
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), source, target});
    if (!cp.waitForFinished(3600 * 1000) || cp.exitStatus() != QProcess::NormalExit || cp.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// Results come back by two routes: the time is returned, while bytes and files are filled from the
// progress reports. A UserError passes through to runCopy, which catches it.
double engineSeconds(const QString &source, const QString &target, int helpers, qint64 &bytes, int &files)
{
    TransferMeter meter(QStringLiteral("COPY"), Paths::lastComponent(source), 1, 1);
    int notifications = 0;
    meter.setOnChange([&](const TransferProgress &) { ++notifications; });
    LocalTransfer::Hooks hooks;
    hooks.helpers = helpers;
    // Nothing here cancels the meter; the hook is set so that the cost of asking is part of the
    // measured time.
    hooks.isCancelled = [&] { return meter.isCancelled(); };
    hooks.progress = [&](const LocalTransfer::Progress &p, bool boundary) {
        // Reports at a boundary are always notified, while those in between may be throttled, so a
        // large file with many reports does not cause as many notifications.
        meter.write(boundary ? TransferMeter::Notify::forced : TransferMeter::Notify::throttled, [&](TransferMeter::Values &v) {
            v.name = p.name;
            v.completed = p.completed;
            v.total = p.total;
            v.index = p.file;
            v.count = p.files;
        });
        // Each report overwrites the totals, so the values of the last one remain for the summary.
        bytes = p.total;
        files = p.files;
    };
    QElapsedTimer timer;
    timer.start();
    LocalTransfer::copy(LocalPath::fromString(source), LocalPath::fromString(target), false, hooks);
    return double(timer.nsecsElapsed()) / 1e9;
}

int runCopy(const QStringList &args)
{
    if (args.size() != 2 && args.size() != 3)
        return 2;
    // As the copy queue runs it on the io lane; a third argument sets another number of helpers.
    const int helpers = args.size() == 3 ? args[2].toInt() : CopyMoveItemJob::copyHelpers();
    const QString source = Paths::standardized(args[0]);
    const QString folder = Paths::standardized(args[1]);
    // The prefixes keep the two copies apart in one folder: a source named photos becomes
    // engine-photos and cp-photos.
    const QString engineTarget = Paths::appending(folder, QStringLiteral("engine-") + Paths::lastComponent(source));
    const QString cpTarget = Paths::appending(folder, QStringLiteral("cp-") + Paths::lastComponent(source));
    QTextStream out(stdout);
    double engine = 1e300, cp = 1e300;
    qint64 bytes = 0;
    int files = 0;
    try {
        for (int round = 0; round < rounds; ++round) {
            // The engine goes first, so in the first round it may be the one to read the source
            // from disk. Keeping the minimum lets the later rounds, with the source cached, decide
            // the figure.
            engine = std::min(engine, engineSeconds(source, engineTarget, helpers, bytes, files));
            // Removal comes after the timer has been read, so it costs neither side time, and it
            // leaves the next round a free target name.
            ToolTiming::removeTree(engineTarget);
            const double seconds = cpSeconds(source, cpTarget);
            if (seconds < 0) {
                QTextStream(stderr) << "cp -a failed\n";
                return 1;
            }
            cp = std::min(cp, seconds);
            ToolTiming::removeTree(cpTarget);
        }
    } catch (const UserError &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
    const double mib = double(bytes) / (1 << 20);
    out << "source: " << source << " (" << files << " files, " << QString::asprintf("%.1f MiB", mib) << ")\n";
    out << QString::asprintf("cp -a:    %8.3f s  %8.1f MiB/s\n", cp, mib / cp);
    // The two ratios are reciprocals of each other: an engine time of 2 s against 4 s for cp
    // prints 0.50 x the time and 2.00 x the throughput.
    out << QString::asprintf("engine:   %8.3f s  %8.1f MiB/s  (%.2f x cp -a's time, %.2f x its throughput)\n", engine,
                             mib / engine, engine / cp, cp / engine);
    out << "best of " << rounds << " rounds each, warm cache\n";
    return 0;
}

const BenchMode::Registration copyMode(QStringLiteral("copy"),
                                       QStringLiteral("copy SRC DST  copy SRC into the folder DST through the engine, against cp -a"),
                                       runCopy);

} // namespace
