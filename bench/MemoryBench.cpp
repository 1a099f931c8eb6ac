// `quorin-bench memory DIR`: the resident size of the process before and after a pane of a fresh
// state object lists DIR and the listing has settled (the program's own clean-up after a big
// listing included), per listed entry; beside it the heap in use, which fragmentation and memory
// the allocator keeps for later do not blur.
#include "BenchMode.h"
#include "PaneWait.h"

#include "Platform/JobRuntime.h"
#include "Platform/MemoryRelease.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

struct Figures {
    double residentBytes = 0;
    double peakResidentBytes = 0;
    double heapBytes = 0;
};

// From the kernel's own account of the process.
Figures measure()
{
    Figures f;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            const auto kilobytes = [&line] { return line.simplified().split(' ').value(1).toDouble() * 1024; };
            if (line.startsWith("VmRSS:"))
                f.residentBytes = kilobytes();
            else if (line.startsWith("VmHWM:"))
                f.peakResidentBytes = kilobytes();
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    f.heapBytes = double(heap.uordblks) + double(heap.hblkhd);
    return f;
}

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

int runMemory(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    const QString folder = QDir(args[0]).absolutePath();
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    QTextStream out(stdout);

    auto state = std::make_unique<AppState>();
    QCoreApplication::processEvents();
    const Figures before = measure();
    state->navigate(FilerLocation::directory(folder), PaneSide::left);
    if (!PaneWait::listed(*state, PaneSide::left)) {
        QTextStream(stderr) << "the listing did not arrive\n";
        return 1;
    }
    // Settled: the event loop has run past the program's settling delay and no background job
    // of the listing is left.
    QEventLoop settle;
    QTimer::singleShot(MemoryRelease::settleDelay + std::chrono::milliseconds(200), &settle, &QEventLoop::quit);
    settle.exec();
    Jobs::waitForIdle(std::chrono::seconds(30));
    if (state->errorMessage->has_value()) {
        QTextStream(stderr) << state->errorMessage->value() << "\n";
        return 1;
    }
    const Figures after = measure();
    // Whatever the allocator still keeps of the listing's passing work, handed back: the rows' own share.
    malloc_trim(0);
    const Figures trimmed = measure();

    const qsizetype rows = state->entries(PaneSide::left).size();
    const double n = double(std::max<qsizetype>(rows, 1));
    out << "folder: " << folder << " (" << rows << " rows with \"..\")\n";
    out << QString::asprintf("resident before:  %8.1f MB\n", megabytes(before.residentBytes));
    out << QString::asprintf("resident after:   %8.1f MB  (%.0f bytes per entry)\n", megabytes(after.residentBytes),
                             (after.residentBytes - before.residentBytes) / n);
    out << QString::asprintf("after trimming:   %8.1f MB  (%.0f bytes per entry)\n", megabytes(trimmed.residentBytes),
                             (trimmed.residentBytes - before.residentBytes) / n);
    out << QString::asprintf("peak resident:    %8.1f MB\n", megabytes(after.peakResidentBytes));
    out << QString::asprintf("heap in use:      %8.1f MB more (%.0f bytes per entry)\n",
                             megabytes(after.heapBytes - before.heapBytes), (after.heapBytes - before.heapBytes) / n);
    return 0;
}

const BenchMode::Registration memoryMode(QStringLiteral("memory"),
                                         QStringLiteral("memory DIR    resident size before and after a pane lists the folder, per entry"),
                                         runMemory);

} // namespace
