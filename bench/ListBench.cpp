/*
 * Times a pane's listing of one folder against the `ls -l` command and prints the ratios. After an
 * untimed warm-up of both, each round runs ls, then a listing with the remembered attributes
 * dropped, then a second listing that can use what the first left behind. The fastest time of each
 * kind is reported, and a registration object at the end ties this to the `list` mode.
 */
#include "BenchMode.h"
#include "ListBench.h"

#include "Platform/SettingsStore.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemService.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace ListBench {

namespace {

constexpr int rounds = 5;

} // namespace

double lsMilliseconds(const QString &folder)
{
    // The clock starts before the process does, so launching ls counts towards its time; its
    // output goes to the null device.
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    // The `--` keeps a folder whose name begins with a dash from being read as an option.
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("--"), folder});
    if (!ls.waitForFinished(120000) || ls.exitStatus() != QProcess::NormalExit || ls.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

namespace {

double listMilliseconds(const QString &folder, qsizetype &rows)
{
    QElapsedTimer timer;
    timer.start();
    const QList<FileEntry> entries = FileSystemService::listDirectory(folder, true, FilerSortMode::name, false, false);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // Counted after the clock has been read, so only the listing itself is timed.
    rows = entries.size();
    return ms;
}

} // namespace

int run(const QString &folder)
{
    // Never touch the settings of the user running the benchmark.
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    QTextStream out(stdout);
    try {
        qsizetype rows = 0;
        // Warm the kernel's caches for both sides.
        if (lsMilliseconds(folder) < 0) {
            QTextStream(stderr) << "ls -l failed on " << folder << "\n";
            return 1;
        }
        listMilliseconds(folder, rows);

        // Starting values above any real time, so the first round replaces them. With bests of 40
        // ms for ls and 50 ms for a listing, the ratio printed is 1.25.
        double ls = 1e300, first = 1e300, repeated = 1e300;
        for (int i = 0; i < rounds; ++i) {
            ls = std::min(ls, lsMilliseconds(folder));
            // First listing in a session: nothing remembered about the rows yet.
            FileAccessMemory::invalidateSubtree(folder);
            first = std::min(first, listMilliseconds(folder, rows));
            // Listing again (a refresh): the rows' attributes come from memory.
            repeated = std::min(repeated, listMilliseconds(folder, rows));
        }
        out << "folder: " << folder << " (" << rows << " rows with \"..\")\n";
        out << QString::asprintf("ls -l:               %8.1f ms\n", ls);
        out << QString::asprintf("list (first):        %8.1f ms  (%.2f x ls -l)\n", first, first / ls);
        out << QString::asprintf("list (refresh):      %8.1f ms  (%.2f x ls -l)\n", repeated, repeated / ls);
        out << "best of " << rounds << " rounds, warm cache\n";
    } catch (const UserError &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace ListBench

// Any argument count other than one returns 2 without running the benchmark.
static const BenchMode::Registration listMode(QStringLiteral("list"), QStringLiteral("list DIR      list a folder as a pane does, against ls -l"),
                                              [](const QStringList &args) { return args.size() == 1 ? ListBench::run(args[0]) : 2; });
