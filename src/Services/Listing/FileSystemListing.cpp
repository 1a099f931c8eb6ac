// Listing a local folder into pane rows, the attributes of a row, link and package tests, and
// typed folder paths.
#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemService.h"

#include "Models/Paths.h"
#include "Models/SplitAmongThreads.h"
#include "Platform/AccountNames.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemPosix.h"

#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileSystemService {

namespace {

using FileAccessMemory::Record;

constexpr quint16 permissionMasks[9] = {0400, 0200, 0100, 0040, 0020, 0010, 0004, 0002, 0001};
constexpr char permissionLetters[9] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};

QString modeString(char type, quint16 perms)
{
    QString text(10, Qt::Uninitialized);
    QChar *out = text.data();
    out[0] = QLatin1Char(type);
    for (int i = 0; i < 9; ++i)
        out[i + 1] = QLatin1Char((perms & permissionMasks[i]) ? permissionLetters[i] : '-');
    return text;
}

// Rows of one listing share their mode, owner and group strings instead of each allocating its own.
class SharedTexts {
public:
    QString mode(char type, quint16 perms)
    {
        const quint32 key = (quint32(quint8(type)) << 16) | (perms & 0777);
        auto it = m_modes.constFind(key);
        if (it == m_modes.constEnd())
            it = m_modes.insert(key, modeString(type, perms));
        return *it;
    }
    QString user(uid_t uid)
    {
        if (!m_hasUser || uid != m_lastUid) {
            m_lastUser = AccountNames::userName(uid);
            m_lastUid = uid;
            m_hasUser = true;
        }
        return m_lastUser;
    }
    QString group(gid_t gid)
    {
        if (!m_hasGroup || gid != m_lastGid) {
            m_lastGroup = AccountNames::groupName(gid);
            m_lastGid = gid;
            m_hasGroup = true;
        }
        return m_lastGroup;
    }

private:
    QHash<quint32, QString> m_modes;
    QString m_lastUser, m_lastGroup;
    uid_t m_lastUid = 0;
    gid_t m_lastGid = 0;
    bool m_hasUser = false, m_hasGroup = false;
};

// The record of an item from its own (not followed) status. Only the owner's bits decide the
// rights, whoever runs the program: that is what the row colours mean.
// The part of an item's status that its record is made of; not present when the item vanished
// before its status could be read.
struct ItemStatus {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool present = false;
    size_t pathHash = 0; // the row's path as the access memory hashes it

    ItemStatus() = default;
    explicit ItemStatus(const struct stat &st) : mode(st.st_mode), uid(st.st_uid), gid(st.st_gid), present(true) {}
};

Record recordFromStatus(const ItemStatus &st, bool isDirectory, bool isZipArchive, SharedTexts &texts)
{
    const quint16 perms = quint16(st.mode & 07777);
    // The first letter says the kind as `ls -l` does; an archive shows as the file it is.
    char type = '-';
    if (isDirectory)
        type = 'd';
    else if (!isZipArchive)
        type = S_ISLNK(st.mode) ? 'l' : S_ISFIFO(st.mode) ? 'p' : S_ISSOCK(st.mode) ? 's' : S_ISCHR(st.mode) ? 'c' : S_ISBLK(st.mode) ? 'b' : '-';
    Record r;
    r.readable = isDirectory ? (perms & 0400) && (perms & 0100) : (perms & 0400);
    r.writable = perms & 0200;
    r.mode = texts.mode(type, perms);
    r.owner = texts.user(st.uid);
    r.group = texts.group(st.gid);
    return r;
}

Record linkRecordFromStatus(const ItemStatus &st, SharedTexts &texts)
{
    const quint16 perms = quint16(st.mode & 0777);
    Record r;
    r.readable = perms & 0400;
    r.writable = perms & 0200;
    r.mode = texts.mode('l', perms);
    r.owner = texts.user(st.uid);
    r.group = texts.group(st.gid);
    return r;
}

