// The one way background work runs: a job gets a cancel token, runs on a worker thread, and
// hands its result back to the main thread bound to a context object (a result for a receiver
// that is gone, or for a cancelled job, is dropped). Work that may hang (a read on a dead
// mount, an image mount, an external tool) runs on threads of its own, never on the ones that
// answer deadlines. At quit every token is cancelled and the runtime waits for what runs.
#pragma once

#include "Models/UserError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

// Shared between the owner, who cancels, and the worker, who polls. Copies share one flag.
class CancelToken {
public:
    CancelToken();
    bool isCancelled() const;
    void cancel() const;
    bool operator==(const CancelToken &other) const { return m_flag == other.m_flag; }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// A value, or the user-visible message of the error that stopped the work.
template <typename T>
class JobResult {
public:
    static JobResult success(T value) { return JobResult(std::in_place_index<0>, std::move(value)); }
    static JobResult failure(QString message) { return JobResult(std::in_place_index<1>, std::move(message)); }

    bool ok() const { return m_data.index() == 0; }
    const T &value() const { return std::get<0>(m_data); }
    T &value() { return std::get<0>(m_data); }
    const QString &errorMessage() const { return std::get<1>(m_data); }

private:
    template <std::size_t I, typename V>
    JobResult(std::in_place_index_t<I> tag, V &&v) : m_data(tag, std::forward<V>(v)) {}
    std::variant<T, QString> m_data;
};

// Where a job runs. `io`: bounded blocking work (listing, reading a file, walking a tree).
// `mayHang`: work that can block for ever (a statfs on a dead network mount, udisks, an
// external tool); each such job gets a thread of its own, so it can never starve the others.
enum class JobLane { io, mayHang };

namespace Jobs {

// The low-level form: runs `work` on the lane. Used by the templates below.
void start(JobLane lane, std::function<void()> work);

// Calls `f` on the main thread (from any thread) while `context` still exists; otherwise drops it.
void post(QObject *context, std::function<void()> f);

// Runs `work(token)` on the lane and calls `done(result)` on the main thread, unless `context` is
// gone or the token was cancelled by then. A UserError thrown by the work becomes the failure
// message; any other exception becomes a generic failure. Returns the job's token.
template <typename T>
CancelToken run(QObject *context, JobLane lane, std::function<T(const CancelToken &)> work,
                std::function<void(JobResult<T>)> done, CancelToken token = CancelToken());

// Same with no result value.
CancelToken runVoid(QObject *context, JobLane lane, std::function<void(const CancelToken &)> work,
                    std::function<void(JobResult<std::monostate>)> done, CancelToken token = CancelToken());

// A question from a worker to the main thread. The worker blocks until `ask` is answered through
// the reply function; when the context is gone, the token is cancelled, the runtime shuts down,
// or the reply is dropped without an answer, the worker gets `safeDefault` (skip or stop, never
// overwrite). Must not be called on the main thread.
template <typename Answer>
Answer decide(QObject *context, const CancelToken &token,
              std::function<void(std::function<void(Answer)> reply)> ask, Answer safeDefault);

// Runs `work` on the lane against a deadline kept by a main-thread timer (no pool thread needed
// to notice it). `done` gets the work's value, or `onTimeout()` when the deadline passes first;
// a late value of the work is dropped. Returns the token, which also cancels the race.
template <typename T>
CancelToken race(QObject *context, JobLane lane, std::chrono::milliseconds deadline,
                 std::function<T(const CancelToken &)> work, std::function<T()> onTimeout,
                 std::function<void(T)> done);

// At quit, before static objects are destroyed: cancels every running job's token and waits
// (bounded by `grace`) for the io lane to drain. Jobs on the mayHang lane are not waited for
// past the grace time; their results are dropped. Later starts run nothing.
void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
bool isShuttingDown();

// Tests: waits until no job of either lane runs (bounded), without shutting down.
bool waitForIdle(std::chrono::milliseconds limit);

namespace detail {
void registerToken(const CancelToken &token);
void unregisterToken(const CancelToken &token);
// Blocks the calling worker until `ready` returns true or the token, the context or the
// runtime ends the wait; true when ready.
bool waitOnMain(const CancelToken &token, const QPointer<QObject> &context, const std::function<bool()> &ready,
                const std::function<void()> &wake);
} // namespace detail

} // namespace Jobs

#include "Platform/JobRuntime.inl"
