// `quorin-bench enter DIR`: a pane of a fresh state object enters the folder, as Return on it
// does; compared with `ls -l` on the same folder in the same run.
#include "BenchMode.h"
#include "ListBench.h"
#include "PaneWait.h"

#include "Platform/SettingsStore.h"
#include "Services/Listing/FileAccessMemory.h"
#include "State/AppState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

constexpr int rounds = 5;

int runEnter(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    const QString folder = QDir(args[0]).absolutePath();
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    QTextStream out(stdout);
    // This untimed run ends the mode early on a folder that ls cannot list, and it also brings the
    // folder's data into the cache before the first measured round.
    if (ListBench::lsMilliseconds(folder) < 0) {
        QTextStream(stderr) << "ls -l failed on " << folder << "\n";
        return 1;
    }
    double ls = 1e300, enter = 1e300;
    qsizetype rows = 0;
    for (int i = 0; i < rounds; ++i) {
        ls = std::min(ls, ListBench::lsMilliseconds(folder));
        // A new state for each round means the pane holds no listing from the round before. It is
        // built before the timer starts, so its construction is not counted.
        AppState state;
        // This memory is reached without the state object, so a new AppState alone would not clear
        // it. It is dropped for the folder before each timing, so that no round profits from an
        // earlier one.
        FileAccessMemory::invalidateSubtree(folder);
        QElapsedTimer timer;
        timer.start();
        state.navigate(FilerLocation::directory(folder), PaneSide::left);
        if (!PaneWait::listed(state, PaneSide::left)) {
            QTextStream(stderr) << "the listing did not arrive\n";
            return 1;
        }
        enter = std::min(enter, double(timer.nsecsElapsed()) / 1e6);
        // A listing can arrive and still carry an error, so the message is checked separately,
        // after the time has been taken.
        if (state.errorMessage->has_value()) {
            QTextStream(stderr) << state.errorMessage->value() << "\n";
            return 1;
        }
        rows = state.entries(PaneSide::left).size();
    }
    out << "folder: " << folder << " (" << rows << " rows with \"..\")\n";
    out << QString::asprintf("ls -l:        %8.1f ms\n", ls);
    out << QString::asprintf("enter:        %8.1f ms  (%.2f x ls -l)\n", enter, enter / ls);
    out << "best of " << rounds << " rounds, warm cache\n";
    return 0;
}

const BenchMode::Registration enterMode(QStringLiteral("enter"),
                                        QStringLiteral("enter DIR     a pane enters the folder, against ls -l"), runEnter);

} // namespace