Record unreadableRecord(bool folderLike)
{
    return Record{false, false, folderLike ? QStringLiteral("d---------") : QStringLiteral("----------"),
                  QStringLiteral("-"), QStringLiteral("-")};
}

Record unreadableLinkRecord()
{
    return Record{false, false, QStringLiteral("l---------"), QStringLiteral("-"), QStringLiteral("-")};
}

// The interned records of one listing by what they are made of: a folder's rows have a few
// kinds, modes, owners and groups, and each combination is made and interned once.
class ListingRecords {
public:
    ListingRecords(FileAccessMemory::Batch &memory, SharedTexts &texts) : m_memory(memory), m_texts(texts) {}

    const Record *of(const ItemStatus &st, bool isDirectory, bool isZipArchive)
    {
        const Source source{st.mode, st.uid, st.gid, quint8(isDirectory | (isZipArchive << 1))};
        if (m_last && source == m_lastSource)
            return m_last;
        const Record *&record = m_made[source];
        if (!record)
            record = m_memory.intern(S_ISLNK(st.mode) ? linkRecordFromStatus(st, m_texts)
                                                      : recordFromStatus(st, isDirectory, isZipArchive, m_texts));
        m_lastSource = source;
        m_last = record;
        return record;
    }

private:
    struct Source {
        mode_t mode;
        uid_t uid;
        gid_t gid;
        quint8 flags;
        bool operator==(const Source &) const = default;
    };
    friend size_t qHash(const Source &s, size_t seed) { return qHashMulti(seed, s.mode, s.uid, s.gid, s.flags); }

    FileAccessMemory::Batch &m_memory;
    SharedTexts &m_texts;
    QHash<Source, const Record *> m_made;
    Source m_lastSource{};
    const Record *m_last = nullptr;
};

std::optional<QDateTime> modificationDateOf(const struct stat &st)
{
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // UTC is the cheap form; rows are turned into local time only when they are shown.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// One block of a folder's names as the system hands them over, and the rows made of them. A big
// folder is read block by block while other threads already read the status of the items of the
// blocks before: reading the names no longer comes before all the rest, and a block costs one
// allocation for its names instead of one a name.
struct Chunk {
    std::unique_ptr<char[]> bytes; // the directory records the names point into
    std::vector<const char *> names;
    std::vector<FileEntry> rows;
    std::vector<ItemStatus> statuses;
    int error = 0; // errno of the first failed status read other than a vanished item
    QString failedPath;
};

// The next block of names of the folder; none at its end.
std::unique_ptr<Chunk> readChunk(int folderFd, bool includeHidden, const QString &folder)
{
    constexpr size_t chunkBytes = 64 * 1024;
    auto chunk = std::make_unique<Chunk>();
    chunk->bytes.reset(new char[chunkBytes]);
    for (;;) {
        const ssize_t filled = ::getdents64(folderFd, chunk->bytes.get(), chunkBytes);
        if (filled < 0)
            throw FileSystemError::system(errno, QStringLiteral("Cannot read folder"), folder);
        if (filled == 0)
            return nullptr;
        for (ssize_t at = 0; at < filled;) {
            const auto *item = reinterpret_cast<const dirent64 *>(chunk->bytes.get() + at);
            at += item->d_reclen;
            const char *name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (name[0] == '.' && !includeHidden)
                continue;
            chunk->names.push_back(name);
        }
        // A block of skipped names only: the buffer serves the next one.
        if (!chunk->names.empty())
            return chunk;
    }
}

// The paths of a block's rows in one allocation, each followed by a zero, instead of a string
// header and its rounding per path. A row's path is a view into the block (as FileEntry::tailOf makes),
// copied on its first change.
class PathBlock {
public:
    PathBlock(const QString &prefix, const std::vector<const char *> &names) : m_starts(names.size() + 1)
    {
        // Nearly every name is ASCII and goes in as it is; the others are decoded first.
        std::vector<QString> decoded(names.size());
        qsizetype total = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const char *name = names[i];
            const qsizetype length = qsizetype(std::strlen(name));
            qsizetype wide = length;
            if (!std::all_of(name, name + length, [](char c) { return uchar(c) < 0x80; })) {
                decoded[i] = Paths::fromNative(QByteArray::fromRawData(name, length));
                wide = decoded[i].size();
            }
            m_starts[i] = total;
            total += prefix.size() + wide + 1;
        }
        m_starts.back() = total;
        m_block.resize(total);
        QChar *out = m_block.data();
        for (size_t i = 0; i < names.size(); ++i) {
            out = std::copy(prefix.cbegin(), prefix.cend(), out);
            const QString &wide = decoded[i];
            if (!wide.isNull()) {
                out = std::copy(wide.cbegin(), wide.cend(), out);
            } else {
                for (const char *c = names[i]; *c; ++c)
                    *out++ = QLatin1Char(*c);
            }
            *out++ = QChar(0);
        }
    }

    QString path(size_t i) const
    {
        const qsizetype start = m_starts[i];
        QString view = m_block;
        QString::DataPointer &data = view.data_ptr();
        data.setBegin(data.data() + start);
        data.size = m_starts[i + 1] - start - 1;
        return view;
    }

private:
    std::vector<qsizetype> m_starts;
    QString m_block;
};

