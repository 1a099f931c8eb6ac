// `quorin-bench move SRC DST`: moves a copy of SRC into the folder DST through the local copy
// engine, as M does (to another volume: copied, then each source file removed), and with `mv`
// on the same data in the same run; the copy to move is made anew beside SRC before each round,
// outside the timing. Best of a few rounds.
#include "BenchMode.h"
#include "ToolTiming.h"

#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Models/UserError.h"
#include "Services/Transfer/LocalTransfer.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>

namespace {

constexpr int rounds = 3;

int runMove(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QString source = Paths::standardized(args[0]);
    const QString folder = Paths::standardized(args[1]);
    const QString staged = source + QStringLiteral("-moved");
    const QString target = Paths::appending(folder, Paths::lastComponent(staged));
    QTextStream out(stdout);
    double engine = 1e300, mv = 1e300;
    const auto stage = [&] {
        ToolTiming::removeTree(staged);
        return ToolTiming::run(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), source, staged});
    };
    try {
        for (int round = 0; round < rounds; ++round) {
            if (!stage())
                return 1;
            QElapsedTimer timer;
            timer.start();
            LocalTransfer::Hooks hooks;
            LocalTransfer::move(LocalPath::fromString(staged), LocalPath::fromString(target), false, hooks);
            engine = std::min(engine, double(timer.nsecsElapsed()) / 1e9);
            ToolTiming::removeTree(target);
            if (!stage())
                return 1;
            timer.restart();
            if (!ToolTiming::run(QStringLiteral("mv"), {QStringLiteral("--"), staged, target})) {
                QTextStream(stderr) << "mv failed\n";
                return 1;
            }
            mv = std::min(mv, double(timer.nsecsElapsed()) / 1e9);
            ToolTiming::removeTree(target);
        }
    } catch (const UserError &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
    ToolTiming::removeTree(staged);
    out << "source: " << source << "\n";
    out << QString::asprintf("mv:       %8.3f s\n", mv);
    out << QString::asprintf("engine:   %8.3f s  (%.2f x mv's time)\n", engine, engine / mv);
    out << "best of " << rounds << " rounds each, warm cache\n";
    return 0;
}

const BenchMode::Registration moveMode(QStringLiteral("move"),
                                       QStringLiteral("move SRC DST  move a copy of SRC into the folder DST through the engine, against mv"),
                                       runMove);

} // namespace
