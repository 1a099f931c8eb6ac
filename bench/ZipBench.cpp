// The ZIP reader and writer against the zip and unzip tools on the same data in the same run,
// the median of a few rounds each, warm cache:
//   `archive-read FILE MEMBER`  one member read as the viewer reads it, beside `unzip -p`.
//   `zip-create SRC`            a new archive of the folder SRC, beside `zip -r -y -q`.
//   `zip-rewrite FILE`          one small file added to a copy of FILE, beside `cp` of FILE.
//   `extract FILE`              the whole archive extracted as U does, beside `unzip -q` (ZIP)
//                               and `bsdtar -x`.
//   `extract-into FOLDER [N]`   N (2,000) small files, zipped with one top folder and loose, put
//                               in FOLDER (a mount that refuses renames, say) and extracted
//                               there as U does, beside `unzip -q` there.
#include "BenchMode.h"
#include "SmallFiles.h"
#include "ToolTiming.h"

#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Models/UserError.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveService.h"
#include "Services/Archives/ZipArchiveWriter.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>
#include <unistd.h>

namespace {

constexpr int rounds = 5;

// Seconds of the median round, or a negative value when the work failed. `prepare`, where given,
// runs before each round, outside the timing.
double medianOf(const std::function<bool()> &work, const std::function<bool()> &prepare = {})
{
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        if (prepare && !prepare())
            return -1;
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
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
    out << "median of " << rounds << " rounds each, warm cache, " << ToolTiming::loadAverage() << "\n";
}

int runArchiveRead(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QString archive = Paths::standardized(args[0]);
    const QString member = args[1];
    const bool zip = ArchiveService::format(archive) == ArchiveFormat::zip;
    return guarded([&] {
        qint64 bytes = 0;
        const double ours = medianOf([&] {
            // The directory is parsed afresh each round, as on the first view of a member; a tar
            // or LHA member is streamed from the archive's start every time anyway.
            if (zip)
                ZipArchiveService::forgetIndex(archive);
            bytes = ArchiveService::readData(archive, member).size();
            return true;
        });
        const QString toolName = zip ? QStringLiteral("unzip -p") : QStringLiteral("bsdtar -xOf");
        const double tool = medianOf([&] {
            return zip ? ToolTiming::run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member})
                       : ToolTiming::run(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive, QStringLiteral("--"), member});
        });
        if (tool < 0)
            throw UserError(toolName + QStringLiteral(" failed"));
        QTextStream out(stdout);
        out << "member: " << member << " of " << archive << QString::asprintf(" (%.1f MiB)\n", double(bytes) / (1 << 20));
        printRatio(out, QStringLiteral("readData"), ours, toolName, tool);
        return 0;
    });
}

void removeFile(const QString &path)
{
    ::unlink(Paths::toNative(path).constData());
}

int runZipCreate(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    const QString source = Paths::standardized(args[0]);
    QTemporaryDir scratch;
    const QString ours = scratch.filePath(QStringLiteral("ours.zip"));
    const QString theirs = scratch.filePath(QStringLiteral("zip.zip"));
    return guarded([&] {
        const double oursSeconds = medianOf([&] {
            removeFile(ours);
            ZipArchiveService::compress({LocalPath::fromString(source)}, LocalPath::fromString(ours));
            return true;
        });
        const double zipSeconds = medianOf([&] {
            removeFile(theirs);
            // -y: links stored as links, as compress stores them.
            return ToolTiming::run(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"), theirs, QStringLiteral("--"),
                                                    Paths::lastComponent(source)},
                           Paths::deletingLastComponent(source));
        });
        if (zipSeconds < 0)
            throw UserError(QStringLiteral("zip -r -y -q failed"));
        QTextStream out(stdout);
        out << "source: " << source << QString::asprintf(" (archive %.1f MiB, zip's %.1f MiB)\n",
                                                         double(QFileInfo(ours).size()) / (1 << 20),
                                                         double(QFileInfo(theirs).size()) / (1 << 20));
        printRatio(out, QStringLiteral("compress"), oursSeconds, QStringLiteral("zip -r -y -q"), zipSeconds);
        return 0;
    });
}

int runZipRewrite(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    const QString archive = Paths::standardized(args[0]);
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("copy.zip"));
    const QString small = scratch.filePath(QStringLiteral("added.txt"));
    QFile file(small);
    if (!file.open(QIODevice::WriteOnly) || file.write("one small file\n") < 0)
        return 1;
    file.close();
    const auto copyArchive = [&] {
        removeFile(copy);
        return ToolTiming::run(QStringLiteral("cp"), {QStringLiteral("--"), archive, copy});
    };
    return guarded([&] {
        const double cpSeconds = medianOf(copyArchive);
        // The rewrite syncs its result before it replaces the archive; so does this reference.
        const double cpSyncSeconds =
            medianOf([&] { return copyArchive() && ToolTiming::run(QStringLiteral("sync"), {QStringLiteral("--"), copy}); });
        // Each round adds to a fresh copy, made outside the timing.
        std::vector<double> seconds;
        for (int round = 0; round < rounds; ++round) {
            if (!copyArchive())
                throw UserError(QStringLiteral("cp failed"));
            QElapsedTimer timer;
            timer.start();
            ZipArchiveService::addItem(LocalPath::fromString(copy), QString(), LocalPath::fromString(small), false);
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        std::sort(seconds.begin(), seconds.end());
        const double median = seconds[seconds.size() / 2];
        QTextStream out(stdout);
        out << "archive: " << archive << QString::asprintf(" (%.1f MiB)\n", double(QFileInfo(archive).size()) / (1 << 20));
        out << QString::asprintf("%-12s %8.3f s  (addItem: %.2f x its time)\n", "cp + sync", cpSyncSeconds, median / cpSyncSeconds);
        printRatio(out, QStringLiteral("addItem"), median, QStringLiteral("cp"), cpSeconds);
        return 0;
    });
}

