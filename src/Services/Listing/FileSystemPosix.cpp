/*
 * Turns path strings into native bytes, asks the system and folds a failed call into false, an
 * empty optional or a returned errno. No state is kept between calls, so an answer holds only for
 * the moment it was taken; the exclusive create alone joins its check and its change in one step.
 */
#include "Services/Listing/FileSystemPosix.h"

#include "Models/FileEntry.h"
#include "Models/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileSystemPosix {

bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(Paths::toNative(path).constData(), &st) == 0;
}

bool isDirectory(const QString &path)
{
    struct stat st;
    return ::stat(Paths::toNative(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString iconPreviewName(const QString &path, bool localized, bool showAllExtensions)
{
    return FileEntry::iconPreviewName(path, isDirectory(Paths::standardized(path)), localized,
                                      showAllExtensions);
}

std::optional<QString> realPath(const QString &path)
{
    char *resolved = ::realpath(Paths::toNative(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = Paths::fromNative(QByteArray(resolved));
    // realpath allocated this buffer with malloc; the QByteArray above has already copied the
    // bytes.
    std::free(resolved);
    return result;
}

std::optional<QString> homeFolderOf(const QString &account)
{
    const QByteArray name = Paths::toNative(account);
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 1024));
    for (;;) {
        passwd pw;
        passwd *found = nullptr;
        const int rc = getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &found);
        // ERANGE means the record did not fit. From 1024 bytes the buffer doubles up to 1 MiB, ten
        // times; a further ERANGE then ends as none.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        // pw_dir points into the local buffer, so it is copied before returning.
        return Paths::fromNative(QByteArray(found->pw_dir));
    }
}

int createEmptyFileExclusively(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace FileSystemPosix
