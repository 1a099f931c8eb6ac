// The volumes a user can browse (for the volume picker and the free-space text), unmounting
// one, and the cloud-drive folder, which Linux does not have.
#pragma once

#include "Models/UserError.h"

#include <QList>
#include <QString>
#include <optional>

struct VolumeEnvironment;

struct MountedVolume {
    QString name;            // display name
    QString url;             // the standardized path of the volume's root folder
    bool isRoot = false;     // holds the file-system root
    bool canUnmount = false; // may be offered for unmounting and ejecting

    const QString &id() const { return url; }
    bool operator==(const MountedVolume &) const = default;
};

// Why a volume could not be unmounted, in words for the user.
class VolumeError : public UserError {
public:
    using UserError::UserError;
};

namespace FileSystemService {

// The mounted volumes the desktop shows to users, plus what is mounted directly in the volume
// folders (/media/$USER, /run/media/$USER, /mnt); always with the root volume ("/"), which comes
// first, named by its file-system label or "/". The others follow by name. Never fails.
QList<MountedVolume> listBrowsableVolumes();
QList<MountedVolume> listBrowsableVolumes(const VolumeEnvironment &environment);

// The cloud-drive folder of the signed-in user: none on Linux.
std::optional<QString> iCloudDriveURL();

// Unmounts the volume whose root is at the path, and ejects its drive when that can be ejected:
// through the desktop's volume monitor, else with umount. Refuses every volume that
// listBrowsableVolumes does not offer for unmounting. Blocks; never call it on the main thread.
// Throws VolumeError.
void unmountAndEject(const QString &volumePath);
void unmountAndEject(const QString &volumePath, const VolumeEnvironment &environment);

} // namespace FileSystemService
