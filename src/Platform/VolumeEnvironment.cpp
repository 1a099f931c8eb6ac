#include "Platform/VolumeEnvironment.h"

#include "Models/Paths.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessRunner.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

QString userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return Paths::fromNative(QByteArray(found->pw_name));
}

} // namespace

VolumeEnvironment VolumeEnvironment::system()
{
    VolumeEnvironment environment;
    environment.mountTable = &MountTable::system();
    environment.runner = &ProcessRunner::system();
    environment.udisksctl = QStringLiteral("udisksctl");
    environment.umount = QStringLiteral("umount");
    environment.sysBlock = QStringLiteral("/sys/block");
    const QString user = userName();
    if (!user.isEmpty())
        environment.volumeFolders << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    environment.volumeFolders << QStringLiteral("/mnt");
    return environment;
}

namespace VolumePaths {

QString resolved(const QString &path)
{
    char *canonical = ::realpath(Paths::toNative(path).constData(), nullptr);
    if (!canonical)
        return Paths::standardized(path);
    const QString result = Paths::fromNative(QByteArray(canonical));
    std::free(canonical);
    return result;
}

} // namespace VolumePaths
