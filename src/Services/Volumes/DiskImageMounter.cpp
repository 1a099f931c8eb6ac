/*
 * Turns an image path into the folder where its contents are mounted, and a mounted folder back
 * into its image. Both directions join two lists, the loop devices with their backing files and
 * the mount table, through the device path. mountPoint looks for an existing mount, then lets
 * attach run udisksctl, and looks again whenever an attempt gave no folder. Results of the lookups
 * are not remembered between calls, so a volume mounted or unmounted elsewhere is seen the next
 * time.
 */
#include "Services/Volumes/DiskImageMounter.h"

#include "Models/AppLanguage.h"
#include "Models/Paths.h"
#include "Platform/ChildPathAlias.h"
#include "Platform/LoopDevices.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessRunner.h"
#include "Platform/VolumeEnvironment.h"
#include "Services/Listing/FileSystemPosix.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>

namespace DiskImageMounter {

namespace {

using namespace std::chrono_literals;

// udisks may first ask the desktop to let the user authenticate.
constexpr auto toolDeadline = 2min;

// The mount folders of a loop device and of its partitions, the whole device first.
QStringList mountPointPaths(const LoopDevice &device, const QList<UnixMount> &mounts)
{
    // The order matters, as mountedVolume takes the first entry. With /dev/loop3 unmounted and its
    // partitions at /media/a and /media/b, the result is those two folders in the order of
    // partitionPaths.
    QStringList paths;
    for (const QString &blockDevice : QStringList{device.devicePath} + device.partitionPaths) {
        for (const UnixMount &mount : mounts) {
            const QString path = Paths::standardized(mount.mountPath);
            if (mount.devicePath == blockDevice && !paths.contains(path))
                paths.append(path);
        }
    }
    return paths;
}

std::optional<QString> mountPointOf(const QString &blockDevice, const QList<UnixMount> &mounts)
{
    for (const UnixMount &mount : mounts)
        if (mount.devicePath == blockDevice)
            return Paths::standardized(mount.mountPath);
    return std::nullopt;
}

// The mount folder of an image that is attached already. An image may be mapped by more than one
// loop device; the first mount folder of any of them counts.
std::optional<QString> mountedVolume(const QString &imagePath, const VolumeEnvironment &environment)
{
    // Both sides of the comparison are resolved, so an image opened through a symbolic link still
    // matches the backing file of its device.
    const QString image = VolumePaths::resolved(imagePath);
    const QList<UnixMount> mounts = environment.mountTable->mounts();
    for (const LoopDevice &device : LoopDevices::list(environment.sysBlock)) {
        if (device.backingFile.isEmpty() || VolumePaths::resolved(device.backingFile) != image)
            continue;
        // A device of this image without a mount does not end the search, since another device of
        // the same image may have one.
        const QStringList paths = mountPointPaths(device, mounts);
        if (!paths.isEmpty())
            return paths.first();
    }
    return std::nullopt;
}

// "Mapped file /images/a.img as /dev/loop3."
std::optional<QString> mappedDevice(const QByteArray &output)
{
    // The match must end its line, so for "Mapped file /images/x as /dev/loop1.img as /dev/loop3."
    // only /dev/loop3 is captured. The last match wins, because a file name with a line break
    // could put a similar ending earlier in the output.
    static const QRegularExpression pattern(QStringLiteral(" as (/dev/loop[0-9]+)\\.?\\s*$"),
                                            QRegularExpression::MultilineOption);
    std::optional<QString> device;
    for (const auto &match : pattern.globalMatch(QString::fromUtf8(output)))
        device = match.captured(1);
    return device;
}

// Both fields can be set at once: one partition mounted and another refused. An empty mountPoint
// does not prove that nothing is mounted, only that no folder was found for the targets.
struct Attempt {
    std::optional<QString> mountPoint;
    QByteArray standardError;
};

// Maps the image to a loop device and mounts what it holds: its partitions, or the whole device
// when it has none.
Attempt attach(const QString &imagePath, bool readOnly, const VolumeEnvironment &environment)
{
    const ChildPathAlias image(imagePath);
    // With no error text here, failureMessage falls back to the localized default.
    if (image.path().isEmpty())
        return {};
    QStringList setupArguments{QStringLiteral("loop-setup"), QStringLiteral("--file"), image.path()};
    if (readOnly)
        setupArguments << QStringLiteral("--read-only");
    const ProcessResult setup = environment.runner->run(environment.udisksctl, setupArguments, toolDeadline);
    if (setup.exitStatus != 0)
        return {std::nullopt, setup.standardError};
    const std::optional<QString> device = mappedDevice(setup.standardOutput);
    if (!device)
        return {std::nullopt, setup.standardError};

    const std::optional<LoopDevice> loop = LoopDevices::find(environment.sysBlock, *device);
    // A device that cannot be found in sysBlock is treated like one without partitions, and the
    // whole device is mounted.
    const QStringList targets = loop && !loop->partitionPaths.isEmpty() ? loop->partitionPaths : QStringList{*device};
    std::optional<QString> first;
    bool anyMounted = false;
    QByteArray error;
    // A partition that fails does not stop the rest. If the first of two fails and the second
    // mounts, the folder of the second is returned along with the error of the first.
    for (const QString &target : targets) {
        const ProcessResult mount = environment.runner->run(
            environment.udisksctl, {QStringLiteral("mount"), QStringLiteral("--block-device"), target}, toolDeadline);
        if (mount.exitStatus != 0) {
            error = mount.standardError;
            continue;
        }
        anyMounted = true;
        // The mount table is read again here, since the mount command has just changed it.
        if (!first)
            first = mountPointOf(target, environment.mountTable->mounts());
    }
    const LoopDevice mapped = loop.value_or(LoopDevice{*device, {}, {}});
    // A failed mount command is not enough to drop the device: something else may have mounted it
    // meanwhile. The table is therefore asked too, and mountPoint finds such a mount in its next
    // look.
    if (!anyMounted && mountPointPaths(mapped, environment.mountTable->mounts()).isEmpty()) {
        // Nothing of the image got mounted: give the loop device back instead of leaving one behind
        // at every try.
        environment.runner->run(environment.udisksctl,
                                {QStringLiteral("loop-delete"), QStringLiteral("--block-device"), *device}, toolDeadline);
    }
    return {first, error};
}

QString failureMessage(const QByteArray &standardError)
{
    // Stateless makes a character cut off at the end count as an error. hasError is meaningful
    // only after the conversion to QString, and a single invalid byte discards the whole text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(utf8(standardError)).trimmed();
    if (utf8.hasError() || text.isEmpty())
        return AppLanguages::localized(QStringLiteral("disk.mount_failed"));
    return text;
}

} // namespace

Outcome mountPoint(const QString &imagePath)
{
    return mountPoint(imagePath, VolumeEnvironment::system());
}

Outcome mountPoint(const QString &imagePath, const VolumeEnvironment &environment)
{
    const QString image = Paths::standardized(imagePath);
    if (const auto found = mountedVolume(image, environment))
        return Outcome::mounted(*found);

    if (const Attempt first = attach(image, false, environment); first.mountPoint)
        return Outcome::mounted(*first.mountPoint);
    // Catches a volume that was mounted by something other than attach, before a second loop
    // device is set up for the same image.
    if (const auto found = mountedVolume(image, environment))
        return Outcome::mounted(*found);

    const Attempt second = attach(image, true, environment);
    if (second.mountPoint)
        return Outcome::mounted(*second.mountPoint);
    if (const auto found = mountedVolume(image, environment))
        return Outcome::mounted(*found);
    return Outcome::failed(failureMessage(second.standardError));
}

std::optional<QString> imageFile(const QString &mountedAt)
{
    return imageFile(mountedAt, VolumeEnvironment::system());
}

std::optional<QString> imageFile(const QString &mountedAt, const VolumeEnvironment &environment)
{
    const QString target = VolumePaths::resolved(mountedAt);
    const QList<UnixMount> mounts = environment.mountTable->mounts();
    for (const LoopDevice &device : LoopDevices::list(environment.sysBlock)) {
        if (device.backingFile.isEmpty())
            continue;
        // Each partition's mount folder leads to the same image, but a folder deeper inside the
        // volume matches none.
        for (const QString &path : mountPointPaths(device, mounts))
            if (VolumePaths::resolved(path) == target)
                return Paths::standardized(device.backingFile);
    }
    return std::nullopt;
}

std::optional<QString> imageFileAboveMountRoot(const QString &folder)
{
    return imageFileAboveMountRoot(folder, VolumeEnvironment::system());
}

std::optional<QString> imageFileAboveMountRoot(const QString &folder, const VolumeEnvironment &environment)
{
    const QString path = Paths::standardized(folder);
    if (path == QLatin1String("/"))
        return std::nullopt;
    // Only direct children of a volume folder pass: with /media/u as volume folder, /media/u/stick
    // does and /media/u/stick/docs does not. This check comes before the loop devices and mounts
    // are read.
    const QString parent = VolumePaths::resolved(Paths::deletingLastComponent(path));
    const bool inVolumeFolder = std::any_of(environment.volumeFolders.begin(), environment.volumeFolders.end(),
                                            [&](const QString &volumes) { return VolumePaths::resolved(volumes) == parent; });
    if (!inVolumeFolder)
        return std::nullopt;
    const std::optional<QString> image = imageFile(path, environment);
    // Only the containing folder is checked, not the image itself, which may have been deleted
    // while still attached.
    if (!image || !FileSystemPosix::isDirectory(Paths::deletingLastComponent(*image)))
        return std::nullopt;
    return image;
}

} // namespace DiskImageMounter
