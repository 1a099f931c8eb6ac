/*
 * Loads the pictures of gallery cells in background jobs and keeps the results in a cost-limited
 * cache. want() turns cell indexes into jobs and replaces the pane's queue, pump() starts jobs
 * while slots are free, start() does the reading on a worker, and finished() stores the result,
 * signals the cell and pumps again. The queue, the running list and the cache have no lock, so
 * they belong to the main thread; the worker uses only its own copies of the job and the reader. A
 * cancelled job keeps its slot until finished() removes it.
 */
#include "Features/Gallery/GalleryThumbnails.h"

#include "Features/Gallery/Gallery.h"
#include "Services/Archives/ArchiveService.h"
#include "State/AppState.h"

#include <QSet>
#include <QThread>
#include <algorithm>

namespace {
// The index is part of the identity, so an item that moves from cell 3 to cell 4 needs a new job:
// the old result would be reported for the wrong cell.
QString cellIdentity(int index, const QString &itemId, const QString &key)
{
    return QString::number(index) + QLatin1Char('\n') + itemId + QLatin1Char('\n') + key;
}
} // namespace

// At least two jobs may run even on one core, so a slow archive read does not hold up everything
// else.
GalleryThumbnails::GalleryThumbnails(AppState &state, Gallery &gallery)
    : m_state(state), m_gallery(gallery),
      // Decoding is mostly processor work: more jobs than cores only delays the visible rows.
      m_limit(std::max(2, QThread::idealThreadCount())),
      m_memberReader([](const QString &archive, const QString &entryPath, qint64 maxBytes) -> std::optional<QByteArray> {
          try {
              return ArchiveService::readData(archive, entryPath, maxBytes);
          } catch (const UserError &) {
              // A member that cannot be read shows its icon, as a damaged picture file does.
              return std::nullopt;
          }
      }),
      m_cache(cacheKiB)
{
}

GalleryThumbnails::~GalleryThumbnails()
{
    // A worker may outlive this object, so it is told to stop. This counts on the token in a
    // copied job sharing its state with the one in m_running.
    for (const Job &job : std::as_const(m_running))
        job.stop.cancel();
}

// An unknown size or date leaves its part empty, so it differs from a known size of 0. A local
// file's key looks like "file:/p/a.png|2048|1700000000000".
QString GalleryThumbnails::thumbnailKey(const FileEntry &entry)
{
    const QString where = entry.zipArchiveURL() && entry.zipEntryPath()
                              ? QStringLiteral("zip:") + *entry.zipArchiveURL() + QLatin1Char('!') + *entry.zipEntryPath()
                              : QStringLiteral("file:") + entry.url;
    const QString size = entry.size ? QString::number(*entry.size) : QString();
    const QString date = entry.modificationDate ? QString::number(entry.modificationDate->toMSecsSinceEpoch()) : QString();
    return where + QLatin1Char('|') + size + QLatin1Char('|') + date;
}

// The cache owns the result and may delete it on a later insert, so use the pointer at once and do
// not keep it. Looking it up also marks it as recently used.
const GalleryThumbnails::Thumbnail *GalleryThumbnails::cached(const GalleryItem &item) const
{
    return m_cache.object(thumbnailKey(item.entry));
}

// Applies to jobs started from now on, queued ones included; a running job keeps the reader it
// copied.
void GalleryThumbnails::setMemberReader(MemberReader reader)
{
    m_memberReader = std::move(reader);
}

// None means there is nothing to read for this item, which want() records as an empty thumbnail.
std::optional<GalleryThumbnails::Job> GalleryThumbnails::jobFor(PaneSide side, int index, const GalleryItem &item)
{
    const FileEntry &entry = item.entry;
    Job job;
    job.side = side;
    job.locationID = m_gallery.galleryLocationID(side);
    job.index = index;
    job.itemId = item.id();
    job.key = thumbnailKey(entry);
    job.name = entry.name;
    if (entry.zipArchiveURL() && entry.zipEntryPath()) {
        // An unknown size passes this test; the reader is given the same limit when the job runs.
        if (entry.size && *entry.size > memberByteLimit)
            return std::nullopt;
        job.path = *entry.zipArchiveURL();
        job.member = *entry.zipEntryPath();
        return job;
    }
    // Only a file of a local folder can be read; an FTP entry shows its icon.
    if (!m_state.location(side).isDirectory() || !entry.url.startsWith(QLatin1Char('/')))
        return std::nullopt;
    job.path = entry.url;
    return job;
}

