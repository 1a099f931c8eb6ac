#include "Models/DirectoryWatcher.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>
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
    connect(m_debounce, &QTimer::timeout, this, [this] {
        // Copied first: the callback usually re-lists, which restarts this watcher.
        auto onChange = m_onChange;
        if (onChange)
            onChange();
    });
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
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DirectoryWatcher::eventArrived);
}

void DirectoryWatcher::stop()
{
    m_debounce->stop();
    delete m_watcher;
    m_watcher = nullptr;
    m_path.clear();
    m_onChange = nullptr;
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

void DirectoryWatcher::eventArrived()
{
    m_debounce->start();
}
