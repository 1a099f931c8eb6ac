// `quorin-bench tree DIR`: in a scratch folder made inside DIR, the time until a pane's folder
// tree has opened at a folder 6 levels deep in a tree of 10,000 folders, and until a folder of
// 5,000 subfolders has opened in it (every row read, the file column listed). Also how long the
// window's thread is held by the key itself; the reading runs in the background.
#include "BenchMode.h"
#include "PaneWait.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/FolderTree/TreeSession.h"
#include "Models/Paths.h"
#include "Platform/KeyInput.h"
#include "Platform/SettingsStore.h"
#include "Services/Listing/FileAccessMemory.h"
#include "State/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {

// Each round builds its own AppState, and only the lowest times are kept, so a higher count
// steadies the result but lengthens the run.
constexpr int rounds = 5;
// Folders per level, top first: 10 + 100 + 1,000 + 3,000 + 3,000 + 3,000 = 10,110 folders.
constexpr int fanOut[] = {10, 10, 10, 3, 1, 1};
// Also the least number of rows timeExpanding accepts. The mode's help text and one result label
// spell out 5,000 themselves.
constexpr int wideCount = 5000;

// Depth first, gives the number of folders made below parent, or -1 as soon as one fails. With the
// present fanOut, level 5 gives 1, level 4 gives 1 + 1 = 2, level 3 gives 3 * (1 + 2) = 9, level 2
// gives 100, level 1 gives 1,010 and level 0 gives 10,110.
int makeLevel(const QString &parent, int level)
{
    // Ends the recursion before fanOut is read past its last entry.
    if (level == int(std::size(fanOut)))
        return 0;
    int made = 0;
    for (int i = 0; i < fanOut[level]; ++i) {
        const QString child = parent + QStringLiteral("/d%1").arg(i);
        if (::mkdir(Paths::toNative(child).constData(), 0755) != 0)
            return -1;
        const int below = makeLevel(child, level + 1);
        // Tested before adding: 1 + -1 would count as 0 and hide the failure.
        if (below < 0)
            return -1;
        made += 1 + below;
    }
    return made;
}

bool makeWide(const QString &folder)
{
    if (::mkdir(Paths::toNative(folder).constData(), 0755) != 0)
        return false;
    // Padding to four digits gives s0000 to s4999, so name order is also number order.
    for (int i = 0; i < wideCount; ++i)
        if (::mkdir(Paths::toNative(folder + QStringLiteral("/s%1").arg(i, 4, 10, QLatin1Char('0'))).constData(), 0755) != 0)
            return false;
    return true;
}

// Runs the event loop until the condition holds; false after a minute.
bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        // Looked at only between passes of the event loop, so a handler that blocks is not cut
        // short.
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The two minima are taken separately and may come from different rounds: (2, 90) and (3, 80) give
// held 2 and ready 80.
struct Timing {
    double held = 1e300;  // the call on the window's thread
    double ready = 1e300; // until everything has been read
    void take(double h, double r)
    {
        held = std::min(held, h);
        ready = std::min(ready, r);
    }
};

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A fresh state whose startup folder is `root`, its left pane at `folder`.
std::unique_ptr<AppState> stateAt(const QString &root, const QString &folder)
{
    // The settings are replaced and filled before AppState is built, so whatever it reads from
    // them meanwhile belongs to this round.
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    SettingsStore::shared().set(QStringLiteral("startupDirectory"), root);
    auto state = std::make_unique<AppState>();
    state->navigate(FilerLocation::directory(folder), PaneSide::left);
    // The pane's own listing finishes here, before a caller starts its timer.
    PaneWait::listed(*state, PaneSide::left);
    return state;
}

// A missing session counts as not settled. spinUntil tests this before it runs any events, so a
// session already idle ends the wait at once.
bool treeSettled(AppState &state)
{
    const TreeSession *session = state.folderTree().treeSession(PaneSide::left);
    return session && !session->isBusy();
}

