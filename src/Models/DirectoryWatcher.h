// Follows one local folder and calls back once, 0.15 s after the last of a burst of changes,
// so that a copy of many files into the folder re-lists it once.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <sys/types.h>

class QFileSystemWatcher;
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
    void eventArrived();
    // Whether the watch still follows the folder that the path names now.
    bool watchesCurrentFolder(const QString &path) const;

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_debounce = nullptr;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::function<void()> m_onChange;
};