// Fills a block's rows from the items' own status (links not followed). Stops at the first
// failure other than a vanished item and keeps its errno.
void fillChunk(int folderFd, const QString &prefix, Chunk &chunk)
{
    const size_t count = chunk.names.size();
    chunk.rows.resize(count);
    chunk.statuses.resize(count);
    const PathBlock paths(prefix, chunk.names);
    for (size_t i = 0; i < count; ++i) {
        struct stat st;
        if (::fstatat(folderFd, chunk.names[i], &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT)
                continue;
            chunk.failedPath = prefix + Paths::fromNative(QByteArray(chunk.names[i]));
            chunk.error = error;
            return;
        }
        ItemStatus &status = chunk.statuses[i];
        status = ItemStatus(st);
        FileEntry &row = chunk.rows[i];
        row.url = paths.path(i);
        status.pathHash = FileAccessMemory::hashOf(row.url);
        row.id = row.url;
        row.name = FileEntry::tailOf(row.url, prefix.size());
        row.localizedName = row.name;
        row.isHidden = row.name.startsWith(QLatin1Char('.'));
        row.isDirectory = S_ISDIR(st.st_mode);
        // Linux has no packages: every folder is a plain folder.
        row.isPackage = false;
        // Only a plain file is an archive: a pipe named x.tar would hold its reader until written.
        row.isZipArchive = S_ISREG(st.st_mode) && ArchiveService::isArchiveName(row.name);
        if (!row.isDirectory)
            row.size = qint64(st.st_size);
        row.modificationDate = modificationDateOf(st);
    }
}