std::optional<Timing> timeOpening(const QString &root, const QString &target, bool coldAttributes)
{
    Timing t;
    for (int i = 0; i < rounds; ++i) {
        auto state = stateAt(root, target);
        // Done after stateAt, whose listing may fill this memory again, and before the timer, so
        // the clearing is not counted.
        if (coldAttributes)
            FileAccessMemory::invalidateSubtree(root);
        QElapsedTimer timer;
        timer.start();
        state->folderTree().toggleTreeMode();
        // Read before the event loop runs again, so it covers the call alone.
        const double held = msSince(timer);
        if (!spinUntil([&] { return treeSettled(*state); }))
            return std::nullopt;
        const TreeSession *session = state->folderTree().treeSession(PaneSide::left);
        // The index test comes first because a negative index must not reach rows(). The path test
        // rejects a tree that settled on some other folder.
        if (session->selectedRowIndex() < 0 || session->rows()[session->selectedRowIndex()].path != target)
            return std::nullopt;
        t.take(held, msSince(timer));
    }
    return t;
}

// rows receives the count from the latest round that settled.
std::optional<Timing> timeExpanding(const QString &root, const QString &wide, qsizetype &rows)
{
    Timing t;
    for (int i = 0; i < rounds; ++i) {
        auto state = stateAt(root, root);
        state->folderTree().toggleTreeMode();
        // The first opening of the tree ends here, untimed, so that only the expansion is
        // measured.
        if (!spinUntil([&] { return treeSettled(*state); }))
            return std::nullopt;
        TreeSession *session = state->folderTree().treeSession(PaneSide::left);
        session->selectDirectory(wide);
        QElapsedTimer timer;
        timer.start();
        state->folderTree().handleTreeKeys(std::nullopt, KeyCode::right);
        const double held = msSince(timer);
        if (!spinUntil([&] { return treeSettled(*state); }))
            return std::nullopt;
        rows = session->rows().size();
        // A floor, not an exact count, since the tree has rows besides the subfolders. Fewer means
        // the folder did not open fully.
        if (rows < wideCount)
            return std::nullopt;
        t.take(held, msSince(timer));
    }
    return t;
}

int runTree(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The folder and all made in it are removed when scratch goes out of scope, on the early
    // returns too.
    QTemporaryDir scratch(QDir(args[0]).absoluteFilePath(QStringLiteral("quorin-tree-bench-XXXXXX")));
    if (!scratch.isValid()) {
        err << "cannot make a scratch folder in " << args[0] << "\n";
        return 1;
    }
    const QString deepRoot = Paths::standardized(scratch.filePath(QStringLiteral("deep")));
    const QString wideRoot = Paths::standardized(scratch.filePath(QStringLiteral("wide")));
    ::mkdir(Paths::toNative(deepRoot).constData(), 0755);
    ::mkdir(Paths::toNative(wideRoot).constData(), 0755);
    // The results of the two mkdir calls above are not looked at: if a root is missing, making its
    // first child fails here or in makeWide.
    const int folders = makeLevel(deepRoot, 0);
    if (folders < 0 || !makeWide(wideRoot + QStringLiteral("/big"))) {
        err << "cannot make the test folders in " << scratch.path() << "\n";
        return 1;
    }
    // Each number must stay below the fanOut entry of its level: 3, 7 and 2 below 10, 1 below 3,
    // then 0 twice.
    const QString target = deepRoot + QStringLiteral("/d3/d7/d2/d1/d0/d0");

    const auto cold = timeOpening(deepRoot, target, true);
    const auto warm = timeOpening(deepRoot, target, false);
    qsizetype rows = 0;
    const auto expand = timeExpanding(wideRoot, wideRoot + QStringLiteral("/big"), rows);
    if (!cold || !warm || !expand) {
        err << "the tree did not reach the folder it was sent to\n";
        return 1;
    }
    out << "tree of " << folders << " folders, opened 6 levels deep; a folder of " << wideCount << " subfolders ("
        << rows << " rows once open)\n";
    out << QString::asprintf("open, attributes not cached:  %7.1f ms   (window held %.2f ms)\n", cold->ready, cold->held);
    out << QString::asprintf("open, attributes cached:      %7.1f ms   (window held %.2f ms)\n", warm->ready, warm->held);
    out << QString::asprintf("expand 5,000 subfolders:      %7.1f ms   (window held %.2f ms)\n", expand->ready, expand->held);
    out << "best of " << rounds << " rounds, warm disk cache\n";
    return 0;
}

// Constructed at program start, which is how runTree gets tied to the word tree.
const BenchMode::Registration treeMode(QStringLiteral("tree"),
                                       QStringLiteral("tree DIR      folder tree: open 6 deep in 10,000 folders, expand 5,000"),
                                       runTree);

} // namespace
