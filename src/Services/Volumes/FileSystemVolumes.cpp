#include "Services/Volumes/FileSystemVolumes.h"

#include "Models/AppLanguage.h"
#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessRunner.h"
#include "Platform/TimeBox.h"
#include "Platform/VolumeEnvironment.h"
#include "Services/Listing/FileSystemPosix.h"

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

// A share of another machine: its file system has no label, so it is named by where it comes from.
bool isNetworkShare(const UnixMount &mount)
{
    static const QSet<QString> networkTypes = {
        QStringLiteral("nfs"),  QStringLiteral("nfs4"),       QStringLiteral("cifs"),      QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("9p"),        QStringLiteral("afs"),       QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.glusterfs"),
        QStringLiteral("davfs"), QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.rclone"),
    };
    const QString &source = mount.devicePath;
    return networkTypes.contains(mount.fsType) || source.startsWith(QLatin1String("//")) ||
           (!source.startsWith(QLatin1Char('/')) && source.contains(QLatin1String(":/")));
}

// The file system's label; for a network share without one its source ("server:/export",
// "//server/share"); else the desktop's name, or the fallback.
QString volumeName(const UnixMount &mount, const QString &fallback)
{
    if (isNetworkShare(mount))
        return firstNonEmpty({mount.label, mount.devicePath, mount.guessedName, fallback});
    return firstNonEmpty({mount.label, mount.guessedName, fallback});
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
                                    : volumeName(mount, Paths::lastComponent(path));
        store({name, path, isRoot, offeredForUnmounting(mount, isRoot)});
    }

    // What is mounted right in the volume folders, also where the desktop does not show it. A plain
    // folder there is no volume. A mount is known by its path alone; the folder and the links in it
    // are looked at in a time box each, since a dead network mount there would stall the look.
    struct Folder {
        QString path;
        QList<VolumeFolderItem> items;
    };
    const auto timeout = environment.probeTimeout;
    for (const QString &volumeFolder : environment.volumeFolders) {
        const auto read = environment.readVolumeFolder;
        const auto resolve = environment.resolveLink;
        const std::optional<Folder> folder = TimeBox::run<Folder>(
            QStringLiteral("volume folder:") + volumeFolder, timeout,
            [volumeFolder, read, resolve] { return Folder{resolve(volumeFolder), read(volumeFolder)}; });
        if (!folder)
            continue;
        for (const VolumeFolderItem &item : folder->items) {
            if (item.name.startsWith(QLatin1Char('.')))
                continue; // hidden, as in a listing of the folder
            QString path = Paths::standardized(Paths::appending(folder->path, item.name));
            if (!topmost.contains(path)) {
                if (!item.mayBeLink)
                    continue;
                const std::optional<QString> target = TimeBox::run<QString>(
                    QStringLiteral("volume link:") + path, timeout, [path, resolve] { return resolve(path); });
                if (!target)
                    continue;
                path = Paths::standardized(*target);
            }
            if (stored.contains(path))
                continue;
            const auto found = topmost.constFind(path);
            if (found == topmost.constEnd() || mounts[*found].systemInternal)
                continue;
            const UnixMount &mount = mounts[*found];
            const bool isRoot = path == QLatin1String("/");
            store({firstNonEmpty({mount.label, isNetworkShare(mount) ? mount.devicePath : QString(), item.name}), path,
                   isRoot, offeredForUnmounting(mount, isRoot)});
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
