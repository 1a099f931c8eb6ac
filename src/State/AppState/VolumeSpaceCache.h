// The free-space text of the status line, computed off the main thread and kept for a few
// seconds, so that drawing the status line never waits on a volume (a stalled network mount
// would otherwise freeze the window).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class VolumeSpaceCache {
public:
    static constexpr int freshMilliseconds = 5000;
    // A mount that does not answer within this time is left out of the text.
    static constexpr int volumeTimeoutMilliseconds = 1500;

    // What one volume tells of itself.
    struct Figures {
        bool valid = false;
        bool isLocal = true;
        QString name;
        QString root; // the mount point of the volume
        qint64 available = -1;
        qint64 total = -1;
    };
    using Reader = std::function<Figures(const QString &path)>;

    // The figures of a volume from the reader, or nothing when it does not answer within the
    // time. The reader runs on a thread of its own (the job runtime's may-hang lane), so a
    // stalled mount strands only that thread; a volume whose last query is still unanswered is
    // not asked again meanwhile.
    static std::optional<Figures> readWithin(const QString &path, int milliseconds, const Reader &reader);

    struct Result {
        std::optional<QString> networkText; // the focused pane's volume, when it is a network volume
        QString networkRoot;                 // that volume's mount point
        QStringList localTexts;              // one summary per browsable local volume
    };

    // The last result for this place, when there is one; starts a background update when the
    // result is missing or older than freshMilliseconds. onUpdated runs on the main thread.
    // For a new place the last result stands until the new one arrives, so the text does not
    // blank at every move: whole when the place is on the same network volume, else its local
    // volumes (which do not depend on the place).
    // The update is bound to `context`: it is dropped when the context is gone.
    std::optional<Result> lookup(QObject *context, const std::optional<QString> &focusedPlace,
                                 const std::function<void()> &onUpdated);

    // Computes the result now, on the calling thread (used by the background update and tests).
    static Result compute(const std::optional<QString> &focusedPlace);

    // The status text of a local volume; none for a network volume or one that cannot be read.
    static std::optional<QString> localVolumeSpaceText(const QString &path, const QString &name);
    // Free and total bytes from the file-system statistics.
    static std::optional<std::pair<qint64, qint64>> posixVolumeSpace(const QString &path);
    // "name free/total(pp%)", or "name free" without a total.
    static QString spaceSummary(const QString &name, qint64 free, std::optional<qint64> total);

private:
    // Shared with the background update, which may finish after the cache is gone.
    struct State {
        std::optional<QString> place;
        std::optional<Result> result;
        QElapsedTimer age;
        bool running = false;
        std::optional<QString> runningPlace;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
