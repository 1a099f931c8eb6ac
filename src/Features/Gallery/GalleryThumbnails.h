// The thumbnails of the gallery's cells: a job on the io lane for each cell the view shows (the
// visible rows first, a few at a time), a memory cache for the session, and the check that lets
// a result land only on the cell it was made for. Main thread, except the member reader.
#pragma once

#include "Models/GalleryItem.h"
#include "Models/PaneMode.h"
#include "Platform/JobRuntime.h"
#include "Services/Preview/ImageThumbnailLoader.h"

#include <QCache>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class AppState;
class Gallery;

class GalleryThumbnails : public QObject {
    Q_OBJECT
public:
    using Thumbnail = ImageThumbnailLoader::Thumbnail;
    // Reads at most maxBytes of an archive member into memory; none when it cannot. Called on a
    // worker thread, so it must be safe there. Archive members get no thumbnail without it.
    using MemberReader =
        std::function<std::optional<QByteArray>(const QString &archive, const QString &entryPath, qint64 maxBytes)>;

    // A member larger than this is not read for a thumbnail.
    static constexpr qint64 memberByteLimit = 64 * 1024 * 1024;
    // Thumbnails kept for the session, in KiB of pixels (some hundreds of photos).
    static constexpr int cacheKiB = 128 * 1024;

    GalleryThumbnails(AppState &state, Gallery &gallery);
    ~GalleryThumbnails() override;

    // The finished thumbnail of an item (or the finding that it has none); none while unknown.
    const Thumbnail *cached(const GalleryItem &item) const;
    // The cells a pane's view shows now, the most wanted first. Jobs start for those without a
    // thumbnail; queued and running jobs for the pane's other cells stop.
    void want(PaneSide side, const QList<int> &indexes);
    // Stops every job of a pane: its folder changed or it left the gallery.
    void stopSide(PaneSide side);
    void setMemberReader(MemberReader reader);

    // What a thumbnail is made of: the item's path, size and date, so a changed file is made anew.
    static QString thumbnailKey(const FileEntry &entry);
    // Jobs queued or running (tests and the benchmark wait on it).
    int pendingCount() const { return int(m_queue.size() + m_running.size()); }

signals:
    // A thumbnail, or the finding that there is none, arrived for a cell the pane still shows.
    void cellReady(PaneSide side, int index);

private:
    struct Job {
        PaneSide side = PaneSide::left;
        QString locationID;
        int index = 0;
        QString itemId;
        QString key;
        QString path; // a local file, or the archive of a member
        QString name;
        std::optional<QString> member;
        CancelToken stop;
        int serial = 0;
    };
    void pump();
    void start(const Job &job);
    void finished(const Job &job, const Thumbnail &thumbnail);
    bool stillShows(const Job &job) const;
    std::optional<Job> jobFor(PaneSide side, int index, const GalleryItem &item);

    AppState &m_state;
    Gallery &m_gallery;
    QList<Job> m_queue;
    QList<Job> m_running;
    int m_limit;
    int m_nextSerial = 0;
    MemberReader m_memberReader;
    mutable QCache<QString, Thumbnail> m_cache;
};
