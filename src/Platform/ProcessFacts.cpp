#include "Platform/ProcessFacts.h"

#include "Models/PathDisplay.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ProcessFacts {

namespace {

std::atomic<int> holderScans{0};

bool isNumber(const char *name)
{
    if (!*name)
        return false;
    for (const char *c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// The start of a small file of /proc (comm, stat).
QByteArray fileText(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

bool holdsThroughDescriptor(const QByteArray &process, dev_t device, ino_t inode, int except)
{
    DIR *fds = ::opendir((process + "/fd").constData());
    if (!fds)
        return false; // another user's, or gone meanwhile
    bool holds = false;
    while (const dirent *fd = ::readdir(fds)) {
        if (!isNumber(fd->d_name) || std::atoi(fd->d_name) == except)
            continue;
        // From what the kernel has cached: a descriptor on a network or FUSE mount that stopped
        // answering must not hold the scan.
        struct statx st;
        if (::statx(AT_FDCWD, (process + "/fd/" + fd->d_name).constData(), AT_STATX_DONT_SYNC, STATX_INO, &st) == 0 &&
            makedev(st.stx_dev_major, st.stx_dev_minor) == device && st.stx_ino == inode) {
            holds = true;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

// A program may close the file's descriptor once it has mapped it: the mapping holds it all the
// same. Lines read "start-end perms offset major:minor inode path", the device in hexadecimal.
bool holdsThroughMapping(const QByteArray &process, dev_t device, ino_t inode)
{
    const int fd = ::open((process + "/maps").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray wanted = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(minor(device), 16).rightJustified(2, '0') + ' ' +
                              QByteArray::number(quint64(inode)) + ' ';
    QByteArray pending;
    char buffer[16384];
    bool holds = false;
    ssize_t n;
    while (!holds && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, qsizetype(n));
        qsizetype lineStart = 0;
        for (qsizetype end; (end = pending.indexOf('\n', lineStart)) >= 0; lineStart = end + 1) {
            // Past the range, the permissions and the offset: the device and the inode.
            const QByteArrayView line(pending.constData() + lineStart, end - lineStart);
            qsizetype field = 0;
            for (int skipped = 0; skipped < 3 && field >= 0; ++skipped) {
                const qsizetype blank = line.indexOf(' ', field);
                field = blank < 0 ? -1 : blank + 1;
            }
            if (field >= 0 && line.sliced(field).startsWith(wanted)) {
                holds = true;
                break;
            }
        }
        pending.remove(0, lineStart);
    }
    ::close(fd);
    return holds;
}

} // namespace

FileHolders holdersOf(dev_t device, ino_t inode, int exceptHere)
{
    ++holderScans;
    FileHolders found;
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const pid_t pid = pid_t(std::atol(entry->d_name));
        const QByteArray process = QByteArray("/proc/") + entry->d_name;
        if (pid == self) {
            found.heldHere = found.heldHere || holdsThroughDescriptor(process, device, inode, exceptHere);
            continue;
        }
        if (!holdsThroughDescriptor(process, device, inode, -1) && !holdsThroughMapping(process, device, inode))
            continue;
        QString program = VisibleText::line(QString::fromUtf8(fileText(process + "/comm")).trimmed());
        found.others.append({pid, program.isEmpty() ? QStringLiteral("?") : program});
    }
    ::closedir(proc);
    std::sort(found.others.begin(), found.others.end(), [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return found;
}

bool runs(pid_t pid)
{
    // The state follows the program's name in parentheses, which may hold any character.
    const QByteArray stat = fileText("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0 || end + 2 >= stat.size())
        return false;
    const char state = stat.at(end + 2);
    return state != 'Z' && state != 'X';
}

int holderScansForTesting()
{
    return holderScans.load();
}

} // namespace ProcessFacts
