#include "Services/Archives/ArchiveExtraction.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Services/Archives/ArchiveStreams.h"
#include "Services/Archives/ZipArchiveService.h"
#include "Services/Archives/ZipByteSource.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/ParallelRun.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferPlan.h"
#include "Services/Transfer/TransferReplace.h"
#include "Services/Transfer/TreeRemoval.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "Services/Trash/FreedesktopTrash.h"

#include <QHash>
#include <QScopeGuard>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ArchiveExtraction {

namespace {

// Threads beside the calling one that inflate and write files of one ZIP at the same time: the
// work is mostly the file system's, which takes a few writers well on a busy machine.
constexpr int parallelWriters = 3;

QByteArray native(const QString &path)
{
    return Paths::toNative(path);
}

[[noreturn]] void throwErrno(int error, const QString &action, const QString &path)
{
    throw FileSystemError::system(error, action, path);
}

bool isFolder(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// What a run found of what stopped runs left where it writes, named once each. Its writers share it.
class Found {
public:
    void completed(const QString &name) { add(m_found.completed, name); }
    void kept(const QString &name) { add(m_found.kept, name); }
    void unproven(const QString &name) { add(m_found.unproven, name); }
    void appeared(const QString &name) { add(m_found.appeared, name); }
    // A folder completed: said as such, or, where something below it was kept, as completed but
    // for that.
    void completedFolder(const QString &name)
    {
        const std::lock_guard guard(m_lock);
        const bool keptBelow = std::any_of(m_found.kept.cbegin(), m_found.kept.cend(),
                                           [&](const QString &kept) { return kept.startsWith(name + QLatin1Char('/')); });
        QStringList &list = keptBelow ? m_found.completedButKept : m_found.completed;
        if (!list.contains(name))
            list << name;
    }
    Leftovers taken()
    {
        const std::lock_guard guard(m_lock);
        return m_found;
    }

private:
    void add(QStringList &list, const QString &name)
    {
        const std::lock_guard guard(m_lock);
        if (!list.contains(name))
            list << name;
    }
    std::mutex m_lock; // guards m_found
    Leftovers m_found;
};

// Removes from the open folder what runs that ended left there, as they left it.
void removeLeftovers(int folder, Found &found)
{
    std::vector<QByteArray> kept;
    TransferNames::removeLeftovers(folder, &kept);
    for (const QByteArray &name : kept)
        found.kept(Paths::fromNative(name));
}

void checkCancel(TransferMeter *meter)
{
    if (meter && meter->isCancelled())
        throw TransferCancelled();
}

std::optional<QString> realPath(const QString &path)
{
    char *resolved = ::realpath(native(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString out = Paths::fromNative(QByteArray(resolved));
    std::free(resolved);
    return out;
}

bool isWithin(const QString &path, const QString &base)
{
    return path == base || path.startsWith(base == QLatin1String("/") ? base : base + QLatin1Char('/'));
}

// Whether `base` + a member's relative path stays below `base` once the links already on disk are
// followed: the deepest part of the path that exists must resolve below the base's own resolved
// path (a link that leads nowhere cannot be judged and counts as outside). What was found of each
// part is kept, across the members of one extraction, as a tree of single names: a folder shared
// by many members is looked at once, and neither the memory nor the work grows with the square of
// a path's depth.
class InsideJudge {
public:
    explicit InsideJudge(QString base) : m_base(std::move(base)) {}

    bool staysInside(const QString &relative)
    {
        if (!isWithin(Paths::standardized(m_base + QLatin1Char('/') + relative), m_base))
            return false;
        int node = 0; // the base itself, inside by definition
        for (qsizetype start = 0; start < relative.size();) {
            qsizetype end = relative.indexOf(QLatin1Char('/'), start);
            if (end < 0)
                end = relative.size();
            const std::pair<int, QString> key{node, relative.mid(start, end - start)};
            start = end + 1;
            if (const auto known = m_children.constFind(key); known != m_children.cend()) {
                if (*known < 0)
                    return true; // missing, and so is all below it
                node = *known;
                continue;
            }
            const QString candidate = m_base + QLatin1Char('/') + relative.left(end);
            struct stat st;
            if (::lstat(native(candidate).constData(), &st) != 0) {
                m_children.insert(key, -1);
                return true;
            }
            // Anything but a link in a folder that lies inside lies inside too (a run going on
            // with a stopped one meets every file it made here); a link is judged by where it leads.
            if (S_ISLNK(st.st_mode)) {
                if (!m_resolvedBase)
                    m_resolvedBase = realPath(m_base).value_or(QString());
                const auto resolved = realPath(candidate);
                if (m_resolvedBase->isEmpty() || !resolved || !isWithin(*resolved, *m_resolvedBase))
                    return false;
            }
            node = ++m_nodes;
            m_children.insert(key, node);
        }
        return true;
    }

private:
    QString m_base;
    QHash<std::pair<int, QString>, int> m_children; // (folder's node, name) → node, -1 when missing
    int m_nodes = 0;
    std::optional<QString> m_resolvedBase;
};

// The folders this extraction made and the files it put in place, to take back on a cancel.
struct Made {
    QStringList files;
    QStringList folders;
    QSet<QString> all; // both, to ask what this run made

    void addFile(const QString &path)
    {
        files << path;
        all.insert(path);
    }
    void addFolder(const QString &path)
    {
        folders << path;
        all.insert(path);
    }

    void undo() const
    {
        for (auto it = files.crbegin(); it != files.crend(); ++it)
            ::unlink(native(*it).constData());
        for (auto it = folders.crbegin(); it != folders.crend(); ++it)
            ::rmdir(native(*it).constData());
    }
};

[[noreturn]] void notAFolder(const QString &path)
{
    throwErrno(ENOTDIR, QStringLiteral("create"), path);
}

// Makes `path` and its missing parents, noting each folder made; the last one gets `mode` (the
// umask applies). A missing chain is made one folder below the other, each relative to its open
// parent, so the work stays linear in the depth. Something other than a folder in the way fails
// with ENOTDIR.
void makeFolders(const QString &path, Made *made, mode_t mode = 0777)
{
    // Most calls find their folder made already, by the member before.
    if (isFolder(path))
        return;
    const QByteArray target = native(path);
    if (::mkdir(target.constData(), mode) == 0) {
        if (made)
            made->addFolder(path);
        return;
    }
    if (errno == EEXIST) {
        if (!isFolder(path))
            notAFolder(path);
        return;
    }
    if (errno != ENOENT)
        throwErrno(errno, QStringLiteral("create"), path);
    UniqueFd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype start = 1; start < target.size();) {
        qsizetype end = target.indexOf('/', start);
        if (end < 0)
            end = target.size();
        const QByteArray name = target.mid(start, end - start);
        start = end + 1;
        if (name.isEmpty())
            continue;
        const bool last = end == target.size();
        const bool madeHere = ::mkdirat(at.get(), name.constData(), last ? mode : 0777) == 0;
        if (!madeHere && errno != EEXIST)
            throwErrno(errno, QStringLiteral("create"), Paths::fromNative(target.left(end)));
        // Followed like a path would be: the links on the way were judged before.
        UniqueFd next(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next) {
            if (errno == ENOTDIR)
                notAFolder(Paths::fromNative(target.left(end)));
            throwErrno(errno, QStringLiteral("create"), Paths::fromNative(target.left(end)));
        }
        if (madeHere && made)
            made->addFolder(Paths::fromNative(target.left(end)));
        at = std::move(next);
    }
}

// Folders whose members deny their owner something: made open, so that their contents can be
// written, and given their own mode once everything is in place, deepest first.
struct ClosedFolders {
    QList<std::pair<QString, quint16>> folders; // relative path, permission bits

    void note(const QString &relative, const std::optional<quint16> &permissions)
    {
        if (permissions && (*permissions & 0700) != 0700)
            folders.append({relative, *permissions});
    }
    // Before a merge into `base`: a folder that is there already keeps its own mode.
    void dropExisting(const QString &base)
    {
        folders.removeIf([&](const std::pair<QString, quint16> &folder) {
            struct stat st;
            return ::lstat(native(base + QLatin1Char('/') + folder.first).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        });
    }
    void apply(const QString &base) const
    {
        for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
            const QByteArray path = native(it->first.isEmpty() ? base : base + QLatin1Char('/') + it->first);
            struct stat st;
            // The folder was made with its owner bits and the umask applied: only the owner
            // bits the member lacks are taken away.
            if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                ::chmod(path.constData(), (st.st_mode & 07777) & ~(0700 & ~mode_t(it->second)));
        }
    }
};

// The mode a member is created with: its permission bits without setuid, setgid and sticky, or
// the usual default when the archive kept none; the umask applies to either.
mode_t createMode(const std::optional<quint16> &permissions, bool folder)
{
    if (!permissions)
        return folder ? 0777 : 0666;
    return folder ? (*permissions & 0777) | 0700 : *permissions & 0777;
}

// A path for a message: its beginning and end, when it is too long to show whole.
QString shortened(const QString &path)
{
    return path.size() <= 160 ? path : path.left(100) + QStringLiteral("…") + path.right(40);
}

// Refuses, before anything is made, a place longer than the system allows or holding a name
// longer than a name may be. `extra` is what lies between `base` and the items while they are
// built (a staging folder's name).
void checkPathLimits(const QString &base, const QList<Item> &items, qsizetype extra = 0)
{
    const qsizetype baseLength = native(base).size() + extra + 1;
    for (const Item &item : items) {
        const QByteArray relative = native(item.relative);
        bool fits = baseLength + relative.size() < PATH_MAX;
        for (qsizetype start = 0; fits && start < relative.size();) {
            qsizetype end = relative.indexOf('/', start);
            if (end < 0)
                end = relative.size();
            fits = end - start <= NAME_MAX;
            start = end + 1;
        }
        if (!fits)
            throwErrno(ENAMETOOLONG, QStringLiteral("Cannot create"), shortened(base + QLatin1Char('/') + item.relative));
    }
}

// Refuses, before anything is written, members whose stated sizes together exceed the free space
// of `folder`. The sizes come from the archive: their sum is kept from overflowing. When `base`
// (where the items go) is given, files that exist there already, and so are skipped, count only
// when it comes to a refusal.
void checkFreeSpace(const QString &folder, const QList<Item> &items, const QString &base = QString())
{
    const auto neededFor = [&](bool skipExisting) {
        qint64 needed = 0;
        for (const Item &item : items)
            if (!item.isDirectory && item.link == ArchiveLink::none && !(skipExisting && exists(base + QLatin1Char('/') + item.relative)) &&
                __builtin_add_overflow(needed, std::max<qint64>(0, item.size), &needed))
                needed = std::numeric_limits<qint64>::max();
        return needed;
    };
    qint64 needed = neededFor(false);
    struct statvfs fs;
    // A medium that tells no size (fusefat over FAT32 reports no blocks at all) is not full: the
    // writes say so if it is.
    if (needed == 0 || ::statvfs(native(folder).constData(), &fs) != 0 || fs.f_blocks == 0)
        return;
    qint64 available = 0;
    if (__builtin_mul_overflow(qint64(fs.f_bavail), qint64(fs.f_frsize), &available))
        return;
    if (needed > available && !base.isEmpty())
        needed = neededFor(true);
    if (needed > available)
        throw ArchiveError::notEnoughSpace(needed, available);
}

// Streams one member's bytes into a sink.
using MemberSource = std::function<void(const ArchiveStreams::ByteSink &sink)>;

// Reads a member on its own: ZIP streams from its directory entry; the other formats stream from
// the start of the archive, which suits single items but not whole extractions. Either goes to
// disk in chunks, so no memory budget applies.
MemberSource sourceOf(const QString &archive, ArchiveFormat format, const QString &original)
{
    if (format == ArchiveFormat::zip)
        return [archive, original](const ArchiveStreams::ByteSink &sink) {
            ZipArchiveService::readMember(archive, original, sink);
        };
    return [archive, format, original](const ArchiveStreams::ByteSink &sink) {
        ArchiveStreams::streamMember(archive, format, original, std::numeric_limits<qint64>::max(), sink);
    };
}

// An archive's members as one extraction sees them. A ZIP stays open, and its members are read
// from that one file by their directory records: what was checked is what is written, and no
// member read opens or searches the archive again.
struct Opened {
    QList<ArchiveMember> members;
    std::unique_ptr<ZipFileSource> zip;
    QList<ZipArchiveService::ZipMember> zipMembers;

    Opened(const QString &archive, ArchiveFormat format)
    {
        if (format != ArchiveFormat::zip) {
            members = ArchiveService::loadMembers(archive);
            return;
        }
        zip = std::make_unique<ZipFileSource>(archive);
        zipMembers = ZipArchiveService::loadMembers(*zip, archive);
        // Members sharing data would write one block many times over: refused before any write.
        ZipArchiveService::refuseOverlappingData(zipMembers);
        members.reserve(zipMembers.size());
        for (const ZipArchiveService::ZipMember &member : zipMembers)
            members.append(member.archiveMember());
    }

    // The data of the ZIP member at `index` of the list.
    MemberSource zipSource(qsizetype index) const
    {
        return [this, index](const ArchiveStreams::ByteSink &sink) { ZipArchiveService::extract(*zip, zipMembers[index], sink); };
    }
};

// Hands every item to `place` in member order with the means to read its data. ZIP reads each
// member from its own offset; the other formats are read in one pass, and only members that were
// listed (and so checked) are placed: the pass must meet exactly the listed members, or the file
// changed under us.
void visitItems(const QString &archive, ArchiveFormat format, const Opened &opened, const QList<qsizetype> &itemOfMember,
                const std::function<void(qsizetype, const MemberSource &)> &place)
{
    const QList<ArchiveMember> &members = opened.members;
    if (opened.zip) {
        for (qsizetype i = 0; i < members.size(); ++i)
            if (itemOfMember[i] >= 0)
                place(itemOfMember[i], opened.zipSource(i));
        return;
    }
    const auto changed = [&] {
        return ArchiveError::extractFailed(Paths::lastComponent(archive),
                                           QStringLiteral("The archive changed while it was being extracted"));
    };
    qsizetype position = 0;
    // Extraction streams each member to disk in chunks, so no memory budget applies: a member
    // is only held to the size its header states.
    ArchiveStreams::walkMembers(archive, format, std::numeric_limits<qint64>::max(),
                                [&](const ArchiveMember &member, const ArchiveStreams::MemberData &data) {
                                    if (position >= members.size() || member.path != members[position].path)
                                        throw changed();
                                    const qsizetype at = itemOfMember[position++];
                                    if (at >= 0)
                                        place(at, data);
                                });
    if (position != members.size())
        throw changed();
}

// The access and modification times of a member written now: the access time is the moment of
// writing, given outright as tar gives it, since fusefat drops a new modification time that
// comes without one.
std::array<struct timespec, 2> memberTimes(const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    std::array<struct timespec, 2> times{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = {time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0)), long(((ms % 1000) + 1000) % 1000) * 1000000};
    return times;
}

// Whether what a stopped run left at `path` is the member's file whole by its size and date
// alone (UnfinishedItem::wholeBySizeAndTime), `begun` being when that run began: not read then.
bool wholeBySizeAndDate(const QByteArray &path, const Item &item, const std::optional<timespec> &begun)
{
    struct stat st;
    return begun && item.date && item.link == ArchiveLink::none && ::lstat(path.constData(), &st) == 0 &&
           UnfinishedItem::wholeBySizeAndTime(st, item.size, memberTimes(*item.date)[1], begun);
}

// Writes the member's data into the open file and gives it the member's date.
void fill(int fd, const MemberSource &source, const Item &item, const QString &where, TransferMeter *meter)
{
    qint64 written = 0;
    source([&](const char *bytes, qsizetype length) {
        checkCancel(meter);
        while (length > 0) {
            const ssize_t n = ::write(fd, bytes, size_t(length));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(errno, QStringLiteral("write"), where);
            }
            bytes += n;
            length -= n;
            written += n;
        }
        if (meter)
            meter->setBytes(written, 0);
    });
    if (item.date)
        ::futimens(fd, memberTimes(*item.date).data()); // a date that cannot be set is no reason to fail
}

// Closes a file that was written; a late write error (full disk on some file systems) shows here.
void closeWritten(UniqueFd &fd, const QString &where)
{
    if (::close(fd.release()) != 0)
        throwErrno(errno, QStringLiteral("write"), where);
}

// Writes the member into a new hidden file in `folder` (never through a link: the name is made
// exclusively) and returns its path; nothing is left behind on failure or cancel. `held` keeps
// the file locked, so that no sweep takes it before it is in place.
QString writeMemberBeside(const MemberSource &source, const Item &item, const QString &folder,
                          const QString &finalName, TransferMeter *meter, UniqueFd &held)
{
    // Made exclusively with the member's mode (the umask applies, and is never changed: other
    // threads create files at the same time).
    // The copy engine's temporary names: what a killed extraction leaves is swept like a copy's.
    const QString where = folder + QLatin1Char('/') + finalName;
    const QByteArray inFolder = native(folder) + '/';
    const UniqueFd dir(::open(inFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        throwErrno(errno, QStringLiteral("create"), where);
    TransferNames::removeLeftovers(dir.get());
    QByteArray name;
    if (const int error = TransferNames::createHeld(
            dir.get(), name, held,
            [&](const char *candidate) {
                return ::openat(dir.get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                createMode(item.permissions, false));
            },
            true))
        throwErrno(error, QStringLiteral("create"), where);
    UniqueFd fd(::fcntl(held.get(), F_DUPFD_CLOEXEC, 0));
    const QByteArray pattern = inFolder + name;
    try {
        if (!fd)
            throwErrno(errno, QStringLiteral("write"), where);
        fill(fd.get(), source, item, where, meter);
        closeWritten(fd, where);
    } catch (...) {
        // Closed first: a mount that renames nothing cannot remove a file that is open.
        fd.reset();
        held.reset();
        ::unlink(pattern.constData());
        throw;
    }
    return Paths::fromNative(pattern);
}

// Writes the member as a file without a name in the target's folder and links it to `target`
// when complete: nothing partial ever stands under any name, not even after a crash, and the
// link never replaces what is there. False when something is; nothing when the file system has
// no such files (the caller then writes under a hidden name).
std::optional<bool> writeUnnamed(const MemberSource &source, const Item &item, const QString &target, TransferMeter *meter)
{
    UniqueFd fd(::open(native(Paths::deletingLastComponent(target)).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                       createMode(item.permissions, false)));
    if (!fd) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::nullopt;
        throwErrno(errno, QStringLiteral("create"), target);
    }
    fill(fd.get(), source, item, target, meter);
    checkCancel(meter);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(target).constData(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST)
            return false;
        if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            return std::nullopt; // no /proc to name the file through
        throwErrno(errno, QStringLiteral("create"), target);
    }
    try {
        closeWritten(fd, target);
    } catch (...) {
        ::unlink(native(target).constData());
        throw;
    }
    return true;
}

bool isBelow(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

// What one extraction learned of the folders it writes into, shared by its writers: whether they
// refuse renames (bindfs --rename-deny), so that each further file is written under its own name
// at once, and which folders were swept already of what earlier runs left there. And how what it
// writes under its own names is marked, so that a stop leaves nothing a later run takes for
// whole: the folder it makes (or takes over from a stopped run of the same item) as one item, or a
// folder that stood already by the names it writes into it, or else each file on its own.
class Placing {
public:
    // Names are said by their path from `shownFrom`, the folder the run writes into.
    explicit Placing(QString shownFrom) : m_shownFrom(std::move(shownFrom)) {}

    bool renamesRefused() const { return m_renamesRefused.load(std::memory_order_relaxed); }
    void noteRenamesRefused() { m_renamesRefused.store(true, std::memory_order_relaxed); }
    // Removes from the folder, once per extraction, the unfinished files of runs that ended.
    void sweep(const QString &folder)
    {
        {
            const std::lock_guard guard(m_lock);
            if (m_swept.contains(folder))
                return;
            m_swept.insert(folder);
        }
        if (const UniqueFd dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
            removeLeftovers(dir.get(), found);
    }
    QString shown(const QString &path) const { return isBelow(path, m_shownFrom) ? path.mid(m_shownFrom.size() + 1) : path; }

    // The folder at `path` (`name` in the open `parent`, which stays open meanwhile) is written as
    // one item under one mark: made by this run next, or with `resume` the one a stopped run of
    // the same item left, whose files are then compared with their members and completed. Nothing
    // inside needs a mark of its own.
    void beginTree(int parent, const QString &path, std::optional<UnfinishedItem::Leftover> *resume)
    {
        if (resume && *resume)
            m_begun = (*resume)->begun();
        // Unrecorded, it is marked only once a file in it is written under its own name: until
        // then a stop leaves nothing in it that is not whole.
        if (const int error = m_treeMark.begin(parent, native(Paths::lastComponent(path)), resume, true,
                                               WriteJournal::Kind::written, true))
            throwErrno(error, QStringLiteral("create"), path);
        m_tree = path;
        m_treeResumed = resume != nullptr;
        m_markParent = parent;
    }
    // A folder that is written into but needs no marks at all: a scratch one, which goes whole
    // with a stopped run.
    void writesAside(const QString &path) { m_tree = path; }
    // The folder at `path` (`name` in the open `parent`) stood already: files written into it
    // under their own names are each noted in one mark of it before they are made, the mark begun
    // with the first. With `leftover`, what a stopped run filling it left: the files it was
    // writing are completed from their members (others that stand are passed over as always).
    void fill(int parent, const QString &path, std::optional<UnfinishedItem::Leftover> leftover)
    {
        m_filled = path;
        m_markParent = parent;
        if (!leftover)
            return;
        for (const QByteArray &name : leftover->writing())
            m_filledResumed.insert(Paths::fromNative(name));
        m_begun = leftover->begun();
        if (const int error = m_fillMark.begin(parent, native(Paths::lastComponent(path)), &leftover))
            throwErrno(error, QStringLiteral("create"), path);
        m_fillBegun = m_fillResumed = true;
    }
    bool resumed() const { return m_treeResumed || m_fillResumed; }
    // A marker that no record proves stood beside the folder at `path` (Found::unproven): a
    // stopped run that could not record its write may have left files below it unfinished, every
    // file of a folder it made or those it noted of one it filled. They are compared with their
    // members and named where they differ; nothing of them is touched.
    void suspect(const QString &path, const UnfinishedItem::Unproven &unproven)
    {
        if (unproven.kind == WriteJournal::Kind::written) {
            m_suspectTree = path;
            return;
        }
        m_suspectFill = path;
        for (const QByteArray &name : unproven.writing)
            m_suspectNames.insert(Paths::fromNative(name));
    }
    // The same of the file at `target`, beside which such a marker stands.
    void suspectFile(const QString &target)
    {
        const std::lock_guard guard(m_lock);
        m_suspectFiles.insert(target);
    }
    // Whether the file at `target`, which stands, is to be compared with its member and named
    // where it differs.
    bool suspected(const QString &target)
    {
        if (isBelow(target, m_suspectTree) ||
            (isBelow(target, m_suspectFill) && m_suspectNames.contains(target.mid(m_suspectFill.size() + 1))))
            return true;
        const std::lock_guard guard(m_lock);
        return m_suspectFiles.contains(target);
    }
    bool suspects() const { return !m_suspectTree.isEmpty() || !m_suspectFill.isEmpty(); }
    // What stood at the members' places before anything was written.
    void noteStanding(QSet<QString> standing) { m_standing = std::move(standing); }
    // A member could not be put at `target`, where something stands: named, unless that stood
    // before the run began (as any item that is there already, it is passed over).
    void notPlaced(const QString &target)
    {
        if (!m_standing.contains(target))
            found.appeared(shown(target));
    }
    // When the stopped run gone on with began (UnfinishedItem::Leftover::begun()).
    const std::optional<timespec> &begun() const { return m_begun; }
    // Whether what stands at `target` is a stopped write of the member written there now, to be
    // completed from it.
    bool resumes(const QString &target) const
    {
        if (m_treeResumed && (target == m_tree || isBelow(target, m_tree)))
            return true;
        return isBelow(target, m_filled) && m_filledResumed.contains(target.mid(m_filled.size() + 1));
    }
    // Says what was completed at `target`: the files of a folder filled, one by one; a folder taken
    // over is said as a whole once it is done.
    void completed(const QString &target)
    {
        if (!(m_treeResumed && isBelow(target, m_tree)))
            found.completed(shown(target));
    }

    // Marks the file `leaf` about to be made under its own name at `target` in the open `folder`,
    // where what it is written into does not: a file in a folder filled is noted in that folder's
    // mark; a file in no folder marked as a whole gets a mark of its own (`own`), to be finished
    // with finishOwn(). EEXIST where another writer writes it, or a stopped write of it stands.
    int markWriting(const QString &target, int folder, const QByteArray &leaf, UnfinishedItem::Mark &own)
    {
        if (isBelow(target, m_tree))
            return m_treeMark.ensureMarked();
        if (!isBelow(target, m_filled))
            return own.begin(folder, leaf);
        const std::lock_guard guard(m_fillLock);
        if (!m_fillBegun) {
            if (const int error = m_fillMark.begin(m_markParent, native(Paths::lastComponent(m_filled)), nullptr, true,
                                                   WriteJournal::Kind::filling))
                return error;
            m_fillBegun = true;
        }
        return m_fillMark.writing(native(target.mid(m_filled.size() + 1)));
    }
    // A file with a mark of its own is complete, not synced yet: its marker goes with the batch's.
    void finishOwn(UnfinishedItem::Mark &own, const QString &folder) { own.finishWith(m_marks, native(folder)); }

    // Puts what was written under its own names on disk, then lets its marks go; the failure,
    // said, where the sync fails: the marks then stay, the items not being known to be on disk.
    // A folder a stopped run left is said completed where this run wrote into it (`wrote`).
    void finish(const QString &where, bool wrote = true)
    {
        if (const int error = m_marks.finish())
            throwErrno(error, QStringLiteral("write"), where);
        if ((renamesRefused() || resumed()) && m_markParent >= 0) {
            if (const int error = UnfinishedItem::syncFolder(m_markParent))
                throwErrno(error, QStringLiteral("write"), where);
        }
        if (m_treeResumed && wrote)
            found.completedFolder(shown(m_tree));
        m_treeMark.finish();
        m_fillMark.finish();
    }
    // A file it could not take back after a failure stands unfinished.
    void noteUnfinished() { m_unfinished = true; }
    // The run failed or was cancelled, and what it made stays (or was taken back): files whole,
    // each. Where it began the folder it marks, its marks then go once that is on disk, and what
    // stands is as any extraction that failed leaves it; where it went on with a stopped run's,
    // or left a file unfinished, they stay for a later run to complete.
    void abandon()
    {
        if (resumed() || m_unfinished)
            return;
        if (renamesRefused() && m_markParent >= 0 && UnfinishedItem::syncFolder(m_markParent) != 0)
            return;
        m_treeMark.finish();
        m_fillMark.finish();
    }

    Found found;

private:
    const QString m_shownFrom;
    std::atomic<bool> m_renamesRefused{false};
    std::mutex m_lock; // guards m_swept and m_suspectFiles
    QSet<QString> m_swept;
    QSet<QString> m_suspectFiles;
    int m_markParent = -1; // not owned: the folder that holds the tree or the folder filled
    QString m_tree;
    bool m_treeResumed = false;
    std::optional<timespec> m_begun;
    UnfinishedItem::Mark m_treeMark;
    QString m_filled;
    QSet<QString> m_filledResumed; // below m_filled
    QString m_suspectTree;
    QString m_suspectFill;
    QSet<QString> m_suspectNames; // below m_suspectFill
    QSet<QString> m_standing; // the members' places where something stood before the run
    std::mutex m_fillLock; // guards the begin of m_fillMark
    bool m_fillBegun = false;
    bool m_fillResumed = false;
    UnfinishedItem::Mark m_fillMark;
    std::atomic<bool> m_unfinished{false};
    // The files written under their names with marks of their own, marked unfinished until one
    // sync puts them all on disk.
    UnfinishedItem::Marks m_marks;
};

// Completes what a stopped run left at `target` of the member's file: what it holds is compared
// with the member's bytes as they stream, and only what lies past its end is written. A file that
// holds anything else, or an item of another kind, is not touched: differs. A file whole by its
// size and date, the run having begun at `begun`, is equal unread.
UnfinishedItem::Agreement completeFile(const MemberSource &source, const Item &item, const QString &target, TransferMeter *meter,
                                       const std::optional<timespec> &begun)
{
    using UnfinishedItem::Agreement;
    const QByteArray path = native(target);
    if (wholeBySizeAndDate(path, item, begun))
        return Agreement::equal;
    UniqueFd fd(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // A member of no write access for its owner was made with it as it is: the stopped run wrote
    // through the descriptor it made it with. Given it for the time of the completion.
    std::optional<mode_t> restore;
    if (!fd && errno == EACCES) {
        const UniqueFd readable(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (readable && ::fstat(readable.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::fchmod(readable.get(), (st.st_mode & 07777) | S_IWUSR) == 0) {
            restore = st.st_mode & 07777;
            fd.reset(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!fd)
                ::fchmod(readable.get(), *restore);
        }
    }
    struct stat st;
    // Another user's file is no stopped run's to complete.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return Agreement::differs;
    const auto giveBack = qScopeGuard([&] {
        if (restore)
            ::fchmod(fd.get(), *restore);
    });
    // Compared through a descriptor of its own, the very file written through: fusefat writes
    // nothing more through one that read to the end of a file a kill cut short.
    const UniqueFd reading(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat same;
    if (!reading || ::fstat(reading.get(), &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino)
        return Agreement::differs;
    // Given no more than it holds, it compares and writes nothing.
    UnfinishedItem::Completion compared(reading.get());
    bool unlike = false;
    qint64 at = 0;
    char last = 0;
    source([&](const char *bytes, qsizetype length) {
        checkCancel(meter);
        if (unlike)
            return; // the rest streams by: a tar is read in one pass
        const qint64 within = std::clamp<qint64>(st.st_size - at, 0, length);
        if (within > 0) {
            if (!compared.take(bytes, within)) {
                unlike = true;
                return;
            }
            last = bytes[within - 1];
            at += within;
        }
        if (within == length)
            return;
        // Past its end. fusefat puts a write that begins right at the end of a file its clusters
        // hold exactly somewhere inside the file: the first one takes up again the last byte it
        // holds, found equal a moment ago.
        QByteArray joined;
        const char *from = bytes + within;
        qint64 left = length - within;
        qint64 offset = at;
        if (at == st.st_size && at > 0) {
            joined = QByteArray(1, last) + QByteArray::fromRawData(from, left);
            from = joined.constData();
            left = joined.size();
            --offset;
        }
        at += length - within;
        while (left > 0) {
            const ssize_t n = ::pwrite(fd.get(), from, size_t(left), off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throwErrno(n < 0 ? errno : EIO, QStringLiteral("write"), target);
            from += n;
            left -= n;
            offset += n;
        }
        if (meter)
            meter->setBytes(at, 0);
    });
    // Holding more than the member, a byte unlike it, or one that cannot be read: it stays as it is.
    if (unlike || at < st.st_size)
        return Agreement::differs;
    if (item.date)
        ::futimens(fd.get(), memberTimes(*item.date).data()); // a date that cannot be set is no reason to fail
    if (restore)
        ::fchmod(fd.get(), *std::exchange(restore, std::nullopt));
    closeWritten(fd, target);
    return at == st.st_size ? Agreement::equal : Agreement::prefix;
}

// Writes a file member under its own name, made exclusively, for a folder that renames nothing:
// as the system's own unzip writes there. False when something is there already; a failure or
// a cancel removes what was begun, and a kill leaves it marked unfinished for a later run.
bool writeUnderName(const MemberSource &source, const Item &item, const QString &target, TransferMeter *meter,
                    Placing &placing)
{
    const QString folder = Paths::deletingLastComponent(target);
    placing.sweep(folder);
    const QByteArray leaf = native(Paths::lastComponent(target));
    const UniqueFd dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        throwErrno(errno, QStringLiteral("create"), target);
    UnfinishedItem::Mark own;
    if (const int error = placing.markWriting(target, dir.get(), leaf, own)) {
        if (error == EEXIST)
            return false;
        throwErrno(error, QStringLiteral("create"), target);
    }
    UniqueFd fd(::openat(dir.get(), leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         createMode(item.permissions, false)));
    if (!fd) {
        if (errno == EEXIST)
            return false;
        throwErrno(errno, QStringLiteral("create"), target);
    }
    struct stat made;
    if (::fstat(fd.get(), &made) != 0) {
        const int error = errno ? errno : EIO;
        fd.reset();
        ::unlinkat(dir.get(), leaf.constData(), 0); // made exclusively a moment ago
        throwErrno(error, QStringLiteral("create"), target);
    }
    try {
        fill(fd.get(), source, item, target, meter);
        closeWritten(fd, target);
    } catch (...) {
        // Closed first: a mount that renames nothing cannot remove a file that is open.
        fd.reset();
        struct stat named;
        if (::fstatat(dir.get(), leaf.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == made.st_dev &&
            named.st_ino == made.st_ino && ::unlinkat(dir.get(), leaf.constData(), 0) != 0)
            placing.noteUnfinished();
        throw;
    }
    placing.finishOwn(own, folder);
    return true;
}

// The bytes of a file this run wrote, read again: a member streamed from its archive cannot be.
MemberSource sourceOfFile(const QString &path)
{
    return [path](const ArchiveStreams::ByteSink &sink) {
        const UniqueFd fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            throwErrno(errno, QStringLiteral("read"), path);
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throwErrno(errno, QStringLiteral("read"), path);
            if (n == 0)
                return;
            sink(buffer.constData(), n);
        }
    };
}

// Writes a file member under a hidden name and renames it into place; false when something
// appeared at `target` meanwhile. Where the folder refuses the rename, the member is written
// under its name instead, and so is every further file of the extraction.
bool writeInPlace(const MemberSource &source, const Item &item, const QString &target, TransferMeter *meter,
                  Placing &placing)
{
    if (placing.renamesRefused())
        return writeUnderName(source, item, target, meter, placing);
    if (const auto placed = writeUnnamed(source, item, target, meter))
        return *placed;
    const QString folder = Paths::deletingLastComponent(target);
    placing.sweep(folder); // naming what it keeps, before the writer's own look
    UniqueFd held;
    const QString written = writeMemberBeside(source, item, folder, Paths::lastComponent(target), meter, held);
    const int error = FlaggedRename::withoutReplacing(AT_FDCWD, native(written).constData(), AT_FDCWD, native(target).constData());
    if (error == 0)
        return true;
    // Closed first: a mount that renames nothing cannot remove a file that is open.
    const auto dropWritten = [&] {
        held.reset();
        ::unlink(native(written).constData());
    };
    if (FlaggedRename::refused(error)) {
        placing.noteRenamesRefused();
        try {
            const bool placed = writeUnderName(sourceOfFile(written), item, target, meter, placing);
            dropWritten();
            return placed;
        } catch (...) {
            dropWritten();
            throw;
        }
    }
    dropWritten();
    if (error == EEXIST)
        return false;
    throwErrno(error, QStringLiteral("rename"), target);
}

// Nothing may be written through a link this run makes: a member that lies below a link member,
// or a folder member in a link's place, makes the whole run unsafe, whatever the order.
void refuseWritesThroughNewLinks(const QList<Item> &items)
{
    QSet<QString> links;
    for (const Item &item : items)
        if (item.link == ArchiveLink::symbolic)
            links.insert(item.relative);
    if (links.isEmpty())
        return;
    for (const Item &item : items) {
        if (item.isDirectory && links.contains(item.relative))
            throw ArchiveError::unsafePath(item.original);
        for (qsizetype slash = item.relative.indexOf(QLatin1Char('/')); slash > 0;
             slash = item.relative.indexOf(QLatin1Char('/'), slash + 1))
            if (links.contains(item.relative.left(slash)))
                throw ArchiveError::unsafePath(item.original);
    }
}

// A symbolic link's text: from the header, or (ZIP) the member's data, at most a path's length.
QByteArray linkText(const Item &item, const MemberSource &source)
{
    if (!item.linkTarget.isEmpty())
        return native(item.linkTarget);
    QByteArray text;
    source([&](const char *bytes, qsizetype length) {
        if (text.size() + length >= PATH_MAX)
            throw ArchiveError::extractFailed(item.relative, QStringLiteral("Link text too long"));
        text.append(bytes, length);
    });
    return text;
}

// Makes the link at `target`; symlink() neither follows nor replaces what is there. False when
// something is there already.
bool placeSymbolicLink(const Item &item, const MemberSource &source, const QString &target)
{
    const QByteArray text = linkText(item, source);
    if (text.isEmpty() || text.contains('\0'))
        throw ArchiveError::extractFailed(item.relative, QStringLiteral("Invalid link"));
    if (::symlink(text.constData(), native(target).constData()) != 0) {
        if (errno == EEXIST)
            return false;
        throwErrno(errno, QStringLiteral("create"), target);
    }
    if (item.date) // a date is no reason to fail
        ::utimensat(AT_FDCWD, native(target).constData(), memberTimes(*item.date).data(), AT_SYMLINK_NOFOLLOW);
    return true;
}

// A hard link to the file this run made for the member it repeats (`madeFiles` is keyed by the
// cleaned member path); false when there is none or the file system will not link it (the
// caller then copies the member). Sets `placed` to whether the name was free.
bool placeHardLink(const QHash<QString, QString> &madeFiles, const Item &item, const QString &target, bool *placed)
{
    const auto relative = safeMemberPath(item.linkTarget);
    const auto made = relative ? madeFiles.constFind(*relative) : madeFiles.cend();
    if (made == madeFiles.cend())
        return false;
    // No AT_SYMLINK_FOLLOW: the new name repeats what this run wrote, never what a link points at.
    if (::linkat(AT_FDCWD, native(*made).constData(), AT_FDCWD, native(target).constData(), 0) == 0) {
        *placed = true;
        return true;
    }
    if (errno == EEXIST) {
        *placed = false;
        return true;
    }
    return false;
}

// Puts a file, symbolic-link or hard-link member at `target`, whose folder exists; false when
// something is there already. `madeFiles` holds the files this run made, by relative path.
bool placeMember(const QString &archive, ArchiveFormat format, const Item &item, const MemberSource &source,
                 const QString &target, const QHash<QString, QString> &madeFiles, TransferMeter *meter, Placing &placing)
{
    switch (item.link) {
    case ArchiveLink::symbolic:
        return placeSymbolicLink(item, source, target);
    case ArchiveLink::hard: {
        bool placed = false;
        if (placeHardLink(madeFiles, item, target, &placed))
            return placed;
        // The member it repeats was not written by this run: a copy of that member's data.
        return writeInPlace(sourceOf(archive, format, item.linkTarget), item, target, meter, placing);
    }
    case ArchiveLink::none:
        break;
    }
    return writeInPlace(source, item, target, meter, placing);
}

// What stands at `target` against the member: a link of the member's text is whole, a file
// holding its first bytes is completed; anything else differs.
UnfinishedItem::Agreement completeMember(const Item &item, const MemberSource &source, const QString &target, TransferMeter *meter,
                                         const std::optional<timespec> &begun)
{
    using UnfinishedItem::Agreement;
    if (item.link != ArchiveLink::symbolic)
        return completeFile(source, item, target, meter, begun);
    QByteArray there(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(native(target).constData(), there.data(), size_t(there.size()));
    return n >= 0 && there.left(n) == linkText(item, source) ? Agreement::equal : Agreement::differs;
}

// What stands at the place of a member written again where a stopped run's write of it is
// completed (Placing::resumes): a file that holds the first bytes of the member's (`source`, for
// a hard link the data of the member it repeats) is completed, a link of the member's text stays,
// and anything else stays as it is and is named.
UnfinishedItem::Agreement completeStanding(const Item &item, const MemberSource &source, const QString &target,
                                           TransferMeter *meter, Placing &placing)
{
    using UnfinishedItem::Agreement;
    placing.sweep(Paths::deletingLastComponent(target));
    const Agreement agreement = completeMember(item, source, target, meter, placing.begun());
    // Another user's item is no stopped run's: it stays as it is, unsaid, as any item of theirs.
    struct stat st;
    if (agreement == Agreement::differs && ::lstat(native(target).constData(), &st) == 0 && st.st_uid == ::geteuid())
        placing.found.kept(placing.shown(target));
    else if (agreement == Agreement::prefix)
        placing.completed(target);
    return agreement;
}

// Whether what stands at `target` holds exactly the member's bytes (`source`; for a hard link the
// data of the member it repeats), or is a link of its text. Only read: nothing is written.
bool holdsMember(const Item &item, const MemberSource &source, const QString &target, TransferMeter *meter)
{
    if (item.link == ArchiveLink::symbolic) {
        QByteArray there(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(native(target).constData(), there.data(), size_t(there.size()));
        return n >= 0 && there.left(n) == linkText(item, source);
    }
    const UniqueFd fd(::open(native(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Given no more than the file holds, it compares and writes nothing.
    UnfinishedItem::Completion compared(fd.get());
    bool unlike = false;
    qint64 at = 0;
    source([&](const char *bytes, qsizetype length) {
        checkCancel(meter);
        const qint64 within = std::clamp<qint64>(st.st_size - at, 0, length);
        unlike = unlike || within < length || (within > 0 && !compared.take(bytes, within));
        at += length;
    });
    return !unlike && at == st.st_size;
}

// Names what stands at `target` where a marker that no record proves stood for it (Placing::
// suspected) and it does not hold the member's bytes; it stays as it is.
void nameIfUnfinished(const Item &item, const MemberSource &source, const QString &target, TransferMeter *meter,
                      Placing &placing)
{
    if (placing.suspected(target) && !holdsMember(item, source, target, meter))
        placing.found.unproven(placing.shown(target));
}

// Whether something stands at `target` once what a stopped run left there that proves nothing of
// it is gone: the empty stand-in of a rename never made, a marker whose item is gone. What a
// stopped write of that very file under a mark of its own left is kept as it is, and named,
// unless this run completes it anyway (Placing::resumes). `standing`, where given, gets what stands.
bool standsSettled(const QString &target, Placing &placing, struct stat *standing = nullptr)
{
    if (!exists(target))
        return false;
    const UniqueFd folder(::open(native(Paths::deletingLastComponent(target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<UnfinishedItem::Leftover> leftover;
    UnfinishedItem::Unproven unproven;
    if (folder && UnfinishedItem::settle(folder.get(), native(Paths::lastComponent(target)), &leftover,
                                         WriteJournal::Kind::written, &unproven) == UnfinishedItem::Found::unproven)
        placing.suspectFile(target);
    if (leftover) {
        leftover->keep();
        if (!placing.resumes(target))
            placing.found.kept(placing.shown(target));
    }
    struct stat st;
    return ::lstat(native(target).constData(), standing ? standing : &st) == 0;
}

// The places of the items below `base` (all but folders) where something stands now.
QSet<QString> standingTargets(const QString &base, const QList<Item> &items)
{
    QSet<QString> standing;
    for (const Item &item : items) {
        const QString target = base + QLatin1Char('/') + item.relative;
        if (!item.isDirectory && exists(target))
            standing.insert(target);
    }
    return standing;
}

// Names the files below `base` that a marker no record proves stood for (Placing::suspected) and
// that do not hold their members' bytes. Nothing is written.
void nameUnfinished(const QString &archive, ArchiveFormat format, const Opened &opened, const QList<qsizetype> &itemOfMember,
                    const QList<Item> &items, const QString &base, TransferMeter *meter, Placing &placing)
{
    visitItems(archive, format, opened, itemOfMember, [&](qsizetype at, const MemberSource &source) {
        const Item &item = items[at];
        const QString target = base + QLatin1Char('/') + item.relative;
        if (item.isDirectory || !exists(target) || !placing.suspected(target))
            return;
        nameIfUnfinished(item, item.link == ArchiveLink::hard ? sourceOf(archive, format, item.linkTarget) : source, target,
                         meter, placing);
    });
}

Item itemOf(const ArchiveMember &member, const QString &relative, bool isDirectory)
{
    return {member.path, relative, isDirectory, member.modificationDate, member.link, member.linkTarget,
            member.permissions, member.size};
}

// The usable members; `itemOfMember` gets, per member, the index of its item or -1. Pipes and
// devices are no items: their paths go to `leftOut`.
QList<Item> itemsOf(const QList<ArchiveMember> &members, QList<qsizetype> *itemOfMember, QStringList *leftOut)
{
    QList<Item> items;
    itemOfMember->fill(-1, members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const ArchiveMember &member = members[i];
        const auto relative = safeMemberPath(member.path);
        if (!relative)
            throw ArchiveError::unsafePath(member.path);
        if (relative->isEmpty())
            continue;
        if (member.isSpecial) {
            if (leftOut)
                leftOut->append(member.path);
            continue;
        }
        (*itemOfMember)[i] = items.size();
        items.append(itemOf(member, *relative, member.isDirectory));
    }
    const auto unsafeHardLink = std::find_if(items.cbegin(), items.cend(), [](const Item &item) {
        return item.link == ArchiveLink::hard && !safeMemberPath(item.linkTarget).value_or(QString()).size();
    });
    if (unsafeHardLink != items.cend())
        throw ArchiveError::unsafePath(unsafeHardLink->original);
    refuseWritesThroughNewLinks(items);
    return items;
}

// "Item N of M" while several files are written at once: the items done and the one being
// written (never more than M), beside the name of a file being written, which stays until that
// file is done; then one still being written takes its place. The caller's lock guards it.
class ItemDisplay {
public:
    ItemDisplay(TransferMeter *meter, int count, int done) : m_meter(meter), m_count(count), m_done(done) {}

    void started(qsizetype at, const QString &name)
    {
        if (!m_meter)
            return;
        m_writing.insert(at, name);
        if (m_shown < 0)
            show(at);
    }
    void finished(qsizetype at)
    {
        if (!m_meter)
            return;
        ++m_done;
        m_writing.remove(at);
        if (m_shown == at) {
            if (!m_writing.isEmpty()) {
                show(m_writing.firstKey());
                return;
            }
            m_shown = -1; // the name stays until the next file starts
        }
        m_meter->write(TransferMeter::Notify::forced, [&](TransferMeter::Values &v) { v.index = number(); });
    }

private:
    int number() const { return std::min(m_done + 1, m_count); }
    void show(qsizetype at)
    {
        m_shown = at;
        m_meter->startItem(m_writing.value(at), number(), m_count);
    }

    TransferMeter *const m_meter;
    const int m_count;
    int m_done;
    QMap<qsizetype, QString> m_writing;
    qsizetype m_shown = -1;
};

// A ZIP's items: folders and links in member order on this thread, then the files, the bulk of
// the work, inflated and written on a few threads at once. Every file's place is decided before
// the first is written, so the parallel part only fills names that were free, each under a hidden
// name renamed into place when complete; a path the archive holds twice keeps its first member.
void placeZipItems(const Opened &opened, const QList<Item> &items, const QList<qsizetype> &itemOfMember,
                   const QString &base, bool baseIsNew, const std::function<void(qsizetype, const MemberSource &)> &place,
                   Made *made, bool *created, TransferMeter *meter, Placing &placing)
{
    QList<qsizetype> memberOfItem(items.size(), -1);
    for (qsizetype i = 0; i < itemOfMember.size(); ++i)
        if (itemOfMember[i] >= 0)
            memberOfItem[itemOfMember[i]] = i;
    QSet<QString> claimed;
    // A folder cannot be made where a file of the archive is still to come.
    const auto refuseBelowClaimed = [&](const Item &item, bool itself) {
        if (itself && claimed.contains(item.relative))
            throw ArchiveError::extractFailed(item.relative, QStringLiteral("Not a folder"));
        for (qsizetype slash = item.relative.indexOf(QLatin1Char('/')); slash > 0;
             slash = item.relative.indexOf(QLatin1Char('/'), slash + 1))
            if (claimed.contains(item.relative.left(slash)))
                throw ArchiveError::extractFailed(item.relative, QStringLiteral("Not a folder"));
    };
    QList<qsizetype> writes;
    QSet<qsizetype> completing; // of `writes`: files a stopped run left, to complete
    QSet<qsizetype> comparing; // of `writes`: files that stand, to compare with their members only
    QSet<QString> folders;
    for (qsizetype at = 0; at < items.size(); ++at) {
        const Item &item = items[at];
        if (item.isDirectory || item.link != ArchiveLink::none) {
            refuseBelowClaimed(item, item.isDirectory);
            if (!claimed.contains(item.relative))
                place(at, opened.zipSource(memberOfItem[at]));
            continue;
        }
        checkCancel(meter);
        refuseBelowClaimed(item, false);
        const QString target = base + QLatin1Char('/') + item.relative;
        struct stat st;
        // In a folder this run made, only what the run put there can be in the way.
        const bool look = !baseIsNew || made->all.contains(target);
        if (look && standsSettled(target, placing, &st)) {
            if (placing.resumes(target)) {
                // Compared with its member, and completed, as the others are written.
                if (!claimed.contains(item.relative)) {
                    claimed.insert(item.relative);
                    completing.insert(at);
                    writes.append(at);
                }
                continue;
            }
            if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && isFolder(target)))
                throw ArchiveError::extractFailed(item.relative, QStringLiteral("Folder already exists"));
            // Its folder may hold what an earlier try left beside it, though nothing is written there now.
            placing.sweep(Paths::deletingLastComponent(target));
            if (!claimed.contains(item.relative)) {
                claimed.insert(item.relative);
                placing.notPlaced(target);
                if (placing.suspected(target)) {
                    comparing.insert(at);
                    writes.append(at);
                }
            }
            continue;
        }
        if (claimed.contains(item.relative))
            continue;
        claimed.insert(item.relative);
        // Many files share a folder: it is made (or found) once.
        const QString folder = Paths::deletingLastComponent(target);
        if (!folders.contains(folder)) {
            try {
                makeFolders(folder, made);
            } catch (const FileSystemError &error) {
                // Where a stopped run's folder has something else in a folder's place now, that
                // stays, and the file that cannot be written below it is named.
                if (error.errorNumber() != ENOTDIR || !placing.resumes(target))
                    throw;
                placing.found.kept(placing.shown(target));
                continue;
            }
            folders.insert(folder);
        }
        writes.append(at);
    }

    std::mutex lock; // guards made, created and display while the files are written
    // What is not written here was placed or passed over above.
    ItemDisplay display(meter, int(items.size()), int(items.size() - writes.size()));
    ParallelRun::run(
        int(writes.size()), parallelWriters,
        [&](int k, int) {
            const qsizetype at = writes[k];
            const Item &item = items[at];
            checkCancel(meter);
            {
                const std::lock_guard guard(lock);
                display.started(at, Paths::lastComponent(item.relative));
            }
            const QString target = base + QLatin1Char('/') + item.relative;
            const MemberSource source = opened.zipSource(memberOfItem[at]);
            if (comparing.contains(at)) {
                nameIfUnfinished(item, source, target, meter, placing);
                const std::lock_guard guard(lock);
                display.finished(at);
                return;
            }
            const bool completed = completing.contains(at) &&
                                   completeStanding(item, source, target, meter, placing) == UnfinishedItem::Agreement::prefix;
            const bool written = !completing.contains(at) && writeInPlace(source, item, target, meter, placing);
            if (!completing.contains(at) && !written)
                placing.notPlaced(target);
            const std::lock_guard guard(lock);
            if (written)
                made->addFile(target);
            if (written || completed)
                *created = true;
            display.finished(at);
        },
        [&] { return !(meter && meter->isCancelled()); });
    checkCancel(meter);
}

// A system failure while an item copied out is built or put in place, said as the copy engine
// says it: the path below the item where it befell ("" for the item itself) and the system's
// reason, never the hidden folder the item is built in. Other failures pass on unchanged.
[[noreturn]] void rethrowForItem(const FileSystemError &error, const QString &target, const QString &staging,
                                 const QString &built)
{
    const QString &path = error.payload();
    if (error.kind() != FileSystemError::Kind::system || error.errorNumber() == 0)
        throw error;
    if (path.startsWith(built + QLatin1Char('/')))
        throw TransferError::system(error.errorNumber(), path.mid(built.size() + 1));
    if (path == target || path == built || path == staging || path.startsWith(staging + QLatin1Char('/')))
        throw TransferError::system(error.errorNumber());
    throw error;
}

// A free name beside `target` for the item there while a swap on a file system without
// RENAME_EXCHANGE takes three renames; one no sweep removes, should the item stay under it.
QByteArray asideOf(const QString &target)
{
    return native(Paths::deletingLastComponent(target)) + '/' +
           TransferNames::temporary(TransferNames::Kind::moved, native(Paths::lastComponent(target)));
}

// Puts the old item, swapped out to `built` by the new one, back at `target`; the new one then
// waits at `built` to go with the staging folder. Should its place be taken by something else
// meanwhile, the old item is kept beside it under a name no sweep removes, which is returned.
QString putBack(const QString &built, const QString &target)
{
    const QByteArray from = native(built);
    const QByteArray to = native(target);
    const QByteArray folder = native(Paths::deletingLastComponent(target));
    if (FlaggedRename::renameAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE, asideOf(target)) == 0 ||
        FlaggedRename::withoutReplacing(AT_FDCWD, from.constData(), AT_FDCWD, to.constData()) == 0)
        return {};
    QByteArray kept;
    if (TransferNames::createUnique(kept, TransferNames::Kind::moved, [&](const char *name) {
            const int error = FlaggedRename::withoutReplacing(AT_FDCWD, from.constData(), AT_FDCWD, (folder + '/' + name).constData());
            errno = error;
            return error == 0 ? 0 : -1;
        }) != 0)
        return built;
    WriteJournal::noteTemporaryAt(folder + '/' + kept);
    return Paths::fromNative(folder + '/' + kept);
}

// Whether the open folder refuses renames (bindfs --rename-deny), tried on the staging folder
// `name` just made in it, which keeps the new name of the same kind it gets where it may be
// renamed.
bool refusesRenames(int folder, QByteArray &name)
{
    QByteArray moved;
    const int error = TransferNames::createUnique(moved, [&](const char *candidate) {
        WriteJournal::announceTemporary(folder, candidate, {}, true);
        const int failed = FlaggedRename::withoutReplacing(folder, name.constData(), folder, candidate);
        errno = failed;
        return failed == 0 ? 0 : -1;
    });
    if (error == 0) {
        name = moved;
        WriteJournal::noteTemporary(folder, name);
        return false;
    }
    return FlaggedRename::refused(error);
}

} // namespace

QStringList linesOf(const Leftovers &leftovers)
{
    QStringList lines;
    for (const QString &name : leftovers.completed)
        lines << UnfinishedItem::completedLine(name);
    for (const QString &name : leftovers.completedButKept)
        lines << UnfinishedItem::completedButKeptLine(name);
    for (const QString &name : leftovers.kept)
        lines << UnfinishedItem::keptLine(name);
    for (const QString &name : leftovers.unproven)
        lines << UnfinishedItem::unprovenLine(name);
    for (const QString &name : leftovers.appeared)
        lines << AppLanguages::localized(QStringLiteral("extract.appeared")).arg(VisibleText::line(name));
    return lines;
}

std::optional<QString> safeMemberPath(const QString &path)
{
    // A line break in a local name would split it wherever names are shown or passed on by line.
    if (path.contains(QChar(0)) || path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')))
        return std::nullopt;
    // A backslash is a letter here: the readers made the separators of old makers "/", and a
    // backslash left is part of a name (a 0x5C byte of a double-byte character).
    QString text = path;
    while (text.startsWith(QLatin1String("./")))
        text.remove(0, 2);
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        return QString();
    for (QStringView piece : QStringView(text).split(QLatin1Char('/')))
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return std::nullopt;
    return text;
}

std::optional<QString> singleRootDirectory(const QList<Item> &items)
{
    std::optional<QString> root;
    bool folderEvidence = false;
    for (const Item &item : items) {
        const QStringList pieces = item.relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        if (!root)
            root = pieces.first();
        else if (*root != pieces.first())
            return std::nullopt;
        if (pieces.size() > 1 || item.isDirectory)
            folderEvidence = true;
    }
    return folderEvidence ? root : std::nullopt;
}

QString baseFolderName(const QString &archiveFileName)
{
    if (archiveFileName.toLower().endsWith(QLatin1String(".tar.gz")))
        return archiveFileName.left(archiveFileName.size() - 7);
    const qsizetype dot = archiveFileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? archiveFileName.left(dot) : archiveFileName;
}

QString extract(const QString &archivePath, const QString &destinationPath, TransferMeter *meter, QStringList *leftOut,
                Leftovers *leftovers)
{
    const QString archive = Paths::standardized(archivePath);
    const QString destination = Paths::standardized(destinationPath);
    // Open while the marks of what is written in it live.
    const UniqueFd destinationFolder(::open(native(destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int unopened = destinationFolder ? 0 : errno;
    Placing placing(destination);
    // Said however the run ends: what it found of stopped runs, completed or kept.
    const auto tell = qScopeGuard([&] {
        if (leftovers)
            *leftovers = placing.found.taken();
    });
    // Where renames change what they carry (fusefat stamps a renamed file with the time of the
    // rename), every file is written under its own name, as where renames are refused.
    if (destinationFolder && !folderRenamesKeepContents(destinationFolder.get()))
        placing.noteRenamesRefused();
    const auto format = ArchiveService::format(archive);
    if (!format)
        throw ArchiveError::unsupported(archive);
    const Opened opened(archive, *format);
    QList<qsizetype> itemOfMember;
    QStringList specials;
    const QList<Item> items = itemsOf(opened.members, &itemOfMember, &specials);
    if (items.isEmpty())
        throw ArchiveError::emptyArchive();

    // The folder the items go into (`base`), and the one this run writes as a whole: the folder
    // named after the archive, or the archive's top folder. What a stopped U of the same folder
    // left of it is gone on with: the folder it made, or the files it was writing into one that
    // stood before.
    QString base;
    QString tree;
    const std::optional<QString> root = singleRootDirectory(items);
    std::optional<UnfinishedItem::Leftover> leftover;
    const auto settled = [&](const QString &name, WriteJournal::Kind kind) {
        UnfinishedItem::Unproven unproven;
        if (destinationFolder &&
            UnfinishedItem::settle(destinationFolder.get(), native(name), &leftover, kind, &unproven) == UnfinishedItem::Found::unproven)
            placing.suspect(destination + QLatin1Char('/') + name, unproven);
        // Only the folder itself is gone on into: a link or a file put in its place is the user's
        // item in the way, and what lies behind a link is not the run's to complete.
        struct stat st;
        if (leftover && (::fstatat(destinationFolder.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                         !S_ISDIR(st.st_mode))) {
            leftover->keep();
            leftover.reset();
        }
        return leftover.has_value();
    };
    bool filling = false;
    if (root) {
        tree = destination + QLatin1Char('/') + *root;
        if (exists(tree) && !isFolder(tree))
            throw ArchiveError::alreadyExists(*root);
        base = destination;
        filling = !settled(*root, WriteJournal::Kind::written) && exists(tree);
        if (filling)
            settled(*root, WriteJournal::Kind::filling);
    } else {
        const QString fileName = Paths::lastComponent(archive);
        const QString name = baseFolderName(fileName);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            throw ArchiveError::extractFailed(fileName, QStringLiteral("Invalid name"));
        base = tree = destination + QLatin1Char('/') + name;
        if (!settled(name, WriteJournal::Kind::written) && exists(base)) {
            // What a stopped run that could not record its write left in it is named first.
            if (placing.suspects())
                nameUnfinished(archive, *format, opened, itemOfMember, items, base, meter, placing);
            throw ArchiveError::alreadyExists(name);
        }
    }
    // A folder this run is to make holds nothing yet: its members' clean paths keep inside it.
    const bool baseIsNew = !root && !leftover;
    const bool treeIsNew = !leftover && !filling;

    // Every place is judged before the first write, so an unsafe member, a path the system cannot
    // take or an archive that cannot fit leaves the disk untouched.
    checkPathLimits(base, items);
    InsideJudge judge(base);
    for (const Item &item : items)
        if (!baseIsNew && !judge.staysInside(item.relative))
            throw ArchiveError::unsafePath(item.original);
    checkFreeSpace(destination, items, baseIsNew ? QString() : base);
    if (destinationFolder)
        removeLeftovers(destinationFolder.get(), placing.found);
    // What stands already is passed over, unnamed; what appears while the run writes is named.
    if (!treeIsNew)
        placing.noteStanding(standingTargets(base, items));

    Made made;
    ClosedFolders closed;
    bool created = false;
    try {
        if (!destinationFolder)
            throwErrno(unopened, QStringLiteral("create"), tree);
        if (filling) {
            placing.fill(destinationFolder.get(), tree, std::move(leftover));
        } else if (leftover) {
            // Gone on with: where it holds every member whole already, nothing is new.
            placing.beginTree(destinationFolder.get(), tree, &leftover);
        } else {
            // Made with the mode of the top folder's own member, where there is one.
            std::optional<quint16> permissions;
            for (const Item &item : items)
                if (root && item.isDirectory && item.relative == *root)
                    permissions = item.permissions;
            placing.beginTree(destinationFolder.get(), tree, nullptr);
            if (::mkdir(native(tree).constData(), createMode(permissions, true)) != 0)
                throwErrno(errno, QStringLiteral("create"), tree);
            made.addFolder(tree);
            if (root)
                closed.note(*root, permissions);
            created = true;
        }
        QHash<QString, QString> madeFiles;
        QSet<QString> completedHere; // a path the archive holds twice keeps its first member
        const auto place = [&](qsizetype at, const MemberSource &source) {
            const Item &item = items[at];
            checkCancel(meter);
            if (meter)
                meter->startItem(Paths::lastComponent(item.relative), int(at + 1), int(items.size()));
            const QString target = base + QLatin1Char('/') + item.relative;
            const auto memberNotAFolder = [&] { return ArchiveError::extractFailed(item.relative, QStringLiteral("Not a folder")); };
            try {
                if (item.isDirectory) {
                    if (isFolder(target))
                        return;
                    if (exists(target)) {
                        if (!placing.resumes(target))
                            throw memberNotAFolder();
                        placing.found.kept(placing.shown(target)); // something else in its place stays
                        return;
                    }
                    makeFolders(target, &made, createMode(item.permissions, true));
                    closed.note(item.relative, item.permissions);
                    created = true;
                    return;
                }
                if (standsSettled(target, placing)) {
                    if (placing.resumes(target)) {
                        if (completedHere.contains(target))
                            return;
                        completedHere.insert(target);
                        const MemberSource data =
                            item.link == ArchiveLink::hard ? sourceOf(archive, *format, item.linkTarget) : source;
                        const UnfinishedItem::Agreement agreement = completeStanding(item, data, target, meter, placing);
                        if (agreement != UnfinishedItem::Agreement::differs && item.link == ArchiveLink::none)
                            madeFiles.insert(item.relative, target);
                        created = created || agreement == UnfinishedItem::Agreement::prefix;
                        return;
                    }
                    if (isFolder(target))
                        throw ArchiveError::extractFailed(item.relative, QStringLiteral("Folder already exists"));
                    // Its folder may hold what an earlier try left beside it, though nothing is written there now.
                    placing.sweep(Paths::deletingLastComponent(target));
                    // A path the archive holds twice keeps its first member, unsaid.
                    if (!made.all.contains(target) && !completedHere.contains(target)) {
                        completedHere.insert(target);
                        placing.notPlaced(target);
                        nameIfUnfinished(item, item.link == ArchiveLink::hard ? sourceOf(archive, *format, item.linkTarget) : source,
                                         target, meter, placing);
                    }
                    return;
                }
                makeFolders(Paths::deletingLastComponent(target), &made);
            } catch (const FileSystemError &error) {
                if (error.errorNumber() != ENOTDIR)
                    throw;
                if (!placing.resumes(target))
                    throw memberNotAFolder();
                placing.found.kept(placing.shown(target)); // below something else in a folder's place
                return;
            }
            if (placeMember(archive, *format, item, source, target, madeFiles, meter, placing)) {
                made.addFile(target);
                if (item.link == ArchiveLink::none)
                    madeFiles.insert(item.relative, target);
                created = true;
            } else {
                placing.notPlaced(target);
            }
        };
        if (opened.zip)
            placeZipItems(opened, items, itemOfMember, base, treeIsNew, place, &made, &created, meter, placing);
        else
            visitItems(archive, *format, opened, itemOfMember, place);
    } catch (const TransferCancelled &) {
        made.undo();
        placing.abandon();
        throw;
    } catch (...) {
        placing.abandon();
        throw;
    }
    closed.apply(base);
    // On disk before any mark goes; the marks stay where that fails.
    placing.finish(destination, created);
    if (!created)
        throw ArchiveError::nothingNew();
    if (leftOut)
        *leftOut << specials;
    return root ? tree : base;
}

void extractItem(const QString &archivePath, const QString &entryPath, bool isDirectory, const QString &name,
                 const QString &toDirectory, bool overwrite, TransferMeter *meter, QStringList *leftOut, Leftovers *leftovers)
{
    const QString archive = Paths::standardized(archivePath);
    const QString destination = Paths::standardized(toDirectory);
    const auto format = ArchiveService::format(archive);
    if (!format)
        throw ArchiveError::unsupported(archive);
    const auto relativeName = safeMemberPath(name);
    if (!relativeName || relativeName->isEmpty() || name.startsWith(QLatin1Char('/')))
        throw ArchiveError::unsafePath(entryPath);
    const QString target = destination + QLatin1Char('/') + *relativeName;
    if (!InsideJudge(destination).staysInside(*relativeName))
        throw ArchiveError::unsafePath(entryPath);
    const QString parent = Paths::deletingLastComponent(target);
    const QString leaf = Paths::lastComponent(target);
    // Open while the marks of what is written in it live.
    UniqueFd parentFolder(::open(native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Placing placing(destination);
    // Said however the call ends: what it found of a stopped run, completed or kept.
    const auto tell = qScopeGuard([&] {
        if (leftovers)
            *leftovers = placing.found.taken();
    });
    // What a stopped copy of this item left at the target is completed where it is of the item's
    // kind (a file, where it holds the first bytes of the member's, as it is written again); else
    // it is kept as it is, named, and in the way as any item.
    std::optional<UnfinishedItem::Leftover> leftover;
    UnfinishedItem::Unproven unproven;
    const bool suspect = parentFolder && UnfinishedItem::settle(parentFolder.get(), native(leaf), &leftover,
                                                                WriteJournal::Kind::written, &unproven) == UnfinishedItem::Found::unproven;
    if (suspect && isDirectory)
        placing.suspect(target, unproven);
    else if (suspect)
        placing.suspectFile(target);
    struct stat standing;
    const bool targetExists = ::lstat(native(target).constData(), &standing) == 0;
    if (leftover && !(targetExists && (isDirectory ? S_ISDIR(standing.st_mode) : S_ISREG(standing.st_mode)))) {
        leftover->keep();
        leftover.reset();
        placing.found.kept(name);
    }
    // Where a marker no record proves stood for what is in the way, what of it does not hold the
    // members' bytes is named with it, once the members are known.
    const bool nameBeforeRefusing = targetExists && !leftover && !overwrite && suspect;
    if (targetExists && !leftover && !overwrite && !nameBeforeRefusing)
        throw ArchiveError::alreadyExists(name);

    // The members of a folder, all checked before anything is written.
    QList<Item> below;
    std::optional<quint16> ownPermissions; // the folder's own member's
    QStringList specials;
    std::optional<Opened> opened;
    QList<qsizetype> itemOfMember;
    if (isDirectory) {
        const QString prefix = ArchiveService::normalizeInnerPath(entryPath);
        QString own = prefix;
        own.chop(1);
        opened.emplace(archive, *format);
        const QList<ArchiveMember> &members = opened->members;
        itemOfMember.fill(-1, members.size());
        for (qsizetype i = 0; i < members.size(); ++i) {
            const ArchiveMember &member = members[i];
            const QString &path = member.path;
            if (path != own && !path.startsWith(prefix))
                continue;
            const QString rest = path.mid(qMin(path.size(), prefix.size()));
            if (rest.isEmpty() || path == own) {
                if (member.isDirectory || rest.isEmpty())
                    ownPermissions = member.permissions;
                continue;
            }
            const auto relative = safeMemberPath(rest);
            if (!relative)
                throw ArchiveError::unsafePath(member.path);
            if (relative->isEmpty())
                continue;
            if (member.isSpecial) {
                specials << member.path;
                continue;
            }
            itemOfMember[i] = below.size();
            below.append(itemOf(member, *relative, member.isDirectory || path.endsWith(QLatin1Char('/'))));
        }
        refuseWritesThroughNewLinks(below);
    }
    // A single member is copied as what it is: a link as a link, a hard link as its data, a pipe
    // or device not at all.
    Item single{entryPath, Paths::lastComponent(target), false, std::nullopt};
    if (!isDirectory) {
        QString wanted = entryPath;
        if (wanted.endsWith(QLatin1Char('/')))
            wanted.chop(1);
        // Read through a const list: the index is shared with the cache and is never copied.
        const QList<ArchiveMember> members = ArchiveService::loadMembers(archive);
        for (const ArchiveMember &member : members)
            if (!member.isDirectory && member.path == wanted) {
                if (member.isSpecial) {
                    if (leftOut)
                        leftOut->append(member.path);
                    return;
                }
                single = itemOf(member, single.relative, false);
                single.original = entryPath;
                break;
            }
    }

    if (nameBeforeRefusing) {
        if (isDirectory)
            nameUnfinished(archive, *format, *opened, itemOfMember, below, target, meter, placing);
        else if (single.link == ArchiveLink::none || single.link == ArchiveLink::hard)
            nameIfUnfinished(single, sourceOf(archive, *format, single.link == ArchiveLink::hard ? single.linkTarget : entryPath),
                             target, meter, placing);
        throw ArchiveError::alreadyExists(name);
    }

    // Nothing is made before every place was judged: the names the system cannot take (the new
    // item is built below a hidden folder beside the target) and the space the members need.
    const QList<Item> made = isDirectory ? below : QList<Item>{single};
    checkPathLimits(isDirectory ? target : destination, made, TransferNames::temporary().size() + 1);
    checkFreeSpace(isFolder(parent) ? parent : destination, made, leftover ? (isDirectory ? target : parent) : QString());
    ClosedFolders closed;
    QHash<QString, QString> madeFiles;
    QSet<QString> completedHere; // a path the archive holds twice keeps its first member
    QSet<QString> placedHere; // what this call put below the item
    // Places the members below the folder at `built`. Where it is built under its own name, `made`
    // notes what it made, to take that back.
    const auto placeBelow = [&](const QString &built, Made *made) {
        visitItems(archive, *format, *opened, itemOfMember, [&](qsizetype at, const MemberSource &source) {
            const Item &item = below[at];
            checkCancel(meter);
            if (meter)
                meter->startItem(Paths::lastComponent(item.relative), int(at + 1), int(below.size()));
            const QString output = built + QLatin1Char('/') + item.relative;
            try {
                if (item.isDirectory) {
                    if (!isFolder(output)) {
                        if (placing.resumes(output) && exists(output)) {
                            placing.found.kept(placing.shown(output)); // something else in its place stays
                            return;
                        }
                        makeFolders(output, made, createMode(item.permissions, true));
                        closed.note(item.relative, item.permissions);
                    }
                    return;
                }
                if (placing.resumes(output) ? standsSettled(output, placing) : exists(output)) {
                    // A path the archive holds twice keeps its first member, as the single-member read does.
                    if (!placing.resumes(output) && !placedHere.contains(output))
                        placing.notPlaced(output);
                    if (!placing.resumes(output) || completedHere.contains(output))
                        return;
                    completedHere.insert(output);
                    const MemberSource data = item.link == ArchiveLink::hard ? sourceOf(archive, *format, item.linkTarget) : source;
                    if (completeStanding(item, data, output, meter, placing) != UnfinishedItem::Agreement::differs &&
                        item.link == ArchiveLink::none)
                        madeFiles.insert(safeMemberPath(item.original).value_or(QString()), output);
                    return;
                }
                makeFolders(Paths::deletingLastComponent(output), made);
            } catch (const FileSystemError &error) {
                // Never the hidden name the item is built under: the member that found a file
                // where its folder should be.
                if (error.errorNumber() == ENOTDIR) {
                    if (!placing.resumes(output))
                        throw ArchiveError::extractFailed(item.original, QStringLiteral("Not a folder"));
                    placing.found.kept(placing.shown(output)); // below something else in a folder's place
                    return;
                }
                throw;
            }
            if (!placeMember(archive, *format, item, source, output, madeFiles, meter, placing)) {
                placing.notPlaced(output);
                return;
            }
            placedHere.insert(output);
            if (made)
                made->addFile(output);
            // Keyed by the member's own path, which is what a hard link names.
            if (item.link == ArchiveLink::none)
                madeFiles.insert(safeMemberPath(item.original).value_or(QString()), output);
        });
    };

    // Builds the item under its own name at the target with `make`: what that made goes again on
    // a failure or a cancel; once complete, it is put on disk before its marks go, and stays
    // marked where that fails.
    const auto buildInPlace = [&](const std::function<void(Made *)> &make) {
        Made made;
        try {
            make(&made);
            checkCancel(meter);
        } catch (const FileSystemError &error) {
            made.undo();
            rethrowForItem(error, target, target, target);
        } catch (...) {
            made.undo();
            throw;
        }
        closed.apply(target);
        try {
            placing.finish(target);
        } catch (const FileSystemError &error) {
            rethrowForItem(error, target, target, target);
        }
        if (leftOut)
            *leftOut << specials;
    };

    if (leftover) {
        // Completed where it stands, under its own name, as the stopped run wrote it.
        placing.noteRenamesRefused();
        placing.sweep(parent);
        if (!isDirectory) {
            const std::optional<timespec> begun = leftover->begun();
            UnfinishedItem::Mark mark;
            if (const int error = mark.begin(parentFolder.get(), native(leaf), &leftover))
                throw TransferError::system(error);
            const MemberSource data = sourceOf(archive, *format, single.link == ArchiveLink::hard ? single.linkTarget : entryPath);
            if (completeMember(single, data, target, meter, begun) != UnfinishedItem::Agreement::differs) {
                // On disk before its marker goes.
                if (const int error = UnfinishedItem::syncFolder(parentFolder.get()))
                    throw TransferError::system(error);
                mark.finish();
                placing.found.completed(name);
                return;
            }
            // Holding anything else, it is the user's: kept as it is, and in the way.
            mark.finish();
            placing.found.kept(name);
            if (!overwrite)
                throw ArchiveError::alreadyExists(name);
        } else {
            placing.beginTree(parentFolder.get(), target, &leftover);
            closed.note(QString(), ownPermissions);
            buildInPlace([&](Made *made) { placeBelow(target, made); });
            return;
        }
    }

    // A folder over a folder merges into it, as a local copy does: the new tree is built inside
    // the old folder, on its volume, and each of its files then replaces the file of its path by a
    // rename, while what only the old folder holds stays. Any other item the new one replaces is
    // swapped out and goes to the Trash: when no Trash can take it, refuse before anything is
    // written, as the copy engine does, instead of leaving it in a hidden folder.
    struct stat before;
    const bool present = ::lstat(native(target).constData(), &before) == 0;
    const bool merging = isDirectory && present && S_ISDIR(before.st_mode);
    if (present && !merging && (isDirectory || S_ISDIR(before.st_mode)))
        FreedesktopTrash::canFor(LocalPath::fromString(target));

    makeFolders(parent, nullptr);
    if (!parentFolder)
        parentFolder.reset(::open(native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The copy engine's temporary names: what a killed copy leaves is swept like a copy's, here
    // and now for what killed ones left before.
    const QString stageIn = merging ? target : parent;
    const UniqueFd stageFolder(::open(native(stageIn).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (merging ? O_NOFOLLOW : 0)));
    // From here on a system failure is the item's own, said as a copy's ("<item>: <reason>").
    if (!stageFolder || !parentFolder)
        throw TransferError::system(errno);
    TransferNames::removeLeftovers(stageFolder.get());
    QByteArray stagingName;
    UniqueFd stagingHeld; // the staging folder's lock, while anything of this call is in it
    // A copy of the members built aside: it goes whole with a stopped run, whatever it holds.
    if (const int error = TransferNames::createHeld(
            stageFolder.get(), stagingName, stagingHeld,
            [&](const char *candidate) { return TransferNames::makeFolder(stageFolder.get(), candidate, 0700); }, true,
            native(leaf)))
        throw TransferError::system(error);
    // A folder that renames nothing (bindfs --rename-deny) takes no item built aside: a new item
    // is built under its own name there, as the system's tools write.
    // Nor one whose renames change what they carry (fusefat loses what a folder holds and stamps
    // a file with the time of the rename).
    const bool refused = !present && refusesRenames(stageFolder.get(), stagingName);
    const bool renamesChange = !folderRenamesKeepContents(stageFolder.get());
    const bool direct = refused || (!present && renamesChange);
    if (direct)
        ::unlinkat(stageFolder.get(), stagingName.constData(), AT_REMOVEDIR);
    const QString staging = stageIn + QLatin1Char('/') + Paths::fromNative(stagingName);
    // What is built aside is written under its own names too where renames restamp files: the
    // one rename into place is then the only one whose stamp has to be undone.
    if (refused || renamesChange)
        placing.noteRenamesRefused();
    // Builds the item at `built`: the file, or the folder with its members. Where it is built
    // under its own name, `made` notes what it made, to take that back, and a name taken meanwhile
    // ends the copy; a folder built so stands marked unfinished as one item while it is built.
    const auto build = [&](const QString &built, Made *made) {
        if (!isDirectory) {
            if (!placeMember(archive, *format, single, sourceOf(archive, *format, entryPath), built, {}, meter, placing) && made)
                throw ArchiveError::alreadyExists(name);
            return;
        }
        // A folder merged into keeps its own mode.
        if (!merging) {
            if (made)
                placing.beginTree(parentFolder.get(), built, nullptr);
            if (::mkdir(native(built).constData(), createMode(ownPermissions, true)) != 0) {
                if (made && errno == EEXIST)
                    throw ArchiveError::alreadyExists(name);
                throwErrno(errno, QStringLiteral("create"), built);
            }
            if (made)
                made->addFolder(built);
            closed.note(QString(), ownPermissions);
        }
        placeBelow(built, made);
    };
    if (direct) {
        buildInPlace([&](Made *made) { build(target, made); });
        return;
    }
    placing.writesAside(staging);
    // A merge takes the contents of the staging folder; anything else the item built in it.
    const QString built = merging ? staging : staging + QLatin1Char('/') + leaf;
    auto dropStaging = [&] { TreeRemoval::removeTree(stageFolder.get(), stagingName.constData(), true); };
    bool swapped = false;
    bool emptied = false; // swapped in without what it held (fusefat)
    try {
        build(built, nullptr);
        checkCancel(meter);

        if (merging) {
            // The copy engine's merge, with its checks made before the old folder changes: no new
            // link may replace what it leads to, and every item of the other kind that goes to the
            // Trash must have a Trash that takes it. From then on the merge runs to its end or to
            // its first failure; what was merged until then stays merged.
            const LocalPath newTree = LocalPath::fromString(built);
            const TransferPlan plan =
                TransferPlan::walk(newTree, std::nullopt, [&] { return meter && meter->isCancelled(); });
            TransferReplace::checkMerge(plan, newTree.native(), LocalPath::fromString(target));
            checkCancel(meter);
            closed.dropExisting(target);
            TransferReplace::merge(stageFolder.get(), stagingName, LocalPath::fromString(target));
        } else {
            // Into place: a free name takes the new item as it stands; a file over a file is one
            // rename; anything else swaps the two, and the old one goes to the Trash.
            struct stat old;
            const bool taken = ::lstat(native(target).constData(), &old) == 0;
            swapped = taken && (isDirectory || S_ISDIR(old.st_mode));
            // Without leave to overwrite, what appeared there during the extraction stays.
            if (taken && !overwrite)
                throw ArchiveError::alreadyExists(name);
            // A file's times as written, which a medium that restamps what it renames loses.
            struct stat builtStatus {};
            if (!isDirectory && ::lstat(native(built).constData(), &builtStatus) != 0)
                throwErrno(errno, QStringLiteral("rename"), target);
            const auto keepTimes = [&] {
                if (!isDirectory)
                    keepTimesOfRenamed(stageFolder.get(), native(leaf).constData(), builtStatus);
            };
            if (!taken) {
                const int held = isDirectory ? namesInFolder(AT_FDCWD, native(built).constData()) : -1;
                const int error =
                    FlaggedRename::withoutReplacing(AT_FDCWD, native(built).constData(), AT_FDCWD, native(target).constData());
                if (error == EEXIST)
                    throw ArchiveError::alreadyExists(name);
                if (error != 0)
                    throwErrno(error, QStringLiteral("rename"), target);
                if (namesInFolder(AT_FDCWD, native(target).constData()) < held) {
                    // Renamed without what it held, which is lost: the emptied folder is no copy.
                    TreeRemoval::removeTree(AT_FDCWD, native(target).constData(), true);
                    throw TransferError::notPlaced(leaf, EIO);
                }
                keepTimes();
            } else {
                const QByteArray aside = asideOf(target);
                const int held = isDirectory ? namesInFolder(AT_FDCWD, native(built).constData()) : -1;
                bool leftAside = false;
                const int error = swapped ? FlaggedRename::renameAt(AT_FDCWD, native(built).constData(), AT_FDCWD,
                                                                    native(target).constData(), RENAME_EXCHANGE, aside, {},
                                                                    &leftAside)
                                          : ::rename(native(built).constData(), native(target).constData()) == 0 ? 0 : errno;
                if (error != 0) {
                    swapped = false;
                    // A swap in three renames could not finish: the old item is where it says.
                    if (leftAside)
                        throw TransferError::keptAside(name, error, Paths::fromNative(aside));
                    // As the copy engine says it where the folder renames nothing: the old item stays.
                    if (FlaggedRename::refused(error))
                        throw TransferError::notReplaced(leaf, error);
                    throwErrno(error, QStringLiteral("rename"), target);
                }
                emptied = namesInFolder(AT_FDCWD, native(target).constData()) < held;
                keepTimes();
            }
        }
    } catch (const FileSystemError &error) {
        dropStaging();
        rethrowForItem(error, target, staging, built);
    } catch (...) {
        dropStaging();
        throw;
    }
    if (emptied) {
        // The old item goes back to its place, and the emptied folder with the staging folder.
        const QString kept = putBack(built, target);
        if (kept != built)
            dropStaging();
        if (kept.isEmpty())
            throw TransferError::notPlaced(leaf, EIO);
        throw TransferError::keptAside(name, EIO, kept);
    }
    if (swapped) {
        // The old item now lies in the staging folder under its own name, on its way to the
        // Trash. Should the Trash refuse it (a full disk refuses its record), it goes back to its
        // place and the new item is withdrawn: left in the staging folder, a sweep would take it.
        try {
            FreedesktopTrash::trashAs(LocalPath::fromString(built), LocalPath::fromString(target));
        } catch (const UserError &error) {
            const QString kept = putBack(built, target);
            if (kept != built)
                dropStaging();
            if (kept.isEmpty())
                throw;
            throw UserError(error.message() + QStringLiteral("\nThe replaced item is kept as ") + VisibleText::line(kept));
        }
    }
    // Once in place: a folder that denies its owner writing could not have been moved there (nor
    // back, had the Trash refused the old item).
    closed.apply(target);
    // After a merge the staging folder holds the emptied folders that went into old ones.
    if (merging)
        dropStaging();
    else
        ::rmdir(native(staging).constData());
    if (leftOut)
        *leftOut << specials;
}

} // namespace ArchiveExtraction
