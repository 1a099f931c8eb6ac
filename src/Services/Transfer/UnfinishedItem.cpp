#include "Services/Transfer/UnfinishedItem.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/PrivateFileWriter.h"
#include "Platform/ProcessOwner.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace UnfinishedItem {

namespace {

using WriteJournal::Kind;

const QByteArray suffix = ".quorin-writing";
// The second name an earlier version put beside a marker to hold the item's inode number.
const QByteArray holdSuffix = "-item";
const QByteArray header = "quorin-unfinished\n";
// Well within any medium's longest name (255 bytes) with the dot and the suffix around it.
constexpr qsizetype longestKeptName = 200;
constexpr qsizetype compareBytes = qsizetype(1) << 20;
// The coarsest modification times a medium keeps (FAT's even seconds), in nanoseconds.
constexpr qint64 coarsestTimes = 2'000'000'000;

std::atomic<Seams::Sync> syncSeam{nullptr};
std::atomic<bool> unrecordedWrite{false};
std::atomic<bool> unrecordedSaid{false};
std::atomic<int> unrecordedReason{0}; // the first: WriteJournal::noJournal, or the errno
// Far more than a marker holds: one name per file of a folder filled, each once.
constexpr qint64 longestMarker = qint64(64) << 20;

// The tokens of the markers of this run's unrecorded writes that still go on: a marker of this
// run that no record proves is its writer's while its token is here, else what a write of this
// run that ended left.
std::mutex liveLock; // guards liveTokens
QSet<QByteArray> liveTokens;

void setLive(const QByteArray &token, bool live)
{
    if (token.isEmpty())
        return;
    const std::lock_guard guard(liveLock);
    if (live)
        liveTokens.insert(token);
    else
        liveTokens.remove(token);
}

void noteUnrecorded(int reason)
{
    int none = 0;
    unrecordedReason.compare_exchange_strong(none, reason);
    unrecordedWrite = true;
}

// Why the journal could not record a write, in words.
QString reasonText(int reason)
{
    return reason == WriteJournal::noJournal ? AppLanguages::localized(QStringLiteral("unfinished.not_private"))
                                             : QString::fromLocal8Bit(std::strerror(reason));
}

// The journal's folder, as the user knows it, for a failure of `reason`.
QString journalShown(int reason)
{
    const QByteArray unusable = reason == WriteJournal::noJournal ? WriteJournal::unusableFolder() : QByteArray();
    return VisibleText::line(Paths::fromNative(unusable.isEmpty() ? WriteJournal::folderPath() : unusable));
}

QByteArray randomToken()
{
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toHex();
}

// What a marker on the medium says, as the program writes it.
struct MarkerText {
    QByteArray writer;
    QByteArray name;
    QByteArray token;
    WriteJournal::Kind kind = WriteJournal::Kind::written;
    QSet<QByteArray> writing;
};

// The marker `marker` in the folder, where it is a regular file of the program's shape; none
// otherwise. It proves nothing by itself: anyone may make a file of that name and text.
std::optional<MarkerText> readMarker(int folder, const QByteArray &marker)
{
    const UniqueFd fd(::openat(folder, marker.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const std::optional<QByteArray> text = fd ? PrivateFileWriter::readAll(fd.get(), longestMarker) : std::nullopt;
    if (!text || !text->startsWith(header))
        return std::nullopt;
    MarkerText read;
    for (const QByteArray &line : text->mid(header.size()).split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray what = line.left(space);
        const QByteArray value = line.mid(space + 1);
        if (what == "writer")
            read.writer = value;
        else if (what == "name")
            read.name = QByteArray::fromHex(value);
        else if (what == "token")
            read.token = value;
        else if (what == "kind" && value == QByteArray(1, char(Kind::filling)))
            read.kind = Kind::filling;
        else if (what == "writing")
            read.writing.insert(QByteArray::fromHex(value));
    }
    if (read.writer.isEmpty() || read.name.isEmpty())
        return std::nullopt;
    return read;
}

// Whether the writer a marker names still writes: another process that runs, or a write of this
// run that goes on.
bool markerWriterRuns(const MarkerText &marker)
{
    if (marker.writer != ProcessOwner::self())
        return ProcessOwner::runs(marker.writer);
    const std::lock_guard guard(liveLock);
    return liveTokens.contains(marker.token);
}

// Whether an item is what a rename that never replaces leaves under the name where no record of
// it could be kept and the run was stopped before the item came over it: an empty file of no
// access bits. It may be the user's as well; it is named, and never acted on.
bool isBareStandIn(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_size == 0 && (st.st_mode & 07777) == 0;
}

// The record of the stopped write of the item `name` in the folder: by the item's path, or by the
// token its marker carries (`marker`, read here where it was not yet), which a medium mounted
// again at another path keeps.
std::optional<WriteJournal::Found> findRecord(int folder, const QByteArray &name, Kind kind,
                                              std::optional<MarkerText> &marker)
{
    std::optional<WriteJournal::Found> record = WriteJournal::find(folder, name, kind);
    if (record)
        return record;
    marker = readMarker(folder, markerName(name));
    if (marker && marker->name == name && !marker->token.isEmpty())
        record = WriteJournal::findByToken(folder, name, kind, marker->token);
    return record;
}

// Whether the file `name` in the folder carries the record's token, as the program writes it in
// its markers (a copy of a marker elsewhere carries another record's, or its own path's).
bool carriesToken(int folder, const QByteArray &name, const QByteArray &token)
{
    if (token.isEmpty() || name.isEmpty())
        return false;
    const UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = ::pread(fd.get(), text.data(), size_t(text.size()), 0);
    return n > 0 && text.left(n).contains("\ntoken " + token + '\n');
}

// Whether the marker a record names is the one its writer made, as the medium holds it now: it
// repeats the record's token. A record whose writer made no marker (its name was taken) tells
// the item alone.
bool markerProves(int folder, const WriteJournal::Found &record)
{
    return record.unmarked || carriesToken(folder, record.markerName, record.token);
}

// Removes the names the record proves the program put beside the item: its marker (the very one,
// or the empty file its making left where the run stopped before a word), and the second name an
// earlier version gave the item beside it, where it is still that item's.
void removeOwnNames(int folder, const QByteArray &name, const WriteJournal::Found &record)
{
    if (record.markerName.isEmpty() || record.unmarked)
        return;
    const QByteArray hold = record.markerName + holdSuffix;
    struct stat item, held;
    if (::fstatat(folder, hold.constData(), &held, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(held.st_mode) &&
        ::fstatat(folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0 && item.st_dev == held.st_dev &&
        item.st_ino == held.st_ino && carriesToken(folder, record.markerName, record.token))
        ::unlinkat(folder, hold.constData(), 0);
    struct stat marker;
    if (::fstatat(folder, record.markerName.constData(), &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode))
        return;
    if (carriesToken(folder, record.markerName, record.token) || (marker.st_size == 0 && !record.making))
        unlinkClosedFile(folder, record.markerName.constData());
}

// The stand-in of a rename that never replaces, where a record proves the program made it and
// its writer is gone: an empty file, which the rename was to put the item over.
Found settleStandIn(int folder, const QByteArray &name)
{
    std::optional<WriteJournal::Found> record = WriteJournal::find(folder, name, Kind::standIn);
    if (!record)
        return Found::none;
    if (record->writerRuns)
        return Found::writing;
    struct stat now;
    if (record->making && ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
        now.st_size == 0)
        ::unlinkat(folder, name.constData(), 0); // nothing of anyone's goes with an empty file
    record->forget();
    return Found::none;
}

// The open file `fd` opened anew, for reading: a description of its own, never the caller's.
UniqueFd reopenForReading(int fd)
{
    UniqueFd again(::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!again)
        again.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); // no /proc: the same description, better than none
    return again;
}

bool readFully(int fd, char *into, qint64 length, qint64 at, int &error)
{
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, size_t(length), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            return false;
        }
        into += n;
        at += n;
        length -= n;
    }
    return true;
}

} // namespace

Leftover::Leftover(int folder, QByteArray name, WriteJournal::Found record, Kind kind)
    : m_folder(folder), m_name(std::move(name)), m_record(std::move(record)), m_kind(kind)
{
}

Leftover::~Leftover() = default;

std::optional<timespec> Leftover::begun() const
{
    struct stat marker;
    if (m_record.unmarked || m_record.markerName.isEmpty() ||
        ::fstatat(m_folder, m_record.markerName.constData(), &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode))
        return std::nullopt;
    return marker.st_mtim;
}

void Leftover::keep()
{
    removeOwnNames(m_folder, m_name, m_record);
    m_record.forget();
}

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

QString completedLine(const QString &name)
{
    return AppLanguages::localized(QStringLiteral("unfinished.completed")).arg(VisibleText::line(name));
}

QString completedButKeptLine(const QString &name)
{
    return AppLanguages::localized(QStringLiteral("unfinished.completed_but_kept")).arg(VisibleText::line(name));
}

QString unprovenLine(const QString &name)
{
    return AppLanguages::localized(QStringLiteral("unfinished.unproven")).arg(VisibleText::line(name));
}

QString unrecordedLine()
{
    if (!unrecordedWrite.load() || unrecordedSaid.exchange(true))
        return {};
    const int reason = unrecordedReason.load();
    if (reason == WriteJournal::noJournal)
        return AppLanguages::localized(QStringLiteral("unfinished.unrecorded")).arg(journalShown(reason));
    return AppLanguages::localized(QStringLiteral("unfinished.unrecorded_error")).arg(journalShown(reason), reasonText(reason));
}

UnrecordedRefusal::UnrecordedRefusal(const QString &item, int reason)
    : UserError(AppLanguages::localized(QStringLiteral("unfinished.refused"))
                    .arg(VisibleText::line(item), journalShown(reason), reasonText(reason)))
{
    setNamesItem();
}

int syncFolder(int folder)
{
    const Seams::Sync seam = syncSeam.load();
    errno = 0;
    return (seam ? seam(folder) : ::syncfs(folder)) == 0 ? 0 : (errno ? errno : EIO);
}

Found settle(int folder, const QByteArray &name, std::optional<Leftover> *leftover, Kind kind, Unproven *unproven)
{
    if (leftover)
        leftover->reset();
    std::optional<MarkerText> marker;
    std::optional<WriteJournal::Found> record = findRecord(folder, name, kind, marker);
    if (!record) {
        if (kind == Kind::written)
            if (const Found standIn = settleStandIn(folder, name); standIn != Found::none)
                return standIn;
        // A marker no record proves: what stands is named, never acted on, and the marker stays.
        struct stat now;
        if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            return Found::none;
        if (!marker || marker->name != name)
            return kind == Kind::written && isBareStandIn(now) ? Found::unproven : Found::none;
        if (markerWriterRuns(*marker))
            return Found::writing;
        if (unproven)
            *unproven = Unproven{marker->kind, marker->writing};
        return Found::unproven;
    }
    if (record->writerRuns)
        return Found::writing;
    struct stat now;
    const bool stands = ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    // The item the writer was about to make, or the folder it was filling, as the marker it made
    // on this medium says: the record alone would say the same of another medium mounted here.
    // What another user owns now is theirs, whatever stood there before.
    if (stands && (kind == Kind::filling || (record->making && now.st_uid == ::geteuid())) && markerProves(folder, *record)) {
        if (leftover)
            leftover->emplace(Leftover(folder, name, std::move(*record), kind));
        return Found::leftover;
    }
    // Gone, or no longer provably the one the writer made: what the program put beside it goes,
    // and the record proves nothing any more.
    removeOwnNames(folder, name, *record);
    record->forget();
    return Found::none;
}

namespace {

// The folder of the item at `path`, open, and the item's name in it.
UniqueFd openFolderOf(const QByteArray &path, QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
    return UniqueFd(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

bool unfinishedAt(const QByteArray &path)
{
    QByteArray name;
    const UniqueFd folder = openFolderOf(path, name);
    if (!folder)
        return false;
    std::optional<MarkerText> marker;
    std::optional<WriteJournal::Found> record = findRecord(folder.get(), name, Kind::written, marker);
    return record && (record->writerRuns || (record->making && !record->whole && markerProves(folder.get(), *record)));
}

bool unprovenAt(const QByteArray &path)
{
    QByteArray name;
    const UniqueFd folder = openFolderOf(path, name);
    if (!folder)
        return false;
    std::optional<MarkerText> marker;
    struct stat now;
    if (findRecord(folder.get(), name, Kind::written, marker) || ::fstatat(folder.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return marker && marker->name == name ? !markerWriterRuns(*marker) : isBareStandIn(now);
}

bool wholeBySizeAndTime(const struct stat &left, qint64 size, const timespec &modified, const std::optional<timespec> &begun)
{
    if (!begun || !S_ISREG(left.st_mode) || left.st_size != size)
        return false;
    const auto nanoseconds = [](const timespec &t) { return __int128(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    const __int128 apart = nanoseconds(left.st_mtim) - nanoseconds(modified);
    return nanoseconds(left.st_mtim) < nanoseconds(*begun) && apart < coarsestTimes && -apart < coarsestTimes;
}

Agreement compare(int leftoverFd, int source, qint64 sourceSize, int *error)
{
    const UniqueFd reader = reopenForReading(leftoverFd);
    const int leftover = reader.get();
    int failed = 0;
    const auto fail = [&] {
        if (error)
            *error = failed;
        return Agreement::differs;
    };
    struct stat st;
    if (::fstat(leftover, &st) != 0) {
        failed = errno;
        return fail();
    }
    if (!S_ISREG(st.st_mode) || st.st_size > sourceSize)
        return fail();
    // No larger than the file: a run compares many small ones.
    const qsizetype buffer = qsizetype(qMin<qint64>(compareBytes, st.st_size));
    QByteArray mine(buffer, Qt::Uninitialized), theirs(buffer, Qt::Uninitialized);
    for (qint64 at = 0; at < st.st_size;) {
        const qint64 length = qMin<qint64>(compareBytes, st.st_size - at);
        if (!readFully(leftover, mine.data(), length, at, failed) || !readFully(source, theirs.data(), length, at, failed) ||
            std::memcmp(mine.constData(), theirs.constData(), size_t(length)) != 0)
            return fail();
        at += length;
    }
    return st.st_size == sourceSize ? Agreement::equal : Agreement::prefix;
}

Agreement compare(int leftover, const QByteArray &source, int *error)
{
    Completion completion(leftover);
    // Compared only: past the leftover's end nothing is taken, so nothing is written.
    struct stat st;
    if (::fstat(leftover, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > source.size()) {
        if (error)
            *error = 0;
        return Agreement::differs;
    }
    if (!completion.take(source.constData(), st.st_size)) {
        if (error)
            *error = completion.error();
        return Agreement::differs;
    }
    return st.st_size == source.size() ? Agreement::equal : Agreement::prefix;
}

Completion::Completion(int fd) : m_fd(fd), m_reader(reopenForReading(fd))
{
    struct stat st;
    if (!m_reader || ::fstat(m_reader.get(), &st) != 0)
        m_error = errno ? errno : EIO;
    else if (!S_ISREG(st.st_mode))
        m_unlike = true;
    else
        m_size = st.st_size;
}

bool Completion::take(const char *bytes, qint64 length)
{
    if (m_unlike || m_error)
        return false;
    if (m_at < m_size) {
        const qint64 within = qMin(length, m_size - m_at);
        if (m_buffer.size() < within)
            m_buffer.resize(qMin<qint64>(qMax<qint64>(within, 64 * 1024), compareBytes));
        for (qint64 done = 0; done < within;) {
            const qint64 piece = qMin<qint64>(within - done, m_buffer.size());
            if (!readFully(m_reader.get(), m_buffer.data(), piece, m_at, m_error) ||
                std::memcmp(m_buffer.constData(), bytes + done, size_t(piece)) != 0) {
                m_unlike = m_error == 0;
                return false;
            }
            done += piece;
            m_at += piece;
        }
        bytes += within;
        length -= within;
        if (within > 0)
            m_last = bytes[-1];
    }
    if (length <= 0)
        return true;
    // fusefat puts a write that begins right at the end of a file its clusters hold exactly
    // somewhere inside the file: the first one takes up again the last byte it holds, found equal
    // a moment ago.
    QByteArray joined;
    qint64 offset = m_at;
    if (m_at == m_size && m_size > 0) {
        joined = QByteArray(1, m_last) + QByteArray::fromRawData(bytes, length);
        bytes = joined.constData();
        --offset;
    }
    m_at += length;
    for (qint64 left = joined.isEmpty() ? length : joined.size(); left > 0;) {
        const ssize_t n = ::pwrite(m_fd, bytes, size_t(left), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        left -= n;
        offset += n;
    }
    return true;
}

Completion::~Completion() = default;

Agreement Completion::finish()
{
    if (m_unlike || m_error || m_at < m_size)
        return Agreement::differs;
    return m_at == m_size ? Agreement::equal : Agreement::prefix;
}

Mark::Mark() = default;

Mark::~Mark()
{
    if (!m_begun)
        return;
    // Failed or cancelled: the caller removed what it made, or could not; an unfinished item that
    // still stands keeps its marker and its record for a later run.
    struct stat st;
    if (::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        setLive(m_token, false);
        return;
    }
    release();
}

int Mark::begin(int folder, const QByteArray &name, std::optional<Leftover> *resume, bool marked, Kind kind, bool whenNeeded)
{
    m_folder = folder;
    m_name = name;
    m_record = std::make_unique<WriteJournal::Record>();
    if (resume && *resume) {
        // The stopped write's record and marker become this write's, in one step: the item is
        // never without its proof.
        Leftover &left = **resume;
        kind = left.m_kind;
        m_marker = left.m_record.unmarked ? QByteArray() : left.m_record.markerName;
        m_markerMade = !m_marker.isEmpty();
        m_token = left.m_record.token;
        if (const int error = m_record->begin(folder, name, kind, &left.m_record)) {
            m_record.reset();
            if (error == EEXIST)
                return EEXIST;
            // No new record can be written: the stopped write's, held, proves the item meanwhile.
            m_held.emplace(std::move(left.m_record));
        } else if (m_markerMade) {
            m_record->noteMarking(m_marker);
        } else {
            m_record->noteUnmarked();
        }
        if (m_record && kind == Kind::written)
            m_record->noteMaking();
        resume->reset();
        m_begun = true;
        return 0;
    }
    m_marker = markerName(name);
    // What stands was settled by the caller; a leftover it left unsettled is not written over.
    if (const Found found = settle(folder, name, nullptr, kind); found == Found::writing || found == Found::leftover)
        return EEXIST;
    const int recorded = m_record->begin(folder, name, kind);
    if (recorded == EEXIST)
        return EEXIST;
    if (recorded != 0) {
        m_record.reset();
        if (whenNeeded && marked) {
            m_putOff = recorded;
            m_putOffKind = kind;
            m_begun = true;
            return 0;
        }
        return markUnrecorded(marked, kind, recorded);
    }
    m_token = m_record->token();
    UniqueFd fd;
    if (marked) {
        m_record->noteMarking(m_marker);
        fd.reset(::openat(folder, m_marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) {
            const int error = errno;
            m_record->remove();
            return error;
        }
    }
    if (!fd) {
        // A file of the marker's name that no record proves the program's (somebody's own, or an
        // item of the same write): left as it is. The record alone tells what the write leaves.
        m_record->noteUnmarked();
    } else {
        if (!PrivateFileWriter::writeAll(fd.get(), header + "writer " + ProcessOwner::self() + "\nname " + name.toHex() +
                                                       "\ntoken " + m_token + "\nkind " + char(kind) + '\n')) {
            const int error = errno;
            fd.reset();
            unlinkClosedFile(folder, m_marker.constData());
            m_record->remove();
            return error;
        }
        m_markerMade = true;
    }
    if (kind == Kind::written)
        m_record->noteMaking(); // the caller makes it next, exclusively
    m_begun = true;
    return 0;
}

int Mark::ensureMarked()
{
    const std::lock_guard guard(m_markerLock);
    if (!m_putOff || !m_begun)
        return 0;
    const int reason = std::exchange(m_putOff, 0);
    return markUnrecorded(true, m_putOffKind, reason);
}

int Mark::markUnrecorded(bool marked, Kind kind, int reason)
{
    const int folder = m_folder;
    const QByteArray &name = m_name;
    // The item is written all the same: what a stop leaves of it is told by its marker alone,
    // which no record proves, so that a later run names it and never acts on it. The user is
    // told once that writes go unrecorded, and why.
    noteUnrecorded(reason);
    UniqueFd fd;
    if (marked)
        fd.reset(::openat(folder, m_marker.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        const int error = marked ? errno : EEXIST;
        if (error != EEXIST)
            return error; // the medium's own failure, as the item's would be
        // An empty file of the marker's name is what a stop while a marker was being made leaves:
        // holding nothing, it loses nothing by becoming this write's marker.
        struct stat st;
        if (marked)
            fd.reset(::openat(folder, m_marker.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_uid != ::geteuid()))
            fd.reset();
    }
    if (!fd) {
        // A marker of this very item a stopped run left says already what a stop now leaves,
        // where it stood for the item as a whole (a later run then looks at all of it); one of a
        // folder filled names only the files that run was writing.
        const std::optional<MarkerText> standing = marked ? readMarker(folder, m_marker) : std::nullopt;
        if (standing && standing->name == name && standing->kind == Kind::written && !markerWriterRuns(*standing)) {
            m_begun = true;
            return 0;
        }
        throw UnrecordedRefusal(Paths::fromNative(name), reason);
    }
    m_token = randomToken();
    if (!PrivateFileWriter::writeAll(fd.get(), header + "writer " + ProcessOwner::self() + "\nname " + name.toHex() +
                                                   "\ntoken " + m_token + "\nkind " + char(kind) + "\nunrecorded\n")) {
        const int error = errno;
        fd.reset();
        unlinkClosedFile(folder, m_marker.constData());
        return error;
    }
    m_markerMade = true;
    setLive(m_token, true);
    if (kind == Kind::filling)
        m_markerFd = std::move(fd);
    m_begun = true;
    return 0;
}

int Mark::writing(const QByteArray &name)
{
    if (m_record) {
        m_record->noteWriting(name);
        return 0;
    }
    if (!m_markerFd)
        return 0;
    const std::lock_guard guard(m_markerLock);
    // Before the file is made: a stop right after leaves it named on the medium.
    return PrivateFileWriter::writeAll(m_markerFd.get(), "writing " + name.toHex() + '\n') ? 0 : (errno ? errno : EIO);
}

void Mark::noteWhole()
{
    if (m_record)
        m_record->noteWhole();
}

void Mark::dropMarker()
{
    if (!m_record || !m_markerMade)
        return;
    m_record->noteUnmarked();
    if (carriesToken(m_folder, m_marker, m_token))
        unlinkClosedFile(m_folder, m_marker.constData());
    m_markerMade = false;
}

void Mark::finish()
{
    if (m_begun)
        release();
}

void Mark::release()
{
    m_markerFd.reset();
    if (m_markerMade && carriesToken(m_folder, m_marker, m_token))
        unlinkClosedFile(m_folder, m_marker.constData());
    m_markerMade = false;
    setLive(m_token, false);
    if (m_record)
        m_record->remove();
    if (m_held)
        m_held->forget();
    m_held.reset();
    m_begun = false;
}

void Mark::finishWith(Marks &marks, const QByteArray &folderPath)
{
    if (!m_begun)
        return;
    m_markerFd.reset();
    Marks::Kept kept{folderPath, m_name, m_marker, m_markerMade, m_token, {}, std::move(m_held)};
    m_held.reset();
    if (m_record) {
        kept.record = m_record->kept();
        // The lock goes with the descriptor; the writer the record names still runs, which tells
        // a look from elsewhere that the item is being written.
        m_record->letGo();
    }
    m_begun = false;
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
    // Ended, whatever is left of them: a marker that stays is a stopped write's from now on.
    const auto ended = qScopeGuard([&] {
        for (const Kept &item : kept)
            setLive(item.token, false);
    });
    UniqueFd folder;
    QByteArray open;
    bool synced = false;
    for (size_t i = 0; i < kept.size(); ++i) {
        Kept &item = kept[i];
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
        if (item.markerMade && carriesToken(folder.get(), item.marker, item.token))
            unlinkClosedFile(folder.get(), item.marker.constData());
        WriteJournal::Record::removeLater(item.record);
        if (item.held)
            item.held->forget();
    }
    return 0;
}

namespace Seams {
void setSync(Sync sync)
{
    syncSeam = sync;
}

void forgetUnrecorded()
{
    unrecordedWrite = false;
    unrecordedSaid = false;
    unrecordedReason = 0;
}
} // namespace Seams

} // namespace UnfinishedItem
