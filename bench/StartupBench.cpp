// `quorin-bench startup DIR [window]`: from the start of a process to the first frame of the
// window that shows the rows of DIR in the left pane (offscreen, the frame grabbed). The process
// is this program started again as `startup-frame DIR`, which builds the application as the
// program's main does and says when that frame is there; beside it the time `ls -l` takes on DIR.
// With `window` the child draws on the X display its environment names (run it under xvfb-run)
// and starts from a settings file of its own in a new configuration folder, as a first start
// of the program does.
#include "BenchMode.h"
#include "ListBench.h"

#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int rounds = 7;
constexpr int deadlineMilliseconds = 60000;

// The child: the application as main() builds it; each turn of the event loop looks whether the
// left pane holds the folder's rows, and then grabs the window: that frame is the one timed.
int runStartupFrame(const QStringList &args)
{
    if (args.size() != 1 && !(args.size() == 2 && args[1] == QLatin1String("window")))
        return 2;
    const QString folder = args[0];
    if (args.size() == 1)
        SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    SettingsStore::shared().set(QStringLiteral("startupDirectory"), folder);
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    QuorinApp quorin;
    quorin.show();
    const AppState &state = quorin.state();
    // Looked at on each change of the state rather than on every turn of the event loop: a
    // spinning check would take a core from the listing it waits for.
    bool grabbed = false;
    const auto grabWhenShown = [&] {
        if (grabbed || state.isReading(PaneSide::left) || state.location(PaneSide::left).url != folder ||
            state.entries(PaneSide::left).isEmpty())
            return;
        grabbed = true;
        const QImage frame = quorin.window().grab().toImage();
        // The processor time of every thread of the process up to this frame: the figure that a
        // busy machine moves least.
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        QTextStream(stdout) << "frame " << frame.width() << "x" << frame.height() << " rows "
                            << state.entries(PaneSide::left).size() << " cpu " << cpu << Qt::endl;
        QCoreApplication::quit();
    };
    QObject::connect(&state, &AppState::anyChanged, &quorin, grabWhenShown, Qt::QueuedConnection);
    QTimer::singleShot(0, &quorin, grabWhenShown);
    return QCoreApplication::exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runStartup(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    const bool window = args.size() == 2 && args[1] == QLatin1String("window");
    if (args.size() != 1 && !window) {
        err << "usage: quorin-bench startup DIR [window]\n";
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath();
    const double ls = ListBench::lsMilliseconds(folder);
    if (ls < 0) {
        err << "ls -l failed on " << folder << "\n";
        return 1;
    }
    std::vector<double> times, cpuTimes;
    QString report;
    for (int i = 0; i < rounds; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QTemporaryDir config;
        if (window) {
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
            if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        child.setProcessEnvironment(env);
        QStringList childArgs = {QStringLiteral("startup-frame"), folder};
        if (window)
            childArgs << QStringLiteral("window");
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        if (!child.waitForReadyRead(deadlineMilliseconds)) {
            err << "the window never showed the folder: " << child.readAllStandardError() << "\n";
            child.kill();
            child.waitForFinished();
            return 1;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!child.canReadLine())
            child.waitForReadyRead(deadlineMilliseconds);
        report = QString::fromUtf8(child.readLine()).trimmed();
        cpuTimes.push_back(report.section(QLatin1Char(' '), -1).toDouble());
        if (!child.waitForFinished(deadlineMilliseconds) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            err << "the child failed: " << child.readAllStandardError() << "\n";
            return 1;
        }
    }
    out << "folder: " << folder << " (" << report << ")\n";
    out << QString::asprintf("ls -l:              %8.1f ms\n", ls);
    out << QString::asprintf("start to frame:     %8.1f ms median, %.1f ms best of %d\n", median(times),
                             *std::min_element(times.begin(), times.end()), rounds);
    out << QString::asprintf("CPU to frame:       %8.1f ms median (user and system, all threads)\n",
                             median(cpuTimes));
    return 0;
}

const BenchMode::Registration startupMode(QStringLiteral("startup"),
                                          QStringLiteral("startup DIR [window]   process start to the first frame showing DIR's rows, against ls -l"),
                                          runStartup);
const BenchMode::Registration frameMode(QStringLiteral("startup-frame"),
                                        QStringLiteral("startup-frame DIR   (the process `startup` times)"), runStartupFrame,
                                        BenchMode::Needs::widgets);

} // namespace
