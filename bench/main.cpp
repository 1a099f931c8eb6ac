// Benchmarks of the big cases, run on demand: `quorin-bench MODE ARGS`.
#include <QCoreApplication>
#include <QTextStream>

int runVolumesBench(QTextStream &out);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("volumes"))
        return runVolumesBench(out);
    QTextStream err(stderr);
    err << "usage: quorin-bench MODE ARGS\n"
           "modes:\n"
           "  volumes   the browsable volumes of this machine\n";
    return 2;
}
