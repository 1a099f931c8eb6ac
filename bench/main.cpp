// Benchmarks of the big cases, run on demand: `quorin-bench MODE ARGS`.
#include "BenchMode.h"

#include <QCoreApplication>
#include <QMap>
#include <QTextStream>

namespace {
struct Mode {
    QString usage;
    BenchMode::Runner runner;
};
QMap<QString, Mode> &modes()
{
    static QMap<QString, Mode> table;
    return table;
}
} // namespace

BenchMode::Registration::Registration(const QString &name, const QString &usage, Runner runner)
{
    modes().insert(name, {usage, std::move(runner)});
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && modes().contains(args[0]))
        return modes()[args[0]].runner(args.mid(1));
    QTextStream err(stderr);
    err << "usage: quorin-bench MODE ARGS\nmodes:\n";
    for (auto it = modes().cbegin(); it != modes().cend(); ++it)
        err << "  " << it->usage << "\n";
    return 2;
}
