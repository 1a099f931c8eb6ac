#include "Services/Transfer/ParallelRun.h"

#include "Platform/JobRuntime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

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

} // namespace ParallelRun
