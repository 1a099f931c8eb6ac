// Sets how long a pane's listing is waited for on the main thread, for one test, and a listing
// source that blocks until the test lets it go: the window while a folder is slow to list.
#pragma once

#include "Platform/JobRuntime.h"
#include "State/AppState.h"
#include "State/ListingWait.h"
#include "State/PaneReadings.h"

#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>

class ScopedListingWait {
public:
    explicit ScopedListingWait(std::chrono::milliseconds wait) : m_previous(ListingWait::current())
    {
        ListingWait::setForTesting(wait);
    }
    ~ScopedListingWait() { ListingWait::setForTesting(m_previous); }
    ScopedListingWait(const ScopedListingWait &) = delete;
    ScopedListingWait &operator=(const ScopedListingWait &) = delete;

private:
    std::chrono::milliseconds m_previous;
};

// A listing source that lists as the program does, except that the listing of a latched folder
// waits until the test opens its latch. Every latch opens when the object goes, so that no
// worker is left waiting; the workers share the latches and may outlive it.
class ListingLatch {
public:
    explicit ListingLatch(QStringList latchedFolders) : m_shared(std::make_shared<Shared>())
    {
        m_shared->latched = std::move(latchedFolders);
    }
    ~ListingLatch() { openAll(); }
    ListingLatch(const ListingLatch &) = delete;
    ListingLatch &operator=(const ListingLatch &) = delete;

    ListingSource source() const
    {
        return [shared = m_shared](const FilerLocation &location, const ListingSettings &settings, const CancelToken &) {
            shared->waitFor(location.url);
            return PaneReadings::list(location, settings);
        };
    }
    void open(const QString &folder)
    {
        std::unique_lock locker(m_shared->lock);
        m_shared->latched.removeAll(folder);
        m_shared->changed.notify_all();
    }
    void openAll()
    {
        std::unique_lock locker(m_shared->lock);
        m_shared->latched.clear();
        m_shared->changed.notify_all();
    }
    // How many listings of the folder were asked of this source, latched or not.
    int listings(const QString &folder) const
    {
        std::unique_lock locker(m_shared->lock);
        return int(m_shared->listed.count(folder));
    }
    // How many listings of the folder have come to its closed latch.
    int arrivals(const QString &folder) const
    {
        std::unique_lock locker(m_shared->lock);
        return int(m_shared->arrived.count(folder));
    }

private:
    struct Shared {
        void waitFor(const QString &folder)
        {
            std::unique_lock locker(lock);
            listed.append(folder);
            if (!latched.contains(folder))
                return;
            arrived.append(folder);
            changed.wait(locker, [&] { return !latched.contains(folder); });
        }
        std::mutex lock;
        std::condition_variable changed;
        QStringList latched;
        QStringList arrived;
        QStringList listed;
    };
    std::shared_ptr<Shared> m_shared;
};
