#include "Services/Transfer/TransferSupport.h"

#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Platform/MountChanges.h"
#include "Platform/ProcessOwner.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TreeRemoval.h"
#include "Services/Transfer/UnfinishedItem.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <tuple>

void TransferContext::checkCancelled() const
{
    if (cancelled())
        throw TransferCancelled();
}

int readNames(DIR *dir, std::vector<QByteArray> &names)
{
    for (;;) {
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d)
            return errno;
        if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
            continue;
        names.emplace_back(d->d_name);
    }
}

int readNames(int folder, std::vector<QByteArray> &names)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        return error;
    }
    const int error = readNames(dir, names);
    ::closedir(dir);
    return error;
}

namespace {
std::atomic<TransferSupportSeams::BetweenTries> betweenUnlinkTries{nullptr};
// How long an unlink refused on a FUSE mount is tried again: far past the moment a busy daemon
// takes to handle a release, and short enough where the mount refuses every removal (bindfs
// --delete-deny).
constexpr auto unlinkRetried = std::chrono::seconds(2);
} // namespace

int unlinkClosedFile(int folder, const char *name)
{
    if (::unlinkat(folder, name, 0) == 0)
        return 0;
    const int refused = errno;
    struct statfs fs;
    struct stat was;
    if ((refused != EPERM && refused != EBUSY) || ::fstatfs(folder, &fs) != 0 ||
        static_cast<unsigned long>(fs.f_type) != 0x65735546 /* FUSE */ ||
        ::fstatat(folder, name, &was, AT_SYMLINK_NOFOLLOW) != 0)
        return refused;
    const auto until = std::chrono::steady_clock::now() + unlinkRetried;
    auto pause = std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
        if (const TransferSupportSeams::BetweenTries call = betweenUnlinkTries.load())
            call(folder, name);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        // Only the very file: another that took the name meanwhile is not this one's to remove.
        struct stat now;
        if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (now.st_dev != was.st_dev || now.st_ino != was.st_ino)
            return refused;
        if (::unlinkat(folder, name, 0) == 0)
            return 0;
        if (errno != EPERM && errno != EBUSY)
            return errno;
    }
    return refused;
}

namespace TransferSupportSeams {
void setBetweenUnlinkTries(BetweenTries call)
{
    betweenUnlinkTries = call;
}
} // namespace TransferSupportSeams

int namesInFolder(int folder, const char *name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<QByteArray> names;
    const int error = readNames(fd, names);
    ::close(fd);
    return error ? -1 : int(names.size());
}

namespace {

// Mounts (device and mount id) whose folder renames were tried in this run, with the outcome;
// forgotten when the mount table changes, whose numbers go to later mounts.
std::mutex triedLock; // guards `tried` and `triedMounts`
std::map<std::tuple<quint32, quint32, quint64>, bool> tried;
quint64 triedMounts = 0;

void forgetTriedIfRemounted()
{
    if (const quint64 now = MountChanges::generation(); now != triedMounts) {
        tried.clear();
        triedMounts = now;
    }
}

bool triedRenameKeeps(int folder)
{
    QByteArray name;
    int inner = -1;
    if (TransferNames::createUnique(name, [&](const char *candidate) {
            WriteJournal::announceTemporary(folder, candidate, {}, true);
            inner = TransferNames::makeFolder(folder, candidate, 0700);
            return inner < 0 ? -1 : 0;
        }))
        return true; // nothing can be built here to lose
    WriteJournal::noteTemporary(folder, name);
    const auto removeProbe = [&] { TreeRemoval::removeTree(folder, name.constData(), true); };
    const int file = ::openat(inner, "probe", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ::close(inner); // closed before the rename, as a built folder is
    if (file < 0) {
        removeProbe();
        return true;
    }
    ::close(file);
    QByteArray moved;
    if (TransferNames::createUnique(moved, [&](const char *candidate) {
            WriteJournal::announceTemporary(folder, candidate, {}, true);
            errno = FlaggedRename::withoutReplacing(folder, name.constData(), folder, candidate);
            return errno == 0 ? 0 : -1;
        }) != 0) {
        removeProbe(); // a mount that renames nothing loses nothing by a rename
        return true;
    }
    name = moved;
    WriteJournal::noteTemporary(folder, name);
    const bool keeps = namesInFolder(folder, name.constData()) == 1;
    removeProbe();
    return keeps;
}

} // namespace

namespace {

std::optional<std::tuple<quint32, quint32, quint64, qint64>> folderIdOf(int folder)
{
    struct statx st;
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    const qint64 born = st.stx_mask & STATX_BTIME ? qint64(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec : 0;
    return std::make_tuple(st.stx_dev_major, st.stx_dev_minor, quint64(st.stx_ino), born);
}

} // namespace

void FoldersOfThisRun::forgetIfRemounted()
{
    if (const quint64 now = MountChanges::generation(); now != m_mounts) {
        m_folders.clear();
        m_mounts = now;
    }
}

bool FoldersOfThisRun::contains(int folder)
{
    const auto id = folderIdOf(folder);
    std::lock_guard guard(m_lock);
    forgetIfRemounted();
    return id && m_folders.count(*id);
}

bool FoldersOfThisRun::note(int folder)
{
    const auto id = folderIdOf(folder);
    std::lock_guard guard(m_lock);
    forgetIfRemounted();
    return id && m_folders.insert(*id).second;
}

bool folderRenamesKeepContents(int folder)
{
    struct statx st;
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0)
        return true;
    const auto key = std::make_tuple(st.stx_dev_major, st.stx_dev_minor, quint64(st.stx_mask & STATX_MNT_ID ? st.stx_mnt_id : 0));
    {
        std::lock_guard guard(triedLock);
        forgetTriedIfRemounted();
        if (const auto known = tried.find(key); known != tried.end())
            return known->second;
    }
    const bool keeps = triedRenameKeeps(folder);
    std::lock_guard guard(triedLock);
    tried.emplace(key, keeps);
    return keeps;
}

void keepTimesOfRenamed(int folder, const char *name, const struct stat &before)
{
    if (S_ISDIR(before.st_mode))
        return;
    // As the file system answers now, past what the kernel remembers: almost every rename keeps
    // the time, and the mount is then never tried.
    struct statx now;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME, &now) != 0 ||
        (now.stx_mtime.tv_sec == before.st_mtim.tv_sec && now.stx_mtime.tv_nsec == before.st_mtim.tv_nsec) ||
        folderRenamesKeepContents(folder))
        return;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW); // a time is no reason to fail
}

