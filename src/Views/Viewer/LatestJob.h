// One background computation at a time for a view, keyed by what it is for (a file's path): a
// request for a new key cancels the one before, and a result for a key the view no longer
// shows is dropped. Results arrive on the main thread while the view exists.
#pragma once

#include "Platform/JobRuntime.h"

#include <QObject>
#include <QString>
#include <functional>

template <typename T>
class LatestJob {
public:
    explicit LatestJob(QObject *owner) : m_owner(owner) {}
    ~LatestJob() { cancel(); }
    LatestJob(const LatestJob &) = delete;
    LatestJob &operator=(const LatestJob &) = delete;

    // The work may block (the file may sit on a hung mount): it runs on a thread of its own.
    void request(const QString &key, std::function<T()> work, std::function<void(const T &)> done)
    {
        request(key, std::function<T(const CancelToken &)>([work = std::move(work)](const CancelToken &) { return work(); }),
                std::move(done));
    }
    // The same for work that stops early once its token is cancelled: a newer request, or the
    // view gone.
    void request(const QString &key, std::function<T(const CancelToken &)> work, std::function<void(const T &)> done)
    {
        cancel();
        m_key = key;
        m_pending = true;
        m_token = Jobs::run<T>(
            m_owner, JobLane::mayHang, std::move(work),
            [this, key, done = std::move(done)](JobResult<T> result) {
                if (key != m_key)
                    return;
                m_pending = false;
                if (result.ok())
                    done(result.value());
            });
    }
    void cancel()
    {
        m_token.cancel();
        m_pending = false;
    }
    const QString &key() const { return m_key; }
    bool isPending() const { return m_pending; }

private:
    QObject *m_owner;
    QString m_key;
    bool m_pending = false;
    CancelToken m_token; // of the newest request; cancelling an unused one does nothing
};
