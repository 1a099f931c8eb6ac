// The one way background work runs: a job gets a cancel token, runs on a worker thread, and
// hands its result back to the main thread bound to a context object, its owner (a result for a
// receiver that is gone, or for a cancelled job, is dropped). Work that may hang (a read on a dead
// mount, an image mount, an external tool) runs on threads of its own, never on the ones that
// answer deadlines. A job whose owner goes is cancelled, and the owner that must not leave work
// behind (the state object) waits for it as it ends; at quit every token is cancelled and the
// runtime waits for what runs.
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

class QThreadPool;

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

// The low-level form: runs `work` on the lane. Used by the templates below. False when nothing
// will run: the runtime is shutting down, or no thread could be made for a mayHang job. The work
// must not throw.
bool start(JobLane lane, std::function<void()> work);

// Calls `f` on the main thread (from any thread) while `context` still exists; otherwise drops it.
// A worker passes the guard made on the main thread (a raw pointer would be read on the worker
// while the main thread may be destroying the object).
void post(const QPointer<QObject> &context, std::function<void()> f);

// Runs `work(token)` on the lane and calls `done(result)` on the main thread, unless `context` is
// gone or the token was cancelled by then. A UserError thrown by the work becomes the failure
// message; any other exception becomes a generic failure. Returns the job's token. Called on the
// main thread (or where `context` is known to live). `context` owns the job: when it is destroyed,
// the token is cancelled (the same holds for runAwaiting, runVoid and race).
template <typename T>
CancelToken run(QObject *context, JobLane lane, std::function<T(const CancelToken &)> work,
                std::function<void(JobResult<T>)> done, CancelToken token = CancelToken());

// Like run(), and the calling (main) thread then waits up to `wait` for the work: a result that
// comes in time reaches `done` before this returns, so quick work needs no second turn of the event
// loop; a later one reaches it the usual way. The wait never exceeds `wait`, whatever the work
// does; `waitUntilDone` waits for it however long it takes (tests only: the work must not need
// the main thread).
inline constexpr std::chrono::milliseconds waitUntilDone = std::chrono::milliseconds::max();
template <typename T>
CancelToken runAwaiting(QObject *context, JobLane lane, std::chrono::milliseconds wait,
                        std::function<T(const CancelToken &)> work, std::function<void(JobResult<T>)> done,
                        CancelToken token = CancelToken());

// Same with no result value.
CancelToken runVoid(QObject *context, JobLane lane, std::function<void(const CancelToken &)> work,
                    std::function<void(JobResult<std::monostate>)> done, CancelToken token = CancelToken());

// A question from a worker to the main thread. The worker blocks until `ask` is answered through
// the reply function; when the context is gone, the token is cancelled, the runtime shuts down,
// or the reply is dropped without an answer, the worker gets `safeDefault` (skip or stop, never
// overwrite). Must not be called on the main thread (it answers the default there). `context` is
// the guard the job made on the main thread.
template <typename Answer>
Answer decide(const QPointer<QObject> &context, const CancelToken &token,
              std::function<void(std::function<void(Answer)> reply)> ask, Answer safeDefault);

// Runs `work` on the lane against a deadline kept by a main-thread timer (no pool thread needed
// to notice it). `done` gets the work's value, or `onTimeout()` when the deadline passes first;
// a late value of the work is dropped, and a work that throws ends the race as the deadline would.
// At the deadline the token is cancelled, so that work that polls it stops. Returns the token,
// which also cancels the race (then `done` is not called).
template <typename T>
CancelToken race(QObject *context, JobLane lane, std::chrono::milliseconds deadline,
                 std::function<T(const CancelToken &)> work, std::function<T()> onTimeout,
                 std::function<void(T)> done);

// At quit, before static objects are destroyed: cancels every running job's token and waits
// (bounded by `grace`) for the io lane to drain. Jobs on the mayHang lane are not waited for
// past the grace time; their results are dropped. Later starts run nothing. True when every job
// ended within the grace time; false when one is still stuck (it may wake while static objects
// are destroyed, so the caller should end the process without destroying them).
bool shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
bool isShuttingDown();

// Tests: waits until no job of either lane runs (bounded), without shutting down.
bool waitForIdle(std::chrono::milliseconds limit);

