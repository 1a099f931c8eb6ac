#include "Models/DirectoryWatcher.h"

#include "Models/Paths.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entries made, removed or renamed, and attribute changes, in the folder or of the folder itself.
constexpr uint32_t watchedEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t endOfWatch = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

bool folderIdentity(const QString &path, dev_t &device, ino_t &inode)
{
    struct stat st;
    if (::stat(Paths::toNative(path).constData(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace

DirectoryWatcher::DirectoryWatcher(QObject *parent)
    : QObject(parent), m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMilliseconds);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        // Copied first: the callback usually re-lists, which restarts this watcher.
        auto onChange = m_onChange;
        if (onChange)
            onChange();
    });
}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
}

void DirectoryWatcher::watch(const QString &path, std::function<void()> onChange)
{
    if (m_inotify >= 0 && path == m_path && watchesCurrentFolder(path)) {
        // Re-listing the same folder keeps the watch, so changes made while it was being
        // listed still lead to one more refresh.
        m_onChange = std::move(onChange);
        return;
    }
    stop();
    // A fresh inotify instance per folder: events of the previous folder that are still queued
    // in the old one can never reach the new callback.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    if (::inotify_add_watch(fd, Paths::toNative(path).constData(), watchedEvents) < 0) {
        ::close(fd);
        return;
    }
    m_inotify = fd;
    m_watchEnded = false;
    m_path = path;
    folderIdentity(path, m_device, m_inode);
    m_onChange = std::move(onChange);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
}

void DirectoryWatcher::stop()
{
    m_debounce->stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    m_path.clear();
    m_onChange = nullptr;
}

bool DirectoryWatcher::watchesCurrentFolder(const QString &path) const
{
    // A deleted folder drops out of the watch for good, and a folder renamed away takes the
    // watch with it; a folder made again under the name needs a watch of its own.
    dev_t device = 0;
    ino_t inode = 0;
    return !m_watchEnded && folderIdentity(path, device, inode) && device == m_device && inode == m_inode;
}

void DirectoryWatcher::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & endOfWatch)
                m_watchEnded = true;
            // The queue ran over: events were lost, so the folder may have changed in any way.
            changed = changed || (event->mask & (watchedEvents | endOfWatch | IN_Q_OVERFLOW));
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (changed)
        m_debounce->start();
}
