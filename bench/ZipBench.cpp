// The ZIP reader and writer against the zip and unzip tools on the same data in the same run,
// best of a few rounds each, warm cache:
//   `archive-read FILE MEMBER`  one member read as the viewer reads it, beside `unzip -p`.
#include "BenchMode.h"

#include "Models/Paths.h"
#include "Models/UserError.h"
#include "Services/Archives/ZipArchiveService.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace {

constexpr int rounds = 5;

// Seconds of the best round, or a negative value when the work failed.
double bestOf(const std::function<bool()> &work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

bool runTool(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    return p.waitForFinished(3600 * 1000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a mode's body; a failure prints its message and gives status 1.
int guarded(const std::function<int()> &body)
{
    try {
        return body();
    } catch (const UserError &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
}

void printRatio(QTextStream &out, const QString &ours, double oursSeconds, const QString &tool, double toolSeconds)
{
    out << QString::asprintf("%-12s %8.3f s\n", qPrintable(tool), toolSeconds);
    out << QString::asprintf("%-12s %8.3f s  (%.2f x the tool's time)\n", qPrintable(ours), oursSeconds,
                             oursSeconds / toolSeconds);
    out << "best of " << rounds << " rounds each, warm cache\n";
}

int runArchiveRead(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QString archive = Paths::standardized(args[0]);
    const QString member = args[1];
    return guarded([&] {
        qint64 bytes = 0;
        const double ours = bestOf([&] {
            // The directory is parsed afresh each round, as on the first view of a member.
            ZipArchiveService::forgetIndex(archive);
            bytes = ZipArchiveService::readData(archive, member).size();
            return true;
        });
        const double unzip = bestOf([&] { return runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member}); });
        if (unzip < 0)
            throw UserError(QStringLiteral("unzip -p failed"));
        QTextStream out(stdout);
        out << "member: " << member << " of " << archive << QString::asprintf(" (%.1f MiB)\n", double(bytes) / (1 << 20));
        printRatio(out, QStringLiteral("readData"), ours, QStringLiteral("unzip -p"), unzip);
        return 0;
    });
}

const BenchMode::Registration archiveReadMode(QStringLiteral("archive-read"),
                                              QStringLiteral("archive-read FILE MEMBER  read one ZIP member as the viewer does, against unzip -p"),
                                              runArchiveRead);

} // namespace
