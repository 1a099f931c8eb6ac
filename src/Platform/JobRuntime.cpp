#include "Platform/JobRuntime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct Runtime {
    Runtime() : ioPool(new QThreadPool)
    {
        ioPool->setMaxThreadCount(qMax(4, QThread::idealThreadCount() * 2));
        ioPool->setObjectName(QStringLiteral("quorin-io"));
    }

    // One entry per job that holds a token.
    struct Registered {
        quint64 id;
        CancelToken token;
        const QObject *owner; // none for a job without one, and once the owner is gone
        bool orphaned;        // its owner is gone, or ended it
    };

    // Guards jobs, owners, running and every DecisionState. One lock and one condition: the events
    // that end a wait (a job ended, a decision settled, a token cancelled, shutdown) are all rare.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Registered> jobs;
    quint64 lastJobId = 0;
    // The owners whose destruction is watched: once each, however many jobs they start.
    std::unordered_set<const QObject *> owners;
    int running = 0; // jobs of both lanes, queued ones included
    std::atomic<bool> shuttingDown{false};
    // Bumped at every shutdown: what was posted before it is never delivered, even after a resume.
    std::atomic<quint64> epoch{0};
    QThreadPool *const ioPool; // never destroyed, like the runtime
};

// Never destroyed: a job stuck on the mayHang lane may end after static objects are gone.
Runtime &runtime()
{
    static Runtime &rt = *new Runtime;
    return rt;
}

void wakeWaiters()
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    rt.changed.notify_all();
}

void jobEnded()
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    --rt.running;
    rt.changed.notify_all();
}

// Ends the job's count once the work and everything it captured are gone.
struct JobEnd {
    JobEnd() = default;
    JobEnd(const JobEnd &) = delete;
    JobEnd &operator=(const JobEnd &) = delete;
    ~JobEnd() { jobEnded(); }
};

// The owner is gone (or ends its jobs itself): what runs for it can reach nobody any more.
void ownerGone(const QObject *owner)
{
    Runtime &rt = runtime();
    std::vector<CancelToken> ended;
    {
        std::unique_lock locker(rt.lock);
        rt.owners.erase(owner);
        for (Runtime::Registered &job : rt.jobs)
            if (job.owner == owner) {
                job.owner = nullptr; // another object may come to live at that address
                job.orphaned = true;
                ended.push_back(job.token);
            }
    }
    for (const CancelToken &token : ended)
        token.cancel();
}

quint64 registerToken(const CancelToken &token, QObject *owner)
{
    Runtime &rt = runtime();
    bool late = false;
    bool watch = false;
    quint64 id = 0;
    {
        std::unique_lock locker(rt.lock);
        id = ++rt.lastJobId;
        rt.jobs.push_back({id, token, owner, false});
        late = rt.shuttingDown;
        watch = owner && rt.owners.insert(owner).second;
    }
    if (watch)
        QObject::connect(owner, &QObject::destroyed, [owner] { ownerGone(owner); });
    if (late)
        token.cancel();
    return id;
}

void unregisterToken(quint64 id)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    const auto it = std::find_if(rt.jobs.begin(), rt.jobs.end(), [id](const Runtime::Registered &job) { return job.id == id; });
    if (it != rt.jobs.end())
        rt.jobs.erase(it);
    rt.changed.notify_all(); // the end of an owner may wait for this job
}

bool waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    return rt.changed.wait_until(locker, deadline, [&] { return rt.running == 0; });
}

} // namespace

CancelToken::CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

bool CancelToken::isCancelled() const
{
    return m_flag->load();
}

void CancelToken::cancel() const
{
    // A worker waiting on a decision for this token stops waiting.
    if (!m_flag->exchange(true))
        wakeWaiters();
}

namespace Jobs {

bool start(JobLane lane, std::function<void()> work)
{
    Runtime &rt = runtime();
    {
        std::unique_lock locker(rt.lock);
        if (rt.shuttingDown)
            return false;
        ++rt.running;
    }
    auto body = [work = std::move(work)]() mutable {
        const JobEnd end;
        const std::function<void()> job = std::move(work);
        // Queued before shutdown but not begun: there is nobody left to take its result.
        if (!isShuttingDown())
            job();
    };
    if (lane == JobLane::io) {
        rt.ioPool->start(std::move(body));
        return true;
    }
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error &) {
        jobEnded();
        return false;
    }
    return true;
}

void post(const QPointer<QObject> &context, std::function<void()> f)
{
    Runtime &rt = runtime();
    QCoreApplication *app = QCoreApplication::instance();
    if (!context || !app || rt.shuttingDown)
        return;
    const quint64 epoch = rt.epoch;
    QMetaObject::invokeMethod(
        app,
        [context, f = std::move(f), epoch] {
            const Runtime &rt = runtime();
            if (context && !rt.shuttingDown && rt.epoch == epoch)
                f();
        },
        Qt::QueuedConnection);
}

CancelToken runVoid(QObject *context, JobLane lane, std::function<void(const CancelToken &)> work,
                    std::function<void(JobResult<std::monostate>)> done, CancelToken token)
{
    return run<std::monostate>(
        context, lane,
        [work = std::move(work)](const CancelToken &t) {
            work(t);
            return std::monostate();
        },
        std::move(done), std::move(token));
}