void GalleryThumbnails::want(PaneSide side, const QList<int> &indexes)
{
    const QList<GalleryItem> &items = m_state.pane(side).galleryItems.get();
    QSet<QString> wanted;
    QList<Job> fresh;
    for (int index : indexes) {
        if (index < 0 || index >= items.size())
            continue;
        const GalleryItem &item = items[index];
        const QString key = thumbnailKey(item.entry);
        // An empty thumbnail in the cache counts as well, so a picture that failed is not tried
        // again while its entry stays there.
        if (!item.showsImageThumbnail || m_cache.contains(key))
            continue;
        const QString identity = cellIdentity(index, item.id(), key);
        if (wanted.contains(identity))
            continue;
        // Recorded before the test for a running job, because the cancel loop below spares only
        // the jobs found in this set.
        wanted.insert(identity);
        // A cancelled job does not count as running: a cell scrolled away and back gets a fresh
        // job, since the old one's result will be dropped.
        const bool running = std::any_of(m_running.cbegin(), m_running.cend(), [&](const Job &job) {
            return job.side == side && !job.stop.isCancelled() && cellIdentity(job.index, job.itemId, job.key) == identity;
        });
        if (running)
            continue;
        if (auto job = jobFor(side, index, item)) {
            job->serial = ++m_nextSerial;
            fresh.append(std::move(*job));
        } else {
            m_cache.insert(key, new Thumbnail, 1); // nothing to read: the icon, for good
        }
    }
    // Nothing wanted is lost here: cells queued earlier and still wanted are in fresh again, now
    // in the order of this request.
    m_queue.removeIf([side](const Job &job) { return job.side == side; });
    for (const Job &job : std::as_const(m_running))
        if (job.side == side && !wanted.contains(cellIdentity(job.index, job.itemId, job.key)))
            job.stop.cancel();
    // The pane asking now is the one on screen: its cells go before those of the other pane.
    m_queue = fresh + m_queue;
    pump();
}

void GalleryThumbnails::stopSide(PaneSide side)
{
    m_queue.removeIf([side](const Job &job) { return job.side == side; });
    for (const Job &job : std::as_const(m_running))
        if (job.side == side)
            job.stop.cancel();
}

void GalleryThumbnails::pump()
{
    while (m_running.size() < m_limit && !m_queue.isEmpty()) {
        const Job job = m_queue.takeFirst();
        // Listed as running before it starts, so finished() finds it there and the slot count is
        // right for the next turn of the loop.
        m_running.append(job);
        start(job);
    }
}

void GalleryThumbnails::start(const Job &job)
{
    const MemberReader reader = m_memberReader;
    // A member is read out of its archive, which may be big or on a slow mount.
    Jobs::run<Thumbnail>(
        this, job.member ? JobLane::mayHang : JobLane::io,
        [job, reader](const CancelToken &token) -> Thumbnail {
            // The job may have waited in its lane and been cancelled meanwhile, so this is asked
            // before any reading.
            if (job.stop.isCancelled() || token.isCancelled())
                return {};
            if (!job.member)
                return ImageThumbnailLoader::fromFile(job.path, job.name);
            // The member's bytes stay in memory: no copy of it is written for a thumbnail.
            const auto bytes = reader ? reader(job.path, *job.member, memberByteLimit) : std::nullopt;
            // Asked again after the read, which may have taken long, to skip the decoding of a
            // picture nobody wants now.
            if (!bytes || job.stop.isCancelled())
                return {};
            return ImageThumbnailLoader::fromBytes(*bytes);
        },
        [this, job](JobResult<Thumbnail> result) { finished(job, result.ok() ? result.value() : Thumbnail()); });
}

bool GalleryThumbnails::stillShows(const Job &job) const
{
    if (!m_gallery.isGallery(job.side) || m_gallery.galleryLocationID(job.side) != job.locationID)
        return false;
    const QList<GalleryItem> &items = m_state.pane(job.side).galleryItems.get();
    // Only the upper bound needs checking, as want() turned away negative indexes. The key is
    // compared too, so a file changed during the read does not get its old picture.
    return job.index < items.size() && items[job.index].id() == job.itemId &&
           thumbnailKey(items[job.index].entry) == job.key;
}

void GalleryThumbnails::finished(const Job &job, const Thumbnail &thumbnail)
{
    // Removal goes by serial, since a cancelled job and its replacement can share the same cell,
    // item and key.
    m_running.removeIf([&job](const Job &running) { return running.serial == job.serial; });
    // A result for a cell that shows another item or another folder by now is dropped.
    if (!job.stop.isCancelled() && stillShows(job)) {
        // Cost is in KiB, like the cache's limit: 262144 bytes cost 256. The minimum of 1 makes
        // empty thumbnails count too.
        const int cost = std::max<qsizetype>(1, thumbnail.image.sizeInBytes() / 1024);
        m_cache.insert(job.key, new Thumbnail(thumbnail), cost);
        emit cellReady(job.side, job.index);
    }
    // Runs for dropped results as well, because their slot is free now and the queue would
    // otherwise stall.
    pump();
}
