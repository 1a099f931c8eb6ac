#include "Services/Transfer/AtomicFileWrite.h"
#include "Services/Transfer/ItemAttributesCopy.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFileWrite {

namespace {

int writeAll(int fd, const QByteArray &content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += n;
    }
    return 0;
}

// The file a write to the path lands in: the path itself, or where its links lead.
int resolveTarget(const QByteArray &path, QByteArray &target)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = path;
        return 0;
    }
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return errno;
    target = QByteArray(resolved);
    std::free(resolved);
    return 0;
}

} // namespace

int replace(const QByteArray &nativePath, const QByteArray &content)
{
    QByteArray target;
    if (const int error = resolveTarget(nativePath, target))
        return error;
    struct stat existing;
    const bool exists = ::stat(target.constData(), &existing) == 0;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : target.left(slash);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + "/.quorin-save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;

    int error = writeAll(fd, content);
    if (!error && exists) {
        // The new file stands in for the old one: what the old one carried besides its bytes
        // comes along, or a save would silently drop it. An old file we cannot open for reading
        // carries nothing we could see.
        const int old = S_ISREG(existing.st_mode)
                            ? ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                            : -1;
        if (old >= 0) {
            error = ItemAttributesCopy::copyUserAttributes(old, fd);
            if (!error)
                error = ItemAttributesCopy::copyAccessControlLists(old, fd, false);
            ::close(old);
        }
    }
    if (!error && exists) {
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            error = errno;
        // Only the superuser may give a file away; anyone else stays its owner, which is no failure.
        else if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
        }
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error)
        ::unlink(temporary.constData());
    return error;
}

} // namespace AtomicFileWrite
