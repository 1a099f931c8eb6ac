/*
 * Holds the values of one transfer and passes snapshots of them to a callback. Every change of the
 * values after construction goes through write(), which decides by the rule and the clock whether
 * to notify. cancel() only sets a flag, so the worker has to poll isCancelled() or use the result
 * of advance(). After close(), later writes still change the values but no longer notify.
 */
#include "Services/Transfer/TransferMeter.h"

#include "Platform/JobRuntime.h"

#include <chrono>

double TransferMeter::steadyNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TransferMeter::TransferMeter(QString title, QString name, int index, int count, Clock clock)
    : m_title(std::move(title)), m_clock(clock ? std::move(clock) : Clock(&TransferMeter::steadyNow))
{
    // One second in the past, so that the first throttled update notifies at once.
    m_lastUI = m_clock() - 1.0;
    m_values.name = std::move(name);
    m_values.index = index;
    m_values.count = count;
}

void TransferMeter::write(Notify rule, const std::function<void(Values &)> &change)
{
    TransferProgress progress;
    OnChange callback;
    {
        std::lock_guard guard(m_lock);
        // Applied before the checks below, so values whose notification is skipped still reach the
        // next snapshot.
        change(m_values);
        if (m_closed)
            return;
        const double now = m_clock();
        // With the last notification at 5.00, a throttled write at 5.06 stays silent and one at
        // 5.12 notifies. Skipped writes leave m_lastUI alone; a forced one restarts the interval.
        if (rule == Notify::throttled && now - m_lastUI < throttleInterval)
            return;
        m_lastUI = now;
        progress = snapshotLocked();
        // Copied so that the call can follow the unlock: a callback that calls snapshot() or
        // cancel() would otherwise block on the lock its own thread holds.
        callback = m_onChange;
    }
    if (callback)
        callback(progress);
}

void TransferMeter::setBytes(qint64 completed, qint64 total)
{
    write(Notify::throttled, [&](Values &v) {
        v.completed = completed;
        v.total = total;
    });
}

void TransferMeter::startItem(const QString &name, int index, int count)
{
    write(Notify::forced, [&](Values &v) {
        v.name = name;
        v.completed = 0;
        v.total = 0;
        v.index = index;
        v.count = count;
    });
}

bool TransferMeter::advance(const QString &name)
{
    write(Notify::throttled, [&](Values &v) {
        v.index += 1;
        // An index going from 3 to 4 with a count of 3 makes the count 4.
        if (v.count < v.index)
            v.count = v.index;
        v.name = name;
        v.completed = 0;
        v.total = 0;
    });
    return isCancelled();
}

bool TransferMeter::isCancelled() const
{
    // The program's end stops a transfer as Esc does: it must not hold up the end's bounded wait.
    if (Jobs::isShuttingDown())
        return true;
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

void TransferMeter::cancel()
{
    std::lock_guard guard(m_lock);
    m_cancelled = true;
}

bool TransferMeter::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

void TransferMeter::close()
{
    OnChange dropped;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        // Released outside the lock: the callback may own objects with their own teardown.
        dropped.swap(m_onChange);
    }
}

void TransferMeter::setOnChange(OnChange onChange)
{
    std::lock_guard guard(m_lock);
    m_onChange = std::move(onChange);
}

TransferProgress TransferMeter::snapshot() const
{
    std::lock_guard guard(m_lock);
    return snapshotLocked();
}

// The caller must hold m_lock, which is not recursive: write() could not use snapshot() here.
TransferProgress TransferMeter::snapshotLocked() const
{
    return {m_title, m_values.name, m_values.completed, m_values.total, m_values.index, m_values.count, m_cancelled};
}
