// Follows one local folder and calls back once, 0.15 s after the last of a burst of changes,
// so that a copy of many files into the folder re-lists it once; a folder that never stops
// changing is still called back for at least once a second. Our own writes of the settings file
// are no change of its folder. Built on inotify directly: the folder is named by its exact
// bytes, which Qt's watcher cannot do for names that are not UTF-8.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class DirectoryWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int debounceMilliseconds = 150;
    // The longest a burst of changes waits for its call back, however long it goes on.
    static constexpr int longestWaitMilliseconds = 1000;
    // Once changes have been read, the next are read this much later, all at once: read as they
    // came, each of thousands (our own move of a folder's files to the Trash) woke this thread,
    // which on a virtual machine cost the thread making the change about as much as the change.
    static constexpr int readPauseMilliseconds = 25;

    // Where the kernel sets up a new watch. It marks every child of the folder that it holds in
    // memory, about a tenth of a microsecond each: a folder of a million entries would hold the
    // calling thread for a tenth of a second, so a big folder's watch is set up on a worker.
    // Changes made from then on are reported either way; a watch set up on a worker that fails
    // (the folder gone meanwhile) leaves the watcher idle once the worker is done.
    enum class Setup { here, onWorker };

    explicit DirectoryWatcher(QObject *parent = nullptr);
    ~DirectoryWatcher() override;

    // Stops any previous watch. A folder that cannot be watched leaves the watcher idle.
    void watch(const QString &path, std::function<void()> onChange, Setup setup = Setup::here);
    void stop();

    bool isWatching() const { return !m_path.isEmpty() && !(m_setupFailed && *m_setupFailed); }
    QString watchedPath() const { return m_path; }

    // How many bursts have ended, each in a call back or (only our own writes) in none; and
    // whether a burst is under way. Tests wait on these instead of on the clock.
    int endedBursts() const { return m_endedBursts; }
    bool burstPending() const;

    // For tests: milliseconds from a clock of their own, and a change as if the folder sent one.
    void setClockForTesting(std::function<qint64()> now) { m_now = std::move(now); }
    void simulateChangeForTesting() { eventArrived(); }

private:
    void readEvents();
    void eventArrived();
    void burstEnded();
    qint64 now() const;
    // Whether the folder changed by more than our own writes since the last look; only folders
    // that hold such a file are looked at.
    bool changedBeyondOwnWrites();
    // Whether the watch still follows the folder that the path names now.
    bool watchesCurrentFolder(const QString &path) const;

    // Whether the watch set up on a worker failed; written there, read here.
    std::shared_ptr<std::atomic<bool>> m_setupFailed;
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_debounce = nullptr;
    QTimer *m_readPause = nullptr;
    QString m_path;
    bool m_watchEnded = false; // the folder was deleted or moved away, or its file system unmounted
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::function<void()> m_onChange;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    std::optional<qint64> m_burstStart;
    int m_endedBursts = 0;
    std::optional<QByteArray> m_fingerprint; // of the folder as last seen, when it holds our own writes
};
