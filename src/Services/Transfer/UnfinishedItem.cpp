#include "Services/Transfer/UnfinishedItem.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Platform/PrivateFileWriter.h"
#include "Platform/ProcessOwner.h"

#include <QCryptographicHash>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace UnfinishedItem {

namespace {

using WriteJournal::Look;

const QByteArray suffix = ".quorin-writing";
const QByteArray holdSuffix = "-item";
const QByteArray header = "quorin-unfinished\n";
// Well within any medium's longest name (255 bytes) with the dot and the suffix around it.
constexpr qsizetype longestKeptName = 200;
// Deeper than any folder a write makes; a record never leads further.
constexpr int deepest = 512;

std::atomic<Seams::Sync> syncSeam{nullptr};


// A second name of the item beside its marker, where the medium takes one: while it stands the
// item's inode number cannot go to another file.
QByteArray holdName(const QByteArray &marker)
{
    return marker + holdSuffix;
}

// The latest look the record took of the item with that inode, under any of its names.
Look latestOf(const WriteJournal::Found &record, const Look &now)
{
    const auto it = record.latestByInode.constFind(now.inode);
    return it == record.latestByInode.cend() ? Look() : *it;
}

// Removes the name from the folder while it still names the item `look`.
bool unlinkIfStill(int folder, const QByteArray &name, const Look &look, int flags = 0)
{
    return look.sameItem(Look::of(folder, name.constData())) && ::unlinkat(folder, name.constData(), flags) == 0;
}

// Whether the file `name` in the folder carries the record's token, as the program writes it in
// its markers (a copy of a marker elsewhere carries another record's, or its own path's).
bool carriesToken(int folder, const QByteArray &name, const QByteArray &token)
{
    if (token.isEmpty())
        return false;
    const UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = fd ? ::pread(fd.get(), text.data(), size_t(text.size()), 0) : -1;
    return n > 0 && text.left(n).contains("\ntoken " + token + '\n');
}

// The marker and the second name a record proves the program made.
void removeOwnNames(int folder, const WriteJournal::Found &record)
{
    if (record.markerName.isEmpty())
        return;
    // The second name holds the item the record names; whatever became of the item's own name,
    // this one is the program's and no data goes with it that the item's own name did not hold.
    if (record.item)
        unlinkIfStill(folder, holdName(record.markerName), *record.item);
    // The very marker it made, one that carries the record's token, or the empty file its making
    // left where the run stopped before a word.
    const Look marker = Look::of(folder, record.markerName.constData());
    if (marker.type == S_IFREG && ((record.marker && record.marker->sameItem(marker)) ||
                                   carriesToken(folder, record.markerName, record.token) || (!record.marker && marker.size == 0)))
        ::unlinkat(folder, record.markerName.constData(), 0);
}

// The item name a marker or its second name stands beside: read from the name where it is whole
// in it, else from the marker's text (a long name is cut there). What it says proves nothing; the
// record found by it does.
QByteArray itemNamed(int folder, const QByteArray &name)
{
    QByteArray marker = name.endsWith(holdSuffix) ? name.chopped(holdSuffix.size()) : name;
    if (!isMarkerName(marker))
        return {};
    const QByteArray plain = marker.mid(1, marker.size() - 1 - suffix.size());
    if (markerName(plain) == marker)
        return plain;
    const UniqueFd fd(::openat(folder, marker.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return {};
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = ::pread(fd.get(), text.data(), size_t(text.size()), 0);
    if (n <= 0)
        return {};
    text.truncate(n);
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith("name ")) {
            const QByteArray item = QByteArray::fromHex(line.mid(5));
            return markerName(item) == marker && !item.contains('/') ? item : QByteArray();
        }
    return {};
}

Found settleIn(int folder, const QByteArray &name, int depth, bool forgetKept = true);

// Removes from the open folder, `relative` below the item a stopped run recorded, what the record
// proves that run made and nobody changed since: per file its last look, per folder what it holds;
// an item with a record of its own (written under its own name in there, a temporary) by that.
// True when nothing else is left in it.
bool removeProven(int dir, const QByteArray &relative, const WriteJournal::Found &top, int depth)
{
    std::vector<QByteArray> names;
    if (depth > deepest || readNames(dir, names) != 0)
        return false;
    bool all = true;
    for (const QByteArray &name : names) {
        const QByteArray inner = relative.isEmpty() ? name : relative + '/' + name;
        const Look now = Look::of(dir, name.constData());
        if (!now.exists())
            continue; // gone meanwhile: with its item, for a marker
        const auto recorded = top.inside.constFind(inner);
        const bool made = recorded != top.inside.cend() && recorded->sameItem(now);
        if (now.type == S_IFDIR) {
            if (!made) {
                all = all && settleIn(dir, name, depth + 1) == Found::removed;
                continue;
            }
            const UniqueFd child(::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const bool emptied = child && now.sameItem(Look::of(child.get(), "")) && removeProven(child.get(), inner, top, depth + 1);
            all = all && emptied && ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0;
            continue;
        }
        if (made && latestOf(top, now).unchanged(now)) {
            all = all && ::unlinkat(dir, name.constData(), 0) == 0;
            continue;
        }
        // A marker, or a marker's second name: the program's only where its item's record says
        // so, and settled with that item.
        if (const QByteArray item = itemNamed(dir, name); !item.isEmpty()) {
            settleIn(dir, item, depth + 1);
            all = all && !Look::of(dir, name.constData()).exists();
            continue;
        }
        if (TransferNames::removeTemporary(dir, name) == TransferNames::Temporary::removed) // proven, as it was left
            continue;
        all = all && settleIn(dir, name, depth + 1) == Found::removed;
    }
    return all;
}

// The stand-in of a rename that never replaces, where a record proves the program made it and
// its writer is gone: empty, as it was made.
Found settleStandIn(int folder, const QByteArray &name)
{
    std::optional<WriteJournal::Found> record = WriteJournal::find(folder, name, WriteJournal::Kind::standIn);
    if (!record)
        return Found::none;
    if (record->writerRuns)
        return Found::writing;
    const Look now = Look::of(folder, name.constData());
    // As recorded; or, where the run stopped right after making it, before its note, as it is
    // made: empty, of no access bits (made exclusively where nothing was, right after the record).
    const bool standIn = now.type == S_IFREG && now.size == 0 &&
                         (record->item ? record->item->unchanged(now) : now.mode == 0);
    const bool removed = standIn && ::unlinkat(folder, name.constData(), 0) == 0;
    record->forget();
    return removed ? Found::removed : Found::none;
}

Found settleIn(int folder, const QByteArray &name, int depth, bool forgetKept)
{
    std::optional<WriteJournal::Found> record = WriteJournal::find(folder, name, WriteJournal::Kind::written);
    if (!record)
        return settleStandIn(folder, name);
    if (record->writerRuns)
        return Found::writing;
    const Look now = Look::of(folder, name.constData());
    Found result = Found::markerOnly;
    if (now.exists() && !record->item && record->making) {
        // Stopped between making it and its first note: made exclusively right after the record
        // said so, it is the run's while it holds nothing yet. Holding anything, it holds what
        // someone put there since: kept, as any item changed after a stop.
        const bool empty = now.type == S_IFDIR ? namesInFolder(folder, name.constData()) == 0
                                               : now.type == S_IFREG && now.size == 0;
        result = Found::kept;
        if (empty && ::unlinkat(folder, name.constData(), now.type == S_IFDIR ? AT_REMOVEDIR : 0) == 0) {
            result = Found::removed;
            // Its second name, made before the note that would have named it.
            const QByteArray hold = record->markerName.isEmpty() ? QByteArray() : holdName(record->markerName);
            if (const Look held = hold.isEmpty() ? Look() : Look::of(folder, hold.constData());
                now.type == S_IFREG && held.type == S_IFREG && held.size == 0 && held.inode == now.inode)
                ::unlinkat(folder, hold.constData(), 0);
        }
    } else if (now.exists() && record->item && record->item->sameItem(now)) {
        if (now.type == S_IFDIR) {
            const UniqueFd dir(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const bool emptied = dir && now.sameItem(Look::of(dir.get(), "")) && removeProven(dir.get(), {}, *record, depth);
            result = emptied && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 ? Found::removed : Found::kept;
        } else if (latestOf(*record, now).unchanged(now)) {
            if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
                return Found::writing; // the item stays, and so does what tells it unfinished
            result = Found::removed;
        } else {
            result = Found::kept;
        }
    }
    removeOwnNames(folder, *record);
    if (result != Found::kept || forgetKept)
        record->forget();
    return result;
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

QString keptLine(const QString &name)
{
    return AppLanguages::localized(QStringLiteral("unfinished.kept")).arg(VisibleText::line(name));
}

int syncFolder(int folder)
{
    const Seams::Sync seam = syncSeam.load();
    errno = 0;
    return (seam ? seam(folder) : ::syncfs(folder)) == 0 ? 0 : (errno ? errno : EIO);
}

Found settle(int folder, const QByteArray &name, bool forgetKept)
{
    return settleIn(folder, name, 0, forgetKept);
}

bool unfinishedAt(const QByteArray &path)
{
    return WriteJournal::find(AT_FDCWD, path, WriteJournal::Kind::written).has_value();
}

Found settleAt(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder ? settle(folder.get(), path.mid(slash + 1)) : Found::none;
}

Mark::Mark() = default;

Mark::~Mark()
{
    if (!m_begun)
        return;
    // Failed or cancelled: the caller removed the item it made, or could not; an unfinished item
    // that still stands keeps its marker and its record for a later run.
    if (m_item.exists() && m_item.sameItem(Look::of(m_folder, m_name.constData())))
        return;
    release();
}

int Mark::begin(int folder, const QByteArray &name)
{
    m_folder = folder;
    m_name = name;
    m_marker = markerName(name);
    // What stands kept stays known for what it is: the caller finds it in its way.
    if (const Found found = settle(folder, name, false); found == Found::writing || found == Found::kept)
        return EEXIST;
    m_record = std::make_unique<WriteJournal::Record>();
    const int recorded = m_record->begin(folder, name, WriteJournal::Kind::written);
    if (recorded == EEXIST)
        return EEXIST;
    // Without a record the item is written all the same; what a stop leaves of it then stays.
    if (recorded != 0)
        m_record.reset();
    if (m_record)
        m_record->noteMarking(m_marker);
    UniqueFd fd(::openat(folder, m_marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        // A file of the marker's name that no record proves the program's: somebody's own, left
        // as it is. The record alone tells what the write leaves.
        if (errno != EEXIST) {
            const int error = errno;
            if (m_record)
                m_record->remove();
            return error;
        }
        if (m_record)
            m_record->noteUnmarked();
    } else {
        // Known by what it is as made (the mount's answer to the making): its writing then
        // changes no more than its size and times.
        m_markerLook = Look::of(fd.get(), "", false);
        const QByteArray token = m_record ? m_record->token() : QByteArray();
        if (!PrivateFileWriter::writeAll(fd.get(), header + "writer " + ProcessOwner::self() + "\nname " + name.toHex() +
                                                       "\ntoken " + token + '\n')) {
            const int error = errno;
            fd.reset();
            ::unlinkat(folder, m_marker.constData(), 0);
            if (m_record)
                m_record->remove();
            return error;
        }
        fd.reset();
        m_markerMade = true;
        if (m_record)
            m_record->noteMarker(m_marker, m_markerLook);
    }
    if (m_record)
        m_record->noteMaking(); // the caller makes it next, exclusively
    m_begun = true;
    return 0;
}

int Mark::made(int fd)
{
    // The second name first, which changes the item: one note then tells it as it stands.
    // Where the medium takes none (a FAT stick, a folder), the record alone tells it.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    if (S_ISREG(st.st_mode) && m_markerMade &&
        ::linkat(m_folder, m_name.constData(), m_folder, holdName(m_marker).constData(), 0) == 0)
        m_held = true;
    m_item = Look::of(fd, "", false);
    if (!m_item.exists())
        return errno ? errno : EIO;
    if (m_record)
        m_record->noteItem(m_item);
    return 0;
}

void Mark::changed(int folder, const char *name)
{
    if (m_record)
        m_record->noteItem(Look::of(folder, name, false));
}

void Mark::madeInside(const QByteArray &relative, int folder, const char *name)
{
    if (m_record)
        m_record->noteInside(relative, Look::of(folder, name, false));
}

void Mark::finish()
{
    if (m_begun)
        release();
}

void Mark::release()
{
    if (m_held)
        unlinkIfStill(m_folder, holdName(m_marker), m_item);
    m_held = false;
    if (m_markerMade && m_markerLook.sameItem(Look::of(m_folder, m_marker.constData())))
        ::unlinkat(m_folder, m_marker.constData(), 0);
    m_markerMade = false;
    if (m_record)
        m_record->remove();
    m_begun = false;
}

void Mark::finishWith(Marks &marks, const QByteArray &folderPath)
{
    if (!m_begun)
        return;
    Marks::Kept kept{folderPath, m_name, m_marker, m_markerMade, m_markerLook, m_held, m_item, {}};
    if (m_record) {
        kept.record = m_record->kept();
        // The lock goes with the descriptor; the writer the record names still runs, which tells
        // a look from elsewhere that the item is being written.
        m_record->letGo();
    }
    m_begun = false;
    m_held = false;
    m_markerMade = false;
    const std::lock_guard guard(marks.m_lock);
    marks.m_kept.push_back(std::move(kept));
}

int Marks::finish()
{
    std::vector<Kept> kept;
    {
        const std::lock_guard guard(m_lock);
        kept.swap(m_kept);
    }
    if (kept.empty())
        return 0;
    UniqueFd folder;
    QByteArray open;
    bool synced = false;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Kept &item = kept[i];
        if (!folder || open != item.folder) {
            folder = UniqueFd(::open(item.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            open = item.folder;
            if (!folder)
                continue; // the markers stay for a later run
        }
        // Every item of the batch on disk before any marker goes.
        if (!synced) {
            if (const int error = syncFolder(folder.get())) {
                // Not known to be on disk: every item stays marked, and the failure is the batch's.
                return error;
            }
            synced = true;
        }
        if (item.held)
            unlinkIfStill(folder.get(), holdName(item.marker), item.item);
        if (item.markerMade && item.markerLook.sameItem(Look::of(folder.get(), item.marker.constData())))
            ::unlinkat(folder.get(), item.marker.constData(), 0);
        WriteJournal::Record::removeLater(item.record);
    }
    return 0;
}

namespace Seams {
void setSync(Sync sync)
{
    syncSeam = sync;
}
} // namespace Seams

} // namespace UnfinishedItem