// Reads the folder's names and, beside the reading, the status of its items on up to eight threads
// in all, one for each 2,048 names (plain threads: waiting on the shared pool from inside it could
// starve it); the reading thread joins in once the names are read. The reads scale with the cores
// without costing more in all. Returns the blocks in the folder's order.
std::vector<std::unique_ptr<Chunk>> readFolder(int folderFd, bool includeHidden, const QString &folder,
                                               const QString &prefix)
{
    constexpr qsizetype namesPerHelper = 2048;
    const qsizetype maxHelpers = std::clamp(QThread::idealThreadCount() - 1, 0, 7);
    std::vector<std::unique_ptr<Chunk>> chunks;
    std::mutex lock; // guards waiting and allRead
    std::condition_variable wake;
    std::deque<Chunk *> waiting;
    bool allRead = false;
    const auto work = [&](int fd) {
        for (;;) {
            Chunk *chunk = nullptr;
            {
                std::unique_lock<std::mutex> locker(lock);
                wake.wait(locker, [&] { return !waiting.empty() || allRead; });
                if (waiting.empty())
                    return;
                chunk = waiting.front();
                waiting.pop_front();
            }
            fillChunk(fd, prefix, *chunk);
        }
    };
    std::vector<std::thread> helpers;
    const auto endHelpers = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> locker(lock);
            allRead = true;
        }
        wake.notify_all();
        for (std::thread &helper : helpers)
            helper.join();
    });
    qsizetype namesRead = 0;
    while (std::unique_ptr<Chunk> chunk = readChunk(folderFd, includeHidden, folder)) {
        namesRead += qsizetype(chunk->names.size());
        {
            std::lock_guard<std::mutex> locker(lock);
            waiting.push_back(chunk.get());
        }
        chunks.push_back(std::move(chunk));
        wake.notify_one();
        if (qsizetype(helpers.size()) < std::min(maxHelpers, namesRead / namesPerHelper))
            helpers.emplace_back([&] {
                // A descriptor of its own: threads that share one contend for its use count in
                // every call, which took a good part of each status read.
                const int ownFd = ::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
                work(ownFd >= 0 ? ownFd : folderFd);
                if (ownFd >= 0)
                    ::close(ownFd);
            });
    }
    {
        std::lock_guard<std::mutex> locker(lock);
        allRead = true;
    }
    wake.notify_all();
    work(folderFd);
    return chunks;
}

FileEntry parentRow(const QString &folder)
{
    FileEntry row;
    const QString parent = Paths::standardized(Paths::deletingLastComponent(folder));
    row.id = QStringLiteral("parent:") + folder;
    row.name = row.localizedName = QStringLiteral("..");
    row.url = parent;
    row.isDirectory = true;
    row.isParent = true;
    struct stat st;
    if (::stat(Paths::toNative(parent).constData(), &st) == 0)
        row.modificationDate = modificationDateOf(st);
    row.isReadable = row.isWritable = true;
    row.setPermissionMode(QStringLiteral("drwx------"));
    row.setOwnerName(QStringLiteral("-"));
    row.setGroupName(QStringLiteral("-"));
    return row;
}

} // namespace

QString permissionBitsString(quint16 perms)
{
    return modeString('-', perms).mid(1);
}

