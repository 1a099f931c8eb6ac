// The free-space text of the status line.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Volumes/FileSystemVolumes.h"
#include "State/AppState/VolumeSpaceCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QPointer>
#include <QStorageInfo>
#include <chrono>
#include <cmath>
#include <future>
#include <sys/statvfs.h>

namespace {

using VolumeFigures = VolumeSpaceCache::Figures;

// The match is on the whole type name, so "fuse.sshfs" and "sshfs" each need an entry; a type
// missing from the list counts as local.
bool isNetworkFileSystem(const QByteArray &type)
{
    static const QList<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "9p",
                                              "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2", "glusterfs", "fuse.glusterfs"};
    return network.contains(type);
}

// Asks the volume directly and blocks for as long as the mount does; compute comes here through
// readFiguresWithin. An invalid path gives back the defaults, with valid false.
VolumeFigures readFigures(const QString &path)
{
    VolumeFigures f;
    const QStorageInfo info(path);
    if (!info.isValid())
        return f;
    f.valid = true;
    f.isLocal = !isNetworkFileSystem(info.fileSystemType());
    f.name = info.name();
    f.root = info.rootPath();
    f.available = info.bytesAvailable();
    f.total = info.bytesTotal();
    return f;
}

std::optional<VolumeFigures> readFiguresWithin(const QString &path, int milliseconds)
{
    return VolumeSpaceCache::readWithin(path, milliseconds, readFigures);
}

// The volumes whose query has not answered yet. Never destroyed: a stranded query may return
// while the program ends.
struct UnansweredVolumes {
    QMutex lock; // guards paths
    QSet<QString> paths;
};
UnansweredVolumes &unansweredVolumes()
{
    static auto *volumes = new UnansweredVolumes;
    return *volumes;
}

// Free and total from the available and total capacity, falling back to the file-system
// statistics as the status text rules say.
std::optional<std::pair<qint64, std::optional<qint64>>> chooseFreeAndTotal(qint64 a, qint64 t, const QString &path)
{
    const auto fromStatistics = [&]() -> std::optional<std::pair<qint64, std::optional<qint64>>> {
        const auto space = VolumeSpaceCache::posixVolumeSpace(path);
        if (!space)
            return std::nullopt;
        return std::pair<qint64, std::optional<qint64>>(space->first, space->second);
    };
    // A negative figure means unknown. Without the available figure the total is of no use, and
    // both come from statvfs.
    if (a < 0)
        return fromStatistics();
    if (t < 0)
        return a > 0 ? std::optional(std::pair<qint64, std::optional<qint64>>(a, std::nullopt)) : fromStatistics();
    if (a > 0)
        return std::pair<qint64, std::optional<qint64>>(a, t >= 1 ? std::optional<qint64>(t) : std::nullopt);
    // Here a is 0. With a total of 500 that is a full volume and stays 0 of 500; with a total of 0
    // the pair says nothing, so the statistics decide.
    if (t >= 1)
        return std::pair<qint64, std::optional<qint64>>(a, t);
    return fromStatistics();
}

std::optional<QString> summaryFromFigures(const VolumeFigures &f, const QString &path, const QString &name)
{
    const auto chosen = chooseFreeAndTotal(f.available, f.total, path);
    if (!chosen)
        return std::nullopt;
    return VolumeSpaceCache::spaceSummary(name, chosen->first, chosen->second);
}

} // namespace

QString VolumeSpaceCache::spaceSummary(const QString &name, qint64 free, std::optional<qint64> total)
{
    QString text = name.isEmpty() ? QString() : name + QLatin1Char(' ');
    if (total && *total >= 1) {
        // The share that is free, not used: 25 of 200 gives 12.5, which lround takes to 13.
        // Integer division would give 0.
        const long percent = std::lround(double(free) / double(*total) * 100.0);
        text += FileEntry::formatSizePublic(free) + QLatin1Char('/') + FileEntry::formatSizePublic(*total) +
                QLatin1Char('(') + QString::number(percent) + QStringLiteral("%)");
    } else {
        text += FileEntry::formatSizePublic(free);
    }
    return text;
}

std::optional<std::pair<qint64, qint64>> VolumeSpaceCache::posixVolumeSpace(const QString &path)
{
    struct statvfs st;
    if (::statvfs(Paths::toNative(path).constData(), &st) != 0 || st.f_frsize == 0)
        return std::nullopt;
    qint64 total = 0, free = 0;
    // Blocks times block size, for example 1000 × 4096 = 4096000 bytes; a product beyond qint64
    // gives no figures rather than a wrapped number.
    if (__builtin_mul_overflow(qint64(st.f_blocks), qint64(st.f_frsize), &total) || total < 1)
        return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, so space reserved for root is left
    // out.
    if (__builtin_mul_overflow(qint64(st.f_bavail), qint64(st.f_frsize), &free))
        return std::nullopt;
    return std::pair<qint64, qint64>(free, total);
}

std::optional<QString> VolumeSpaceCache::localVolumeSpaceText(const QString &path, const QString &name)
{
    const VolumeFigures f = readFigures(path);
    if (!f.valid || !f.isLocal)
        return std::nullopt;
    return summaryFromFigures(f, path, name);
}

