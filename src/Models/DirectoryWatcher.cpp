#include "Models/DirectoryWatcher.h"

#include "Platform/QuietWrites.h"
#include "Services/FolderFingerprint.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>

namespace {
bool folderIdentity(const QString &path, dev_t &device, ino_t &inode)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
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
    m_clock.start();
    connect(m_debounce, &QTimer::timeout, this, &DirectoryWatcher::burstEnded);
}

DirectoryWatcher::~DirectoryWatcher() = default;

void DirectoryWatcher::watch(const QString &path, std::function<void()> onChange)
{
    if (m_watcher && path == m_path && watchesCurrentFolder(path)) {
        // Re-listing the same folder keeps the watch, so changes made while it was being
        // listed still lead to one more refresh.
        m_onChange = std::move(onChange);
        return;
    }
    stop();
    // A fresh watcher per folder: events of the previous folder that are still queued in the
    // old one can never reach the new callback.
    m_watcher = new QFileSystemWatcher(this);
    if (!m_watcher->addPath(path)) {
        delete m_watcher;
        m_watcher = nullptr;
        return;
    }
    m_path = path;
    folderIdentity(path, m_device, m_inode);
    m_onChange = std::move(onChange);
    if (!QuietWrites::itemsIn(path).isEmpty())
        m_fingerprint = FolderFingerprint::take(path);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DirectoryWatcher::eventArrived);
}

void DirectoryWatcher::stop()
{
    m_debounce->stop();
    m_burstStart.reset();
    delete m_watcher;
    m_watcher = nullptr;
    m_path.clear();
    m_onChange = nullptr;
    m_fingerprint.reset();
}

bool DirectoryWatcher::watchesCurrentFolder(const QString &path) const
{
    // A deleted folder drops out of the watch for good, and a folder renamed away takes the
    // watch with it; a folder made again under the name needs a watch of its own.
    dev_t device = 0;
    ino_t inode = 0;
    return m_watcher->directories().contains(path) && folderIdentity(path, device, inode) && device == m_device &&
           inode == m_inode;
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
