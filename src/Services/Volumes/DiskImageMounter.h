// Opens disk image files like folders: attaches an image through udisks and reports where it was
// mounted, and finds the image file behind a mounted folder (through the loop device's backing
// file). Every call blocks its thread while tools run: call them off the main thread, except
// imageFileAboveMountRoot, which runs no tool.
#pragma once

#include <QString>
#include <optional>

struct VolumeEnvironment;

namespace DiskImageMounter {

struct Outcome {
    enum class Kind { mounted, failed };
    Kind kind = Kind::failed;
    QString mountPoint; // mounted: the standardized mount folder
    QString message;    // failed: the text for the user

    static Outcome mounted(QString mountPoint) { return {Kind::mounted, std::move(mountPoint), {}}; }
    static Outcome failed(QString message) { return {Kind::failed, {}, std::move(message)}; }
    bool isMounted() const { return kind == Kind::mounted; }
};

// Mounts the image and gives its mount folder. An image that is mounted already is not attached
// again. Otherwise two attempts, read-write first, then read-only; after each failed attempt the
// mounts are looked at again. When both fail, the message is the trimmed error output of the
// second attempt, else the text of "disk.mount_failed". Never throws.
Outcome mountPoint(const QString &imagePath);
Outcome mountPoint(const QString &imagePath, const VolumeEnvironment &environment);

// The image file (standardized) whose mount folder is the folder; none for any other folder.
std::optional<QString> imageFile(const QString &mountedAt);
std::optional<QString> imageFile(const QString &mountedAt, const VolumeEnvironment &environment);

// Going up from a folder: when the folder is the root of a volume in one of the volume folders
// and that volume is a mounted image whose containing folder exists, the image file, on which
// the cursor lands in that containing folder. None otherwise: going up goes to the parent.
std::optional<QString> imageFileAboveMountRoot(const QString &folder);
std::optional<QString> imageFileAboveMountRoot(const QString &folder, const VolumeEnvironment &environment);

} // namespace DiskImageMounter
