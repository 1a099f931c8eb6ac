#include "Services/Search/FolderWalkQuery.h"

#include "Services/Search/FolderWalk.h"

#include <QThread>
#include <algorithm>
#include <atomic>

namespace {

// Lets one worker at a time send the hits gathered so far, at most once per interval.
class BatchClock {
public:
    BatchClock() { m_clock.start(); }
    bool claim(std::chrono::milliseconds interval)
    {
        const qint64 now = m_clock.elapsed();
        qint64 last = m_last.load();
        return now - last >= interval.count() && m_last.compare_exchange_strong(last, now);
    }

private:
    QElapsedTimer m_clock; // started before any worker runs; only read afterwards
    std::atomic<qint64> m_last{0};
};

} // namespace

FolderWalkQuery::FolderWalkQuery(Request request, QObject *parent)
    : MetadataQuery(parent), m_request(std::move(request))
{
}

FolderWalkQuery::~FolderWalkQuery()
{
    stop();
}

int FolderWalkQuery::workerCount()
{
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

MetadataQueryFactory FolderWalkQuery::factory()
{
    return [](const Request &request) -> std::unique_ptr<MetadataQuery> { return std::make_unique<FolderWalkQuery>(request); };
}

bool FolderWalkQuery::start()
{
    if (m_walk || m_stopped)
        return false;
    FolderWalk::Request walkRequest;
    walkRequest.root = m_request.root;
    walkRequest.term = m_request.term;
    walkRequest.match = m_request.attribute == Attribute::fileName ? FolderWalk::Match::names : FolderWalk::Match::contents;
    walkRequest.includeHidden = m_request.includeHidden;
    walkRequest.limit = m_request.limit;
    m_walk = std::make_shared<FolderWalk>(walkRequest);

    const QPointer<QObject> guard(this);
    const auto clock = std::make_shared<BatchClock>();
    const CancelToken token = m_token;
    const std::shared_ptr<FolderWalk> walk = m_walk;
    // The walk may reach a network mount that never answers: each worker has a thread of its
    // own, so a stuck one holds up nothing else, and a new query does not wait for it.
    for (int i = 0; i < workerCount(); ++i) {
        Jobs::run<QList<FoundItem>>(
            this, JobLane::mayHang,
            [walk, clock, guard, token](const CancelToken &t) {
                walk->work(t, [&] {
                    if (!walk->hasNewHits() || !clock->claim(batchingInterval))
                        return;
                    Jobs::post(guard, [guard, token, batch = walk->takeNewHits()]() mutable {
                        if (!token.isCancelled())
                            static_cast<FolderWalkQuery *>(guard.data())->absorb(std::move(batch));
                    });
                });
                return walk->takeNewHits();
            },
            [this](JobResult<QList<FoundItem>> rest) { workerEnded(rest.ok() ? std::move(rest.value()) : QList<FoundItem>()); },
            m_token);
        ++m_running;
    }
    return true;
}

void FolderWalkQuery::stop()
{
    m_stopped = true;
    m_token.cancel();
    if (m_walk)
        m_walk->stop();
    m_running = 0;
}

void FolderWalkQuery::absorb(QList<FoundItem> &&batch)
{
    if (m_stopped || batch.isEmpty())
        return;
    m_hits.append(std::move(batch));
    emit updated(m_hits);
}

void FolderWalkQuery::workerEnded(QList<FoundItem> &&rest)
{
    if (m_stopped)
        return;
    m_hits.append(std::move(rest));
    if (--m_running > 0)
        return;
    m_stopped = true;
    m_walk.reset();
    emit finished(m_hits);
}
