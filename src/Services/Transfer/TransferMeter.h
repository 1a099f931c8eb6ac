// The progress counter of one displayed transfer. The worker (any thread) writes its values and
// polls its cancel flag; the main thread creates, cancels and closes it. One lock guards every
// field, and the change callback is never called under it.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <mutex>

// The values the progress panel draws.
struct TransferProgress {
    QString title;
    QString name;
    qint64 completed = 0;
    qint64 total = 0; // 0 when unknown
    int index = 0;    // from 1
    int count = 0;
    // Esc was pressed: the work stops at its next look at the flag, which a file system that does
    // not answer may hold off for long.
    bool cancelling = false;
    bool operator==(const TransferProgress &) const = default;
};

// Ends a transfer that the user cancelled; nothing is reported for it.
class TransferCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "transfer cancelled"; }
};

class TransferMeter {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    using OnChange = std::function<void(const TransferProgress &)>;

    // What a writer may change.
    struct Values {
        QString name;
        qint64 completed = 0;
        qint64 total = 0;
        int index = 0;
        int count = 0;
    };
    // forced: every write notifies; throttled: at most one notification per 0.1 s.
    enum class Notify { forced, throttled };

    static constexpr double throttleInterval = 0.1;

    TransferMeter(QString title, QString name, int index, int count, Clock clock = {});
    TransferMeter(const TransferMeter &) = delete;
    TransferMeter &operator=(const TransferMeter &) = delete;

    const QString &title() const { return m_title; }

    // Changes the values under the lock, then notifies by the rule outside it.
    void write(Notify rule, const std::function<void(Values &)> &change);
    // Bytes of the current item, throttled.
    void setBytes(qint64 completed, qint64 total);
    // A new item starts: its name, position and count with no bytes yet; always notifies.
    void startItem(const QString &name, int index, int count);
    // The next item of a walk: raises the count when the index passes it. Returns whether the
    // transfer was cancelled.
    bool advance(const QString &name);

    // Cancelled by the user, or the program ends.
    bool isCancelled() const;
    void cancel();
    bool isClosed() const;
    // No notification after this; writers may go on writing without effect.
    void close();
    void setOnChange(OnChange onChange);
    TransferProgress snapshot() const;

    static double steadyNow();

private:
    TransferProgress snapshotLocked() const;

    const QString m_title;
    const Clock m_clock;
    mutable std::mutex m_lock; // guards every field below
    bool m_cancelled = false;
    bool m_closed = false;
    double m_lastUI = 0;
    Values m_values;
    OnChange m_onChange;
};
