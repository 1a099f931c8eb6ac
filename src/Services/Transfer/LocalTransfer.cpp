#include "Services/Transfer/LocalTransfer.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Platform/MountChanges.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/DescriptorBudget.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferPlan.h"
#include "Services/Transfer/TransferReplace.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TransferWriter.h"
#include "Services/Transfer/TreeRemoval.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "Services/Transfer/WrittenByBatch.h"

#include <QHash>
#include <QScopeGuard>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace LocalTransfer {

namespace {

std::atomic<Seams::Rename> sameVolumeRenameSeam{nullptr};
std::atomic<Seams::PlacingRename> placingRenameSeam{nullptr};

// The rename of a move within one volume, never replacing: -1 with errno set on failure (EEXIST
// whenever something is at the target), as renameat2.
int sameVolumeRename(const char *from, const char *to)
{
    FlaggedRename::Call call;
    if (const Seams::Rename seam = sameVolumeRenameSeam.load())
        call = [seam](int, const char *f, int, const char *t, unsigned flags) { return seam(f, t, flags); };
    errno = FlaggedRename::withoutReplacing(AT_FDCWD, from, AT_FDCWD, to, call);
    return errno == 0 ? 0 : -1;
}

// Gives the complete item `from` in the open folder the name `to`: 0 or the errno (EEXIST
// whenever something is at `to`, unless `replace`).
int placingRename(int folder, const char *from, const char *to, bool replace)
{
    const Seams::PlacingRename seam = placingRenameSeam.load();
    if (seam && replace)
        return seam(folder, from, folder, to, 0) == 0 ? 0 : errno;
    if (!replace)
        return FlaggedRename::withoutReplacing(folder, from, folder, to, seam ? FlaggedRename::Call(seam) : FlaggedRename::Call());
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

// A move within one volume whose rename the folder refuses says which step failed, as a copy's
// placing rename does; any other failure is the system's own.
[[noreturn]] void throwRenameRefused(const LocalPath &target, int error)
{
    if (FlaggedRename::refused(error))
        throw TransferError::notPlaced(target.lastComponent(), error);
    throw TransferError::system(error);
}


// Folders that refused to rename a complete item into place in this run: the further items of a
// batch are written under their names at once rather than twice.
FoldersOfThisRun refusing;

bool renamesRefusedIn(int folder)
{
    return refusing.contains(folder);
}

void noteRenamesRefused(int folder)
{
    refusing.note(folder);
}

// A write past the process's file size limit (ulimit -f) raises SIGXFSZ, which by default ends
// the whole program and leaves the unfinished copy behind. Ignored, the write fails with EFBIG
// and the copy is reported and removed like any other failed write.
void surviveFileSizeLimit()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

bool isInside(const QString &path, const QString &folder)
{
    return folder == QLatin1String("/") ? path != folder : path.startsWith(folder + QLatin1Char('/'));
}

// The item's path with the links of its folders resolved; the item itself is not followed.
QString canonicalItemPath(const LocalPath &item)
{
    if (item.isRoot())
        return item.path();
    return Paths::appending(FileSystemService::canonicalDirectoryPath(item.parent().path()), item.lastComponent());
}

UniqueFd openFolder(const LocalPath &folder)
{
    UniqueFd fd(::open(folder.native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        throw TransferError::system(errno);
    return fd;
}

class Transfer {
public:
    Transfer(const LocalPath &source, const LocalPath &target, const Hooks &hooks, bool move)
        : m_source(source), m_target(target), m_context(hooks), m_move(move),
          m_canonicalSource(canonicalItemPath(source)), m_canonicalTarget(canonicalItemPath(target))
    {
    }

    Outcome copy(bool overwrite);
    Outcome move(bool overwrite);

private:
    // Refusals that hold before anything is looked at: the target is the source, or inside it.
    void checkPaths() const;
    // Overwriting must never remove the source or a folder that holds it.
    void checkReplace() const;
    // What takes the target's place: the target, or on a medium that folds names into one the
    // item it folds into, by its own name.
    QString takenPath() const;
    // The target is taken: true to overwrite it, false to skip the item; throws on stop.
    bool overwriteAfterAsking() const;
    // Whether the item stays out because what is at the target came from an earlier item of its
    // batch, which is the user's too and is never replaced, whatever was answered. A folder
    // onto such a folder stays out only where it would not be merged (`merges` false): a merge
    // leaves what the batch put inside as it is. Said at the end, naming both items.
    bool leftOutForBatch(bool merges);
    // The user's item from which an earlier item of the batch put what is at the target; empty
    // when it was not the batch.
    QString earlierBatchItem() const;
    // Whether the item overwrites what is at the target now; none to skip the item.
    std::optional<bool> settleTarget(bool exists, bool overwrite) const;
    // The item at the target (`name` in `folder`, as `existing` says) is about to be written
    // again: the empty stand-in of a stopped rename goes, and what a stopped write of the item
    // left is held in m_leftover. `existing` then says what stands.
    void findLeftover(int folder, const QByteArray &name, struct stat &existing);
    // How what a stopped write left at the target (`name` in `folder`) agrees with the source
    // walked into m_plan: none where the item itself is of another kind or, a file, does not
    // hold the first bytes of its source; else per entry of the plan what stands of it: as it is
    // (something of another kind, a file holding anything but the first bytes of its source's, a
    // link of another text), each of which is named; a file whole by its size and time, not
    // read; a file found to hold all its source's bytes. What the source does not hold is not
    // looked at. With `unproven`, no record proves what stands (Found::unproven): only what holds
    // its source whole agrees, and what does not is named as possibly unfinished.
    std::optional<TransferWriter::Resumed> leftoverAgreement(int folder, const QByteArray &name, bool unproven = false);
    // Walks the source for its plan, leaving out the folder it is written into.
    DescriptorBudget::Share walkPlan(int into, const struct stat &source);
    // Sweeps the folder of what stopped runs left, saying what stays.
    void sweep(int folder);
    void beginItem(const struct stat &source, qint64 bytes, int files);
    void finishItem();
    // The helpers and open folders the item may use.
    DescriptorBudget::Share shareFor(const struct stat &source) const;
    Outcome moveAcrossVolumes(bool overwrite);
    // Gives the complete new item (under `temp` in `folder`) the target's name. `withdraw`
    // takes the new item away again when it is not placed. Where the folder refuses the rename
    // and nothing is to be replaced, the new item is withdrawn and `instead`, when given, makes
    // the item another way.
    Outcome place(int folder, const QByteArray &temp, bool overwrite, const std::function<void()> &withdraw,
                  const std::function<Outcome()> &instead = {});
    // Writes the item straight under the target's name in `folder`, where nothing has it, or
    // with `resume` completes what a stopped write of it left there (m_leftover), leaving the
    // entries it flags as they stand.
    Outcome writeUnderName(int folder, const QByteArray &name, const DescriptorBudget::Share &share,
                           TransferWriter::Resumed *resume = nullptr);
    // Says what the target did not keep of the item, once it is in place.
    void reportNotKept() const;
    // Records for the batch that the item is in place at the target.
    void noteWritten() const;
    // Says which items of a merge stayed out for an item the target holds under another name,
    // and keeps their sources.
    void keepNotReplaced(const std::vector<TransferReplace::NotReplaced> &notReplaced);
    // Merges the folder into the folder at the target (open as `into`).
    Outcome merge(const struct stat &source, int into);
    struct stat statSource() const;

    const LocalPath m_source;
    const LocalPath m_target;
    TransferContext m_context;
    const bool m_move;
    const QString m_canonicalSource;
    const QString m_canonicalTarget;
    TransferPlan m_plan;
    std::vector<MovedSource::Facts> m_copied; // per entry of the plan: what its copy was made from
    NotKept m_notKept{};
    std::optional<UnfinishedItem::Leftover> m_leftover; // what a stopped write of the item left at the target
    // A marker no record proves stands beside the item at the target: what of it does not hold
    // its source is named, and it is in the way as any item.
    bool m_unproven = false;
    bool m_keptSaid = false; // leftoverAgreement named what stands as it is
};

void Transfer::checkPaths() const
{
    if (m_canonicalSource == m_canonicalTarget)
        throw m_move ? FileSystemError::sameDirectory() : FileSystemError::alreadyExists(m_target.path());
    if (isInside(m_canonicalTarget, m_canonicalSource))
        throw TransferError::intoItself(m_move);
}

void Transfer::checkReplace() const
{
    if (isInside(m_canonicalSource, m_canonicalTarget))
        throw TransferError::replacesSource(m_target.lastComponent());
    TransferReplace::checkLink(m_source.native(), TransferReplace::realItemPath(m_target.native()),
                               m_target.lastComponent());
}

QString Transfer::takenPath() const
{
    const UniqueFd folder(::open(m_target.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = m_target.native().mid(m_target.native().lastIndexOf('/') + 1);
    const QByteArray folded = folder ? TransferNames::foldedName(folder.get(), name) : QByteArray();
    return folded.isEmpty() ? m_target.path() : Paths::appending(m_target.parent().path(), Paths::fromNative(folded));
}

bool Transfer::overwriteAfterAsking() const
{
    const auto &ask = m_context.hooks().conflict;
    switch (ask ? ask(takenPath()) : ConflictAnswer::skip) {
    case ConflictAnswer::overwrite: return true;
    case ConflictAnswer::skip: return false;
    case ConflictAnswer::stop: break;
    }
    throw TransferCancelled();
}

QString Transfer::earlierBatchItem() const
{
    const WrittenByBatch *written = m_context.hooks().written;
    return written ? written->sourceOf(takenPath()) : QString();
}

bool Transfer::leftOutForBatch(bool merges)
{
    const QString earlier = merges ? QString() : earlierBatchItem();
    if (earlier.isEmpty())
        return false;
    m_context.tellLeftOut(WrittenByBatch::leftOutLine(m_source.lastComponent(), Paths::lastComponent(takenPath()), earlier));
    return true;
}

void Transfer::findLeftover(int folder, const QByteArray &name, struct stat &existing)
{
    m_unproven = UnfinishedItem::settle(folder, name, &m_leftover) == UnfinishedItem::Found::unproven;
    if (::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
        existing.st_mode = 0;
}

DescriptorBudget::Share Transfer::walkPlan(int into, const struct stat &source)
{
    // The destination folder is left out of the walk: a copy never reaches its own output,
    // whatever path (a bind mount, a second mount of the volume) leads from the source to it.
    struct stat destination;
    if (::fstat(into, &destination) != 0)
        throw TransferError::system(errno);
    const DescriptorBudget::Share share = shareFor(source);
    m_plan = TransferPlan::walk(m_source, TransferPlan::ItemId(destination.st_dev, destination.st_ino),
                                m_context.hooks().isCancelled, share.helpers, 2 * share.folders);
    return share;
}

std::optional<TransferWriter::Resumed> Transfer::leftoverAgreement(int folder, const QByteArray &name, bool unproven)
{
    using Standing = TransferWriter::Standing;
    TransferWriter::Resumed found;
    found.standing.assign(m_plan.entries.size(), Standing::open);
    // Below an item that stands as it is, or is still to be made, nothing more is looked at.
    std::vector<char> passed(m_plan.entries.size(), 0);
    // Without a record's proof of a stopped write, nothing is taken whole by its time.
    const std::optional<timespec> begun = m_leftover ? m_leftover->begun() : std::nullopt;
    QStringList unlike;
    for (int i = 0; i < int(m_plan.entries.size()); ++i) {
        const TransferPlan::Entry &entry = m_plan.entries[size_t(i)];
        if (i > 0 && passed[size_t(entry.parent)]) {
            passed[size_t(i)] = 1;
            continue;
        }
        if (TransferPlan::isSpecial(entry.status))
            continue; // never written
        m_context.checkCancelled();
        const QByteArray there = m_plan.nativePath(name, i);
        struct stat st;
        if (::fstatat(folder, there.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            passed[size_t(i)] = 1; // still to be made, with all it holds
            continue;
        }
        bool agrees = (st.st_mode & S_IFMT) == (entry.status.st_mode & S_IFMT);
        if (agrees && UnfinishedItem::wholeBySizeAndTime(st, entry.status.st_size, entry.status.st_mtim, begun)) {
            const bool ownerAndMode = (st.st_mode & 07777) == (entry.status.st_mode & 07777) &&
                                      st.st_uid == entry.status.st_uid && st.st_gid == entry.status.st_gid;
            found.standing[size_t(i)] = ownerAndMode ? Standing::whole : Standing::wholeApart;
            continue;
        }
        const QByteArray from = m_plan.nativePath(m_source.native(), i);
        if (agrees && S_ISREG(st.st_mode)) {
            const UniqueFd made(::openat(folder, there.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            const UniqueFd source(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat now;
            const UnfinishedItem::Agreement agreement =
                made && source && ::fstat(source.get(), &now) == 0 && S_ISREG(now.st_mode)
                    ? UnfinishedItem::compare(made.get(), source.get(), now.st_size)
                    : UnfinishedItem::Agreement::differs;
            agrees = unproven ? agreement == UnfinishedItem::Agreement::equal : agreement != UnfinishedItem::Agreement::differs;
            // The writer need not read it again while it and its source stay as they were.
            if (agreement == UnfinishedItem::Agreement::equal && MovedSource::Facts::of(entry.status).holds(now)) {
                found.standing[size_t(i)] = Standing::equal;
                found.equal.insert(i, MovedSource::Facts::of(st));
            }
        } else if (agrees && S_ISLNK(st.st_mode)) {
            QByteArray mine(PATH_MAX, Qt::Uninitialized), theirs(PATH_MAX, Qt::Uninitialized);
            const ssize_t a = ::readlinkat(folder, there.constData(), mine.data(), size_t(mine.size()));
            const ssize_t b = ::readlink(from.constData(), theirs.data(), size_t(theirs.size()));
            agrees = a >= 0 && a == b && mine.left(a) == theirs.left(b);
        }
        // Another user's item is no stopped run's: it stays as it is, unsaid, as any item of theirs.
        const bool others = st.st_uid != ::geteuid();
        if (agrees && !others)
            continue;
        if (i == 0) {
            unlike << MovedSource::shownPath(m_plan, i);
            break;
        }
        found.standing[size_t(i)] = Standing::kept;
        passed[size_t(i)] = 1;
        if (!others)
            unlike << MovedSource::shownPath(m_plan, i);
    }
    m_keptSaid = !unlike.isEmpty();
    for (const QString &path : std::as_const(unlike))
        m_context.tellLeftOut(unproven ? UnfinishedItem::unprovenLine(path) : UnfinishedItem::keptLine(path));
    if (!unlike.isEmpty() && unlike.first() == MovedSource::shownPath(m_plan, 0))
        return std::nullopt;
    return found;
}

void Transfer::sweep(int folder)
{
    std::vector<QByteArray> kept;
    TransferNames::removeLeftovers(folder, &kept);
    for (const QByteArray &name : kept)
        m_context.tellLeftOut(UnfinishedItem::keptLine(Paths::fromNative(name)));
}

std::optional<bool> Transfer::settleTarget(bool exists, bool overwrite) const
{
    if (!exists)
        return overwrite;
    if (!overwrite && !overwriteAfterAsking())
        return std::nullopt;
    checkReplace();
    return true;
}

struct stat Transfer::statSource() const
{
    struct stat st;
    if (::lstat(m_source.native().constData(), &st) != 0)
        throw TransferError::system(errno);
    return st;
}

void Transfer::beginItem(const struct stat &source, qint64 bytes, int files)
{
    Progress &p = m_context.progress;
    p = Progress{m_source.lastComponent(), 0, bytes, 0, files, TransferPlan::isFolder(source)};
    // The first file is the one about to be written, as an item of several is.
    p.file = 1;
    p.files = p.isFolder ? qMax(1, files) : 1;
    m_context.report(true);
}

void Transfer::finishItem()
{
    Progress &p = m_context.progress;
    p.completed = p.total;
    if (p.isFolder)
        p.file = p.files;
    m_context.report(true);
}

DescriptorBudget::Share Transfer::shareFor(const struct stat &source) const
{
    // A file needs no folders beyond its own: the descriptors left are not counted for it.
    if (!TransferPlan::isFolder(source))
        return DescriptorBudget::Share{0, 3};
    return DescriptorBudget::forTransfer(m_context.hooks().helpers);
}

Outcome Transfer::copy(bool overwrite)
{
    surviveFileSizeLimit();
    m_context.checkCancelled();
    checkPaths();
    // First what stopped runs left of their own in the folder goes, whatever this copy then does:
    // the same copy run again may find its item put in place whole by a run stopped right after
    // (as it checked what the mount's renames keep), and skip it, or its source deleted since.
    const UniqueFd folder = openFolder(m_target.parent());
    sweep(folder.get());
    const struct stat source = statSource();
    if (TransferPlan::isSpecial(source)) {
        if (m_context.hooks().specialSkipped)
            m_context.hooks().specialSkipped(QString());
        return Outcome::skipped;
    }
    const QByteArray name = m_target.native().mid(m_target.native().lastIndexOf('/') + 1);
    struct stat existing {};
    if (::fstatat(folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
        existing.st_mode = 0;
    // What the batch put there is the user's, whatever it looks like.
    if (existing.st_mode != 0 && leftOutForBatch(TransferPlan::isFolder(source) && S_ISDIR(existing.st_mode)))
        return Outcome::skipped;
    if (existing.st_mode != 0)
        findLeftover(folder.get(), name, existing);
    if (m_leftover) {
        // The same item written again from its source: what a stopped write of it left is
        // completed where it agrees, and is an item in the way, asked about, where it does not.
        const DescriptorBudget::Share share = walkPlan(folder.get(), source);
        if (std::optional<TransferWriter::Resumed> kept = leftoverAgreement(folder.get(), name)) {
            beginItem(source, m_plan.bytes, m_plan.files);
            const Outcome outcome = writeUnderName(folder.get(), name, share, &*kept);
            if (outcome == Outcome::done) {
                m_context.tellLeftOut(m_keptSaid ? UnfinishedItem::completedButKeptLine(m_target.lastComponent())
                                                 : UnfinishedItem::completedLine(m_target.lastComponent()));
                noteWritten();
                reportNotKept();
                finishItem();
            }
            return outcome;
        }
        m_leftover->keep();
        m_leftover.reset();
    }
    if (m_unproven) {
        // A stopped write that could not be recorded may have left it unfinished: what of it
        // does not hold its source is named, before it is asked about as any item in the way.
        walkPlan(folder.get(), source);
        leftoverAgreement(folder.get(), name, true);
    }
    const bool exists = existing.st_mode != 0;
    const auto replace = settleTarget(exists, overwrite);
    if (!replace)
        return Outcome::skipped;
    overwrite = *replace;
    if (!exists)
        existing.st_mode = 0;
    if (overwrite && TransferPlan::isFolder(source) && S_ISDIR(existing.st_mode)) {
        const UniqueFd into(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!into)
            throw TransferError::system(errno);
        return merge(source, into.get());
    }

    const DescriptorBudget::Share share = walkPlan(folder.get(), source);
    // An item of the other kind (a folder for a file, or the other way round) goes to the Trash.
    if (overwrite && exists && (TransferPlan::isFolder(source) || S_ISDIR(existing.st_mode)))
        TransferReplace::checkTrash(m_target);
    beginItem(source, m_plan.bytes, m_plan.files);

    Outcome outcome;
    if (!overwrite && (renamesRefusedIn(folder.get()) ||
                       (TransferPlan::isFolder(source) && !folderRenamesKeepContents(folder.get())))) {
        outcome = writeUnderName(folder.get(), name, share);
    } else {
        TransferWriter writer(m_plan, m_context, share);
        const QByteArray temp = writer.write(m_source.native(), folder.get());
        if (temp.isEmpty())
            return Outcome::skipped; // the item became a special file since the walk
        m_copied = writer.takeCopied();
        m_notKept = writer.notKept();
        const auto withdraw = [&] {
            writer.releaseLock();
            TreeRemoval::removeTree(folder.get(), temp.constData(), true);
        };
        if (m_context.cancelled()) {
            withdraw();
            throw TransferCancelled();
        }
        outcome = place(folder.get(), temp, overwrite, withdraw, [&] {
            // Refused for its name rather than for renames, the item is left out and said.
            const Outcome written = writeUnderName(folder.get(), name, share);
            if (written == Outcome::done)
                noteRenamesRefused(folder.get());
            return written;
        });
    }
    if (outcome == Outcome::done) {
        noteWritten();
        reportNotKept();
        finishItem();
    }
    return outcome;
}

Outcome Transfer::merge(const struct stat &source, int into)
{
    // The new items are written inside the old folder, on its own volume, so that each of them
    // can take its place by a rename.
    const DescriptorBudget::Share share = walkPlan(into, source);
    TransferReplace::checkMerge(m_plan, m_source.native(), m_target);
    beginItem(source, m_plan.bytes, m_plan.files);

    sweep(into);
    TransferWriter writer(m_plan, m_context, share);
    const QByteArray temp = writer.write(m_source.native(), into);
    if (temp.isEmpty())
        return Outcome::skipped;
    m_copied = writer.takeCopied();
    m_notKept = writer.notKept();
    const auto removeTemp = qScopeGuard([&] { TreeRemoval::removeTree(into, temp.constData(), true); });
    m_context.checkCancelled();
    // From here on the old folder changes: the merge runs to its end or to its first failure.
    std::vector<TransferReplace::NotReplaced> notReplaced;
    const auto tell = qScopeGuard([&] { keepNotReplaced(notReplaced); });
    TransferReplace::MergeBatch batch;
    if (WrittenByBatch *written = m_context.hooks().written) {
        const QString base = takenPath();
        batch.holds = [written, base](const QByteArray &at) {
            return !written->sourceOf(Paths::appending(base, Paths::fromNative(at))).isEmpty();
        };
        batch.placed = [written, base, this](const QByteArray &inner, const QByteArray &at) {
            written->add(Paths::appending(base, Paths::fromNative(at)), Paths::appending(m_source.path(), Paths::fromNative(inner)));
        };
    }
    TransferReplace::merge(into, temp, m_target, &notReplaced, batch);
    reportNotKept();
    finishItem();
    return Outcome::done;
}

Outcome Transfer::move(bool overwrite)
{
    m_context.checkCancelled();
    checkPaths();
    const struct stat source = statSource();
    struct stat existing {};
    if (::lstat(m_target.native().constData(), &existing) != 0)
        existing.st_mode = 0;
    // What the batch put at the target is not asked about: a move on one volume would replace
    // it, one to another volume asks, as a copy, only where it merges.
    const bool batchHolds = existing.st_mode != 0 && !earlierBatchItem().isEmpty();
    if (existing.st_mode != 0 && !batchHolds) {
        const UniqueFd parent = openFolder(m_target.parent());
        findLeftover(parent.get(), m_target.native().mid(m_target.native().lastIndexOf('/') + 1), existing);
        struct stat into;
        // What a stopped write of the item left there is the copy's to complete: a move to
        // another volume copies, and does so before anything is asked.
        const bool across = (m_leftover || m_unproven) && ::fstat(parent.get(), &into) == 0 && into.st_dev != source.st_dev;
        m_leftover.reset();
        if (across)
            return moveAcrossVolumes(false);
        // Where the move is a rename, what stands is asked about as it is: named first.
        if (m_unproven)
            m_context.tellLeftOut(UnfinishedItem::unprovenLine(m_target.lastComponent()));
    }
    const auto replace = settleTarget(existing.st_mode != 0 && !batchHolds, overwrite && !batchHolds);
    if (!replace)
        return Outcome::skipped;
    overwrite = *replace;
    beginItem(source, 0, 1);
    const UniqueFd folder = openFolder(m_target.parent());
    sweep(folder.get());
    // A folder renamed where that loses what it holds is moved as to another volume: copied,
    // then removed. Only a move within one volume renames it.
    struct stat into;
    if (S_ISDIR(source.st_mode) && ::fstat(folder.get(), &into) == 0 && into.st_dev == source.st_dev &&
        renameLosesContents(m_source.native()))
        return moveAcrossVolumes(overwrite);

    if (!overwrite) {
        if (sameVolumeRename(m_source.native().constData(), m_target.native().constData()) == 0) {
            keepTimesOfRenamed(folder.get(), m_target.native().mid(m_target.native().lastIndexOf('/') + 1).constData(), source);
            noteWritten();
            finishItem();
            return Outcome::done;
        }
        if (errno == EXDEV)
            return moveAcrossVolumes(false);
        if (errno != EEXIST)
            throwRenameRefused(m_target, errno);
        if (leftOutForBatch(false) || !overwriteAfterAsking())
            return Outcome::skipped;
        checkReplace();
        if (::lstat(m_target.native().constData(), &existing) != 0)
            existing.st_mode = 0;
    }
    // Beside the target under a temporary name first: a move to another volume is known before
    // anything at the target is touched, and the replacement below stays within one folder.
    // On one volume a folder at the target, or one of the other kind, goes to the Trash, never
    // away; a move to another volume merges folders and is checked as a copy.
    struct stat destination;
    if (::fstat(folder.get(), &destination) != 0)
        throw TransferError::system(errno);
    if (existing.st_mode != 0 && destination.st_dev == source.st_dev &&
        (TransferPlan::isFolder(source) || S_ISDIR(existing.st_mode)))
        TransferReplace::checkTrash(m_target);
    const QByteArray folderPath = m_target.parent().native();
    QByteArray temp;
    // Not a ".part" name: it holds the source itself until the move is complete.
    const int moved = TransferNames::createUnique(temp, TransferNames::Kind::moved, m_source.native().mid(m_source.native().lastIndexOf('/') + 1), [&](const char *name) {
        const QByteArray to = folderPath + '/' + name;
        return sameVolumeRename(m_source.native().constData(), to.constData());
    });
    if (moved == EXDEV)
        return moveAcrossVolumes(true);
    if (moved)
        throwRenameRefused(m_target, moved);
    WriteJournal::noteTemporary(folder.get(), temp);
    const auto putBack = [&] { FlaggedRename::withoutReplacing(folder.get(), temp.constData(), AT_FDCWD, m_source.native().constData()); };
    const Outcome outcome = place(folder.get(), temp, true, putBack);
    if (outcome == Outcome::done) {
        noteWritten();
        finishItem();
    }
    return outcome;
}

Outcome Transfer::moveAcrossVolumes(bool overwrite)
{
    if (copy(overwrite) == Outcome::skipped)
        return Outcome::skipped;
    // The copy is complete and in place: from here on the move is finished, not cancelled.
    TreeRemoval::removeCopiedSource(m_plan, m_copied, m_source);
    return Outcome::done;
}

Outcome Transfer::writeUnderName(int folder, const QByteArray &name, const DescriptorBudget::Share &share,
                                 TransferWriter::Resumed *resume)
{
    // Visible under its name while it is written, as a copy by any other program is there; a
    // failed or cancelled one is removed all the same (by what it made), and a killed one is
    // marked unfinished, for a later run that writes it again to complete.
    UnfinishedItem::Mark mark;
    if (const int error = mark.begin(folder, name, resume ? &m_leftover : nullptr))
        throw TransferError::notPlaced(m_target.lastComponent(), error);
    TransferWriter writer(m_plan, m_context, share);
    // A failure or a cancel is said, and what it made goes, with its marker: what stands of the
    // item then is what others put into it. What a stopped write left and this one was completing
    // stays marked for a later run, as does what of its own it could not remove.
    auto unmark = qScopeGuard([&] {
        if (!writer.madeStays())
            mark.finish();
    });
    if (resume)
        unmark.dismiss();
    if (resume)
        writer.resume(std::move(*resume));
    if (writer.write(m_source.native(), folder, name).isEmpty())
        return Outcome::skipped;
    m_copied = writer.takeCopied();
    m_notKept = writer.notKept();
    if (m_context.cancelled()) {
        writer.removeMade(folder);
        throw TransferCancelled();
    }
    // On disk before its marker goes; where that fails, the item stays marked and the copy fails.
    if (const int error = UnfinishedItem::syncFolder(folder)) {
        unmark.dismiss();
        throw TransferError::system(error);
    }
    mark.finish();
    return Outcome::done;
}

void Transfer::keepNotReplaced(const std::vector<TransferReplace::NotReplaced> &notReplaced)
{
    if (notReplaced.empty())
        return;
    QHash<QByteArray, int> entries;
    for (int i = 1; i < int(m_plan.entries.size()); ++i)
        entries.insert(m_plan.nativePath({}, i), i);
    const QString base = takenPath();
    for (const TransferReplace::NotReplaced &item : notReplaced) {
        const int index = entries.value('/' + item.inner, -1);
        if (index < 0)
            continue;
        // A move keeps the source of what did not go in, with all it holds.
        MovedSource::Facts &facts = m_copied[size_t(index)];
        facts.copied = false;
        facts.leftOut = true;
        const QString shown = MovedSource::shownPath(m_plan, index);
        if (!item.batchItem) {
            m_context.tellLeftOut(AppLanguages::localized(QStringLiteral("copy.folded_name"))
                                      .arg(VisibleText::line(shown), VisibleText::line(Paths::fromNative(item.listed))));
            continue;
        }
        const QString there = Paths::appending(base, Paths::fromNative(item.listed));
        m_context.tellLeftOut(WrittenByBatch::leftOutLine(
            shown, Paths::appending(Paths::lastComponent(base), Paths::fromNative(item.listed)),
            m_context.hooks().written->sourceOf(there)));
    }
}

void Transfer::noteWritten() const
{
    if (WrittenByBatch *written = m_context.hooks().written)
        written->add(takenPath(), m_source.path());
}

void Transfer::reportNotKept() const
{
    const bool lost = std::any_of(m_notKept.begin(), m_notKept.end(), [](int items) { return items > 0; });
    if (lost && m_context.hooks().notKept)
        m_context.hooks().notKept(m_notKept);
}

Outcome Transfer::place(int folder, const QByteArray &temp, bool overwrite, const std::function<void()> &withdraw,
                        const std::function<Outcome()> &instead)
{
    const QByteArray name = m_target.native().mid(m_target.native().lastIndexOf('/') + 1);
    const auto fail = [&](int error) {
        withdraw();
        throw TransferError::notPlaced(m_target.lastComponent(), error);
    };
    for (;;) {
        if (!overwrite) {
            const int held = namesInFolder(folder, temp.constData());
            struct stat placed {};
            const bool looked = ::fstatat(folder, temp.constData(), &placed, AT_SYMLINK_NOFOLLOW) == 0;
            const int error = placingRename(folder, temp.constData(), name.constData(), false);
            if (error == 0 && namesInFolder(folder, name.constData()) < held) {
                // Renamed without its contents, which are lost: the empty folder is no copy.
                TreeRemoval::removeTree(folder, name.constData(), true);
                if (!instead)
                    throw TransferError::notPlaced(m_target.lastComponent(), EIO);
                noteRenamesRefused(folder);
                return instead();
            }
            if (error == 0) {
                if (looked)
                    keepTimesOfRenamed(folder, name.constData(), placed);
                return Outcome::done;
            }
            // A name the medium does not take (FAT's ':' and the like) is refused as a rename is;
            // writing the item under that name asks the medium which of the two it was.
            if (instead && (FlaggedRename::refused(error) || error == EINVAL || error == EILSEQ)) {
                withdraw();
                return instead();
            }
            if (error != EEXIST)
                fail(error);
            // Something appeared at the target since it was looked at.
            bool replace = false;
            try {
                replace = overwriteAfterAsking() && (checkReplace(), true);
            } catch (...) {
                withdraw();
                throw;
            }
            if (!replace) {
                withdraw();
                return Outcome::skipped;
            }
            overwrite = true;
            continue;
        }
        struct stat old, fresh;
        if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                fail(errno);
            overwrite = false; // gone meanwhile: nothing to replace
            continue;
        }
        if (isInside(m_canonicalSource, m_canonicalTarget)) {
            withdraw(); // an item that appeared at the target after it was looked at
            checkReplace();
        }
        if (::fstatat(folder, temp.constData(), &fresh, AT_SYMLINK_NOFOLLOW) != 0)
            fail(errno);
        if (!S_ISDIR(old.st_mode) && !S_ISDIR(fresh.st_mode)) {
            // One rename replaces the old item in the moment the new one takes its name. Where
            // the folder refuses it, the old item stays: it is never removed for a new one that
            // might then not get its name.
            if (const int error = placingRename(folder, temp.constData(), name.constData(), true)) {
                if (!FlaggedRename::refused(error))
                    fail(error);
                withdraw();
                throw TransferError::notReplaced(m_target.lastComponent(), error);
            }
            // A moved file onto a hard link of itself: rename(2) leaves both names, and the
            // target already is the file, so only the temporary name has to go.
            if (old.st_dev == fresh.st_dev && old.st_ino == fresh.st_ino &&
                ::unlinkat(folder, temp.constData(), 0) != 0 && errno != ENOENT)
                throw TransferError::system(errno);
            keepTimesOfRenamed(folder, name.constData(), fresh);
            return Outcome::done;
        }
        // A folder on either side: the old item goes to the Trash, then the new one comes in.
        try {
            FileSystemService::trashItem(m_target);
        } catch (...) {
            withdraw();
            throw;
        }
        overwrite = false;
    }
}

} // namespace

Outcome copy(const LocalPath &source, const LocalPath &target, bool overwrite, const Hooks &hooks)
{
    return Transfer(source, target, hooks, false).copy(overwrite);
}

Outcome move(const LocalPath &source, const LocalPath &target, bool overwrite, const Hooks &hooks)
{
    return Transfer(source, target, hooks, true).move(overwrite);
}

namespace Seams {
void setSameVolumeRename(Rename rename)
{
    sameVolumeRenameSeam = rename;
}

void setPlacingRename(PlacingRename rename)
{
    placingRenameSeam = rename;
}
} // namespace Seams

} // namespace LocalTransfer
