#include "Services/Transfer/ParallelRun.h"

#include "Platform/JobRuntime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace ParallelRun {

namespace {

// Shared by the calling thread and the helpers; a helper that begins after the run has closed
// touches nothing else.
struct Shared {
    std::mutex lock; // guards active, closed, failure and workers
    std::condition_variable ended;
    int active = 0;
    bool closed = false;
    int workers = 0;
    std::exception_ptr failure;

    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    int count = 0;
    const std::function<void(int, int)> *item = nullptr; // valid while the run is open

    void work(int worker)
    {
        while (!stop) {
            const int index = next++;
            if (index >= count)
                return;
            try {
                (*item)(index, worker);
            } catch (...) {
                std::lock_guard guard(lock);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    }
};

} // namespace

void run(int count, int helpers, const std::function<void(int, int)> &item, const std::function<bool()> &poll)
{
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->item = &item;
    for (int h = 0; h < helpers && h + 1 < count; ++h) {
        Jobs::start(JobLane::io, [shared] {
            int worker = 0;
            {
                std::lock_guard guard(shared->lock);
                if (shared->closed)
                    return;
                ++shared->active;
                worker = ++shared->workers;
            }
            shared->work(worker);
            std::lock_guard guard(shared->lock);
            --shared->active;
            shared->ended.notify_all();
        });
    }

    while (!shared->stop) {
        const int index = shared->next++;
        if (index >= count)
            break;
        try {
            item(index, 0);
        } catch (...) {
            std::lock_guard guard(shared->lock);
            if (!shared->failure)
                shared->failure = std::current_exception();
            shared->stop = true;
        }
        if (!shared->stop && !poll())
            shared->stop = true;
    }

    // Helpers that have not begun never will; those that have finish their item.
    std::unique_lock locker(shared->lock);
    shared->closed = true;
    while (shared->active > 0) {
        shared->ended.wait_for(locker, std::chrono::milliseconds(50));
        if (shared->active == 0)
            break;
        locker.unlock();
        if (!poll())
            shared->stop = true;
        locker.lock();
    }
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

// Shared by the calling thread and the helper jobs; a helper that begins after the stream has
// closed touches nothing else.
struct Stream::Shared {
    std::mutex lock; // guards every field but `stop`
    std::condition_variable ended;
    std::deque<Item> queue;
    int running = 0;        // items begun by helpers and not ended
    int helpersOut = 0;     // helper jobs started and not ended
    std::vector<bool> busy; // the worker numbers helpers hold now
    bool closed = false;
    std::exception_ptr failure;
    std::atomic<bool> stop{false};

    void run(Item &item, int worker)
    {
        try {
            item(worker);
        } catch (...) {
            std::lock_guard guard(lock);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
        item = nullptr; // what it holds goes before anyone learns that it ended
    }

    // The calling thread, with the lock held: runs the first waiting item, then polls.
    void runWaiting(std::unique_lock<std::mutex> &locker, const std::function<bool()> &poll)
    {
        Item item = std::move(queue.front());
        queue.pop_front();
        locker.unlock();
        run(item, 0);
        if (!stop && !poll())
            stop = true;
        locker.lock();
    }

    static void help(const std::shared_ptr<Shared> &shared)
    {
        if (!Jobs::start(JobLane::io, [shared] { shared->helpOnce(shared); })) {
            std::lock_guard guard(shared->lock);
            --shared->helpersOut;
        }
    }

    // One item, then the thread goes back to the lane; the helper queues itself again while
    // items wait.
    void helpOnce(const std::shared_ptr<Shared> &self)
    {
        Item item;
        size_t worker = 0;
        {
            std::lock_guard guard(lock);
            if (closed || stop || queue.empty()) {
                --helpersOut;
                return;
            }
            item = std::move(queue.front());
            queue.pop_front();
            ++running;
            while (busy[worker])
                ++worker;
            busy[worker] = true;
        }
        run(item, int(worker) + 1);
        bool again = false;
        {
            std::lock_guard guard(lock);
            --running;
            busy[worker] = false;
            again = !closed && !stop && !queue.empty();
            if (!again)
                --helpersOut;
            ended.notify_all();
        }
        if (again)
            help(self);
    }
};

Stream::Stream(int helpers, std::function<bool()> poll)
    : m_helpers(std::max(0, helpers)), m_poll(std::move(poll)), m_shared(std::make_shared<Shared>())
{
    m_shared->busy.assign(size_t(m_helpers), false);
}

Stream::~Stream()
{
    std::unique_lock locker(m_shared->lock);
    m_shared->closed = true;
    m_shared->stop = true;
    m_shared->ended.wait(locker, [&] { return m_shared->running == 0; });
    std::deque<Item> dropped; // released with the lock free: items may own what closes files
    dropped.swap(m_shared->queue);
    locker.unlock();
}

bool Stream::stopped() const
{
    return m_shared->stop;
}

bool Stream::idle() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->queue.empty() && m_shared->running == 0;
}

bool Stream::add(Item item)
{
    Shared &s = *m_shared;
    if (m_helpers == 0) {
        if (!s.stop) {
            s.run(item, 0);
            if (!s.stop && !m_poll())
                s.stop = true;
        }
        return settle();
    }
    // Enough to keep every helper busy while the calling thread finds the next items.
    const size_t full = size_t(2 * (m_helpers + 1));
    std::unique_lock locker(s.lock);
    while (!s.stop && !s.queue.empty() && s.queue.size() + size_t(s.running) >= full)
        s.runWaiting(locker, m_poll);
    if (s.stop) {
        locker.unlock();
        return settle();
    }
    s.queue.push_back(std::move(item));
    const bool start = s.helpersOut < m_helpers;
    if (start)
        ++s.helpersOut;
    locker.unlock();
    if (start)
        Shared::help(m_shared);
    return true;
}

bool Stream::step()
{
    Shared &s = *m_shared;
    std::unique_lock locker(s.lock);
    if (!s.stop && !s.queue.empty()) {
        s.runWaiting(locker, m_poll);
    } else if (!s.stop && s.running > 0) {
        s.ended.wait_for(locker, std::chrono::milliseconds(50));
        locker.unlock();
        if (!s.stop && !m_poll())
            s.stop = true;
        locker.lock();
    }
    const bool stopped = s.stop;
    locker.unlock();
    return stopped ? settle() : true;
}

bool Stream::drain()
{
    Shared &s = *m_shared;
    std::unique_lock locker(s.lock);
    while (!s.stop && !s.queue.empty())
        s.runWaiting(locker, m_poll);
    locker.unlock();
    return settle();
}

// Waits for the items the helpers have begun, polling meanwhile; then throws the first failure.
bool Stream::settle()
{
    Shared &s = *m_shared;
    std::unique_lock locker(s.lock);
    while (s.running > 0) {
        s.ended.wait_for(locker, std::chrono::milliseconds(50));
        if (s.running == 0)
            break;
        locker.unlock();
        if (!s.stop && !m_poll())
            s.stop = true;
        locker.lock();
    }
    if (s.failure)
        std::rethrow_exception(s.failure);
    return !s.stop;
}

} // namespace ParallelRun
