#include "Services/Listing/DirectoryWatcher.h"

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/QuietWrites.h"
#include "Services/Listing/FolderFingerprint.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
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

static_assert(DirectoryWatcher::readPauseMilliseconds < DirectoryWatcher::debounceMilliseconds);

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
    : QObject(parent), m_debounce(new QTimer(this)), m_readPause(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMilliseconds);
    m_readPause->setSingleShot(true);
    m_readPause->setInterval(readPauseMilliseconds);
    m_clock.start();
    connect(m_debounce, &QTimer::timeout, this, &DirectoryWatcher::burstEnded);
    connect(m_readPause, &QTimer::timeout, this, [this] {
        if (!m_notifier)
            return;
        m_notifier->setEnabled(true);
        readEvents();
    });
}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
}

void DirectoryWatcher::watch(const QString &path, std::function<void()> onChange, Setup setup)
{
    if (isWatching() && path == m_path && watchesCurrentFolder(path)) {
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
    const QByteArray native = Paths::toNative(path);
    if (setup == Setup::onWorker) {
        // The worker adds the watch through a descriptor of its own, so that the instance stays
        // the one it was made for even when this watcher stops (and its number is reused) first;
        // the descriptor is closed when the work goes, whether it ran or not.
        const int ownFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (ownFd < 0) {
            ::close(fd);
            return;
        }
        const std::shared_ptr<const int> own(new int(ownFd), [](const int *d) {
            ::close(*d);
            delete d;
        });
        auto failed = std::make_shared<std::atomic<bool>>(false);
        // A thread of its own: the watch must not wait behind the pool's other work.
        if (!Jobs::start(JobLane::mayHang, [own, native, failed] {
                if (::inotify_add_watch(*own, native.constData(), watchedEvents) < 0)
                    *failed = true;
            })) {
            ::close(fd);
            return;
        }
        m_setupFailed = std::move(failed);
    } else if (::inotify_add_watch(fd, native.constData(), watchedEvents) < 0) {
        ::close(fd);
        return;
    }
    m_inotify = fd;
    m_watchEnded = false;
    m_path = path;
    folderIdentity(path, m_device, m_inode);
    m_onChange = std::move(onChange);
    if (!QuietWrites::itemsIn(path).isEmpty())
        m_fingerprint = FolderFingerprint::take(path);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
}

void DirectoryWatcher::stop()
{
    m_debounce->stop();
    m_readPause->stop();
    m_burstStart.reset();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    m_path.clear();
    m_setupFailed.reset();
    m_onChange = nullptr;
    m_fingerprint.reset();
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
    bool read = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        read = true;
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
        eventArrived();
    // The pause is shorter than the quiet moment a burst waits for, so what comes meanwhile is
    // read while its burst is still pending.
    if (read && m_notifier) {
        m_notifier->setEnabled(false);
        m_readPause->start();
    }
}

bool DirectoryWatcher::burstPending() const
{
    return m_debounce->isActive();
}

qint64 DirectoryWatcher::now() const
{
    return m_now ? m_now() : m_clock.elapsed();
}

void DirectoryWatcher::eventArrived()
{
    // Each change waits for a quiet moment, but never past the longest wait of its burst.
    const qint64 t = now();
    if (!m_burstStart)
        m_burstStart = t;
    const qint64 left = *m_burstStart + longestWaitMilliseconds - t;
    m_debounce->start(int(std::clamp<qint64>(left, 0, debounceMilliseconds)));
}

void DirectoryWatcher::burstEnded()
{
    m_burstStart.reset();
    if (changedBeyondOwnWrites()) {
        // Copied first: the callback usually re-lists, which restarts this watcher.
        auto onChange = m_onChange;
        if (onChange)
            onChange();
    }
    ++m_endedBursts;
}

bool DirectoryWatcher::changedBeyondOwnWrites()
{
    if (m_path.isEmpty() || QuietWrites::itemsIn(m_path).isEmpty())
        return true;
    std::optional<QByteArray> now = FolderFingerprint::take(m_path);
    const bool changed = !now || now != m_fingerprint;
    m_fingerprint = std::move(now);
    return changed;
}
