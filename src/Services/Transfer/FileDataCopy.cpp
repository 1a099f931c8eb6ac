#include "Services/Transfer/FileDataCopy.h"

#include <cerrno>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t bufferBytes = size_t(1) << 20;

// The kernel cannot copy between these two files itself; reading and writing still can.
bool refusedByKernel(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY ||
           error == EBADF || error == ETXTBSY;
}
// Writes all `count` bytes at offset `at`.
int writeFully(int to, const char *data, ssize_t count, qint64 at)
{
    for (ssize_t written = 0; written < count;) {
        const size_t left = size_t(count - written);
        const ssize_t w = ::pwrite(to, data + written, left, off_t(at + written));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += w;
    }
    return 0;
}
} // namespace

FileDataCopy::FileDataCopy() = default;
FileDataCopy::~FileDataCopy() = default;

int FileDataCopy::copy(int from, int to, qint64 size, const Chunk &chunk, qint64 offset)
{
    if (size <= offset)
        return chunk(qMax<qint64>(size, 0)) ? 0 : ECANCELED;
    if (offset == 0 && !m_cloneRefused) {
        if (::ioctl(to, FICLONE, from) == 0) {
            // The clone shares the whole file as it is now.
            const off_t end = ::lseek(from, 0, SEEK_END);
            if (end >= 0 && end < size)
                return shortened;
            return chunk(qMax<qint64>(end, size)) ? 0 : ECANCELED;
        }
        // A file system pair that cannot clone will not clone the next file either.
        if (refusedByKernel(errno))
            m_cloneRefused = true;
    }
    // fusefat puts a write that begins right at the end of a file its clusters hold exactly
    // somewhere inside the file: the first write takes up again the last byte `to` holds, which
    // is the same as `from`'s.
    if (offset > 0)
        --offset;
    // Every copy below names its offsets, so the offset this moves is never read.
    const off_t firstHole = ::lseek(from, off_t(offset), SEEK_HOLE);
    if (firstHole >= 0 && firstHole < size)
        return copySparse(from, to, size, chunk, offset);
    return copyExtent(from, to, offset, size, chunk);
}

int FileDataCopy::copySparse(int from, int to, qint64 size, const Chunk &chunk, qint64 offset)
{
    qint64 at = offset;
    while (at < size) {
        off_t data = ::lseek(from, off_t(at), SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO)
                return errno;
            // No data from here on: a hole up to the end, or the end came sooner.
            struct stat now;
            if (::fstat(from, &now) != 0)
                return errno;
            if (now.st_size < size)
                return shortened;
            break;
        }
        if (data >= size)
            break;
        const off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            return errno;
        if (const int error = copyExtent(from, to, data, qMin<qint64>(hole, size), chunk))
            return error;
        at = hole;
    }
    // Writing at an offset left the holes between the data; the one at the end is made here.
    if (::ftruncate(to, off_t(size)) != 0)
        return errno;
    return chunk(size) ? 0 : ECANCELED;
}

int FileDataCopy::copyExtent(int from, int to, qint64 begin, qint64 end, const Chunk &chunk)
{
    loff_t in = begin, out = begin;
    while (!m_rangeRefused && in < end) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(qMin(chunkBytes, end - in)), 0);
        if (n > 0) {
            if (!chunk(in))
                return ECANCELED;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !refusedByKernel(errno))
            return errno;
        if (n < 0 && in == begin)
            m_rangeRefused = true;
        break; // refused, or the end reported early: reading finds whatever is really left
    }
    if (!m_buffer)
        m_buffer.reset(new char[bufferBytes]);
    while (in < end) {
        const ssize_t got = ::pread(from, m_buffer.get(), size_t(qMin<qint64>(bufferBytes, end - in)), off_t(in));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return shortened;
        if (const int error = writeFully(to, m_buffer.get(), got, in))
            return error;
        in += got;
        if (!chunk(in))
            return ECANCELED;
    }
    return 0;
}