int runExtract(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    const QString archive = Paths::standardized(args[0]);
    const bool zip = ArchiveService::format(archive) == ArchiveFormat::zip;
    return guarded([&] {
        QTemporaryDir scratch;
        const QString into = scratch.filePath(QStringLiteral("out"));
        // Each round starts from an empty folder, as a first U does.
        const auto fresh = [&] {
            QDir(into).removeRecursively();
            return QDir().mkpath(into);
        };
        const double oursSeconds = medianOf([&] {
            if (!fresh())
                return false;
            ArchiveExtraction::extract(archive, into);
            return true;
        });
        const double bsdtarSeconds = medianOf([&] {
            return fresh() && ToolTiming::run(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), into});
        });
        QTextStream out(stdout);
        out << "archive: " << archive << QString::asprintf(" (%.1f MiB)\n", double(QFileInfo(archive).size()) / (1 << 20));
        if (zip) {
            const double unzipSeconds = medianOf([&] {
                return fresh() && ToolTiming::run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), into});
            });
            out << QString::asprintf("%-12s %8.3f s  (extract: %.2f x its time)\n", "unzip -q", unzipSeconds, oursSeconds / unzipSeconds);
        }
        printRatio(out, QStringLiteral("extract"), oursSeconds, QStringLiteral("bsdtar -x"), bsdtarSeconds);
        return 0;
    });
}

int runExtractInto(const QStringList &args)
{
    if (args.isEmpty() || args.size() > 2)
        return 2;
    const QString folder = Paths::standardized(args[0]);
    const int count = args.size() == 2 ? args[1].toInt() : 2000;
    if (count <= 0)
        return 2;
    return guarded([&] {
        QTemporaryDir scratch;
        const QString made = scratch.filePath(QStringLiteral("made"));
        if (!SmallFiles::make(made + QStringLiteral("/small"), count))
            throw UserError(QStringLiteral("cannot make the files in ") + scratch.path());
        // Made aside (zip renames its new archive into place, which such a folder refuses).
        const QString rooted = scratch.filePath(QStringLiteral("bench-rooted.zip"));
        const QString loose = scratch.filePath(QStringLiteral("bench-loose.zip"));
        if (!ToolTiming::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), rooted, QStringLiteral("small")}, made) ||
            !ToolTiming::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), loose, QStringLiteral(".")},
                             made + QStringLiteral("/small")))
            throw UserError(QStringLiteral("zip failed"));
        const QString into = folder + QStringLiteral("/bench-out");
        const auto fresh = [&] {
            QDir(into).removeRecursively();
            return QDir().mkpath(into);
        };
        QTextStream out(stdout);
        out << "into: " << folder << ", " << count << " files\n";
        struct Row {
            QString label;
            QString archive;
            bool ownFolder; // unzip is told the folder U makes for an archive without a top folder
        };
        for (const Row &row : {Row{QStringLiteral("one top folder"), rooted, false}, Row{QStringLiteral("loose files"), loose, true}}) {
            const QString &archive = row.archive;
            // U writes into the folder that holds the archive: a copy of it there each round.
            const QString beside = into + QLatin1Char('/') + Paths::lastComponent(archive);
            const auto copied = [&] { return ToolTiming::run(QStringLiteral("cp"), {QStringLiteral("--"), archive, beside}); };
            // Each round from an empty folder holding only the archive, made outside the timing.
            const auto prepared = [&] { return fresh() && copied(); };
            const double oursSeconds = medianOf(
                [&] {
                    ArchiveExtraction::extract(beside, into);
                    return true;
                },
                prepared);
            const double unzipSeconds = medianOf([&] {
                return ToolTiming::run(QStringLiteral("unzip"),
                                       {QStringLiteral("-q"), beside, QStringLiteral("-d"),
                                        row.ownFolder ? into + QLatin1Char('/') +
                                                            ArchiveExtraction::baseFolderName(Paths::lastComponent(beside))
                                                      : into});
            }, prepared);
            if (unzipSeconds < 0)
                throw UserError(QStringLiteral("unzip failed"));
            out << row.label << ":\n";
            printRatio(out, QStringLiteral("extract"), oursSeconds, QStringLiteral("unzip -q"), unzipSeconds);
        }
        QDir(into).removeRecursively();
        return 0;
    });
}

const BenchMode::Registration extractMode(QStringLiteral("extract"),
                                          QStringLiteral("extract FILE  the whole archive extracted as U does, against unzip -q / bsdtar -x"),
                                          runExtract);
const BenchMode::Registration extractIntoMode(
    QStringLiteral("extract-into"),
    QStringLiteral("extract-into FOLDER [N]  N (2,000) small files extracted in FOLDER as U does, against unzip -q"), runExtractInto);
const BenchMode::Registration zipCreateMode(QStringLiteral("zip-create"),
                                            QStringLiteral("zip-create SRC  a new ZIP of the folder SRC, against zip -r -y -q"),
                                            runZipCreate);
const BenchMode::Registration zipRewriteMode(QStringLiteral("zip-rewrite"),
                                             QStringLiteral("zip-rewrite FILE  add one small file to a copy of the ZIP FILE, against cp"),
                                             runZipRewrite);
const BenchMode::Registration archiveReadMode(QStringLiteral("archive-read"),
                                              QStringLiteral("archive-read FILE MEMBER  read one member as the viewer does, against unzip -p / bsdtar -xOf"),
                                              runArchiveRead);

} // namespace
