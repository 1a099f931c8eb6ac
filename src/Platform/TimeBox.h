// Work that may block for ever (a look at a dead network mount) runs on a thread of its own and
// is waited for at most a given time. A key whose earlier work is still running is not asked
// again meanwhile: a stalled mount strands one thread, not one more at every look.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace TimeBox {

// Marks the key as asked; false when its earlier work has not ended yet.
bool claim(const QString &key);
void release(const QString &key);

// The work's result, or nothing when it did not end within the limit (or is still running from
// an earlier call with the same key).
template <typename T>
std::optional<T> run(const QString &key, std::chrono::milliseconds limit, std::function<T()> work)
{
    if (!claim(key))
        return std::nullopt;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    std::thread([promise, key, work = std::move(work)] {
        T result = work();
        release(key);
        promise->set_value(std::move(result));
    }).detach();
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

} // namespace TimeBox
