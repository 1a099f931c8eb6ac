/*
 * Wraps lstat, realpath and getpwnam_r, encoding names to bytes on the way in and reporting every
 * failure as false or nullopt, without its cause.
 */
#include "Services/FileSystemPosix.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileSystemPosix {

bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<QString> realPath(const QString &path)
{
    // With a null buffer realpath allocates the result, which must be freed once decoded.
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

std::optional<QString> homeFolderOf(const QString &account)
{
    const QByteArray name = account.toLocal8Bit();
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 1024));
    for (;;) {
        passwd pw;
        passwd *found = nullptr;
        const int rc = getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: 1024 bytes grow to 2048 and so on, and at 1 MiB the
        // search gives up with nullopt.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        return QFile::decodeName(found->pw_dir);
    }
}

} // namespace FileSystemPosix
