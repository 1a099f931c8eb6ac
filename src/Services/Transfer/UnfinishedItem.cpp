#include "Services/Transfer/UnfinishedItem.h"

#include "Platform/PrivateFileWriter.h"
#include "Platform/ProcessOwner.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QCryptographicHash>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace UnfinishedItem {

namespace {

const QByteArray suffix = ".quorin-writing";
const QByteArray header = "quorin-unfinished\n";
// Well within any medium's longest name (255 bytes) with the dot and the suffix around it.
constexpr qsizetype longestKeptName = 200;

// What a marker records: the process that writes, the item's name, and once it is made the
// item's identity (kind, inode, and birth time where the file system tells it).
struct Record {
    QByteArray writer;
    QByteArray name;
    bool made = false;
    unsigned kind = 0;
    quint64 inode = 0;
    bool bornKnown = false;
    qint64 born = 0;
};

struct Identity {
    unsigned kind = 0;
    quint64 inode = 0;
    bool bornKnown = false;
    qint64 born = 0;
    qint64 changed = 0;
    quint64 size = 0;
};

qint64 nanoseconds(const struct statx_timestamp &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::optional<Identity> identityOf(int folder, const char *name, int flags)
{
    struct statx st;
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME | STATX_SIZE, &st) != 0)
        return std::nullopt;
    Identity id;
    id.kind = st.stx_mode & S_IFMT;
    id.inode = st.stx_ino;
    id.bornKnown = (st.stx_mask & STATX_BTIME) != 0;
    id.born = id.bornKnown ? nanoseconds(st.stx_btime) : 0;
    id.changed = nanoseconds(st.stx_ctime);
    id.size = st.stx_size;
    return id;
}

QByteArray madeLine(const Identity &id)
{
    return "made " + QByteArray::number(id.kind) + ' ' + QByteArray::number(id.inode) + ' ' +
           QByteArray::number(id.bornKnown ? 1 : 0) + ' ' + QByteArray::number(id.born) + '\n';
}

// The record of an open marker; none when it is not one of this program's (an empty marker is:
// its writer was stopped before it wrote a word, and made nothing yet).
std::optional<Record> readRecord(int fd)
{
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
    if (n < 0)
        return std::nullopt;
    text.truncate(n);
    Record record;
    if (text.isEmpty())
        return record;
    if (!text.startsWith(header))
        return std::nullopt;
    for (const QByteArray &line : text.mid(header.size()).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "writer")
            record.writer = words[1];
        else if (words.size() == 2 && words[0] == "name")
            record.name = QByteArray::fromHex(words[1]);
        else if (words.size() == 5 && words[0] == "made") {
            bool ok[4];
            record.kind = words[1].toUInt(&ok[0]);
            record.inode = words[2].toULongLong(&ok[1]);
            record.bornKnown = words[3].toInt(&ok[2]) == 1;
            record.born = words[4].toLongLong(&ok[3]);
            record.made = ok[0] && ok[1] && ok[2] && ok[3];
        }
    }
    return record;
}

// A second name of the item beside its marker, where the medium takes one: while it stands the
// item's inode number cannot go to another file, so that a file put in the item's place after a
// kill is told from it even where the file system tells no birth time.
QByteArray holdName(const QByteArray &marker)
{
    return marker + "-item";
}

bool sameItem(const Record &record, const Identity &now)
{
    return record.made && record.kind == now.kind && record.inode == now.inode &&
           (!record.bornKnown || !now.bornKnown || record.born == now.born);
}