QList<FileEntry> listDirectory(const QString &folderPath, bool includeHidden, FilerSortMode sortMode,
                               bool sortByLocalizedName, bool packagesAsFolders)
{
    const QString folder = Paths::standardized(folderPath);
    const QByteArray encodedFolder = Paths::toNative(folder);
    const int fd = ::open(encodedFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ELOOP)
            throw FileSystemError::notADirectory(folder);
        throw FileSystemError::system(error, QStringLiteral("Cannot read folder"), folder);
    }
    const auto closeFolder = qScopeGuard([fd] { ::close(fd); });
    const bool isRoot = folder == QLatin1String("/");
    std::vector<std::unique_ptr<Chunk>> chunks = readFolder(fd, includeHidden, folder, isRoot ? folder : folder + QLatin1Char('/'));
    qsizetype count = 0;
    for (const std::unique_ptr<Chunk> &chunk : chunks) {
        if (chunk->error != 0)
            throw FileSystemError::system(chunk->error, QStringLiteral("Cannot read"), chunk->failedPath);
        count += qsizetype(chunk->names.size());
    }
    // The rows stay in their blocks until they go into the listing in their sorted order.
    // Entries that vanished since the folder was read (a copy or a build writing here) are left
    // out rather than failing the whole folder.
    std::optional<FileEntry> parent;
    if (!isRoot)
        parent = parentRow(folder);
    std::vector<FileEntry *> kept;
    kept.reserve(size_t(count) + 1);
    if (parent)
        kept.push_back(&*parent);
    const size_t firstItem = kept.size();
    std::vector<const ItemStatus *> statuses;
    statuses.reserve(size_t(count));
    for (const std::unique_ptr<Chunk> &chunk : chunks) {
        for (size_t i = 0; i < chunk->rows.size(); ++i) {
            if (chunk->statuses[i].present) {
                kept.push_back(&chunk->rows[i]);
                statuses.push_back(&chunk->statuses[i]);
            }
        }
    }

    // The access memory is consulted only now, so that its lock is held for table look-ups and
    // never across disk access.
    SharedTexts texts;
    // Rows whose texts later rows share, by their record; a folder of many owners shares only
    // the first few.
    constexpr size_t maxSharedDetails = 16;
    std::vector<std::pair<const Record *, const FileEntry *>> sharedDetails;
    {
        FileAccessMemory::Batch memory;
        ListingRecords made(memory, texts);
        for (size_t i = firstItem; i < kept.size(); ++i) {
            FileEntry &row = *kept[i];
            const ItemStatus &status = *statuses[i - firstItem];
            const Record *known = memory.cached(row.url, status.pathHash);
            if (S_ISLNK(status.mode) ? !known || !known->mode.startsWith(QLatin1Char('l')) : !known) {
                known = made.of(status, row.isDirectory, row.isZipArchive);
                memory.store(known, row.url, status.pathHash);
            }
            row.isReadable = known->readable;
            row.isWritable = known->writable;
            // Most rows of a folder have one of a few modes, owners and groups: they share one
            // copy of each combination (equal records are one interned record).
            const auto shared = std::find_if(sharedDetails.cbegin(), sharedDetails.cend(),
                                             [known](const auto &s) { return s.first == known; });
            if (shared != sharedDetails.cend()) {
                row.shareDetails(*shared->second);
            } else {
                row.setPermissionMode(known->mode);
                row.setOwnerName(known->owner);
                row.setGroupName(known->group);
                if (sharedDetails.size() < maxSharedDetails)
                    sharedDetails.emplace_back(known, &row);
            }
        }
    }
    // A link's target makes its row's texts its own (copy on write), never the shared ones.
    for (size_t i = firstItem; i < kept.size(); ++i) {
        if (S_ISLNK(statuses[i - firstItem]->mode))
            kept[i]->setLinkTargetPath(symbolicLinkTargetPath(kept[i]->url));
    }

    const std::vector<qsizetype> order = FilerSortModes::sortedOrder(
        qsizetype(kept.size()), [&kept](qsizetype i) -> const FileEntry & { return *kept[size_t(i)]; }, sortMode,
        sortByLocalizedName, packagesAsFolders);
    QList<FileEntry> rows = FilerSortModes::moveInto(kept, order);
    FileAccessMemory::persistFolders();
    // What the blocks still hold (the rows moved out, the names, the statuses) goes on several
    // threads too: for a big folder it is a million destructors on memory long out of the cache.
    SplitAmongThreads::run(qsizetype(chunks.size()), SplitAmongThreads::threadsFor(count),
                           [&](qsizetype first, qsizetype last) {
                               for (qsizetype i = first; i < last; ++i)
                                   chunks[size_t(i)].reset();
                           });
    return rows;
}

ListingAttributes listingAttributes(const QString &path, bool isDirectory, bool isZipArchive, bool isSymbolicLink)
{
    const QString key = Paths::standardized(path);
    const auto result = [](const Record &r) { return ListingAttributes{r.readable, r.writable, r.mode, r.owner, r.group}; };
    const std::optional<Record> known = FileAccessMemory::cached(key);
    if (known && (!isSymbolicLink || known->mode.startsWith(QLatin1Char('l'))))
        return result(*known);

    SharedTexts texts;
    Record made;
    struct stat st;
    const bool statusRead = ::lstat(Paths::toNative(key).constData(), &st) == 0;
    if (isSymbolicLink)
        made = statusRead ? linkRecordFromStatus(ItemStatus(st), texts) : unreadableLinkRecord();
    else
        made = statusRead ? recordFromStatus(ItemStatus(st), isDirectory, isZipArchive, texts) : unreadableRecord(isDirectory || isZipArchive);
    FileAccessMemory::store(made, key, false);
    return result(made);
}

