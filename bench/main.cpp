// Benchmarks of the big cases, run on demand: `quorin-bench MODE ARGS`.
#include "BenchMode.h"

#include "Platform/JobRuntime.h"
#include "Platform/MediaBackend.h"

#include <QApplication>
#include <QMap>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
struct Mode {
    QString usage;
    BenchMode::Runner runner;
    BenchMode::Needs needs;
};
QMap<QString, Mode> &modes()
{
    static QMap<QString, Mode> table;
    return table;
}
} // namespace

BenchMode::Registration::Registration(const QString &name, const QString &usage, Runner runner, Needs needs)
{
    modes().insert(name, {usage, std::move(runner), needs});
}

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::unique_ptr<QCoreApplication> app;
    // The same media backend as the program's.
    MediaBackend::choose();
    if (modes().contains(mode) && modes()[mode].needs == BenchMode::Needs::widgets) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QStringList args = app->arguments().mid(1);
    if (!args.isEmpty() && modes().contains(args[0])) {
        const int status = modes()[args[0]].runner(args.mid(1));
        // A mode may return while the jobs it started still run (a picture that did not decode
        // leaves its media facts being read): they use static tables, Qt's MIME database among
        // them, which must outlive them. As the program does at quit.
        if (!Jobs::shutdown()) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    }
    QTextStream err(stderr);
    err << "usage: quorin-bench MODE ARGS\nmodes:\n";
    for (auto it = modes().cbegin(); it != modes().cend(); ++it)
        err << "  " << it->usage << "\n";
    return 2;
}