std::optional<VolumeSpaceCache::Figures> VolumeSpaceCache::readWithin(const QString &path, int milliseconds,
                                                                      const Reader &reader)
{
    UnansweredVolumes &unanswered = unansweredVolumes();
    {
        // Asking again would strand one more thread on every refresh of the status line.
        QMutexLocker locker(&unanswered.lock);
        // Lookup and insert share one hold of the lock; otherwise two callers could both find the
        // path absent and both start a query.
        if (unanswered.paths.contains(path))
            return std::nullopt;
        unanswered.paths.insert(path);
    }
    // Shared with the job because this call may time out and return first; the late set_value then
    // still has a promise to write to.
    auto promise = std::make_shared<std::promise<Figures>>();
    auto future = promise->get_future();
    const bool started = Jobs::start(JobLane::mayHang, [promise, path, reader] {
        const Figures figures = reader(path);
        {
            // Cleared before the value is handed over, so a caller that has its answer can ask for
            // the same path again at once.
            QMutexLocker locker(&unansweredVolumes().lock);
            unansweredVolumes().paths.remove(path);
        }
        promise->set_value(figures);
    });
    // No job will clear the path, so it is taken out here; left in, the volume would never be
    // asked again.
    if (!started) {
        QMutexLocker locker(&unanswered.lock);
        unanswered.paths.remove(path);
        return std::nullopt;
    }
    // On a timeout the path stays listed until the reader returns, and those late figures are
    // dropped.
    if (future.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// The text of a focused network volume ends the work; the local volumes are read only without it.
// They are asked one after another, so three that do not answer cost 3 × 1500 ms = 4.5 s.
VolumeSpaceCache::Result VolumeSpaceCache::compute(const std::optional<QString> &focusedPlace)
{
    Result result;
    if (focusedPlace) {
        const auto f = readFiguresWithin(*focusedPlace, volumeTimeoutMilliseconds);
        if (f && f->valid && !f->isLocal) {
            result.networkText = summaryFromFigures(*f, *focusedPlace, f->name.trimmed());
            result.networkRoot = f->root;
        }
    }
    if (result.networkText)
        return result;
    for (const auto &volume : FileSystemService::listBrowsableVolumes()) {
        const auto f = readFiguresWithin(volume.url, volumeTimeoutMilliseconds);
        if (!f || !f->valid || !f->isLocal)
            continue;
        if (const auto text = summaryFromFigures(*f, volume.url, volume.name))
            result.localTexts << *text;
    }
    return result;
}

std::optional<VolumeSpaceCache::Result> VolumeSpaceCache::lookup(QObject *context, const std::optional<QString> &place,
                                                                 const std::function<void()> &onUpdated)
{
    State &s = *m_state;
    const bool samePlace = s.place == place;
    const bool fresh = samePlace && s.result && s.age.isValid() && s.age.elapsed() < freshMilliseconds;
    // An update already running for this place is not doubled, while another place starts its own
    // without waiting.
    if (!fresh && !(s.running && s.runningPlace == place)) {
        s.running = true;
        s.runningPlace = place;
        // Weak, so that a running update does not keep the state alive; once the cache is gone its
        // result is dropped.
        std::weak_ptr<State> weak = m_state;
        Jobs::run<Result>(
            context, JobLane::io, [place](const CancelToken &) { return compute(place); },
            [weak, place, onUpdated](const JobResult<Result> &result) {
                const auto state = weak.lock();
                if (!state)
                    return;
                state->running = false;
                // A failed update leaves the old result and its age alone, so a later lookup for
                // this place tries again.
                if (!result.ok())
                    return;
                state->place = place;
                state->result = result.value();
                state->age.start();
                onUpdated();
            });
    }
    if (samePlace || !s.result)
        return s.result;
    if (!s.result->networkText)
        return s.result;
    // The closing slash keeps siblings apart: with root /mnt/nas, the place /mnt/nas2 becomes
    // /mnt/nas2/ and does not start with /mnt/nas/, while the root itself still matches.
    const QString root = s.result->networkRoot.endsWith(QLatin1Char('/')) ? s.result->networkRoot
                                                                         : s.result->networkRoot + QLatin1Char('/');
    if (place && !s.result->networkRoot.isEmpty() && (*place + QLatin1Char('/')).startsWith(root))
        return s.result;
    return Result{std::nullopt, {}, s.result->localTexts};
}

std::optional<QString> AppState::currentNetworkVolumeSpaceText()
{
    const auto result = m_volumeSpace->lookup(this, focusedCurrentFilesystemURL(), spaceUpdatedCallback());
    return result ? result->networkText : std::nullopt;
}

// An FTP pane is answered by m_ftp alone and does not reach the volume cache. Otherwise the
// network text goes before the local ones, and with neither there is no label at all.
std::optional<QString> AppState::statusFreeSpaceLabel()
{
    const QString label = localized(QStringLiteral("status.free"));
    const auto side = focusedFilerSide();
    if (side && location(*side).isFTP()) {
        const auto text = m_ftp->currentFTPFreeSpaceText();
        return text ? std::optional<QString>(label + *text) : std::nullopt;
    }
    const auto result = m_volumeSpace->lookup(this, focusedCurrentFilesystemURL(), spaceUpdatedCallback());
    if (!result)
        return std::nullopt;
    if (result->networkText)
        return label + *result->networkText;
    if (result->localTexts.isEmpty())
        return std::nullopt;
    return label + result->localTexts.join(QStringLiteral(" \u00B7 "));
}

// The callback may outlive the state, so it holds a QPointer and does nothing once that is null.
std::function<void()> AppState::spaceUpdatedCallback()
{
    QPointer<AppState> self(this);
    return [self] {
        if (self)
            self->markChanged();
    };
}