bool isSymbolicLink(const QString &path)
{
    struct stat st;
    return ::lstat(Paths::toNative(Paths::standardized(path)).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<QString> symbolicLinkTargetPath(const QString &path)
{
    const QByteArray encoded = Paths::toNative(Paths::standardized(path));
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink(encoded.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (size_t(n) < buffer.size())
            return Paths::fromNative(QByteArray(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

bool isApplicationBundle(const QString &)
{
    // Applications on Linux are desktop entries, not folders.
    return false;
}

bool isFilePackage(const QString &path)
{
    // Linux marks no folder as a package; only the bundle test could say yes.
    return isApplicationBundle(path);
}

std::optional<SymbolicLinkFollow> followSymbolicLink(const QString &path)
{
    if (!isSymbolicLink(path))
        return std::nullopt;
    const std::optional<QString> resolved = FileSystemPosix::realPath(Paths::standardized(path));
    struct stat st;
    if (!resolved || ::stat(Paths::toNative(*resolved).constData(), &st) != 0)
        return SymbolicLinkFollow{SymbolicLinkFollow::Kind::broken, QString()};
    const QString target = Paths::standardized(*resolved);
    return SymbolicLinkFollow{S_ISDIR(st.st_mode) ? SymbolicLinkFollow::Kind::directory : SymbolicLinkFollow::Kind::file,
                              target};
}

QString canonicalDirectoryPath(const QString &folder)
{
    const QString standardized = Paths::standardized(folder);
    QString path = Paths::standardized(FileSystemPosix::realPath(standardized).value_or(standardized));
    if (path.size() >= 2 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

std::optional<VanishedFolder> vanishedFolder(const QString &folder)
{
    // Whether the path names a folder; none when the system cannot tell (no access, say).
    const auto isFolder = [](const QString &path) -> std::optional<bool> {
        struct stat st;
        if (::stat(Paths::toNative(path).constData(), &st) == 0)
            return S_ISDIR(st.st_mode);
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return false;
        return std::nullopt;
    };
    QString path = Paths::standardized(folder);
    if (isFolder(path) != false)
        return std::nullopt;
    while (path != QLatin1String("/")) {
        const QString name = Paths::lastComponent(path);
        path = Paths::deletingLastComponent(path);
        const std::optional<bool> found = isFolder(path);
        if (!found)
            return std::nullopt;
        if (*found)
            return VanishedFolder{path, name};
    }
    return std::nullopt;
}

namespace {

// "~" and "~/x" are the home folder; "~name" and "~name/x" that account's home. An unknown
// account leaves the text as it is.
QString expandTilde(const QString &text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString account = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : text.mid(slash);
    if (account.isEmpty())
        return Paths::homeFolder() + rest;
    const std::optional<QString> home = FileSystemPosix::homeFolderOf(account);
    return home ? *home + rest : text;
}

} // namespace

QString resolveExistingDirectory(const QString &typed, const std::optional<QString> &base)
{
    QString text = typed.trimmed();
    if (text.isEmpty()) {
        if (!base)
            throw FileSystemError::invalidDestination();
        return Paths::standardized(*base);
    }
    if (text.startsWith(QLatin1Char('~')))
        text = expandTilde(text);
    QString candidate;
    if (text.startsWith(QLatin1Char('/')))
        candidate = text;
    else if (base)
        candidate = Paths::appending(*base, text);
    else
        // The working folder of a program started from the desktop is arbitrary; the home
        // folder is what a typed relative path means to the user.
        candidate = Paths::homeFolder() + QLatin1Char('/') + text;
    candidate = Paths::standardized(candidate);

    if (base && canonicalDirectoryPath(candidate) == canonicalDirectoryPath(*base))
        return Paths::standardized(*base);
    const QByteArray encoded = Paths::toNative(candidate);
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        throw FileSystemError::invalidDestination();
    // A link to a folder leads to a folder.
    if (::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return candidate;
    throw FileSystemError::notADirectory(candidate);
}

} // namespace FileSystemService
