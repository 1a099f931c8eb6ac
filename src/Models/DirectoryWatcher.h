// Follows one local folder and calls back once, 0.15 s after the last of a burst of changes,
// so that a copy of many files into the folder re-lists it once.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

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

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_debounce = nullptr;
    QString m_path;
    std::function<void()> m_onChange;
};
