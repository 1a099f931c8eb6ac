// One row of the volume picker: a mounted volume, the cloud-drive folder or a saved FTP profile.
#pragma once

#include "Models/FTPConnectionProfile.h"
#include "Services/Volumes/FileSystemVolumes.h"

#include <QString>

struct VolumePickerEntry {
    enum class Kind { volume, icloud, ftp };

    Kind kind = Kind::volume;
    MountedVolume volume;        // volume
    QString icloudPath;          // icloud
    FTPConnectionProfile profile; // ftp

    static VolumePickerEntry ofVolume(const MountedVolume &v) { return {Kind::volume, v, {}, {}}; }
    static VolumePickerEntry ofICloud(const QString &path) { return {Kind::icloud, {}, path, {}}; }
    static VolumePickerEntry ofProfile(const FTPConnectionProfile &p) { return {Kind::ftp, {}, {}, p}; }

    // Stable across rebuilds of the list: "vol:" + root path, "icloud", "ftp:" + profile id.
    QString id() const
    {
        switch (kind) {
        case Kind::volume: return QStringLiteral("vol:") + volume.url;
        case Kind::icloud: return QStringLiteral("icloud");
        case Kind::ftp: return QStringLiteral("ftp:") + profile.id.toString(QUuid::WithoutBraces).toUpper();
        }
        return {};
    }
    bool canUnmount() const { return kind == Kind::volume && volume.canUnmount; }
    bool operator==(const VolumePickerEntry &) const = default;
};
