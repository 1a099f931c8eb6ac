#include "Platform/MountChanges.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace MountChanges {

quint64 generation()
{
    static std::mutex lock; // guards the count and the table's descriptor
    static quint64 count = 0;
    // The kernel marks an open mount table readable with an error at each change of the mounts
    // it shows, once per change and reader; kept open for the process's life.
    static const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    const std::lock_guard guard(lock);
    if (table < 0)
        return ++count;
    struct pollfd changed {table, POLLPRI, 0};
    int ready;
    do
        ready = ::poll(&changed, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready != 0 && (ready < 0 || (changed.revents & (POLLPRI | POLLERR))))
        ++count;
    return count;
}

} // namespace MountChanges
