// The queue of a confirmed copy or move with an archive at one end, on the job runtime under the
// progress display.
//
// Into a ZIP, a batch costs one rewrite of the archive, as zip pays: the archive's index is read
// once on a worker to learn which items it already holds, each such item is asked about ("EXISTS")
// on the main thread as its turn comes, and once every item is decided, all that go in are written
// in one rewrite whose checks (who holds the archive, a change by another program meanwhile, the
// written archive read back) run once. A move removes its sources only after that, so a cancel or
// a failure leaves the archive as it was (every source kept) or as the whole batch made it. The
// one place a batch is split is the copy of members from another archive: they rest in the private
// temporary folder on their way, which may live in memory, so a rewrite is made each time what
// rests there passes `stagedBytesPerRewrite`.
//
// Out of an archive into a local folder, the items are copied on a worker (several at once, one
// after another on network and FUSE mounts) up to the first that finds its target taken, which is
// then asked about; a move out of a ZIP removes the members it copied in one rewrite at the end of
// the batch (and before each question, so that an Abort keeps what was moved before it), or, when
// the batch stops early, none. What the batch put in the folder is never replaced by a later item
// of it (names a stick folds into one): that one stays out and is named with the earlier.
#include "Features/Archives/Archives.h"

#include "Features/Archives/ArchiveMemberRemoval.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Viewer/Viewer.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/FolderMounts.h"
#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "Services/Archives/ZipArchiveError.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Trash/FreedesktopTrash.h"
#include "Services/Transfer/MovedSource.h"
#include "Services/Transfer/ParallelRun.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"
#include "State/AppState.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// What members copied from another archive may take in the temporary folder before the items so
// far are written into the target (and, for a move, taken out of their source).
constexpr qint64 stagedBytesPerRewrite = qint64(1) << 30;

qint64 &stagedBytesLimit()
{
    static qint64 limit = stagedBytesPerRewrite;
    return limit;
}
} // namespace

// One item of the batch, as a worker needs it.
struct Archives::ContainerItem {
    QString source; // the local item, or the member's stand-in
    std::optional<ArchiveOperand> operand;
    QString name;
    bool overwrite = false; // the user let it replace what is there
    int index = 1;          // its place in the batch, from 1
};

// How a worker's run of items ended.
struct Archives::ContainerOutcome {
    int finished = 0;         // out of an archive: items of the run done or skipped, from the first
    bool taken = false;       // out of an archive: the run stopped at an item whose target is taken
    bool cancelled = false;
    QStringList problems;     // the lines of the error box, each naming its item
    QList<ArchiveMemberRemoval::Taken> movedOut; // out of a ZIP: what the move copied, removed at the end
    QStringList movedKeys;    // tag keys of the sources a move removed
    QHash<QString, QStringList> membersTaken; // by archive: the entry paths of the members a move took out
    QStringList copiedNotMoved; // names of items at the target that stay at their source as well
    QStringList wentIn;       // into a ZIP: what rewrites before the one that stopped put in
    QString wentInto;         // the name of that ZIP
    QList<std::pair<QString, QString>> specials; // pipes and devices left out: item name, path below it
    QStringList found;        // what stopped runs left at the targets, and what was not extracted, said
    unsigned notKept = 0;     // what the medium did not keep of a rewritten ZIP (ItemAttributesCopy aspects)
    // Out of an archive: what the run put in the folder (name there, the member it came from); the
    // items it left out for them (name, name there, that member); and whether it stopped before an
    // item whose name a stick may fold into one of the run's, which the next run then takes.
    QList<std::pair<QString, QString>> written;
    QList<QStringList> leftOutForBatch;
    bool more = false;
};

// What the queue keeps of the batch it works, between its runs and the user's answers.
struct Archives::ContainerBatch {
    QStringList sources;
    QStringList asked; // `remaining` when the last question was asked
    // Into a ZIP: for each item of `remaining` as it was looked at, whether it is a folder and the
    // archive holds one of its name; and the items decided to go in, with the names they take.
    struct Look {
        bool isDirectory = false;
        bool taken = false;
    };
    std::optional<QList<Look>> looks;
    QList<ContainerItem> items;
    QSet<QString> names;
    // Out of a ZIP: what the move copied so far.
    QList<ArchiveMemberRemoval::Taken> movedOut;
    // Out of an archive: what the batch put in the folder, by the name listed there, and the
    // member it came from. A later item never replaces it (two names a stick folds into one).
    QHash<QString, QString> written;
};

