/*
 * Opens and reads regular files through a handle that owns one descriptor. The free functions open
 * a handle, read from its start and let it close on return, so no descriptor outlives a call.
 * Failure is an empty optional, distinct from an empty byte array, which is a successful read of
 * nothing.
 */
#include "Services/Preview/RegularFile.h"

#include "Models/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace RegularFile {

// Any failure of stat counts as missing, a dangling link or an unreadable parent directory
// included.
ItemKind kindOf(const QString &path)
{
    struct stat st {};
    if (::stat(Paths::toNative(path).constData(), &st) != 0)
        return ItemKind::missing;
    if (S_ISREG(st.st_mode))
        return ItemKind::regular;
    return S_ISDIR(st.st_mode) ? ItemKind::directory : ItemKind::special;
}

std::optional<Handle> Handle::open(const QString &path)
{
    const QByteArray native = Paths::toNative(path);
    // A device is never opened at all: opening some of them already acts on the hardware.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Non-blocking, so that a FIFO swapped in after the check still cannot hold the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // From here the handle owns the descriptor, so the early return below closes it.
    Handle handle(fd, 0);
    // Asks about the open descriptor, not the path, which may name another file by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    handle.m_size = st.st_size;
    return handle;
}

Handle::Handle(Handle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size)
{
}

Handle &Handle::operator=(Handle &&other) noexcept
{
    // Without this test, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

Handle::~Handle()
{
    // A failure to close changes nothing for a reader.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads until the limit or the end of the file, as one read may give less than asked. A limit of
// 100000 asks for 65536 bytes, then 34464. A negative limit counts as zero.
std::optional<QByteArray> Handle::read(qint64 maxBytes)
{
    QByteArray bytes;
    const qint64 limit = qMax<qint64>(maxBytes, 0);
    constexpr qint64 chunk = 64 * 1024;
    while (bytes.size() < limit) {
        const qsizetype start = bytes.size();
        const qint64 want = qMin(chunk, limit - start);
        // Room grows a chunk at a time, so a large limit on a small file allocates little; each
        // outcome that goes on cuts it back to the bytes really read.
        bytes.resize(start + want);
        const ssize_t got = ::read(m_fd, bytes.data() + start, size_t(want));
        if (got < 0 && errno == EINTR) {
            bytes.resize(start);
            continue;
        }
        if (got < 0)
            return std::nullopt;
        bytes.resize(start + got);
        if (got == 0)
            break;
    }
    return bytes;
}

std::optional<QByteArray> head(const QString &path, qint64 maxBytes)
{
    auto handle = Handle::open(path);
    if (!handle)
        return std::nullopt;
    return handle->read(maxBytes);
}

std::optional<QByteArray> whole(const QString &path, qint64 maxBytes)
{
    auto handle = Handle::open(path);
    if (!handle || handle->size() > maxBytes)
        return std::nullopt;
    // The size at opening is the limit: a file that grows meanwhile is cut there, one that shrinks
    // gives fewer bytes.
    return handle->read(handle->size());
}

} // namespace RegularFile