bool renameLosesContents(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The mount is asked first, once per run: almost every mount keeps what a folder holds, and
    // a folder of many names is then never read for this.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool keeps = folderRenamesKeepContents(folder);
    ::close(folder);
    if (keeps)
        return false;
    // Only a folder that holds anything loses it; its first name tells.
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return false;
    bool holds = false;
    while (const dirent *d = ::readdir(dir))
        if (!(d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))) {
            holds = true;
            break;
        }
    ::closedir(dir);
    return holds;
}

QString contentsLostReason()
{
    return QStringLiteral("this medium loses what a folder holds when the folder is renamed or moved on it");
}

namespace TransferNames {

namespace {

const QByteArray prefix = ".Quorin-";
const QByteArray suffix = ".part";
const QByteArray movedSuffix = ".moved";
const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int randomLength = 8;

} // namespace

QByteArray temporary(Kind kind, const QByteArray &original)
{
    QByteArray name = prefix + ProcessOwner::self();
    for (int i = 0; i < randomLength; ++i)
        name += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    if (kind == Kind::unfinishedCopy)
        return name + suffix;
    if (!original.isEmpty()) {
        // Well within any medium's longest name, and cut between whole characters.
        qsizetype length = std::min<qsizetype>(original.size(), 96);
        while (length > 0 && length < original.size() && (uchar(original[length]) & 0xC0) == 0x80)
            --length;
        name += '-' + original.left(length);
    }
    return name + movedSuffix;
}

Leftover leftoverOf(const QByteArray &name)
{
    if (!name.startsWith(prefix))
        return {};
    if (isUnfinishedCopy(name))
        return {Leftover::Kind::unfinishedCopy, {}};
    if (!name.endsWith(movedSuffix))
        return {};
    const QByteArrayView middle = QByteArrayView(name).sliced(prefix.size(), name.size() - prefix.size() - movedSuffix.size());
    const qsizetype owner = ProcessOwner::ownerLength(middle);
    if (owner < 0 || middle.size() - owner < randomLength ||
        !std::all_of(middle.begin() + owner, middle.begin() + owner + randomLength,
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
        return {};
    const QByteArrayView rest = middle.sliced(owner + randomLength);
    if (rest.isEmpty())
        return {Leftover::Kind::moved, {}};
    if (rest.size() < 2 || rest[0] != '-')
        return {};
    return {Leftover::Kind::moved, rest.sliced(1).toByteArray()};
}

bool isUnfinishedCopy(const QByteArray &name)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QByteArrayView middle = QByteArrayView(name).sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
    const qsizetype owner = ProcessOwner::ownerLength(middle);
    if (owner < 0 || middle.size() - owner != randomLength)
        return false;
    return std::all_of(middle.begin() + owner, middle.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool ownerRuns(const QByteArray &name)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return true;
    return ProcessOwner::runs(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

bool hold(int folder, const char *name, int fd)
{
    // Waits: a sweep that has the lock lets go once it has removed what it took for left over.
    int locked;
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // A file system without locks cannot say; the name alone is checked then.
    struct stat mine;
    struct stat named;
    return ::fstat(fd, &mine) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

int makeFolder(int folder, const char *name, mode_t mode)
{
    if (::mkdirat(folder, name, mode) != 0)
        return -1;
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::unlinkat(folder, name, AT_REMOVEDIR);
        errno = error;
    }
    return fd;
}

namespace {

// The "<pid>-<start>-" a temporary name of the program's shape carries; empty for another name.
QByteArray ownerOf(const QByteArray &name)
{
    if (!name.startsWith(prefix))
        return {};
    const qsizetype length = ProcessOwner::ownerLength(QByteArrayView(name).sliced(prefix.size()));
    return length < 0 ? QByteArray() : name.mid(prefix.size(), length);
}

} // namespace

Temporary removeTemporary(int folder, const QByteArray &name)
{
    if (!isUnfinishedCopy(name))
        return Temporary::notOurs;
    const QByteArray owner = ownerOf(name);
    const std::optional<WriteJournal::Temporary> proof = WriteJournal::findTemporary(folder, name, owner);
    if (!proof)
        return Temporary::notOurs;
    if (proof->writerRuns)
        return Temporary::writing;
    const WriteJournal::Look now = WriteJournal::Look::of(folder, name.constData());
    if (!now.exists())
        return Temporary::removed;
    // A copy of what stands elsewhere, which its run would have taken back on any failure.
    if (proof->scratch)
        return TreeRemoval::removeUnclaimed(folder, name.constData()) ? Temporary::removed : Temporary::writing;
    // Any other temporary may hold what stands nowhere else (a save's new text, an item a move
    // set aside): the very item the run recorded goes with what it holds, a folder only while it
    // still has the mode the run made it with. One only announced (the run stopped before its
    // note) is the run's by its name, and goes only while nothing is in it.
    const bool empty = now.type == S_IFDIR ? namesInFolder(folder, name.constData()) == 0 : now.type == S_IFREG && now.size == 0;
    // Holding nothing, it loses nothing by going, whatever a replugged stick says of its inode.
    const bool asLeft = empty || (proof->look.exists() && (now.type == S_IFDIR ? proof->look.sameItem(now) && (now.mode & 07777) == 0700
                                                                               : proof->look.sameItem(now)));
    if (asLeft && TreeRemoval::removeUnclaimed(folder, name.constData()))
        return Temporary::removed;
    return asLeft ? Temporary::writing : Temporary::kept; // held by someone after all, or changed
}

bool isOwnTemporary(int folder, const QByteArray &name)
{
    const QByteArray owner = ownerOf(name);
    return !owner.isEmpty() && WriteJournal::findTemporary(folder, name, owner).has_value();
}

void removeLeftovers(int folder, std::vector<QByteArray> *kept)
{
    // One look per folder and run: a big folder is not read again for every item of a batch.
    static FoldersOfThisRun swept;
    if (!swept.note(folder))
        return;
    std::vector<QByteArray> names;
    readNames(folder, names);
    QSet<QByteArray> gone; // the runs whose temporaries here went
    for (const QByteArray &name : names) {
        if (!isUnfinishedCopy(name) || ownerRuns(name))
            continue;
        const Temporary removed = removeTemporary(folder, name);
        if (removed == Temporary::removed)
            gone.insert(ownerOf(name));
        if (removed != Temporary::kept || !kept)
            continue;
        const std::optional<WriteJournal::Temporary> proof = WriteJournal::findTemporary(folder, name, ownerOf(name));
        kept->push_back(proof && !proof->item.isEmpty() ? proof->item + " (" + name + ")" : name);
        WriteJournal::forgetTemporary(folder, name, ownerOf(name));
        gone.insert(ownerOf(name));
    }
    // What those runs recorded here is gone: their logs go once they name nothing that stands.
    for (const QByteArray &owner : std::as_const(gone))
        WriteJournal::letGoOfGone(folder, owner);
}

QByteArray listedName(int folder, const QByteArray &name)
{
    struct stat item;
    if (::fstatat(folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    std::vector<QByteArray> names;
    readNames(folder, names);
    if (std::find(names.begin(), names.end(), name) != names.end())
        return name;
    // A file system of numbers made up per name (many FUSE ones) gives the two names different
    // inodes: a name that differs only in case is taken first.
    const QString folded = Paths::fromNative(name).normalized(QString::NormalizationForm_C).toCaseFolded();
    QByteArray alike;
    for (const QByteArray &listed : names) {
        struct stat st;
        if (::fstatat(folder, listed.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (st.st_dev == item.st_dev && st.st_ino == item.st_ino)
            return listed;
        if (alike.isEmpty() && (st.st_mode & S_IFMT) == (item.st_mode & S_IFMT) &&
            Paths::fromNative(listed).normalized(QString::NormalizationForm_C).toCaseFolded() == folded)
            alike = listed;
    }
    return alike;
}

QByteArray foldedName(int folder, const QByteArray &name)
{
    const QString shown = Paths::fromNative(name);
    QString turned = shown.toUpper();
    if (turned == shown)
        turned = shown.toLower();
    const QByteArray other = Paths::toNative(turned);
    struct stat st;
    if (other == name || ::fstatat(folder, other.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    const QByteArray listed = listedName(folder, name);
    return listed == name ? QByteArray() : listed;
}

} // namespace TransferNames
