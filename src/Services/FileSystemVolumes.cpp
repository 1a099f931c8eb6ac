#include "Services/FileSystemVolumes.h"

#include "Models/AppLanguage.h"
#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessRunner.h"
#include "Platform/VolumeEnvironment.h"
#include "Services/FileSystemPosix.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <dirent.h>

namespace FileSystemService {

namespace {

using namespace std::chrono_literals;

// Flushing a slow stick before it is unmounted can take minutes.
constexpr auto umountDeadline = 5min;

// The names in a folder but the hidden ones, by their bytes: a stick's label need not be UTF-8.
QStringList visibleNamesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(Paths::toNative(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith('.'))
            names << Paths::fromNative(name);
    }
    ::closedir(dir);
    return names;
}

// Only what the desktop itself shows to users, and never a bind mount of a folder of another file
// system: that is how containers and sandboxes put folders in place, and it is no volume of its own.
bool offeredForUnmounting(const UnixMount &mount, bool isRoot)
{
    return !isRoot && mount.userVisible && !mount.systemInternal && mount.rootPath == QLatin1String("/");
}

QString firstNonEmpty(std::initializer_list<QString> candidates)
{
    for (const QString &candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

// The mount that is visible at each standardized path: the last one mounted there.
QHash<QString, qsizetype> topmostMounts(const QList<UnixMount> &mounts)
{
    QHash<QString, qsizetype> topmost;
    for (qsizetype i = 0; i < mounts.size(); ++i)
        topmost.insert(Paths::standardized(mounts[i].mountPath), i);
    return topmost;
}

QString failureText(const QString &message)
{
    const QString trimmed = message.trimmed();
    return trimmed.isEmpty() ? AppLanguages::localized(QStringLiteral("volume.unmount_failed")) : trimmed;
}

} // namespace

QList<MountedVolume> listBrowsableVolumes()
{
    return listBrowsableVolumes(VolumeEnvironment::system());
}

QList<MountedVolume> listBrowsableVolumes(const VolumeEnvironment &environment)
{
    const QList<UnixMount> mounts = environment.mountTable->mounts();
    const QHash<QString, qsizetype> topmost = topmostMounts(mounts);

    QList<MountedVolume> volumes;
    QSet<QString> stored;
    auto store = [&](MountedVolume volume) {
        if (!stored.contains(volume.url)) {
            stored.insert(volume.url);
            volumes.append(std::move(volume));
        }
    };

    // The mounts the desktop shows to users, and the root.
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const UnixMount &mount = mounts[i];
        const QString path = Paths::standardized(mount.mountPath);
        const bool isRoot = path == QLatin1String("/");
        if (topmost.value(path) != i || (!isRoot && !mount.userVisible))
            continue;
        const QString name = isRoot ? firstNonEmpty({mount.label, QStringLiteral("/")})
                                    : firstNonEmpty({mount.label, mount.guessedName, Paths::lastComponent(path)});
        store({name, path, isRoot, offeredForUnmounting(mount, isRoot)});
    }

    // What is mounted right in the volume folders, also where the desktop does not show it. A plain
    // folder there is no volume.
    for (const QString &folder : environment.volumeFolders) {
        for (const QString &entryName : visibleNamesIn(folder)) {
            const QString path = VolumePaths::resolved(Paths::appending(folder, entryName));
            if (stored.contains(path) || !FileSystemPosix::isDirectory(path))
                continue;
            const auto found = topmost.constFind(path);
            if (found == topmost.constEnd() || mounts[*found].systemInternal)
                continue;
            const UnixMount &mount = mounts[*found];
            const bool isRoot = path == QLatin1String("/");
            store({firstNonEmpty({mount.label, entryName}), path, isRoot, offeredForUnmounting(mount, isRoot)});
        }
    }

    if (!stored.contains(QStringLiteral("/")))
        store({QStringLiteral("/"), QStringLiteral("/"), true, false});

    std::stable_sort(volumes.begin(), volumes.end(), [](const MountedVolume &a, const MountedVolume &b) {
        if (a.isRoot != b.isRoot)
            return a.isRoot;
        return FilerSortModes::compareNames(a.name, b.name) < 0;
    });
    return volumes;
}

std::optional<QString> iCloudDriveURL()
{
    return std::nullopt;
}

void unmountAndEject(const QString &volumePath)
{
    unmountAndEject(volumePath, VolumeEnvironment::system());
}

void unmountAndEject(const QString &volumePath, const VolumeEnvironment &environment)
{
    const QString path = Paths::standardized(volumePath);
    const QList<MountedVolume> volumes = listBrowsableVolumes(environment);
    const auto volume = std::find_if(volumes.begin(), volumes.end(), [&](const MountedVolume &v) { return v.url == path; });
    if (volume == volumes.end() || !volume->canUnmount)
        throw VolumeError(AppLanguages::localized(QStringLiteral("volume.unmount_refused")).arg(path));

    const DesktopUnmount desktop = environment.mountTable->unmountThroughDesktop(path);
    switch (desktop.result) {
    case DesktopUnmount::Result::unmounted:
        return;
    case DesktopUnmount::Result::failed:
        throw VolumeError(failureText(desktop.message));
    case DesktopUnmount::Result::noDesktopMount:
        break;
    }

    const ProcessResult result = environment.runner->run(environment.umount, {QStringLiteral("--"), path}, umountDeadline);
    if (result.exitStatus != 0)
        throw VolumeError(failureText(QString::fromUtf8(result.standardError)));
}

} // namespace FileSystemService
