// Follows one local folder and calls back once, 0.15 s after the last of a burst of changes,
// so that a copy of many files into the folder re-lists it once. Built on inotify directly:
// the folder is named by its exact bytes, which Qt's watcher cannot do for names that are not
// UTF-8.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class DirectoryWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int debounceMilliseconds = 150;

    explicit DirectoryWatcher(QObject *parent = nullptr);
    ~DirectoryWatcher() override;

    // Stops any previous watch. A folder that cannot be watched leaves the watcher idle.
    void watch(const QString &path, std::function<void()> onChange);
    void stop();

    bool isWatching() const { return !m_path.isEmpty(); }
    QString watchedPath() const { return m_path; }

private:
    void readEvents();
    // Whether the watch still follows the folder that the path names now.
    bool watchesCurrentFolder(const QString &path) const;

    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_debounce = nullptr;
    QString m_path;
    bool m_watchEnded = false; // the folder was deleted or moved away, or its file system unmounted
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::function<void()> m_onChange;
};
