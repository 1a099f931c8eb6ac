#include "Platform/WriteJournal.h"

#include "Platform/PrivateFileWriter.h"
#include "Platform/ProcessOwner.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace WriteJournal {

namespace {

const QByteArray header = "quorin-record 1\n";
const QByteArray suffix = ".rec";
const QByteArray runPrefix = "run-";
const QByteArray runSuffix = "log";
// Far more than any record holds: a record names one item and, for a folder filled, the files
// being written into it, each once.
constexpr qint64 longestRecord = qint64(1) << 30;
// What a stopped run recorded on a medium that has not been seen since: let go after this long.
constexpr time_t unseenFor = time_t(180) * 24 * 3600;

std::mutex folderLock; // guards the journal folder's state below
QByteArray seamFolder;
QByteArray openedPath;
int openedFolder = -1;
QByteArray unusablePath; // the folder last found not private to the user

// The log of this run's temporaries, opened with its first note.
class RunLog {
public:
    ~RunLog()
    {
        // Ended normally: whatever it made is in place or gone.
        const std::lock_guard guard(m_lock);
        if (m_fd >= 0) {
            ::unlinkat(m_folder, m_name.constData(), 0);
            ::close(m_fd);
        }
    }
    void append(int journal, const QByteArray &line)
    {
        const std::lock_guard guard(m_lock);
        if (m_fd < 0 || m_folder != journal) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            m_folder = journal;
            // A run whose start cannot be told can never be told ended: its log would prove nothing.
            if (!ProcessOwner::selfIsKnown())
                return;
            m_name = logName(ProcessOwner::self());
            m_fd = ::openat(journal, m_name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
        if (m_fd >= 0)
            writeAllTo(m_fd, line);
    }
    static QByteArray logName(const QByteArray &owner) { return runPrefix + owner + runSuffix; }

private:
    static void writeAllTo(int fd, const QByteArray &bytes);
    std::mutex m_lock; // guards the descriptor and its appends
    int m_fd = -1;
    int m_folder = -1;
    QByteArray m_name;
};
RunLog runLog;

// The folders this run swept of an ended run's temporaries (by that run's owner text): what its log
// names there can be looked at again without asking any other mount.
std::mutex sweptLock; // guards `swept`
QHash<QByteArray, QSet<QByteArray>> swept;

// The records this run let go of while their items wait for a sync: still being written. Any other
// record of this run that nobody holds was left by a write of this run that ended.
std::mutex pendingLock; // guards `pending`
QSet<QByteArray> pending;

QByteArray randomHex(int bytes);

qint64 nanoseconds(const struct statx_timestamp &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QByteArray userJournalPath()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return {};
        state = home + "/.local/state";
    }
    return state + "/quorin/writes";
}

// Makes the missing folders of `path` private to the user.
bool makeFolders(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); ; slash = path.indexOf('/', slash + 1)) {
        const QByteArray upTo = slash < 0 ? path : path.left(slash);
        if (::mkdir(upTo.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// The whole of an open record or log; none where it is not one or cannot be read.
std::optional<QByteArray> readAll(int fd)
{
    return PrivateFileWriter::readAll(fd, longestRecord, ::geteuid());
}

// The value of the first line "`key` <value>" of a record's text.
QByteArray valueOf(const QByteArray &text, const QByteArray &key)
{
    const QByteArray start = '\n' + key + ' ';
    const qsizetype at = text.indexOf(start);
    if (at < 0)
        return {};
    const qsizetype end = text.indexOf('\n', at + 1);
    return end < 0 ? QByteArray() : text.mid(at + start.size(), end - at - start.size());
}

QByteArray writerOf(const QByteArray &text)
{
    return valueOf(text, "writer");
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Whether the folder at `path` can be looked into now (its medium is there).
bool reachable(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether an ended run's record or log was last written so long ago that its medium, not seen
// since, is not coming back.
bool longUnseen(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_mtime + unseenFor < ::time(nullptr);
}

// Writes `text` as the journal's `name`, whole, in the place of what had the name.
void rewrite(int journal, const QByteArray &name, const QByteArray &text)
{
    const QByteArray fresh = ".new-" + ProcessOwner::self() + "prune-" + randomHex(6);
    const int fd = ::openat(journal, fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = writeAll(fd, text);
    ::close(fd);
    if (!written || ::renameat(journal, fresh.constData(), journal, name.constData()) != 0)
        ::unlinkat(journal, fresh.constData(), 0);
}

// An ended run's log, cut to the temporaries that still stand (or whose medium is away): the
// rest proves nothing any more.
void pruneLog(int journal, const QByteArray &name, int fd)
{
    const std::optional<QByteArray> text = readAll(fd);
    if (!text)
        return;
    // Replayed in order: per temporary its lines, unless it was taken back.
    QHash<QByteArray, QByteArray> lines;
    std::vector<QByteArray> order;
    for (const QByteArray &line : text->split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 3)
            continue;
        const QByteArray key = words[1] + ' ' + words[2];
        if (words[0] == "x") {
            lines.remove(key);
            continue;
        }
        if (!lines.contains(key))
            order.push_back(key);
        lines[key] += line + '\n';
    }
    const bool unseen = longUnseen(fd);
    QByteArray kept;
    for (const QByteArray &key : order) {
        const auto it = lines.constFind(key);
        if (it == lines.cend())
            continue;
        const QList<QByteArray> words = key.split(' ');
        const QByteArray folder = QByteArray::fromHex(words[0]);
        const bool stands = reachable(folder) ? exists(folder + '/' + QByteArray::fromHex(words[1])) : !unseen;
        if (stands)
            kept += *it;
    }
    if (kept.isEmpty())
        ::unlinkat(journal, name.constData(), 0);
    else if (kept.size() < text->size())
        rewrite(journal, name, kept);
}

// An ended writer's record, removed once nothing it names stands any more.
void pruneRecord(int journal, const QByteArray &name, int fd)
{
    const std::optional<QByteArray> text = readAll(fd);
    if (!text || !text->startsWith(header) || ProcessOwner::runs(writerOf(*text)))
        return;
    const QByteArray folder = QByteArray::fromHex(valueOf(*text, "folder"));
    const QByteArray item = QByteArray::fromHex(valueOf(*text, "name"));
    const QByteArray marker = QByteArray::fromHex(valueOf(*text, "marking"));
    if (folder.isEmpty() || item.isEmpty())
        return;
    const bool stands = reachable(folder) ? exists(folder + '/' + item) || (!marker.isEmpty() && exists(folder + '/' + marker))
                                          : !longUnseen(fd);
    if (!stands)
        ::unlinkat(journal, name.constData(), 0);
}

// The names in the journal folder.
std::vector<QByteArray> namesIn(int journal)
{
    std::vector<QByteArray> names;
    DIR *dir = ::fdopendir(::dup(journal));
    if (!dir)
        return names;
    ::rewinddir(dir); // the descriptor's offset is shared with every earlier read of the folder
    while (const dirent *entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

void pruneIn(int journal)
{
    for (const QByteArray &name : namesIn(journal)) {
        // Records a run stopped before they took their names: nothing refers to them.
        if (name.startsWith(".new-")) {
            const qsizetype length = ProcessOwner::ownerLength(QByteArrayView(name).sliced(5));
            if (length > 0 && !ProcessOwner::runs(name.mid(5, length)))
                ::unlinkat(journal, name.constData(), 0);
            continue;
        }
        const bool log = name.startsWith(runPrefix) && name.endsWith(runSuffix);
        if (!log && !name.endsWith(suffix))
            continue;
        if (log) {
            const QByteArray owner = name.mid(runPrefix.size(), name.size() - runPrefix.size() - runSuffix.size());
            if (ProcessOwner::ownerLength(owner) != owner.size() || ProcessOwner::runs(owner))
                continue;
        }
        const int fd = ::openat(journal, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (log)
                pruneLog(journal, name, fd);
            else
                pruneRecord(journal, name, fd);
        }
        ::close(fd);
    }
}

// The journal folder, open; -1 where there is none this user alone can write.
int journalFolder()
{
    const std::lock_guard guard(folderLock);
    const QByteArray path = seamFolder.isEmpty() ? userJournalPath() : seamFolder;
    if (path == openedPath && openedFolder >= 0)
        return openedFolder;
    if (openedFolder >= 0)
        ::close(openedFolder);
    openedFolder = -1;
    openedPath = path;
    unusablePath.clear();
    if (path.isEmpty() || !makeFolders(path)) {
        unusablePath = path.isEmpty() ? QByteArray("~/.local/state/quorin/writes") : path;
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    bool usable = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    // Nobody else may read what it records, nor plant a record there. A folder of the user's that
    // only others could read is made private: nothing in it can be anyone else's.
    if (usable && (st.st_mode & 077) != 0)
        usable = (st.st_mode & 022) == 0 && ::fchmod(fd, 0700) == 0;
    if (!usable) {
        if (fd >= 0)
            ::close(fd);
        unusablePath = path;
        return -1;
    }
    openedFolder = fd;
    return fd;
}

// The folder's path as the system names it now; empty where it cannot say.
QByteArray pathOf(int folder)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    QByteArray path(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), path.data(), size_t(path.size()));
    if (n <= 0 || n >= path.size())
        return {};
    path.truncate(n);
    if (!path.startsWith('/') || path.endsWith(" (deleted)"))
        return {};
    return path;
}

// The folder and last name of `name` in `folder`, where `name` may be a path (then relative to
// `folder`, or absolute): the folder to look in, opened into `opened` where it had to be.
int folderOf(int folder, const QByteArray &name, int &opened, QByteArray &leaf)
{
    opened = -1;
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0) {
        leaf = name;
        return folder;
    }
    leaf = name.mid(slash + 1);
    const QByteArray parent = slash == 0 ? QByteArray("/") : name.left(slash);
    opened = ::openat(folder, parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return opened;
}

// The folder's path as the system names it, and the last name of `path` in `folder`; the path
// is empty where it cannot be told.
std::pair<QByteArray, QByteArray> placeOf(int folder, const QByteArray &path)
{
    int opened = -1;
    QByteArray name;
    const int in = folderOf(folder, path, opened, name);
    QByteArray folderPath = in >= 0 && !name.isEmpty() ? pathOf(in) : QByteArray();
    if (opened >= 0)
        ::close(opened);
    return {folderPath, name};
}

QByteArray keyOf(Kind kind, const QByteArray &folderPath, const QByteArray &name)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&kind), 1));
    hash.addData(folderPath);
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(name);
    return hash.result().toHex().left(40) + suffix;
}

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toHex();
}

QByteArray lookText(const Look &look)
{
    return QByteArray::number(look.type) + ' ' + QByteArray::number(look.inode) + ' ' + QByteArray::number(look.born) +
           ' ' + QByteArray::number(look.changed) + ' ' + QByteArray::number(look.size) + ' ' +
           QByteArray::number(look.links);
}

std::optional<Look> lookFrom(const QList<QByteArray> &words, qsizetype from)
{
    if (words.size() < from + 6)
        return std::nullopt;
    bool ok[6];
    Look look;
    look.type = words[from].toUInt(&ok[0]);
    look.inode = words[from + 1].toULongLong(&ok[1]);
    look.born = words[from + 2].toLongLong(&ok[2]);
    look.changed = words[from + 3].toLongLong(&ok[3]);
    look.size = words[from + 4].toLongLong(&ok[4]);
    look.links = words[from + 5].toULongLong(&ok[5]);
    for (bool each : ok)
        if (!each)
            return std::nullopt;
    return look;
}

// Whether the name in the journal folder still names the open record.
bool stillNames(int journal, const QByteArray &file, int fd)
{
    struct stat mine, named;
    return ::fstat(fd, &mine) == 0 && ::fstatat(journal, file.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

void RunLog::writeAllTo(int fd, const QByteArray &bytes)
{
    writeAll(fd, bytes); // a log that cannot grow proves less: the temporary then stays
}

// The log of the ended run `owner` (digits and dashes only: it comes from a name anyone may have
// made), opened with `flags`, and the path of the open folder whose temporaries it is asked
// about; -1 where the run still runs, or there is no such log or path.
int endedRunsLog(const QByteArray &owner, int folder, int flags, QByteArray &folderPath)
{
    if (ProcessOwner::ownerLength(owner) != owner.size() || ProcessOwner::runs(owner))
        return -1;
    const int journal = journalFolder();
    folderPath = journal >= 0 ? pathOf(folder) : QByteArray();
    if (folderPath.isEmpty())
        return -1;
    return ::openat(journal, RunLog::logName(owner).constData(), flags | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the record `file` that the open `fd` is, while its name still names it, and closes it.
void removeHeld(const QByteArray &file, int &fd)
{
    if (fd < 0)
        return;
    const int journal = journalFolder();
    if (journal >= 0 && stillNames(journal, file, fd))
        ::unlinkat(journal, file.constData(), 0);
    ::close(fd);
    fd = -1;
}

} // namespace

void prune()
{
    if (const int journal = journalFolder(); journal >= 0)
        pruneIn(journal);
}

QByteArray unusableFolder()
{
    journalFolder();
    const std::lock_guard guard(folderLock);
    return unusablePath;
}

QByteArray folderPath()
{
    const std::lock_guard guard(folderLock);
    const QByteArray path = seamFolder.isEmpty() ? userJournalPath() : seamFolder;
    return path.isEmpty() ? QByteArray("~/.local/state/quorin/writes") : path;
}

void letGoOfGone(int folder, const QByteArray &owner)
{
    QByteArray path;
    const int fd = endedRunsLog(owner, folder, O_RDONLY, path);
    if (fd < 0)
        return;
    QSet<QByteArray> looked;
    {
        const std::lock_guard guard(sweptLock);
        swept[owner].insert(path);
        looked = swept.value(owner);
    }
    const int journal = journalFolder();
    const QByteArray name = RunLog::logName(owner);
    // Held only as a look at it is (a shared lock): held otherwise, by a writer in another pid
    // namespace or a run pruning it, it stays for that one. Never rewritten here, so that nothing
    // another run appends to it meanwhile is lost: it goes whole once nothing it names stands in
    // the folders this run swept of that run's temporaries, and anything elsewhere keeps it.
    const std::optional<QByteArray> text =
        ::flock(fd, LOCK_SH | LOCK_NB) == 0 && stillNames(journal, name, fd) ? readAll(fd) : std::nullopt;
    // Replayed in order: what a later line took back ("x") names nothing.
    QSet<std::pair<QByteArray, QByteArray>> named;
    for (const QByteArray &line : text ? text->split('\n') : QList<QByteArray>()) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 3)
            continue;
        const std::pair<QByteArray, QByteArray> item{QByteArray::fromHex(words[1]), QByteArray::fromHex(words[2])};
        if (words[0] == "x")
            named.remove(item);
        else
            named.insert(item);
    }
    const bool stands = !text || std::any_of(named.cbegin(), named.cend(), [&](const std::pair<QByteArray, QByteArray> &item) {
                            return !looked.contains(item.first) || exists(item.first + '/' + item.second);
                        });
    if (!stands)
        ::unlinkat(journal, name.constData(), 0);
    ::close(fd);
}

Look Look::of(int folder, const char *name, bool fresh)
{
    struct statx st;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | (fresh ? AT_STATX_FORCE_SYNC : 0) | (*name ? 0 : AT_EMPTY_PATH),
                STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return {};
    Look look;
    look.type = st.stx_mode & S_IFMT;
    look.inode = st.stx_ino;
    look.born = st.stx_mask & STATX_BTIME ? nanoseconds(st.stx_btime) : -1;
    look.changed = nanoseconds(st.stx_ctime);
    look.size = qint64(st.stx_size);
    look.links = st.stx_nlink;
    look.mode = st.stx_mode & 07777;
    return look;
}

bool Look::sameItem(const Look &now) const
{
    return exists() && now.type == type && now.inode == inode && (born < 0 || now.born < 0 || now.born == born);
}

Record::~Record()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int Record::begin(int folder, const QByteArray &path, Kind kind, Found *over)
{
    const int journal = journalFolder();
    if (journal < 0)
        return noJournal;
    const auto [folderPath, name] = placeOf(folder, path);
    if (folderPath.isEmpty())
        return ENOENT;
    const QByteArray file = keyOf(kind, folderPath, name);
    if (over && (over->m_fd < 0 || over->writerRuns))
        return EEXIST;
    // Found by its token where the medium stood at another path before: the record takes the
    // item's path now, and the one of the old path goes once the new one stands.
    const bool moved = over && over->m_file != file;
    const QByteArray token = over ? over->token : randomHex(16);
    // Written whole under a name of its own and locked before it takes the record's name, so
    // that a record is never seen half-written or unheld while its writer runs.
    const QByteArray fresh = ".new-" + ProcessOwner::self() + randomHex(6);
    int fd = ::openat(journal, fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    QByteArray text = header + "kind " + char(kind) + "\nwriter " + ProcessOwner::self() + "\nfolder " +
                      folderPath.toHex() + "\nname " + name.toHex() + "\ntoken " + token + '\n';
    // What the stopped write was writing into a folder it filled is still to be settled.
    if (over)
        for (const QByteArray &writing : std::as_const(over->writing))
            text += "writing " + writing.toHex() + '\n';
    int error = 0;
    if (!writeAll(fd, text) || ::flock(fd, LOCK_EX) != 0)
        error = errno ? errno : EIO;
    if (!error && over && !moved) {
        // The held record is replaced by the new one in one step, while it is still held.
        if (!stillNames(journal, file, over->m_fd))
            error = EEXIST;
        else if (::renameat(journal, fresh.constData(), journal, file.constData()) != 0)
            error = errno;
        if (!error) {
            ::close(std::exchange(over->m_fd, -1));
            over->m_file.clear();
        }
    }
    for (int attempt = 0; !error && (!over || moved) && attempt < 4; ++attempt) {
        if (::linkat(journal, fresh.constData(), journal, file.constData(), 0) == 0)
            break;
        error = errno;
        if (error != EEXIST)
            break;
        // A record of the item stands: its writer's while it runs, or held by a run acting on
        // what it proves; else what a stopped run left, which the caller has settled.
        const int old = ::openat(journal, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (old < 0) {
            error = errno == ENOENT ? 0 : errno;
            continue;
        }
        const std::optional<QByteArray> oldText = ::flock(old, LOCK_EX | LOCK_NB) == 0 ? readAll(old) : std::nullopt;
        const bool stale = oldText && !ProcessOwner::runs(writerOf(*oldText)) && stillNames(journal, file, old);
        if (stale)
            error = ::unlinkat(journal, file.constData(), 0) == 0 ? 0 : errno;
        ::close(old);
    }
    ::unlinkat(journal, fresh.constData(), 0);
    if (error) {
        ::close(fd);
        return error;
    }
    if (moved) {
        removeHeld(over->m_file, over->m_fd);
        over->m_file.clear();
    }
    m_fd = fd;
    m_file = file;
    m_token = token;
    return 0;
}

void Record::append(const QByteArray &line)
{
    const std::lock_guard guard(m_lock);
    if (m_fd >= 0)
        writeAll(m_fd, line); // a record that cannot grow proves less: what it leaves out stays
}

void Record::noteMaking()
{
    append("making\n");
}

void Record::noteMarking(const QByteArray &name)
{
    append("marking " + name.toHex() + '\n');
}

void Record::noteUnmarked()
{
    append("unmarked\n");
}

void Record::noteWriting(const QByteArray &name)
{
    append("writing " + name.toHex() + '\n');
}

void Record::noteWhole()
{
    append("whole\n");
}

void Record::remove()
{
    removeHeld(m_file, m_fd);
}

void Record::letGo()
{
    if (m_fd < 0)
        return;
    {
        const std::lock_guard guard(pendingLock);
        pending.insert(m_file);
    }
    ::close(m_fd);
    m_fd = -1;
}

void Record::removeLater(const Kept &kept)
{
    {
        const std::lock_guard guard(pendingLock);
        pending.remove(kept.file);
    }
    const int journal = journalFolder();
    if (journal < 0 || kept.file.isEmpty())
        return;
    const int fd = ::openat(journal, kept.file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // Only the very record this run wrote: its writer and token say so.
    const std::optional<QByteArray> text = readAll(fd);
    if (text && text->contains("\ntoken " + kept.token + '\n') && writerOf(*text) == ProcessOwner::self() &&
        stillNames(journal, kept.file, fd))
        ::unlinkat(journal, kept.file.constData(), 0);
    ::close(fd);
}

Found::~Found()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Found::Found(Found &&other) noexcept
{
    *this = std::move(other);
}

Found &Found::operator=(Found &&other) noexcept
{
    if (this == &other)
        return *this;
    if (m_fd >= 0)
        ::close(m_fd);
    writerRuns = other.writerRuns;
    writer = std::move(other.writer);
    token = std::move(other.token);
    making = other.making;
    markerName = std::move(other.markerName);
    unmarked = other.unmarked;
    whole = other.whole;
    writing = std::move(other.writing);
    m_fd = std::exchange(other.m_fd, -1);
    m_file = std::move(other.m_file);
    return *this;
}

void Found::forget()
{
    if (!writerRuns)
        removeHeld(m_file, m_fd);
}

std::optional<Found> Found::open(int journal, const QByteArray &file, Kind kind, const QByteArray &folderPath,
                                 const QByteArray &name, const QByteArray &token)
{
    const int fd = ::openat(journal, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Found found;
    found.m_fd = fd;
    found.m_file = file;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (held && token.isEmpty()) {
        // Its writer holds it, or another run acts on it (a file system without locks says so of
        // every record, which then proves nothing).
        found.writerRuns = true;
        return found;
    }
    if (!stillNames(journal, file, fd))
        return std::nullopt;
    const std::optional<QByteArray> text = readAll(fd);
    if (!text || !text->startsWith(header))
        return std::nullopt;
    bool kindOk = false, folderOk = folderPath.isEmpty(), nameOk = false;
    for (const QByteArray &line : text->mid(header.size()).split('\n')) {
        if (line == "making") {
            found.making = true;
            continue;
        }
        if (line == "unmarked") {
            found.unmarked = true;
            continue;
        }
        if (line == "whole") {
            found.whole = true;
            continue;
        }
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2)
            continue;
        const QByteArray &what = words[0];
        if (what == "kind")
            kindOk = words.size() == 2 && words[1] == QByteArray(1, char(kind));
        else if (what == "writer" && words.size() == 2)
            found.writer = words[1];
        else if (what == "folder" && words.size() == 2)
            folderOk = folderOk || QByteArray::fromHex(words[1]) == folderPath;
        else if (what == "name" && words.size() == 2)
            nameOk = QByteArray::fromHex(words[1]) == name;
        else if (what == "token" && words.size() == 2)
            found.token = words[1];
        else if (what == "marking" && words.size() == 2)
            found.markerName = QByteArray::fromHex(words[1]);
        else if (what == "writing")
            found.writing.insert(QByteArray::fromHex(words[1]));
        // Lines of an earlier version ("item", "inside", "marker" with the looks it took) name
        // nothing a later run acts on by now.
    }
    // The same key for another item would be a hash's accident: it proves nothing of this one.
    if (!kindOk || !folderOk || !nameOk || found.writer.isEmpty() || found.token.isEmpty() ||
        (!token.isEmpty() && found.token != token))
        return std::nullopt;
    if (held) {
        found.writerRuns = true;
        return found;
    }
    // A writer that let go of its record while its items wait for a sync still runs; one of this
    // run that ended (failed, cancelled) left the record as a stopped run does.
    if (found.writer == ProcessOwner::self()) {
        const std::lock_guard guard(pendingLock);
        found.writerRuns = pending.contains(file);
    } else {
        found.writerRuns = ProcessOwner::runs(found.writer);
    }
    return found;
}

std::optional<Found> find(int folder, const QByteArray &path, Kind kind)
{
    const int journal = journalFolder();
    if (journal < 0)
        return std::nullopt;
    const auto [folderPath, name] = placeOf(folder, path);
    if (folderPath.isEmpty())
        return std::nullopt;
    return Found::open(journal, keyOf(kind, folderPath, name), kind, folderPath, name, {});
}

std::optional<Found> findByToken(int folder, const QByteArray &path, Kind kind, const QByteArray &token)
{
    // Hex digits only: the token comes from a marker anyone may have made.
    if (token.isEmpty() || QByteArray::fromHex(token).toHex() != token)
        return std::nullopt;
    const int journal = journalFolder();
    // Whatever folder it stands in now: the record names the one it stood in then.
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (journal < 0 || name.isEmpty() || folder < 0)
        return std::nullopt;
    const QByteArray wanted = "\ntoken " + token + '\n';
    for (const QByteArray &file : namesIn(journal)) {
        if (!file.endsWith(suffix))
            continue;
        // A quick look first: a record is opened and held only where it carries the token.
        const int fd = ::openat(journal, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        const std::optional<QByteArray> text = readAll(fd);
        ::close(fd);
        if (text && text->contains(wanted))
            return Found::open(journal, file, kind, {}, name, token);
    }
    return std::nullopt;
}

void noteTemporary(int folder, const QByteArray &path, const QByteArray &item)
{
    const int journal = journalFolder();
    int opened = -1;
    QByteArray name;
    const int in = journal >= 0 ? folderOf(folder, path, opened, name) : -1;
    const Look look = in >= 0 && !name.isEmpty() ? Look::of(in, name.constData(), false) : Look();
    const QByteArray folderPath = look.exists() ? pathOf(in) : QByteArray();
    if (opened >= 0)
        ::close(opened);
    if (!folderPath.isEmpty())
        runLog.append(journal, "t " + folderPath.toHex() + ' ' + name.toHex() + ' ' + lookText(look) +
                                   (item.isEmpty() ? QByteArray() : ' ' + item.toHex()) + '\n');
}

void announceTemporary(int folder, const QByteArray &name, const QByteArray &item, bool scratch)
{
    const int journal = journalFolder();
    const QByteArray folderPath = journal >= 0 ? pathOf(folder) : QByteArray();
    if (!folderPath.isEmpty())
        runLog.append(journal, (scratch ? "s " : "i ") + folderPath.toHex() + ' ' + name.toHex() +
                                   (item.isEmpty() ? QByteArray() : ' ' + item.toHex()) + '\n');
}

void noteTemporaryAt(const QByteArray &path)
{
    if (path.startsWith('/'))
        noteTemporary(AT_FDCWD, path);
}

std::optional<Temporary> findTemporary(int folder, const QByteArray &name, const QByteArray &owner)
{
    // Digits and dashes only: the owner comes from a name anyone may have made.
    if (ProcessOwner::ownerLength(owner) != owner.size())
        return std::nullopt;
    const int journal = journalFolder();
    if (journal < 0)
        return std::nullopt;
    const QByteArray folderPath = pathOf(folder);
    if (folderPath.isEmpty())
        return std::nullopt;
    const int fd = ::openat(journal, RunLog::logName(owner).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Temporary found;
    found.writerRuns = ::flock(fd, LOCK_SH | LOCK_NB) != 0 || ProcessOwner::runs(owner);
    const std::optional<QByteArray> text = readAll(fd);
    ::close(fd);
    if (!text)
        return std::nullopt;
    // Replayed in order; by the folder's path and name, or else by the name alone, which its
    // random part makes the run's own wherever it stands: a medium mounted again at another
    // path keeps its temporaries' names.
    const auto replay = [&](bool anyFolder) {
        Temporary last = found;
        bool recorded = false;
        const QByteArray hex = name.toHex();
        for (const QByteArray &line : text->split('\n')) {
            if (!line.contains(hex))
                continue;
            const QList<QByteArray> words = line.split(' ');
            if (words.size() < 3 || words[0].size() != 1 || words[2] != hex ||
                (!anyFolder && words[1] != folderPath.toHex()))
                continue;
            if (words[0] == "t") {
                if (const auto look = lookFrom(words, 3)) {
                    last.look = *look;
                    if (words.size() == 10)
                        last.item = QByteArray::fromHex(words[9]);
                    recorded = true;
                }
            } else if (words[0] == "i" || words[0] == "s") {
                last.look = Look();
                if (words.size() == 4)
                    last.item = QByteArray::fromHex(words[3]);
                last.scratch = words[0] == "s";
                recorded = true;
            } else if (words[0] == "x") {
                recorded = false;
            }
        }
        return recorded ? std::optional<Temporary>(last) : std::nullopt;
    };
    if (const std::optional<Temporary> here = replay(false))
        return here;
    return replay(true);
}

void forgetTemporary(int folder, const QByteArray &name, const QByteArray &owner)
{
    QByteArray folderPath;
    const int fd = endedRunsLog(owner, folder, O_WRONLY | O_APPEND, folderPath);
    if (fd < 0)
        return;
    writeAll(fd, "x " + folderPath.toHex() + ' ' + name.toHex() + '\n');
    ::close(fd);
}

namespace Seams {
void setFolder(const QByteArray &path)
{
    const std::lock_guard guard(folderLock);
    seamFolder = path;
    // Let go of the folder used before: a test unmounts what it stood on.
    if (openedFolder >= 0)
        ::close(openedFolder);
    openedFolder = -1;
    openedPath.clear();
}

void noteTemporaryOf(const QByteArray &owner, int folder, const QByteArray &name)
{
    const int journal = journalFolder();
    const Look look = Look::of(folder, name.constData());
    const QByteArray folderPath = journal >= 0 && look.exists() ? pathOf(folder) : QByteArray();
    if (folderPath.isEmpty() || ProcessOwner::ownerLength(owner) != owner.size())
        return;
    const int fd = ::openat(journal, RunLog::logName(owner).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeAll(fd, "t " + folderPath.toHex() + ' ' + name.toHex() + ' ' + lookText(look) + '\n');
    ::close(fd);
}
} // namespace Seams

} // namespace WriteJournal