// As an owner of jobs ends, when what runs for it must be over before it is gone (the state
// object, whose features and helpers own jobs too): cancels the jobs `owner` owns and waits, up to
// `limit`, until no job runs whose owner is gone, this one's included. True when none is left.
// With no owner it only waits (the end of a test). After a shutdown nothing is waited for again:
// the shutdown did. Main thread.
bool endJobsOf(QObject *owner, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// Declared as an owner's first member, so that it goes after the owner's other members (the
// features and helpers that own jobs of their own): ends the jobs of the owner and of all of them
// (endJobsOf) before the owner is gone.
class EndOfOwnedJobs {
public:
    explicit EndOfOwnedJobs(QObject *owner) : m_owner(owner) {}
    ~EndOfOwnedJobs() { endJobsOf(m_owner); }
    EndOfOwnedJobs(const EndOfOwnedJobs &) = delete;
    EndOfOwnedJobs &operator=(const EndOfOwnedJobs &) = delete;

private:
    QObject *m_owner;
};

// The token of the job the calling thread runs (run, runAwaiting, runVoid, race), for work deep
// below it that was handed none (an FTP request, a question to the main thread): the job's end
// with its owner reaches it too. None outside a job.
const CancelToken *currentToken();

namespace detail {
// Makes `token` the calling thread's current job token while it exists.
class CurrentJob {
public:
    explicit CurrentJob(const CancelToken &token);
    ~CurrentJob();
    CurrentJob(const CurrentJob &) = delete;
    CurrentJob &operator=(const CurrentJob &) = delete;

private:
    const CancelToken *m_before;
};

// Keeps a token in the runtime's list while its job exists, so that shutdown, or the end of the
// job's owner, can cancel it.
class TokenRegistration {
public:
    explicit TokenRegistration(CancelToken token, QObject *owner = nullptr);
    ~TokenRegistration();
    TokenRegistration(const TokenRegistration &) = delete;
    TokenRegistration &operator=(const TokenRegistration &) = delete;

private:
    quint64 m_id;
};

bool onMainThread();
QString unexpectedFailure(const char *what);

// One question from a worker; both flags are guarded by the runtime's lock.
struct DecisionState {
    bool answered = false;
    bool ended = false; // answered, or given up by either side
};
// Main thread: runs `store` under the lock unless the decision has ended, and wakes the worker.
void settleDecision(DecisionState &state, const std::function<void()> &store);
// Any thread: nobody will answer any more.
void abandonDecision(DecisionState &state);
bool decisionEnded(DecisionState &state);
// Worker: blocks until the decision ends, the token is cancelled or the runtime shuts down;
// true when answered.
bool awaitDecision(DecisionState &state, const CancelToken &token);

// Held by every copy of a reply function: when the last copy goes unanswered, or the context is
// destroyed first, the worker stops waiting.
class ReplyHolder {
public:
    explicit ReplyHolder(std::shared_ptr<DecisionState> state) : m_state(std::move(state)) {}
    ~ReplyHolder();
    ReplyHolder(const ReplyHolder &) = delete;
    ReplyHolder &operator=(const ReplyHolder &) = delete;
    // Main thread.
    void abandonWith(QObject *context);

private:
    std::shared_ptr<DecisionState> m_state;
    QMetaObject::Connection m_contextGone;
};

template <typename Answer>
struct Decision : DecisionState {
    std::optional<Answer> answer;
};

// The meeting of a worker and a thread that waits a while for its result: whoever comes second
// learns whether the result is handed over there or must travel back the usual way.
class Handoff {
public:
    // Worker: runs `store` (which may be empty: nothing to hand over) and wakes the waiting thread
    // when it still waits; false when it gave up waiting, and `store` is not run.
    bool offer(const std::function<void()> &store);
    // Waiting thread: true when an offer came within `limit`; afterwards every offer fails.
    bool await(std::chrono::milliseconds limit);

private:
    bool m_offered = false;
    bool m_gaveUp = false;
};

// A race's side on the main thread: whichever of the work and the timer comes first claims it.
class RaceState {
public:
    // Main thread. Stops the timer; true for the first caller only.
    bool claim();
    // Starts the main-thread timer (posted there when called elsewhere); `onDeadline` runs when it
    // fires while the context exists.
    static void arm(const std::shared_ptr<RaceState> &race, const QPointer<QObject> &context,
                    std::chrono::milliseconds deadline, std::function<void()> onDeadline);

private:
    bool m_decided = false;
    QPointer<QObject> m_timer;
};

// The io lane's pool.
QThreadPool &ioPool();

// Tests: the io lane's thread count, and starting jobs again after a shutdown.
int ioThreadCount();
void resumeAfterShutdown();
} // namespace detail

} // namespace Jobs

#include "Platform/JobRuntime.inl"
