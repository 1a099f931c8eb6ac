/*
 * Reads byte ranges from memory or from an open regular file through one interface. bytesAt trims
 * a request to the source's size and passes it to readAt, which may deliver fewer bytes. A file's
 * size is the one taken at opening.
 */
#include "Services/Archives/ZipByteSource.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QByteArray ZipByteSource::bytesAt(qint64 offset, qint64 length) const
{
    // Never more than the data holds, whatever the caller was told to expect.
    length = std::clamp<qint64>(std::min(length, size() - offset), 0, size());
    QByteArray bytes(length, Qt::Uninitialized);
    bytes.truncate(readAt(offset, bytes.data(), length));
    return bytes;
}

qint64 ZipBufferSource::readAt(qint64 offset, char *into, qint64 length) const
{
    if (offset < 0 || offset >= m_bytes.size() || length <= 0)
        return 0;
    const qint64 n = std::min(length, m_bytes.size() - offset);
    std::memcpy(into, m_bytes.constData() + offset, size_t(n));
    return n;
}

ZipFileSource::ZipFileSource(const QString &path) : m_path(path)
{
    const QString action = QStringLiteral("Cannot open");
    // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer, so the type
    // check below gets to refuse it.
    m_fd = ::open(Paths::toNative(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        throw FileSystemError::system(errno, action, path);
    if (::fstat(m_fd, &m_stat) != 0) {
        // close may overwrite errno, so it is saved first. A constructor that throws runs no
        // destructor, hence the close by hand.
        const int error = errno;
        ::close(m_fd);
        throw FileSystemError::system(error, action, path);
    }
    if (!S_ISREG(m_stat.st_mode)) {
        ::close(m_fd);
        throw FileSystemError::system(S_ISDIR(m_stat.st_mode) ? EISDIR : EINVAL, action, path);
    }
}

ZipFileSource::~ZipFileSource()
{
    ::close(m_fd);
}

qint64 ZipFileSource::readAt(qint64 offset, char *into, qint64 length) const
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, into + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError::system(errno, QStringLiteral("Cannot read"), m_path);
        }
        // The file ended before `length` bytes: the count so far is returned, and bytesAt
        // truncates its buffer to it.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}