// Whether the open file is still the one `name` names in the folder.
bool stillNames(int folder, const QByteArray &name, int fd)
{
    struct stat mine, named;
    return ::fstat(fd, &mine) == 0 && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Lets go of the marker, then removes it while its name still names it: a FUSE mount that renames
// nothing cannot remove a file that is open.
void removeMarker(int folder, const QByteArray &marker, UniqueFd &fd)
{
    struct stat mine;
    const bool known = fd && ::fstat(fd.get(), &mine) == 0;
    fd.reset();
    struct stat named;
    if (known && ::fstatat(folder, marker.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == mine.st_dev &&
        named.st_ino == mine.st_ino)
        ::unlinkat(folder, marker.constData(), 0);
}

// Settles the item whose marker, `marker`, stands in the folder; `name` is the item's name as
// the caller knows it (empty: as the marker records it).
Found settleMarker(int folder, const QByteArray &marker, QByteArray name, QByteArray *removedName = nullptr)
{
    UniqueFd fd(::openat(folder, marker.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return Found::none;
    // A file system without locks leaves the writer's process to tell.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return Found::writing;
    // The lock may have been taken on a marker that was replaced meanwhile.
    if (!stillNames(folder, marker, fd.get()))
        return Found::none;
    const std::optional<Record> record = readRecord(fd.get());
    if (!record)
        return Found::none;
    // A writer in another pid namespace holds its lock, which was free here: its id means
    // nothing here, and a process of this namespace of that id and start is not it.
    if (!record->writer.isEmpty() && ProcessOwner::runs(record->writer))
        return Found::writing;
    if (name.isEmpty())
        name = record->name;
    if (name.isEmpty() || name.contains('/') || markerName(name) != marker) {
        // Stopped before it recorded its item, it made none.
        removeMarker(folder, marker, fd);
        return Found::markerOnly;
    }
    const QByteArray hold = holdName(marker);
    const std::optional<Identity> held = identityOf(folder, hold.constData(), 0);
    const std::optional<Identity> now = identityOf(folder, name.constData(), 0);
    bool ours = now && (held ? held->kind == S_IFREG && now->kind == S_IFREG && held->inode == now->inode
                             : sameItem(*record, *now));
    if (now && !held && !record->made) {
        // Stopped between making the item and recording it: an empty item made after the marker.
        const bool empty = now->kind == S_IFDIR ? namesInFolder(folder, name.constData()) == 0
                                                : now->kind == S_IFREG && now->size == 0;
        const qint64 marked = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        ours = empty && now->changed >= marked;
    }
    if (ours) {
        const int removed = now->kind == S_IFDIR ? TreeRemoval::removeTree(folder, name.constData(), true)
                                                 : ::unlinkat(folder, name.constData(), 0) == 0 ? 0 : errno;
        if (removed != 0 && removed != ENOENT)
            return Found::writing; // the item stays, and so does what tells it unfinished
    }
    if (held && held->kind == S_IFREG)
        ::unlinkat(folder, hold.constData(), 0);
    removeMarker(folder, marker, fd);
    if (ours && removedName)
        *removedName = name;
    return ours ? Found::removed : Found::markerOnly;
}

} // namespace

QByteArray markerName(const QByteArray &name)
{
    if (name.size() <= longestKeptName)
        return '.' + name + suffix;
    // Cut between whole characters, and told apart from other long names by a digest of the whole.
    qsizetype length = longestKeptName;
    while (length > 0 && (uchar(name[length]) & 0xC0) == 0x80)
        --length;
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16);
    return '.' + name.left(length) + '~' + digest + suffix;
}

bool isMarkerName(const QByteArray &name)
{
    return name.size() > suffix.size() + 1 && name.startsWith('.') && name.endsWith(suffix);
}

Found settle(int folder, const QByteArray &name)
{
    const Found found = settleMarker(folder, markerName(name), name);
    if (found != Found::none)
        return found;
    // The stand-in a rename that never replaces puts under the name first, where the medium
    // lacks the flag for it (FlaggedRename): empty, of no access bits. A kill before the item
    // came over it leaves it, holding nothing of anyone's, to be taken for the item.
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_size == 0
        && (st.st_mode & 07777) == 0 && st.st_nlink == 1 && st.st_uid == ::geteuid()
        && ::unlinkat(folder, name.constData(), 0) == 0)
        return Found::removed;
    return Found::none;
}

Found settleAt(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder ? settle(folder.get(), path.mid(slash + 1)) : Found::none;
}

std::vector<QByteArray> settleAll(int folder, const std::vector<QByteArray> &names)
{
    std::vector<QByteArray> removed;
    for (const QByteArray &name : names)
        if (isMarkerName(name)) {
            QByteArray item;
            if (settleMarker(folder, name, {}, &item) == Found::removed)
                removed.push_back(item);
        }
    return removed;
}

Mark::~Mark()
{
    if (!m_fd)
        return;
    // Failed or cancelled: the caller removed the item it made, or could not; an unfinished item
    // that still stands keeps its marker.
    const std::optional<Identity> now = identityOf(m_folder, m_name.constData(), 0);
    if (now && m_recorded && now->kind == (m_item.st_mode & S_IFMT) && now->inode == m_item.st_ino) {
        m_fd.reset();
        return;
    }
    release();
}

int Mark::begin(int folder, const QByteArray &name)
{
    m_folder = folder;
    m_name = name;
    m_marker = markerName(name);
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(::openat(folder, m_marker.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno != EEXIST)
                return errno;
            const Found found = settle(folder, name);
            if (found == Found::writing || found == Found::none)
                return EEXIST;
            continue;
        }
        // A settle that took the new marker for a leftover between its making and the lock
        // removed it: made again.
        if (!TransferNames::hold(folder, m_marker.constData(), fd.get()))
            continue;
        if (!PrivateFileWriter::writeAll(fd.get(), header + "writer " + ProcessOwner::self() + "\nname " + name.toHex() + '\n')) {
            const int error = errno;
            removeMarker(folder, m_marker, fd);
            return error;
        }
        m_fd = std::move(fd);
        return 0;
    }
    return EEXIST;
}

