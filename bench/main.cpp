// Benchmarks of the big cases, run on demand: `quorin-bench MODE ARGS`.
#include "ListBench.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() == 2 && args[0] == QLatin1String("list"))
        return ListBench::run(args[1]);
    err << "usage: quorin-bench list DIR\n";
    return 2;
}
