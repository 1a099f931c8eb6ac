#include "Services/Transfer/AtomicFileWrite.h"
#include "Platform/FlaggedRename.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/TransferSupport.h"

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

// Takes the room the content needs beyond the file's end before any of its own bytes change, so
// that a full disk fails the write while the old content is still whole: by fallocate where the
// file system has it, else by writing zeros there; on failure the file gets its old size back.
int reserve(int fd, off_t size, off_t needed)
{
    if (needed <= size || ::fallocate(fd, 0, size, needed - size) == 0)
        return 0;
    int error = errno;
    if (error == EOPNOTSUPP || error == ENOSYS) {
        static const QByteArray zeros(64 * 1024, '\0');
        error = 0;
        for (off_t at = size; !error && at < needed;) {
            const ssize_t n = ::pwrite(fd, zeros.constData(), size_t(qMin<off_t>(zeros.size(), needed - at)), at);
            if (n < 0 && errno != EINTR)
                error = errno;
            else if (n > 0)
                at += n;
        }
    }
    if (error && ::ftruncate(fd, size) != 0) {
        // What was reserved stays reserved; the old bytes are whole all the same.
    }
    return error;
}

// Writes the content over the file's own bytes, for a folder that lets nothing take its place.
int writeInPlace(const QByteArray &target, const QByteArray &content)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (!error)
        error = reserve(fd, st.st_size, off_t(content.size()));
    if (!error)
        error = writeAll(fd, content);
    if (!error && ::ftruncate(fd, off_t(content.size())) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}

} // namespace

Written replace(const QByteArray &nativePath, const QByteArray &content)
{
    Written written;
    QByteArray target;
    if ((written.error = resolveTarget(nativePath, target)))
        return written;
    struct stat existing;
    const bool exists = ::stat(target.constData(), &existing) == 0;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : target.left(slash);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + "/.quorin-save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            written.error = errno;
            return written;
        }
    }
    if (fd < 0) {
        written.error = EEXIST;
        return written;
    }

    int &error = written.error;
    error = writeAll(fd, content);
    if (!error && exists && S_ISREG(existing.st_mode)) {
        // The new file stands in for the old one: what the old one carried besides its bytes
        // comes along, as far as the file system keeps it, or a save would silently drop it. An
        // old file we cannot open for reading carries nothing we could see.
        const int old = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (old >= 0) {
            error = ItemAttributesCopy::copyUserAttributes(old, fd, nullptr, &written.notKept);
            if (!error)
                error = ItemAttributesCopy::copyAccessControlLists(old, fd, false, &written.notKept);
            ::close(old);
        }
    }
    // Only the superuser may give a file away; anyone else stays its owner, which is no failure.
    if (!error && exists)
        error = ItemAttributesCopy::applyOwnerAndMode(fd, existing, false, &written.notKept);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        if (exists && S_ISREG(existing.st_mode) && FlaggedRename::refused(error)) {
            // The old file itself keeps its mode, owner and attributes.
            written.notKept = 0;
            error = writeInPlace(target, content);
            if (error) {
                written.keptBeside = temporary;
                return written;
            }
            ::unlink(temporary.constData());
            return written;
        }
    }
    if (error)
        ::unlink(temporary.constData());
    return written;
}

} // namespace AtomicFileWrite
