// `quorin-bench search DIR NAME [TEXT]`: the folder search by name and by contents over a tree,
// beside `find DIR -iname '*NAME*'` and `grep -rIl TEXT DIR` in the same run, warm cache.
#include "BenchMode.h"

#include "Platform/SettingsStore.h"
#include "Services/Search/FolderWalk.h"
#include "Services/Search/FolderWalkQuery.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Counted rounds, on top of the first run that warms the cache; with 3, each command or query runs
// up to four times.
constexpr int rounds = 3;

// One measured run. The negative default time marks a failure, so every early `return {}` reports
// one, and callers test for `milliseconds < 0` before using the figures.
struct Timing {
    double milliseconds = -1;
    int found = 0;
};

// Runs a command, counting the lines it prints; negative time when it fails.
Timing runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    tool.start(program, arguments);
    // False when the program could not be started as well as after ten minutes without an end.
    // While waiting, QProcess keeps collecting the output, so a tool with many matches does not
    // stall on a full pipe.
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    Timing t;
    // Taken before the output is counted, so the figure covers process start to exit but not the
    // counting below.
    t.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    // grep exits 1 when nothing matched, which is no failure here.
    if (tool.exitCode() > 1)
        return {};
    // Both tools print one path per line, so the newlines give the number of matches.
    t.found = int(tool.readAllStandardOutput().count('\n'));
    return t;
}

// Every match, hidden items too, as find and grep report them: no limit.
Timing runQuery(const QString &root, const QString &term, MetadataQuery::Attribute attribute)
{
    MetadataQuery::Request request;
    request.root = root;
    request.term = term;
    request.attribute = attribute;
    request.includeHidden = true;
    request.limit = INT_MAX;
    FolderWalkQuery query(request);
    QEventLoop loop;
    Timing t;
    // Connected before `start()` so that the result cannot be missed. The lambda writes to locals
    // of this function, which stay alive because `loop.exec()` holds the function until `quit()`.
    QObject::connect(&query, &MetadataQuery::finished, &loop, [&](const QList<FoundItem> &hits) {
        t.found = int(hits.size());
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    if (!query.start())
        return {};
    loop.exec();
    t.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    return t;
}

// Gives the fastest run. A failure in a counted round is returned at once and fails the whole
// measurement.
Timing best(const std::function<Timing()> &run)
{
    Timing result = run(); // warms the cache
    for (int i = 0; i < rounds; ++i) {
        const Timing t = run();
        if (t.milliseconds < 0)
            return t;
        // The first test is needed because -1 is below any real time: without it a failed first
        // run could never be replaced by a later good one.
        if (result.milliseconds < 0 || t.milliseconds < result.milliseconds)
            result = t;
    }
    return result;
}

// The factor is our time over the tool's: 50 ms against 100 ms prints 0.50 x, so below 1 the
// search was faster. Both times must be valid, which `run` checks first.
void report(QTextStream &out, const char *label, const Timing &ours, const char *toolLabel, const Timing &tool)
{
    out << QString::asprintf("%-22s %9.1f ms  %6d found\n", toolLabel, tool.milliseconds, tool.found);
    out << QString::asprintf("%-22s %9.1f ms  %6d found  (%.2f x)\n", label, ours.milliseconds, ours.found,
                             ours.milliseconds / tool.milliseconds);
}

int run(const QStringList &args)
{
    if (args.size() < 2 || args.size() > 3)
        return 2;
    // Never touch the settings of the user running the benchmark.
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    const QString root = args[0], name = args[1];
    QTextStream out(stdout);
    out << "tree: " << root << ", " << FolderWalkQuery::workerCount() << " walker threads, best of " << rounds
        << " rounds, warm cache\n";

    // No shell is involved, so the asterisks reach `find` unexpanded: `foo` is passed as `*foo*`.
    const Timing find = best([&] { return runTool(QStringLiteral("find"), {root, QStringLiteral("-iname"), QLatin1Char('*') + name + QLatin1Char('*')}); });
    const Timing names = best([&] { return runQuery(root, name, MetadataQuery::Attribute::fileName); });
    if (find.milliseconds < 0 || names.milliseconds < 0) {
        QTextStream(stderr) << "the name search failed\n";
        return 1;
    }
    report(out, "search by name", names, "find -iname", find);

    if (args.size() == 3) {
        const QString text = args[2];
        // The `--` keeps a text that begins with a dash from being read as an option.
        const Timing grep = best([&] { return runTool(QStringLiteral("grep"), {QStringLiteral("-rIl"), QStringLiteral("--"), text, root}); });
        const Timing contents = best([&] { return runQuery(root, text, MetadataQuery::Attribute::textContent); });
        if (grep.milliseconds < 0 || contents.milliseconds < 0) {
            QTextStream(stderr) << "the contents search failed\n";
            return 1;
        }
        report(out, "search by contents", contents, "grep -rIl", grep);
        out << "(the search ignores letter case and skips files above "
            << FolderWalk::defaultMaxContentBytes / (1 << 20) << " MiB; grep -rIl matches case and reads\n"
            << "UTF-8 only, where the search also reads UTF-16 and the legacy encodings of the user's languages)\n";
    }
    return 0;
}

} // namespace

static const BenchMode::Registration searchMode(QStringLiteral("search"),
                                                QStringLiteral("search DIR NAME [TEXT]  find by name (and contents), against find and grep -r"),
                                                run);