int Mark::made(int fd)
{
    const std::optional<Identity> id = identityOf(fd, "", AT_EMPTY_PATH);
    if (!id || ::fstat(fd, &m_item) != 0)
        return errno ? errno : EIO;
    if (!PrivateFileWriter::writeAll(m_fd.get(), madeLine(*id)))
        return errno;
    m_recorded = true;
    // Where the medium takes no second name (a FAT stick, a folder), the record alone tells it.
    if (id->kind == S_IFREG && ::linkat(m_folder, m_name.constData(), m_folder, holdName(m_marker).constData(), 0) == 0)
        m_held = true;
    return 0;
}

void Mark::finish()
{
    if (m_fd)
        release();
}

void Mark::release()
{
    struct stat held;
    const QByteArray hold = holdName(m_marker);
    if (m_held && ::fstatat(m_folder, hold.constData(), &held, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == m_item.st_ino &&
        held.st_dev == m_item.st_dev)
        ::unlinkat(m_folder, hold.constData(), 0);
    m_held = false;
    removeMarker(m_folder, m_marker, m_fd);
}

void Mark::finishWith(Marks &marks, const QByteArray &folderPath)
{
    if (!m_fd)
        return;
    Marks::Kept kept{folderPath, m_name, m_marker, {}, m_held, m_item};
    if (::fstat(m_fd.get(), &kept.markerId) != 0) {
        release(); // cannot be told again by name: gone at once, as before a batch
        return;
    }
    // The lock goes with the descriptor; the writer recorded in the marker still runs, which
    // tells a look from elsewhere that the item is being written.
    m_fd.reset();
    m_held = false;
    const std::lock_guard guard(marks.m_lock);
    marks.m_kept.push_back(std::move(kept));
}

void Marks::finish()
{
    std::vector<Kept> kept;
    {
        const std::lock_guard guard(m_lock);
        kept.swap(m_kept);
    }
    if (kept.empty())
        return;
    UniqueFd folder;
    QByteArray open;
    bool synced = false;
    for (const Kept &item : kept) {
        if (!folder || open != item.folder) {
            folder = UniqueFd(::open(item.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            open = item.folder;
            if (!folder)
                continue; // the markers stay for a later run
        }
        // Every item of the batch on disk before any marker goes.
        if (!synced && ::syncfs(folder.get()) != 0)
            return;
        synced = true;
        struct stat named;
        const QByteArray hold = holdName(item.marker);
        if (item.held && ::fstatat(folder.get(), hold.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == item.item.st_dev && named.st_ino == item.item.st_ino)
            ::unlinkat(folder.get(), hold.constData(), 0);
        if (::fstatat(folder.get(), item.marker.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == item.markerId.st_dev && named.st_ino == item.markerId.st_ino)
            ::unlinkat(folder.get(), item.marker.constData(), 0);
    }
}

} // namespace UnfinishedItem