bool shutdown(std::chrono::milliseconds grace)
{
    Runtime &rt = runtime();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::vector<CancelToken> tokens;
    {
        std::unique_lock locker(rt.lock);
        rt.shuttingDown = true;
        ++rt.epoch;
        for (const Runtime::Registered &job : rt.jobs)
            tokens.push_back(job.token);
        rt.changed.notify_all(); // workers waiting on a decision take their defaults
    }
    for (const CancelToken &token : tokens)
        token.cancel();
    // The pool also runs work started on it directly; the count covers the mayHang lane.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool poolDrained = rt.ioPool->waitForDone(int(std::max<qint64>(0, left.count())));
    return waitUntilIdle(deadline) && poolDrained;
}

bool isShuttingDown()
{
    return runtime().shuttingDown;
}

namespace {
thread_local const CancelToken *runningToken = nullptr;
}

const CancelToken *currentToken()
{
    return runningToken;
}

detail::CurrentJob::CurrentJob(const CancelToken &token) : m_before(runningToken)
{
    runningToken = &token;
}

detail::CurrentJob::~CurrentJob()
{
    runningToken = m_before;
}

bool waitForIdle(std::chrono::milliseconds limit)
{
    return waitUntilIdle(std::chrono::steady_clock::now() + limit);
}

bool endJobsOf(QObject *owner, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (owner)
        ownerGone(owner);
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    const auto noneLeft = [&rt] {
        return std::none_of(rt.jobs.cbegin(), rt.jobs.cend(), [](const Runtime::Registered &job) { return job.orphaned; });
    };
    if (rt.shuttingDown)
        return noneLeft();
    return rt.changed.wait_until(locker, deadline, noneLeft);
}

namespace detail {

TokenRegistration::TokenRegistration(CancelToken token, QObject *owner) : m_id(registerToken(token, owner)) {}

TokenRegistration::~TokenRegistration()
{
    unregisterToken(m_id);
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString unexpectedFailure(const char *what)
{
    if (!what || !*what)
        return QStringLiteral("Unexpected error");
    return QStringLiteral("Unexpected error: ") + QString::fromLocal8Bit(what);
}

void settleDecision(DecisionState &state, const std::function<void()> &store)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    if (state.ended)
        return;
    store();
    state.answered = true;
    state.ended = true;
    rt.changed.notify_all();
}

void abandonDecision(DecisionState &state)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    if (state.ended)
        return;
    state.ended = true;
    rt.changed.notify_all();
}

bool decisionEnded(DecisionState &state)
{
    std::unique_lock locker(runtime().lock);
    return state.ended;
}

bool awaitDecision(DecisionState &state, const CancelToken &token)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    while (!state.ended && !token.isCancelled() && !rt.shuttingDown)
        rt.changed.wait(locker);
    // A late answer finds the decision over and is ignored; a question not yet asked is skipped.
    state.ended = true;
    return state.answered;
}

ReplyHolder::~ReplyHolder()
{
    QObject::disconnect(m_contextGone);
    abandonDecision(*m_state);
}

void ReplyHolder::abandonWith(QObject *context)
{
    if (context)
        m_contextGone = QObject::connect(context, &QObject::destroyed, [state = m_state] { abandonDecision(*state); });
}

bool Handoff::offer(const std::function<void()> &store)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    if (m_gaveUp)
        return false;
    if (store)
        store();
    m_offered = true;
    rt.changed.notify_all();
    return true;
}

bool Handoff::await(std::chrono::milliseconds limit)
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    const auto offered = [this, &rt] { return m_offered || rt.shuttingDown; };
    if (limit == std::chrono::milliseconds::max())
        rt.changed.wait(locker, offered);
    else
        rt.changed.wait_for(locker, limit, offered);
    m_gaveUp = !m_offered;
    return m_offered;
}

bool RaceState::claim()
{
    if (m_timer)
        m_timer->deleteLater(); // may be the timer whose signal runs now
    m_timer = nullptr;
    return !std::exchange(m_decided, true);
}

void RaceState::arm(const std::shared_ptr<RaceState> &race, const QPointer<QObject> &context,
                    std::chrono::milliseconds deadline, std::function<void()> onDeadline)
{
    const QDeadlineTimer due(deadline, Qt::PreciseTimer);
    auto startTimer = [race, context, due, onDeadline = std::move(onDeadline), epoch = quint64(runtime().epoch)] {
        const Runtime &rt = runtime();
        if (!context || race->m_decided || rt.shuttingDown || rt.epoch != epoch)
            return;
        auto *timer = new QTimer(context.data()); // goes with the context, or when the race is claimed
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end a deadline early
        QObject::connect(timer, &QTimer::timeout, timer, [onDeadline, epoch] {
            const Runtime &rt = runtime();
            if (!rt.shuttingDown && rt.epoch == epoch)
                onDeadline();
        });
        race->m_timer = timer;
        timer->start(std::chrono::milliseconds(qMax<qint64>(0, due.remainingTime())));
    };
    if (onMainThread())
        startTimer();
    else
        post(context, std::move(startTimer));
}

QThreadPool &ioPool()
{
    return *runtime().ioPool;
}

int ioThreadCount()
{
    return runtime().ioPool->maxThreadCount();
}

void resumeAfterShutdown()
{
    Runtime &rt = runtime();
    std::unique_lock locker(rt.lock);
    rt.shuttingDown = false;
}

} // namespace detail

} // namespace Jobs
