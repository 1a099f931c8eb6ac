// The engine of the folder search: a walk of the tree below a root by several worker threads
// at once, one folder (or one batch of its files) per task, that gathers the items whose name,
// or whose text, contains a term. It never follows a symbolic link, never crosses from outside
// into /proc, /sys, /dev or /run, by their paths or by a mount of their file systems elsewhere
// (a root the user chose inside one is searched, and so is what lies below it), never crosses a
// mount into a kernel file system, reads only regular files (opened without following links and
// without blocking, checked after opening) and skips binary files and files above a size cap. A
// text is matched in the encoding it is written in, as the viewer detects it. Unreadable folders
// and files are passed over silently.
//
// The owner makes one walk per query and calls work() on each worker thread it runs; the walk
// itself starts no thread. Everything here is safe to call from any thread.
#pragma once

#include "Services/Search/FoundItem.h"
#include "Services/Search/SearchTerm.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <vector>

class CancelToken;

class FolderWalk {
public:
    enum class Match { names, contents };

    struct Request {
        QString root; // standardized absolute path; the root itself is never a hit
        QString term;
        Match match = Match::names;
        bool includeHidden = false; // hidden items are hits; hidden folders are walked either way
        int limit = 2000;           // the walk ends once it holds this many hits
        qint64 maxContentBytes = defaultMaxContentBytes; // larger files are not read
        // The user's preferred languages, which choose the legacy encodings a text may be in;
        // the system's when absent.
        std::optional<QStringList> languages;
        // The system's trees, never entered from outside; a test sets trees of its own.
        QStringList systemTrees{QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
                                QStringLiteral("/run")};
    };

    // Files above this size are not read for a contents search.
    static constexpr qint64 defaultMaxContentBytes = qint64(64) << 20;

    explicit FolderWalk(Request request);
    ~FolderWalk();
    FolderWalk(const FolderWalk &) = delete;
    FolderWalk &operator=(const FolderWalk &) = delete;

    // Works off tasks until the walk is done: no task is left and no worker holds one, the limit
    // is reached, stop() was called or the token is cancelled. `progress` is called on this
    // thread after each task (it may take the new hits).
    void work(const CancelToken &token, const std::function<void()> &progress = {});
    // Ends the walk: the workers return after their current item.
    void stop();

    // The hits found since the last call, in the order they were found.
    QList<FoundItem> takeNewHits();
    bool hasNewHits() const;

private:
    struct Folder;
    struct Task;
    class Worker;

    bool takeTask(Task &task, const CancelToken &token);
    // Hands over what a task found: the folders still to list and the hits.
    void finishTask(std::vector<Task> &&spawned, QList<FoundItem> &&hits);
    // Counts one more hit in; false when the walk holds its limit already (the hit is left out).
    // The hit that reaches the limit ends the walk.
    bool countHit();
    bool isOver(const CancelToken &token) const;
    // Works out, once the root is open, the system trees the walk must not cross into.
    void drawFences(dev_t rootDevice);
    bool isFencedPath(const QByteArray &relative) const;
    bool isFencedDevice(dev_t device) const;

    const Request m_request;
    const SearchTerm m_term;
    const QByteArray m_rootNative;
    const QStringList m_languages; // read once for the whole walk
    // Written by the root's task before it hands out any other task (through m_lock), then only
    // read: the system trees below the root, relative to it, and the file systems mounted on
    // system trees other than the root's own.
    std::vector<QByteArray> m_fencedPaths;
    std::vector<dev_t> m_fencedDevices;

    // Guards m_tasks, m_busy and m_newHits.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Task> m_tasks; // a stack: depth first, so few folders are held open at once
    int m_busy = 0;
    QList<FoundItem> m_newHits;
    std::atomic<qint64> m_hitCount{0};
    std::atomic<bool> m_over{false};
};
