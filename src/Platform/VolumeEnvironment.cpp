/*
 * Gathers the real machine's tools and folders, and holds the two blocking looks at the file
 * system that a VolumeEnvironment uses by default. system() leaves those two and the time limit at
 * their defaults. Neither look reports an error: a failure shows only as a plainer path or an
 * empty list.
 */
#include "Platform/VolumeEnvironment.h"

#include "Models/Paths.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessRunner.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

QString userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; the buffer is then 16384 bytes.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // A user without an entry gives 0 with found left null, so both are checked.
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
    // Without a name the paths would be /media/ and /run/media/ themselves, so only /mnt is
    // listed.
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
    // realpath allocated this with malloc.
    std::free(canonical);
    return result;
}

QList<VolumeFolderItem> items(const QString &folder)
{
    struct Closer {
        void operator()(DIR *dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(Paths::toNative(folder).constData()));
    QList<VolumeFolderItem> found;
    if (!dir)
        return found;
    while (const dirent *item = ::readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        // d_type comes with the listing, so nothing touches the item; DT_UNKNOWN counts as a
        // possible link.
        found.append({Paths::fromNative(name), item->d_type == DT_LNK || item->d_type == DT_UNKNOWN});
    }
    return found;
}

} // namespace VolumePaths
