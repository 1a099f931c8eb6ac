#include "Services/Transfer/DescriptorBudget.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace DescriptorBudget {

namespace {

// Descriptors this process may still open: its limit less those open now.
int spare()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    const long most = long(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return int(most / 2); // cannot be counted: assume half of them taken
    long open = -1; // the listing's own descriptor
    while (const dirent *d = ::readdir(dir))
        if (d->d_name[0] != '.')
            ++open;
    ::closedir(dir);
    return int(std::max(0L, most - open));
}

} // namespace

Share forTransfer(int helpers)
{
    const int left = spare();
    // The rest stays for the program's other work meanwhile: listings, watches, previews, and
    // the threads that start meanwhile (each has a descriptor of its own to be woken up by).
    const int usable = left - std::max(16, left / 4);
    Share share;
    // Each further worker holds its two files and, in effect, a few folders.
    share.helpers = std::clamp((usable - 16) / 8, 0, std::max(0, helpers));
    // A folder being written holds two: where its files come from and where they go; a worker
    // its two files and its thread's own.
    share.folders = std::clamp((usable - 3 * (1 + share.helpers)) / 2, 3, 64);
    return share;
}

int openParent(int child, const struct stat &expected)
{
    const int fd = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino) {
        ::close(fd);
        errno = ENOENT; // moved away meanwhile: the folder is not where it was
        return -1;
    }
    return fd;
}

} // namespace DescriptorBudget
