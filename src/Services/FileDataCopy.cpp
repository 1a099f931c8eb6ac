#include "Services/FileDataCopy.h"

#include <cerrno>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr size_t bufferBytes = size_t(1) << 20;

// The kernel cannot copy between these two files itself; reading and writing still can.
bool refusedByKernel(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY ||
           error == EBADF || error == ETXTBSY;
}
} // namespace

FileDataCopy::FileDataCopy() = default;
FileDataCopy::~FileDataCopy() = default;

int FileDataCopy::copy(int from, int to, qint64 size, const Chunk &chunk)
{
    qint64 done = 0;
    if (size <= 0)
        return chunk(0) ? 0 : ECANCELED;
    if (!m_cloneRefused) {
        if (::ioctl(to, FICLONE, from) == 0) {
            // The clone shares the whole file, however large it is now.
            const off_t end = ::lseek(from, 0, SEEK_END);
            return chunk(qMax<qint64>(end, size)) ? 0 : ECANCELED;
        }
        // A file system pair that cannot clone will not clone the next file either.
        if (refusedByKernel(errno))
            m_cloneRefused = true;
    }
    if (!m_rangeRefused) {
        bool fallBack = false;
        const int error = copyRange(from, to, size, done, chunk, fallBack);
        if (!fallBack)
            return error;
    }
    return readWrite(from, to, size, done, chunk);
}

int FileDataCopy::copyRange(int from, int to, qint64 size, qint64 &done, const Chunk &chunk, bool &fallBack)
{
    while (done < size) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(qMin(chunkBytes, size - done)), 0);
        if (n > 0) {
            done += n;
            if (!chunk(done))
                return ECANCELED;
            continue;
        }
        if (n == 0) {
            // Some file systems report the end early; reading finds whatever is really left.
            fallBack = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (refusedByKernel(errno)) {
            if (done == 0)
                m_rangeRefused = true;
            fallBack = true;
            return 0;
        }
        return errno;
    }
    return 0;
}

int FileDataCopy::readWrite(int from, int to, qint64 size, qint64 &done, const Chunk &chunk)
{
    if (!m_buffer)
        m_buffer.reset(new char[bufferBytes]);
    qint64 sinceReport = 0;
    while (done < size) {
        const ssize_t got = ::read(from, m_buffer.get(), size_t(qMin<qint64>(bufferBytes, size - done)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break; // the file shrank since it was opened
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = ::write(to, m_buffer.get() + written, size_t(got - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
        done += got;
        sinceReport += got;
        if (sinceReport >= chunkBytes) {
            sinceReport = 0;
            if (!chunk(done))
                return ECANCELED;
        }
    }
    return chunk(done) ? 0 : ECANCELED;
}