namespace {

using Item = Archives::ContainerItem;
using Outcome = Archives::ContainerOutcome;
using Look = Archives::ContainerBatch::Look;

QString transferTitle(CopyMoveKind kind)
{
    return kind == CopyMoveKind::move ? QStringLiteral("MOVE") : QStringLiteral("COPY");
}

bool isFolderItem(const QString &path)
{
    struct stat st;
    return ::lstat(Paths::toNative(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsOnDisk(const QString &path)
{
    struct stat st;
    return ::lstat(Paths::toNative(path).constData(), &st) == 0;
}

// The tag key of a member a move took out of its archive.
QString memberKey(const ArchiveMemberRemoval::Taken &taken)
{
    return QStringLiteral("zip:") + taken.archive + QLatin1Char('!') + taken.entryPath;
}

// Members a move took out of their archive: their tags go, and a viewer that shows one lets it go.
void noteTakenOut(Archives::ContainerOutcome &out, const QList<ArchiveMemberRemoval::Taken> &taken)
{
    for (const ArchiveMemberRemoval::Taken &t : taken) {
        out.movedKeys << memberKey(t);
        out.membersTaken[t.archive] << t.entryPath;
    }
}

// "name: message", unless the message names its item itself.
QString problemOf(const QString &name, const UserError &error)
{
    return error.namesItem() ? error.message() : VisibleText::line(name) + QStringLiteral(": ") + error.message();
}

// Which items the folder `innerPath` of the ZIP already holds: a file by its own path, a folder by
// its own entry or by anything below it. The index is read once for all; one that cannot be read
// holds nothing (the rewrite then reports what is wrong).
QList<Look> lookInto(const QString &archive, const QString &innerPath, const QList<std::pair<QString, bool>> &items)
{
    QSet<QString> paths;
    QSet<QString> folders; // every "a/", "a/b/" a member path begins with
    if (ArchiveService::format(archive) == ArchiveFormat::zip) {
        try {
            for (const ZipArchiveService::ZipMember &member : ZipArchiveService::loadMembers(Paths::standardized(archive))) {
                paths.insert(member.path);
                for (qsizetype slash = member.path.indexOf(QLatin1Char('/')); slash >= 0;
                     slash = member.path.indexOf(QLatin1Char('/'), slash + 1))
                    folders.insert(member.path.left(slash + 1));
            }
        } catch (const UserError &) {
        }
    }
    const QString folder = ArchiveService::normalizeInnerPath(innerPath);
    QList<Look> looks;
    looks.reserve(items.size());
    for (const auto &[name, isDirectory] : items) {
        const QString candidate = folder + name;
        looks.append({isDirectory, isDirectory ? paths.contains(candidate) || folders.contains(candidate + QLatin1Char('/'))
                                               : paths.contains(candidate)});
    }
    return looks;
}

// The member's name as the one local name it becomes: nothing that climbs out, names a folder
// path, or breaks a line.
LocalPath placeIn(const QString &folder, const QString &name)
{
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        throw ArchiveError::unsafePath(name);
    try {
        return LocalPath::fromString(folder).child(name);
    } catch (const UserError &) {
        throw ArchiveError::unsafePath(name);
    }
}

void removeFolder(const QString &path)
{
    const int parent = ::open(Paths::toNative(Paths::deletingLastComponent(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    TreeRemoval::removeTree(parent, Paths::toNative(Paths::lastComponent(path)).constData(), true);
    ::close(parent);
}

// The bytes of the files at and below `path`.
qint64 bytesAt(const QString &path)
{
    static thread_local qint64 sum = 0;
    sum = 0;
    ::nftw(Paths::toNative(path).constData(), [](const char *, const struct stat *st, int type, FTW *) {
        if (type == FTW_F)
            sum += st->st_size;
        return 0;
    }, 16, FTW_PHYS);
    return sum;
}

// Members on their way into a ZIP rest in a folder of their own in the private temporary folder.
class CopyFolder {
public:
    CopyFolder()
        : m_path(PrivateTempFolder::folder(QStringLiteral("Quorin-archive-copy-") +
                                           QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
    }
    ~CopyFolder() { removeFolder(m_path); }
    CopyFolder(const CopyFolder &) = delete;
    CopyFolder &operator=(const CopyFolder &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// A step of the rewrite of the target ZIP. The writer speaks of compressing whatever it was asked
// to do: its failure is said as the copy or move into the archive that it is.
template <typename Step>
auto intoZip(bool move, const QString &archive, Step &&step) -> decltype(step())
{
    try {
        return step();
    } catch (const ZipArchiveError &error) {
        if (error.kind() != ZipArchiveError::Kind::compressFailed)
            throw;
        throw ZipArchiveError::intoArchiveFailed(move, Paths::lastComponent(archive), error);
    }
}

std::function<void()> &sourceRemovalHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(Archives::BatchStep, int)> &batchStepHook()
{
    static std::function<void(Archives::BatchStep, int)> hook;
    return hook;
}

void batchStep(Archives::BatchStep step, int index)
{
    if (const auto &hook = batchStepHook())
        hook(step, index);
}

// Shows the item now under way, at most every tenth of a second: a batch of thousands of small
// items would otherwise hand the window as many changes. `bytes`: its counts start afresh.
void showItem(TransferMeter &meter, const Item &item, int count, bool bytes)
{
    meter.write(TransferMeter::Notify::throttled, [&](TransferMeter::Values &v) {
        v.name = item.name;
        v.index = item.index;
        v.count = count;
        if (bytes)
            v.completed = v.total = 0;
    });
}

// How many threads besides the worker's may work on items in these places at once: none on a
// network or FUSE file system (fusefat hands a wrong block to one of two reads of a file at once).
int helpersFor(const QStringList &places)
{
    return std::any_of(places.cbegin(), places.cend(), [](const QString &p) { return !p.isEmpty() && FolderMounts::mayHang(p); })
               ? 0
               : 3;
}

// What became of one source of a move once its member stood in the archive.
struct Removed {
    enum class Kind { notYet, trashed, changed, failed };
    Kind kind = Kind::notYet;
    QStringList changed; // its entries not as they were copied, shown from its own name
    QString problem;
};

// The Trash of each folder the sources of a move come from, found once for all of them and held
// open once for each Trash, from any thread.
class TrashCans {
public:
    // The can that takes the source, a folder of `device` (a source that is a mount point lies on
    // another volume than its folder). Throws FileSystemError as FreedesktopTrash::canFor does.
    const FreedesktopTrash::Can &canFor(const LocalPath &source, dev_t device)
    {
        const std::lock_guard guard(m_lock);
        std::optional<FreedesktopTrash::Can> &can = m_cans[{source.parent().path(), device}];
        if (!can) {
            can = FreedesktopTrash::canFor(source);
            // Held once per Trash, however many folders the sources come from.
            FreedesktopTrash::Can &held = m_held.try_emplace(can->folder, *can).first->second;
            if (!held.held)
                FreedesktopTrash::hold(held);
            can->held = held.held;
        }
        return *can;
    }

private:
    std::mutex m_lock; // guards the maps; a can once found stays where it is
    std::map<std::pair<QString, dev_t>, std::optional<FreedesktopTrash::Can>> m_cans;
    std::map<QByteArray, FreedesktopTrash::Can> m_held; // by the Trash's folder
};

dev_t deviceOf(const MovedSource::Snapshot &snapshot)
{
    return snapshot.plan.entries.empty() ? dev_t(0) : snapshot.plan.entries.front().status.st_dev;
}

// The Trash's places taken for the sources of a move while their archive is rewritten
// (FreedesktopTrash::reserve: each source's .trashinfo made), so that once the archive stands a
// source costs only its look and its rename, not the making of a file as well. A place not taken
// up by its source (the rewrite failed or was cancelled, the source changed or stays) is let go:
// its .trashinfo removed, so that a batch that stops leaves each source in its place with no record
// in the Trash, or in the Trash with its record.
class TrashReservations {
public:
    struct Place {
        const FreedesktopTrash::Can *can = nullptr;
        QByteArray name;
    };

    // Starts taking the places on a job of the io lane; none where the sources lie on a network or
    // FUSE mount, which the rewrite reads one file at a time.
    TrashReservations(TrashCans &cans, const QList<LocalPath> &sources, const QList<dev_t> &devices, bool ahead,
                      const TransferMeter &meter)
        : m_shared(std::make_shared<Shared>(sources.size()))
    {
        if (ahead && !sources.isEmpty())
            Jobs::start(JobLane::io, [shared = m_shared, &cans, sources, devices, &meter] {
                {
                    // A job that begins once the batch has stopped taking places touches nothing of it.
                    const std::lock_guard guard(shared->lock);
                    if (shared->stopped)
                        return;
                    shared->begun = true;
                }
                for (qsizetype i = 0; i < sources.size() && !shared->stopping && !meter.isCancelled(); ++i) {
                    try {
                        const FreedesktopTrash::Can &can = cans.canFor(sources[i], devices[i]);
                        shared->places[size_t(i)] = Place{&can, FreedesktopTrash::reserve(can, sources[i])};
                    } catch (const UserError &) {
                        // The source's own move into the Trash finds out again, and says why.
                    }
                }
                const std::lock_guard guard(shared->lock);
                shared->ended = true;
                shared->changed.notify_all();
            });
    }
    ~TrashReservations()
    {
        stop();
        for (const std::optional<Place> &place : m_shared->places)
            if (place)
                FreedesktopTrash::release(*place->can, place->name);
    }
    TrashReservations(const TrashReservations &) = delete;
    TrashReservations &operator=(const TrashReservations &) = delete;

    // Stops taking places, once the one under way is taken, and waits for that: the sources left
    // go to the Trash as any item does. A job not begun yet is not waited for.
    void stop()
    {
        m_shared->stopping = true;
        std::unique_lock guard(m_shared->lock);
        m_shared->stopped = true;
        m_shared->changed.wait(guard, [&] { return !m_shared->begun || m_shared->ended; });
    }
    // The place taken for the i-th source, which the caller then takes up or lets go; none where
    // it was not taken. After stop().
    std::optional<Place> take(qsizetype i) { return std::exchange(m_shared->places[size_t(i)], std::nullopt); }

private:
    struct Shared {
        explicit Shared(qsizetype count) : places(size_t(count)) {}
        std::mutex lock; // guards the three flags below; `places` is the job's until it has ended
        std::condition_variable changed;
        bool stopped = false; // no job may begin any more
        bool begun = false;
        bool ended = false;
        std::atomic<bool> stopping{false}; // read by the job between its places
        std::vector<std::optional<Place>> places;
    };
    std::shared_ptr<Shared> m_shared;
};

// Sends the sources of a move to the Trash, each only while it is as it was copied (the Trash
// takes a folder whole: one that holds a changed file stays whole), into the place taken for it
// ahead where there is one. Several sources go at once: a batch of thousands of small files is
// bound by the calls for each. A cancel leaves the sources not yet taken where they are.
std::vector<Removed> trashSources(const QList<LocalPath> &sources, const QList<const MovedSource::Snapshot *> &snapshots,
                                  const QStringList &names, const QList<qsizetype> &reservedAs, TrashCans &cans,
                                  TrashReservations &reserved, TransferMeter &meter)
{
    std::vector<Removed> removed(size_t(sources.size()));
    reserved.stop();
    ParallelRun::run(
        int(sources.size()), helpersFor({sources.isEmpty() ? QString() : sources.first().parent().path()}),
        [&](int i, int) {
            Removed &r = removed[size_t(i)];
            std::optional<TrashReservations::Place> place = reserved.take(reservedAs[i]);
            const auto letGo = qScopeGuard([&] {
                if (place)
                    FreedesktopTrash::release(*place->can, place->name);
            });
            if (meter.isCancelled())
                return;
            try {
                if (const QStringList now = MovedSource::changedSince(*snapshots[i], sources[i]); !now.isEmpty()) {
                    r = {Removed::Kind::changed, now, {}};
                    return;
                }
                if (const std::optional<TrashReservations::Place> taking = std::exchange(place, std::nullopt))
                    FreedesktopTrash::moveIntoReserved(*taking->can, sources[i], taking->name);
                else
                    FreedesktopTrash::moveInto(cans.canFor(sources[i], deviceOf(*snapshots[i])), sources[i]);
                r.kind = Removed::Kind::trashed;
            } catch (const UserError &error) {
                r = {Removed::Kind::failed, {}, problemOf(names[i], error)};
            }
        },
        [&] { return !meter.isCancelled(); });
    return removed;
}

// What a batch into a ZIP works on.
struct IntoZip {
    CopyMoveKind kind = CopyMoveKind::copy;
    QString archive;
    QString innerPath;
    QList<Item> items;
    int count = 1; // of the whole batch, for the display
};

// One item ready to be written: the local item that goes in, and what a move removes afterwards.
struct Staged {
    const Item *item = nullptr;
    LocalPath path;
    std::optional<MovedSource::Snapshot> snapshot;      // a local source
    std::optional<ArchiveMemberRemoval::Taken> members; // a member of a ZIP
};

// Writes the staged items in one rewrite; a move then removes the sources of those that went in.
// Returns the names of those that went in.
QStringList writeStaged(const IntoZip &work, const QList<Staged> &staged, TransferMeter &meter, Outcome &out)
{
    if (staged.isEmpty())
        return {};
    const bool move = work.kind == CopyMoveKind::move;
    QHash<QString, int> firstMemberOf; // an item's own member path → its place in `staged`
    const QString folder = ArchiveService::normalizeInnerPath(work.innerPath);
    for (int i = 0; i < staged.size(); ++i)
        firstMemberOf.insert(folder + staged[i].path.lastComponent(), i);
    ZipArchiveService::WriteHooks hooks;
    hooks.meter = &meter;
    hooks.notKept = &out.notKept;
    hooks.beforeMember = [&](const QString &path) {
        const QString bare = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
        if (const auto it = firstMemberOf.constFind(bare); it != firstMemberOf.cend()) {
            const Item &item = *staged[*it].item;
            showItem(meter, item, work.count, false);
            batchStep(Archives::BatchStep::written, item.index);
        }
    };
    QList<ZipArchiveService::AddedItem> adding;
    for (const Staged &s : staged)
        adding.append({s.path, s.item->overwrite});
    // The Trash's places for the local sources of a move are taken while the archive is written.
    QList<qsizetype> local; // their places in `staged`
    QList<LocalPath> sources;
    QList<dev_t> devices;
    for (qsizetype i = 0; i < staged.size(); ++i)
        if (move && staged[i].snapshot) {
            local << i;
            sources << staged[i].path;
            devices << deviceOf(*staged[i].snapshot);
        }
    TrashCans cans;
    TrashReservations reserved(cans, sources, devices,
                               helpersFor({sources.isEmpty() ? QString() : sources.first().parent().path()}) > 0, meter);
    const LocalPath archive = LocalPath::fromString(work.archive);
    const QList<ZipArchiveService::AddedResult> results =
        intoZip(move, work.archive, [&] { return ZipArchiveService::addItems(archive, work.innerPath, adding, hooks); });
    QStringList wentIn;
    for (int i = 0; i < staged.size(); ++i)
        if (!results[i].gone)
            wentIn << staged[i].item->name;
    if (move) {
        QList<ZipArchiveService::WrittenMember> written;
        for (const ZipArchiveService::AddedResult &r : results)
            written += r.written;
        if (const auto &hook = sourceRemovalHook())
            hook();
        // Another program may have put its own archive in place since the rewrite: the sources go
        // only once what was written stands in the archive that is there now.
        intoZip(move, work.archive, [&] { ZipArchiveService::requireWritten(archive, written); });
    }
    QList<ArchiveMemberRemoval::Taken> members;
    for (int i = 0; i < staged.size(); ++i) {
        const Staged &s = staged[i];
        if (results[i].gone)
            out.problems << VisibleText::line(s.item->name) + QStringLiteral(": ") + FileSystemError::reasonText(ENOENT);
        else if (move && s.members)
            members << *s.members;
    }
    // A source gone meanwhile has nothing for the Trash: its place is let go with the others left.
    QList<LocalPath> going;
    QList<const MovedSource::Snapshot *> snapshots;
    QStringList names;
    QList<qsizetype> reservedAs;
    QList<const Staged *> goingStaged;
    for (qsizetype i = 0; i < local.size(); ++i) {
        const Staged &s = staged[local[i]];
        if (results[local[i]].gone)
            continue;
        going << s.path;
        snapshots << &*s.snapshot;
        names << s.item->name;
        reservedAs << i;
        goingStaged << &s;
    }
    const std::vector<Removed> removed = trashSources(going, snapshots, names, reservedAs, cans, reserved, meter);
    QStringList changed;
    for (qsizetype i = 0; i < goingStaged.size(); ++i) {
        switch (removed[size_t(i)].kind) {
        case Removed::Kind::notYet:
            out.copiedNotMoved << names[i];
            break;
        case Removed::Kind::trashed:
            out.movedKeys << Paths::standardized(goingStaged[i]->item->source);
            break;
        case Removed::Kind::changed:
            changed << removed[size_t(i)].changed;
            break;
        case Removed::Kind::failed:
            out.problems << removed[size_t(i)].problem;
            break;
        }
    }
    if (!changed.isEmpty())
        out.problems << TransferError::changedWhileMoved(changed).message();
    if (members.isEmpty())
        return wentIn;
    try {
        ArchiveMemberRemoval::removeMoved(members, &meter, &out.notKept);
        noteTakenOut(out, members);
    } catch (const TransferCancelled &) {
        for (const ArchiveMemberRemoval::Taken &t : std::as_const(members))
            out.copiedNotMoved << t.name;
    } catch (const TransferError &error) {
        // The members that changed stay; the others went.
        out.problems << error.message();
    }
    return wentIn;
}

Outcome runIntoZip(const IntoZip &work, TransferMeter &meter)
{
    Outcome out;
    const bool move = work.kind == CopyMoveKind::move;
    if (ArchiveService::format(work.archive) != ArchiveFormat::zip) {
        out.problems << problemOf(work.items.value(0).name, ArchiveError::unsupported(work.archive));
        return out;
    }
    QHash<QString, std::shared_ptr<ArchiveMemberRemoval::MemberIndex>> indexes; // of the source archives of a move
    QStringList done; // the items of the rewrites before the one under way
    bool stopped = false;
    for (qsizetype next = 0; next < work.items.size();) {
        std::optional<CopyFolder> resting;
        QList<Staged> chunk;
        qint64 rest = 0;
        const Item *current = nullptr;
        try {
            for (; next < work.items.size() && rest < stagedBytesLimit(); ++next) {
                const Item &item = work.items[next];
                current = &item;
                if (meter.isCancelled())
                    throw TransferCancelled();
                showItem(meter, item, work.count, true);
                Staged s{&item, LocalPath::fromString(QStringLiteral("/")), {}, {}};
                if (!item.operand) {
                    s.path = LocalPath::fromString(item.source);
                    // A move's snapshot looks at the item anyway: only its failure asks again
                    // whether the item itself is gone.
                    bool gone = false;
                    try {
                        if (move)
                            s.snapshot = MovedSource::take(s.path, [&] { return meter.isCancelled(); });
                        else
                            gone = !existsOnDisk(item.source);
                    } catch (const TransferError &error) {
                        if (error.errorNumber() != ENOENT || existsOnDisk(item.source))
                            throw;
                        gone = true;
                    }
                    if (gone) {
                        out.problems << VisibleText::line(item.name) + QStringLiteral(": ") + FileSystemError::reasonText(ENOENT);
                        continue;
                    }
                } else {
                    const ArchiveOperand &member = *item.operand;
                    if (move) {
                        auto &index = indexes[member.archive];
                        if (!index)
                            index = std::make_shared<ArchiveMemberRemoval::MemberIndex>(member.archive);
                        s.members = ArchiveMemberRemoval::take(*index, member.archive, member.entryPath, member.name);
                    }
                    if (!resting)
                        resting.emplace();
                    // Each in a folder of its own: two members never meet there.
                    const QString own = Paths::appending(resting->path(), QString::number(item.index));
                    if (::mkdir(Paths::toNative(own).constData(), 0700) != 0)
                        throw FileSystemError::system(errno, QStringLiteral("Cannot write"), own);
                    s.path = placeIn(own, member.name);
                    QStringList leftOut;
                    ArchiveExtraction::extractItem(member.archive, member.entryPath, member.isDirectory, s.path.lastComponent(),
                                                   own, false, &meter, &leftOut);
                    const QString below = member.isDirectory ? ArchiveService::normalizeInnerPath(member.entryPath) : QString();
                    for (const QString &path : std::as_const(leftOut))
                        out.specials.append({item.name, below.isEmpty() ? QString() : path.mid(below.size())});
                    if (!existsOnDisk(s.path.path()))
                        continue; // a pipe or device, left out whole
                    rest += bytesAt(s.path.path());
                }
                chunk.append(std::move(s));
                batchStep(Archives::BatchStep::prepared, item.index);
            }
            // The rewrite is the items': the one item's name goes before its failure.
            current = chunk.size() == 1 ? chunk.first().item : nullptr;
            const QStringList wentIn = writeStaged(work, chunk, meter, out);
            if (meter.isCancelled() && !out.copiedNotMoved.isEmpty())
                out.cancelled = true;
            else
                done += wentIn;
        } catch (const TransferCancelled &) {
            out.cancelled = true;
        } catch (const UserError &error) {
            out.problems << (current ? problemOf(current->name, error) : error.message());
            stopped = true;
        }
        // A batch that stops after an earlier rewrite of its own says what that one put in.
        if (out.cancelled || stopped) {
            out.wentIn = done;
            out.wentInto = Paths::lastComponent(work.archive);
            break;
        }
    }
    return out;
}

// What a run out of an archive into a local folder works on: the items from the first of
// `remaining` on, with the answers given so far.
struct CopyOut {
    CopyMoveKind kind = CopyMoveKind::copy;
    QString folder;
    QList<Item> items;
    bool overwriteAll = false;
    bool skipAll = false;
    int count = 1;
    QHash<QString, QString> written; // what the batch put in the folder before this run
};

// Copies the items up to the first that finds its target taken without an answer for it, which is
// then asked about. Each item ends at its source or complete at its target; a move only notes
// what it copied. Several items are copied at once: a thousand small members are bound by the
// calls each one costs.
Outcome runCopyOut(const CopyOut &work, TransferMeter &meter)
{
    Outcome out;
    struct Going {
        const Item *item;
        LocalPath target;
        bool overwrite;
        bool leftover; // what stands there is a stopped copy's, completed unless it disagrees
    };
    std::vector<Going> going;
    std::optional<QString> stop; // the problem of an item whose name cannot be placed: the run ends there
    QSet<QString> folded;        // the run's names as a stick folds them
    const UniqueFd folder(::open(Paths::toNative(work.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const Item &item : work.items) {
        try {
            LocalPath target = placeIn(work.folder, item.operand->name);
            const QString name = target.lastComponent();
            // Two at once under names a stick takes for one would meet unseen: the later waits for
            // the next run, which sees what this one put there.
            const QString fold = name.normalized(QString::NormalizationForm_C).toCaseFolded();
            if (folded.contains(fold)) {
                out.more = true;
                break;
            }
            const bool taken = existsOnDisk(target.path());
            if (taken && !work.written.isEmpty()) {
                const QByteArray listed = folder ? TransferNames::foldedName(folder.get(), Paths::toNative(name)) : QByteArray();
                const QString there = listed.isEmpty() ? name : Paths::fromNative(listed);
                if (const auto earlier = work.written.constFind(there); earlier != work.written.constEnd()) {
                    out.leftOutForBatch.append({item.name, there, *earlier});
                    ++out.finished;
                    continue;
                }
            }
            folded.insert(fold);
            // What a stopped copy of the item left there is the copy's to complete, not asked
            // about; should it not agree with the member, it is asked about then: the run ends
            // with it, so that the question comes before any later item.
            // One beside which a marker stands that no record proves goes the same way: the copy
            // names what of it is unfinished before it is asked about.
            const bool leftover = taken && !item.overwrite &&
                                  (UnfinishedItem::unfinishedAt(Paths::toNative(target.path())) ||
                                   UnfinishedItem::unprovenAt(Paths::toNative(target.path())));
            if (taken && !leftover && !item.overwrite && !work.overwriteAll) {
                if (!work.skipAll) {
                    out.taken = true;
                    break;
                }
                ++out.finished;
                continue;
            }
            going.push_back({&item, std::move(target), taken && !leftover, leftover});
            if (leftover) {
                // The items after it wait for the next step, which runs once it is completed.
                out.more = &item != &work.items.constLast();
                break;
            }
        } catch (const UserError &error) {
            stop = problemOf(item.name, error);
            break;
        }
    }
    // The members a move takes, as the index shows them before they are read.
    QHash<QString, std::shared_ptr<ArchiveMemberRemoval::MemberIndex>> indexes;
    std::vector<std::optional<ArchiveMemberRemoval::Taken>> taken(going.size());
    try {
        for (size_t i = 0; i < going.size() && work.kind == CopyMoveKind::move; ++i) {
            const ArchiveOperand &member = *going[i].item->operand;
            auto &index = indexes[member.archive];
            if (!index)
                index = std::make_shared<ArchiveMemberRemoval::MemberIndex>(member.archive);
            taken[i] = ArchiveMemberRemoval::take(*index, member.archive, member.entryPath, member.name);
        }
    } catch (const UserError &error) {
        out.problems << error.message();
        return out;
    }
    enum class End { notYet, done, cancelled, failed, taken };
    std::vector<End> ends(going.size(), End::notYet);
    std::atomic<bool> failed{false}; // no item starts after one failed
    std::vector<QString> problems(going.size());
    std::vector<QStringList> leftOuts(going.size());
    std::vector<ArchiveExtraction::Leftovers> leftovers(going.size());
    ParallelRun::run(
        int(going.size()), helpersFor({going.empty() ? QString() : going.front().item->operand->archive, work.folder}),
        [&](int i, int) {
            const Going &g = going[size_t(i)];
            const ArchiveOperand &member = *g.item->operand;
            if (meter.isCancelled() || failed) {
                ends[size_t(i)] = End::cancelled;
                return;
            }
            showItem(meter, *g.item, work.count, true);
            try {
                ArchiveExtraction::extractItem(member.archive, member.entryPath, member.isDirectory, g.target.lastComponent(),
                                               work.folder, g.overwrite, &meter, &leftOuts[size_t(i)], &leftovers[size_t(i)]);
                ends[size_t(i)] = End::done;
                batchStep(Archives::BatchStep::prepared, g.item->index);
            } catch (const TransferCancelled &) {
                ends[size_t(i)] = End::cancelled;
            } catch (const ArchiveError &error) {
                // A stopped copy's leftover that does not agree with the member: kept, and asked about.
                if (g.leftover && error.kind() == ArchiveError::Kind::alreadyExists) {
                    ends[size_t(i)] = End::taken;
                    return;
                }
                ends[size_t(i)] = End::failed;
                problems[size_t(i)] = problemOf(g.item->name, error);
                failed = true;
            } catch (const UserError &error) {
                ends[size_t(i)] = End::failed;
                problems[size_t(i)] = problemOf(g.item->name, error);
                failed = true;
            }
        },
        [&] { return !meter.isCancelled() && !failed; });
    for (size_t i = 0; i < going.size(); ++i) {
        out.found << ArchiveExtraction::linesOf(leftovers[i]);
        const ArchiveOperand &member = *going[i].item->operand;
        const QString below = member.isDirectory ? ArchiveService::normalizeInnerPath(member.entryPath) : QString();
        for (const QString &path : std::as_const(leftOuts[i]))
            out.specials.append({going[i].item->name, below.isEmpty() ? QString() : path.mid(below.size())});
        switch (ends[i]) {
        case End::done:
            if (taken[i]) {
                // Members whose files a stopped copy left unlike them, kept there, stay in the archive.
                taken[i]->staying = ArchiveMemberRemoval::membersOf(leftovers[i].kept, going[i].target.lastComponent(), below);
                out.movedOut << *taken[i];
            }
            out.written.append({going[i].target.lastComponent(), Paths::appending(Paths::lastComponent(member.archive), member.name)});
            ++out.finished;
            break;
        case End::failed:
            out.problems << problems[i];
            break;
        case End::taken:
            out.taken = true;
            out.more = false; // the question comes before any later item
            break;
        case End::notYet:
        case End::cancelled:
            out.cancelled = out.cancelled || !failed;
            break;
        }
    }
    if (stop)
        out.problems << *stop;
    out.cancelled = out.cancelled || (meter.isCancelled() && !out.problems.isEmpty());
    return out;
}

// Says what stopped copies had left at the targets: completed, or kept as it is.
void noteLeftovers(FileOperations &operations, const Outcome &outcome)
{
    for (const QString &line : outcome.found)
        operations.noteLeftOut(line);
}

// The removal of what a move copied out, one rewrite per source archive.
Outcome removeMovedOut(const QList<ArchiveMemberRemoval::Taken> &movedOut, TransferMeter &meter)
{
    Outcome out;
    QList<QList<ArchiveMemberRemoval::Taken>> byArchive;
    for (const ArchiveMemberRemoval::Taken &t : movedOut) {
        const auto it = std::find_if(byArchive.begin(), byArchive.end(), [&](const auto &g) { return g.first().archive == t.archive; });
        if (it == byArchive.end())
            byArchive.append({t});
        else
            it->append(t);
    }
    if (const auto &hook = sourceRemovalHook())
        hook();
    for (const QList<ArchiveMemberRemoval::Taken> &group : std::as_const(byArchive)) {
        try {
            if (meter.isCancelled())
                throw TransferCancelled();
            ArchiveMemberRemoval::removeMoved(group, &meter, &out.notKept);
            noteTakenOut(out, group);
        } catch (const TransferCancelled &) {
            out.cancelled = true;
            for (const ArchiveMemberRemoval::Taken &t : group)
                out.copiedNotMoved << t.name;
        } catch (const UserError &error) {
            out.problems << error.message();
        }
    }
    return out;
}

} // namespace

std::shared_ptr<TransferMeter> Archives::containerMeter(bool reuse, CopyMoveKind kind, const QString &name, int index, int count)
{
    AppState &s = state();
    std::shared_ptr<TransferMeter> meter = reuse ? m_containerMeter : nullptr;
    // A display that only waits out its minimum time is about to go: the run gets its own.
    if (!meter || meter != s.transferMeter() || s.transferRevealPending())
        meter = s.beginTransfer(transferTitle(kind), name, index, count);
    meter->startItem(name, index, count);
    s.transferProgress = meter->snapshot();
    m_containerMeter = meter;
    return meter;
}

bool Archives::processContainerCopyMove(bool continuing)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    if (!continuing && (s.isTransferring() || m_containerItemInFlight))
        return false;
    std::optional<PendingCopyMove> batch = operations.pendingCopyMove.get();
    if (!batch) {
        m_containerBatch.reset();
        return false;
    }
    // The same batch goes on only after an answer to the question it asked last.
    const auto answered = [&] {
        const ContainerBatch &b = *m_containerBatch;
        if (b.sources != batch->sources || b.asked.isEmpty())
            return false;
        if (const auto *conflict = batch->conflict())
            return conflict->source == b.asked.first() && batch->remaining == b.asked;
        return batch->isConfirm() && batch->remaining == b.asked.mid(1);
    };
    if (!m_containerBatch || (!continuing && !answered())) {
        m_containerBatch = std::make_shared<ContainerBatch>();
        m_containerBatch->sources = batch->sources;
    }
    if (batch->zipArchive)
        return decideIntoZip(*batch, continuing);
    if (batch->remaining.isEmpty()) {
        if (!m_containerBatch->movedOut.isEmpty()) {
            startMovedOutRemoval(*batch, continuing, std::nullopt);
            return true;
        }
        finishContainerBatch({});
        return false;
    }
    startCopyOut(*batch, continuing);
    return true;
}

void Archives::askAboutFirst(PendingCopyMove batch, const QString &destinationItem)
{
    AppState &s = state();
    m_containerBatch->asked = batch.remaining;
    batch.stage = PendingCopyMove::Conflict{batch.remaining.first(), destinationItem};
    s.fileOperations().pendingCopyMove = batch;
    s.dosDialogActionIndex = 0;
    // The "EXISTS" question shows once the display has gone.
    s.finishTransfer(std::exchange(m_containerMeter, nullptr));
}

bool Archives::decideIntoZip(PendingCopyMove batch, bool reuseMeter)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    ContainerBatch &b = *m_containerBatch;
    if (!b.looks) {
        startZipLook(batch, reuseMeter);
        return true;
    }
    QString label = batch.toLabel;
    while (label.endsWith(QLatin1Char('/')))
        label.chop(1);
    while (!batch.remaining.isEmpty()) {
        const QString source = batch.remaining.first();
        std::optional<ArchiveOperand> operand;
        if (!batch.archiveSources.isEmpty())
            operand = batch.archiveSources.first();
        const QString name = operand ? operand->name : Paths::lastComponent(source);
        const Look look = b.looks->value(b.looks->size() - batch.remaining.size());
        const int index = int(batch.sources.size() - batch.remaining.size()) + 1;
        const auto next = [&] {
            batch.remaining.removeFirst();
            if (!batch.archiveSources.isEmpty())
                batch.archiveSources.removeFirst();
        };
        // Never over an item this batch writes (equal names from two folders): left out, and said.
        if (b.names.contains(name)) {
            operations.noteLeftOut(s.localized(QStringLiteral("zip.same_name_in_batch")).arg(VisibleText::line(name)));
            next();
            continue;
        }
        bool overwrite = false;
        if (look.taken) {
            if (batch.applySkipAll) {
                next();
                continue;
            }
            overwrite = batch.applyOverwriteAll || (batch.conflict() && batch.conflict()->source == source);
            if (!overwrite) {
                askAboutFirst(batch, label + QLatin1Char('/') + name);
                return false;
            }
        }
        b.items.append({source, operand, name, overwrite, index});
        b.names.insert(name);
        next();
    }
    batch.stage = PendingCopyMove::Confirm{};
    operations.pendingCopyMove = batch;
    if (b.items.isEmpty()) {
        finishContainerBatch({});
        return false;
    }
    startZipWrite(batch, reuseMeter);
    return true;
}

void Archives::startZipLook(const PendingCopyMove &batch, bool reuseMeter)
{
    QList<std::pair<QString, bool>> items; // name, and whether a folder
    for (qsizetype i = 0; i < batch.remaining.size(); ++i) {
        const std::optional<ArchiveOperand> operand =
            i < batch.archiveSources.size() ? std::optional(batch.archiveSources[i]) : std::nullopt;
        items.append(operand ? std::pair(operand->name, operand->isDirectory)
                             : std::pair(Paths::lastComponent(batch.remaining[i]), false));
    }
    const QStringList local = batch.archiveSources.isEmpty() ? batch.remaining : QStringList();
    const int index = int(batch.sources.size() - batch.remaining.size()) + 1;
    const auto meter = containerMeter(reuseMeter, batch.kind, items.value(0).first, index, int(batch.sources.size()));
    m_containerItemInFlight = true;
    // Archives on slow or dead mounts: a thread of its own.
    Jobs::run<QList<Look>>(
        this, JobLane::mayHang,
        [archive = *batch.zipArchive, inner = batch.zipInnerPath, items, local](const CancelToken &) mutable {
            for (qsizetype i = 0; i < local.size(); ++i)
                items[i].second = isFolderItem(local[i]);
            return lookInto(archive, inner, items);
        },
        [this, meter](JobResult<QList<Look>> result) {
            m_containerItemInFlight = false;
            std::optional<PendingCopyMove> batch = state().fileOperations().pendingCopyMove.get();
            if (!batch || !m_containerBatch || meter->isCancelled()) {
                m_containerBatch.reset();
                state().fileOperations().abandonBatch(std::exchange(m_containerMeter, nullptr), std::nullopt);
                return;
            }
            m_containerBatch->looks = result.ok() ? result.value() : QList<Look>();
            m_containerBatch->looks->resize(batch->remaining.size());
            decideIntoZip(*batch, true);
        });
}

void Archives::startZipWrite(const PendingCopyMove &batch, bool reuseMeter)
{
    IntoZip work;
    work.kind = batch.kind;
    work.archive = *batch.zipArchive;
    work.innerPath = batch.zipInnerPath;
    work.items = m_containerBatch->items;
    work.count = int(batch.sources.size());
    const Item &first = work.items.first();
    const auto meter = containerMeter(reuseMeter, batch.kind, first.name, first.index, work.count);
    runContainerStep([work, meter] { return runIntoZip(work, *meter); },
                     [this](const Outcome &outcome) { finishContainerBatch(outcome); });
}

void Archives::runContainerStep(std::function<ContainerOutcome()> step, std::function<void(const ContainerOutcome &)> done)
{
    m_containerItemInFlight = true;
    // Archives on slow or dead mounts: a thread of its own.
    Jobs::run<Outcome>(
        this, JobLane::mayHang, [step = std::move(step)](const CancelToken &) { return step(); },
        [this, done = std::move(done)](JobResult<Outcome> result) {
            m_containerItemInFlight = false;
            Outcome outcome = result.ok() ? result.value() : Outcome{};
            if (!result.ok())
                outcome.problems << result.errorMessage();
            done(outcome);
        });
}

void Archives::startCopyOut(const PendingCopyMove &batch, bool reuseMeter)
{
    CopyOut work;
    work.kind = batch.kind;
    work.folder = batch.destination;
    work.overwriteAll = batch.applyOverwriteAll;
    work.skipAll = batch.applySkipAll;
    work.count = int(batch.sources.size());
    work.written = m_containerBatch->written;
    for (qsizetype i = 0; i < batch.remaining.size() && i < batch.archiveSources.size(); ++i) {
        const ArchiveOperand &operand = batch.archiveSources[i];
        Item item{batch.remaining[i], operand, operand.name, false, int(batch.sources.size() - batch.remaining.size() + i) + 1};
        // An "Overwrite" answered for this very item.
        item.overwrite = i == 0 && batch.conflict() && batch.conflict()->source == item.source;
        work.items.append(item);
    }
    const auto meter = containerMeter(reuseMeter, batch.kind, work.items.value(0).name, work.items.value(0).index, work.count);
    runContainerStep([work, meter] { return runCopyOut(work, *meter); },
                     [this, folder = work.folder](const Outcome &outcome) { copyOutFinished(folder, outcome); });
}

void Archives::copyOutFinished(const QString &folder, const Outcome &outcome)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    std::optional<PendingCopyMove> batch = operations.pendingCopyMove.get();
    if (!batch || !m_containerBatch) {
        operations.abandonBatch(std::exchange(m_containerMeter, nullptr), std::nullopt);
        return;
    }
    ContainerBatch &b = *m_containerBatch;
    b.movedOut += outcome.movedOut;
    for (const auto &[there, from] : outcome.written)
        b.written.insert(there, from);
    for (const QStringList &left : outcome.leftOutForBatch)
        operations.noteLeftOut(s.localized(QStringLiteral("zip.batch_item"))
                                   .arg(VisibleText::line(left[0]), VisibleText::line(left[1]), VisibleText::line(left[2])));
    for (int i = 0; i < outcome.finished && !batch->remaining.isEmpty(); ++i) {
        batch->remaining.removeFirst();
        if (!batch->archiveSources.isEmpty())
            batch->archiveSources.removeFirst();
    }
    batch->stage = PendingCopyMove::Confirm{};
    operations.pendingCopyMove = batch;
    for (const auto &[name, inner] : outcome.specials)
        operations.noteSpecialSkipped(name, inner);
    noteLeftovers(operations, outcome);
    const bool cancelled = outcome.cancelled || (m_containerMeter && m_containerMeter->isCancelled());
    if (cancelled || !outcome.problems.isEmpty()) {
        Outcome end;
        end.cancelled = cancelled;
        end.problems = outcome.problems;
        finishContainerBatch(end);
        return;
    }
    if (outcome.more && !batch->remaining.isEmpty()) {
        startCopyOut(*batch, true);
        return;
    }
    std::optional<QString> question;
    if (outcome.taken) {
        const QString name = batch->archiveSources.isEmpty() ? Paths::lastComponent(batch->remaining.first())
                                                             : batch->archiveSources.first().name;
        question = Paths::appending(folder, name);
    }
    if (!b.movedOut.isEmpty()) {
        startMovedOutRemoval(*batch, true, question);
        return;
    }
    if (question) {
        askAboutFirst(*batch, *question);
        return;
    }
    finishContainerBatch({});
}

void Archives::startMovedOutRemoval(const PendingCopyMove &batch, bool reuseMeter, const std::optional<QString> &thenAsk)
{
    const QList<ArchiveMemberRemoval::Taken> movedOut = std::exchange(m_containerBatch->movedOut, {});
    const int count = int(batch.sources.size());
    const auto meter = containerMeter(reuseMeter, batch.kind, movedOut.last().name, count, count);
    runContainerStep([movedOut, meter] { return removeMovedOut(movedOut, *meter); },
                     [this, thenAsk](const Outcome &outcome) {
                         std::optional<PendingCopyMove> batch = state().fileOperations().pendingCopyMove.get();
                         const bool stopped = outcome.cancelled || !outcome.problems.isEmpty() || !outcome.copiedNotMoved.isEmpty();
                         if (!thenAsk || !batch || stopped) {
                             finishContainerBatch(outcome);
                             return;
                         }
                         // What was copied before the question is moved whatever the answer.
                         settleMoved(outcome);
                         askAboutFirst(*batch, *thenAsk);
                     });
}

void Archives::settleMoved(const ContainerOutcome &outcome)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    // The tags of the sources a move removed go, in one change per pane.
    if (!outcome.movedKeys.isEmpty()) {
        const QSet<QString> gone(outcome.movedKeys.cbegin(), outcome.movedKeys.cend());
        for (PaneSide side : {PaneSide::left, PaneSide::right}) {
            QSet<QString> tags = s.tags(side);
            const qsizetype before = tags.size();
            tags.removeIf([&](const QString &key) { return gone.contains(key); });
            if (tags.size() != before)
                s.setTags(tags, side);
        }
    }
    for (auto it = outcome.membersTaken.cbegin(); it != outcome.membersTaken.cend(); ++it)
        s.viewer().dropArchiveMembers(it.key(), it.value());
    for (const auto &[name, inner] : outcome.specials)
        operations.noteSpecialSkipped(name, inner);
    noteLeftovers(operations, outcome);
    operations.noteNotKept(FileOperations::notKeptOfOne(outcome.notKept));
}

void Archives::finishContainerBatch(const ContainerOutcome &outcome)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    const std::shared_ptr<TransferMeter> meter = std::exchange(m_containerMeter, nullptr);
    Outcome end = outcome;
    // Out of a ZIP, a batch that stops early takes nothing out of the archive: what it copied is
    // in both places.
    if (m_containerBatch)
        for (const ArchiveMemberRemoval::Taken &t : std::as_const(m_containerBatch->movedOut))
            end.copiedNotMoved << t.name;
    m_containerBatch.reset();
    settleMoved(end);
    const bool cancelled = end.cancelled || (meter && meter->isCancelled());
    // What a batch that stopped early did after all: put items in with an earlier rewrite, or
    // copied items it leaves in both places.
    QStringList stopped;
    if (!end.wentIn.isEmpty())
        stopped << s.localized(QStringLiteral("zip.went_in_before_stop")).arg(VisibleText::line(end.wentInto)) +
                       QLatin1Char('\n') + ZipArchiveError::itemLines(end.wentIn);
    if (!end.copiedNotMoved.isEmpty())
        stopped << s.localized(QStringLiteral("zip.copied_not_moved")) + QLatin1Char('\n') +
                       ZipArchiveError::itemLines(end.copiedNotMoved);
    if (cancelled) {
        // A cancel reports nothing but that.
        operations.abandonBatch(meter, std::nullopt);
        if (!stopped.isEmpty())
            s.reportNote(stopped.join(QLatin1Char('\n')));
        return;
    }
    const QStringList problems = end.problems + stopped;
    if (!problems.isEmpty()) {
        operations.abandonBatch(meter, problems.join(QLatin1Char('\n')));
        return;
    }
    operations.finishCopyMove();
    s.finishTransfer(meter);
}

void Archives::setBeforeSourceRemovalForTesting(std::function<void()> hook)
{
    sourceRemovalHook() = std::move(hook);
}

void Archives::setBatchStepForTesting(std::function<void(BatchStep step, int index)> hook)
{
    batchStepHook() = std::move(hook);
}

void Archives::setStagedBytesPerRewriteForTesting(qint64 bytes)
{
    stagedBytesLimit() = bytes > 0 ? bytes : stagedBytesPerRewrite;
}
