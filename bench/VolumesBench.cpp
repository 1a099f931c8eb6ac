// `quorin-bench volumes`: prints the browsable volumes of this machine as the volume picker
// would list them, with the time the listing took.
#include "BenchMode.h"
#include "Services/Volumes/FileSystemVolumes.h"

#include <QElapsedTimer>
#include <QTextStream>

int runVolumesBench(QTextStream &out)
{
    QElapsedTimer timer;
    timer.start();
    const QList<MountedVolume> volumes = FileSystemService::listBrowsableVolumes();
    const qint64 elapsed = timer.nsecsElapsed();
    for (const MountedVolume &volume : volumes) {
        out << volume.name << '\t' << volume.url << (volume.isRoot ? "\troot" : "")
            << (volume.canUnmount ? "\tcan unmount" : "") << '\n';
    }
    out << volumes.size() << " volume(s) listed in " << QString::number(elapsed / 1e6, 'f', 2) << " ms\n";
    return 0;
}

static const BenchMode::Registration volumesMode(QStringLiteral("volumes"), QStringLiteral("volumes       the browsable volumes of this machine"),
                                                 [](const QStringList &) {
                                                     QTextStream out(stdout);
                                                     return runVolumesBench(out);
                                                 });
