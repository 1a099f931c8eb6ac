// Benchmarks of the big cases, run on demand: `quorin-bench MODE ARGS`.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    err << "usage: quorin-bench MODE ARGS\n";
    return 2;
}
