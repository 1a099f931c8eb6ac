#include "Services/Preview/MediaModule.h"

#include "Platform/JobRuntime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <atomic>
#include <utility>
#include <vector>

namespace MediaModule {

namespace {

constexpr const char *moduleFile = "/libquorin_media.so";

// Set once the module is loaded, so that a question at the end of the run loads nothing.
std::atomic<bool> loaded{false};

// The program's own folder, then the one above it (the tests and benchmarks run from folders
// below the program's): never a folder named by the environment, the build or the current directory.
QStringList candidates()
{
    QStringList paths;
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty())
        paths << programFolder + QLatin1String(moduleFile) << programFolder + QLatin1String("/..") + QLatin1String(moduleFile);
    return paths;
}

const Api *load()
{
    for (const QString &path : candidates()) {
        if (!QFileInfo(path).isFile())
            continue;
        // Kept loaded for the rest of the process: previews come back to it.
        QLibrary library(path);
        using Entry = const Api *(*)();
        if (const auto entry = reinterpret_cast<Entry>(library.resolve("quorin_media_api"))) {
            const Api *module = entry();
            loaded = module != nullptr;
            return module;
        }
    }
    return nullptr;
}

// What the main thread knows of one need; read and written on the main thread only.
struct Preparation {
    bool started = false;
    Readiness readiness = Readiness::loading;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

struct Preparations {
    Preparation views, player;
    // Counts the resets of tests: a preparation started before one reports to nobody.
    quint64 epoch = 0;
    std::function<void()> gate;
    Preparation &operator[](Need need) { return need == Need::views ? views : player; }
};

Preparations &preparations()
{
    static Preparations all;
    return all;
}

void settle(Need need, Readiness readiness)
{
    Preparation &p = preparations()[need];
    p.readiness = readiness;
    for (auto &[context, done] : std::exchange(p.waiting, {}))
        if (context)
            done();
}

void start(Need need)
{
    Preparation &p = preparations()[need];
    if (p.started)
        return;
    p.started = true;
    const quint64 epoch = preparations().epoch;
    // The mayHang lane: a thread of its own, outside the pool and without an event loop of Qt's,
    // so that what the backend hooks into the default main context is served by the main thread,
    // as if it had been started there.
    Jobs::run<bool>(
        QCoreApplication::instance(), JobLane::mayHang,
        [need, gate = preparations().gate](const CancelToken &) {
            if (gate)
                gate();
            const Api *const module = api();
            if (module && need == Need::player)
                module->preparePlayer();
            return module != nullptr;
        },
        [need, epoch](JobResult<bool> loaded) {
            if (epoch == preparations().epoch)
                settle(need, loaded.ok() && loaded.value() ? Readiness::ready : Readiness::missing);
        });
}

} // namespace

const Api *api()
{
    // A function-local static: loaded once, whichever thread asks first.
    static const Api *const loaded = load();
    return loaded;
}

bool playersStopping()
{
    return loaded && api()->playersStopping();
}

Readiness readiness(Need need)
{
    start(need);
    return preparations()[need].readiness;
}

void whenSettled(Need need, QObject *context, std::function<void()> done)
{
    if (readiness(need) != Readiness::loading) {
        done();
        return;
    }
    preparations()[need].waiting.emplace_back(context, std::move(done));
}

void resetForTesting(std::function<void()> gate)
{
    Preparations &all = preparations();
    all.views = {};
    all.player = {};
    ++all.epoch;
    all.gate = std::move(gate);
}

} // namespace MediaModule
