#include "Services/Archives/ArchiveHolders.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Services/Transfer/TransferSupport.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ArchiveHolders {

namespace {

constexpr int namedAtMost = 3;

bool isNumber(const char *name)
{
    if (!*name)
        return false;
    for (const char *c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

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

std::function<void(const QString &archive)> &whileWaitingHook()
{
    static std::function<void(const QString &archive)> hook;
    return hook;
}

// How long a wait for another program to let go of an archive (a scanner's or an indexer's look)
// or for its name to stand again (zip deletes it before it renames its new version into its place)
// lasts before it gives up.
constexpr std::chrono::milliseconds patience{1200};
// Events on the watched file wake the wait; this bounds it where none come (a holder closing
// another file of its own, a file system that reports nothing).
constexpr std::chrono::milliseconds recheckEvery{50};

} // namespace

bool waitUntil(const LocalPath &watched, uint32_t mask, const QString &archive, const std::function<bool()> &ready)
{
    if (ready())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (events)
        ::inotify_add_watch(events.get(), watched.native().constData(), mask);
    if (const auto &hook = whileWaitingHook())
        hook(archive);
    for (;;) {
        // Asked again after the watch is in place: a change in between is never missed.
        if (ready())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int wait = int(std::min(left, recheckEvery).count()) + 1;
        if (events) {
            pollfd p{events.get(), POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) {
                char drained[4096];
                while (::read(events.get(), drained, sizeof drained) > 0) {
                }
            }
        } else {
            ::poll(nullptr, 0, wait);
        }
    }
}

bool standsAgain(const LocalPath &archive, const LocalPath &file)
{
    return waitUntil(file.parent(), IN_CREATE | IN_MOVED_TO, archive.path(), [&] {
        struct stat st;
        return ::stat(file.native().constData(), &st) == 0;
    });
}

void setWhileWaitingForTesting(std::function<void(const QString &archive)> hook)
{
    whileWaitingHook() = std::move(hook);
}

Scan of(dev_t device, ino_t inode, int exceptHere)
{
    Scan scan;
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return scan;
    while (const dirent *entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const pid_t pid = pid_t(std::atol(entry->d_name));
        const QByteArray process = QByteArray("/proc/") + entry->d_name;
        DIR *fds = ::opendir((process + "/fd").constData());
        if (!fds)
            continue; // another user's, or gone meanwhile
        bool holds = false;
        while (const dirent *fd = ::readdir(fds)) {
            if (!isNumber(fd->d_name) || (pid == self && std::atoi(fd->d_name) == exceptHere))
                continue;
            // From what the kernel has cached: a descriptor on a network or FUSE mount that
            // stopped answering must not hold the scan.
            struct statx st;
            if (::statx(AT_FDCWD, (process + "/fd/" + fd->d_name).constData(), AT_STATX_DONT_SYNC, STATX_INO, &st) == 0 &&
                makedev(st.stx_dev_major, st.stx_dev_minor) == device && st.stx_ino == inode) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds)
            continue;
        if (pid == self) {
            scan.heldHere = true;
            continue;
        }
        QString program = VisibleText::line(QString::fromUtf8(fileText(process + "/comm")).trimmed());
        scan.others.append({pid, program.isEmpty() ? QStringLiteral("?") : program});
    }
    ::closedir(proc);
    std::sort(scan.others.begin(), scan.others.end(), [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return scan;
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

QString named(const QList<Holder> &holders)
{
    QStringList names;
    for (const Holder &h : holders.first(std::min<qsizetype>(holders.size(), namedAtMost)))
        names << AppLanguages::localized(QStringLiteral("zip.holder")).arg(h.program, QString::number(h.pid));
    if (holders.size() > namedAtMost)
        names << QStringLiteral("…");
    return names.join(QStringLiteral(", "));
}

} // namespace ArchiveHolders
