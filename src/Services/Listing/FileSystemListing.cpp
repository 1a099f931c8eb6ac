// Listing a local folder into pane rows, the attributes of a row, link and package tests, and
// typed folder paths.
#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemService.h"

#include "Models/Paths.h"
#include "Platform/AccountNames.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemPosix.h"

#include <QThread>
#include <cerrno>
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
    QString failedPath; // set when reading the status failed for another reason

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

std::optional<QDateTime> modificationDateOf(const struct stat &st)
{
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // UTC is the cheap form; rows are turned into local time only when they are shown.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// The names of a folder, packed into one buffer: a folder of 100,000 files costs two allocations
// here instead of 100,000.
class DirectoryNames {
public:
    void add(const char *name)
    {
        m_offsets.push_back(m_buffer.size());
        m_buffer.append(name, qsizetype(std::strlen(name)) + 1);
    }
    qsizetype count() const { return qsizetype(m_offsets.size()); }
    const char *at(qsizetype i) const { return m_buffer.constData() + m_offsets[size_t(i)]; }

private:
    QByteArray m_buffer;
    std::vector<qsizetype> m_offsets;
};

DirectoryNames readNames(DIR *dir, bool includeHidden, const QString &folder)
{
    DirectoryNames names;
    for (;;) {
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item) {
            if (errno != 0)
                throw FileSystemError::system(errno, QStringLiteral("Cannot read folder"), folder);
            return names;
        }
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (name[0] == '.' && !includeHidden)
            continue;
        names.add(name);
    }
}

// The paths of the rows [begin, end) in one block, each followed by a zero: a thread's share of
// a big folder costs one allocation instead of one a row, and no string header and rounding per
// path. A row's path is a view into the block (as `tailOf` makes), copied on its first change.
class PathBlock {
public:
    PathBlock(const QString &prefix, const DirectoryNames &names, qsizetype begin, qsizetype end)
        : m_begin(begin), m_starts(size_t(end - begin) + 1)
    {
        // Nearly every name is ASCII and goes in as it is; the others are decoded first.
        std::vector<QString> decoded(size_t(end - begin));
        qsizetype total = 0;
        for (qsizetype i = begin; i < end; ++i) {
            const char *name = names.at(i);
            const qsizetype length = qsizetype(std::strlen(name));
            qsizetype wide = length;
            if (!std::all_of(name, name + length, [](char c) { return uchar(c) < 0x80; })) {
                decoded[size_t(i - begin)] = Paths::fromNative(QByteArray::fromRawData(name, length));
                wide = decoded[size_t(i - begin)].size();
            }
            m_starts[size_t(i - begin)] = total;
            total += prefix.size() + wide + 1;
        }
        m_starts.back() = total;
        m_block.resize(total);
        QChar *out = m_block.data();
        for (qsizetype i = begin; i < end; ++i) {
            out = std::copy(prefix.cbegin(), prefix.cend(), out);
            const QString &wide = decoded[size_t(i - begin)];
            if (!wide.isNull()) {
                out = std::copy(wide.cbegin(), wide.cend(), out);
            } else {
                for (const char *c = names.at(i); *c; ++c)
                    *out++ = QLatin1Char(*c);
            }
            *out++ = QChar(0);
        }
    }

    QString path(qsizetype i) const
    {
        const qsizetype start = m_starts[size_t(i - m_begin)];
        QString view = m_block;
        QString::DataPointer &data = view.data_ptr();
        data.setBegin(data.data() + start);
        data.size = m_starts[size_t(i - m_begin) + 1] - start - 1;
        return view;
    }

private:
    qsizetype m_begin;
    std::vector<qsizetype> m_starts;
    QString m_block;
};

// The end of `text` from `from` on, sharing its characters instead of a copy of them: a row's
// name is the end of its path, and a big folder's rows then keep one string each, not two. This
// is the form Qt itself gives a string whose front was removed: a view into the shared block,
// which ends with the block's terminating zero and is copied on the first change.
QString tailOf(const QString &text, qsizetype from)
{
    QString tail = text;
    QString::DataPointer &data = tail.data_ptr();
    if (!data.d_ptr() || from <= 0 || from > data.size)
        return text.mid(from);
    data.setBegin(data.data() + from);
    data.size -= from;
    return tail;
}

// Fills the rows [begin, end) from the items' own status (links not followed). Stops at the
// first failure other than a vanished item and returns its errno (0 when none).
int fillRows(int folderFd, const QString &prefix, const DirectoryNames &names, qsizetype begin, qsizetype end,
             FileEntry *rows, ItemStatus *statuses)
{
    const PathBlock paths(prefix, names, begin, end);
    for (qsizetype i = begin; i < end; ++i) {
        struct stat st;
        if (::fstatat(folderFd, names.at(i), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT)
                continue;
            statuses[i].failedPath = prefix + Paths::fromNative(QByteArray(names.at(i)));
            return error;
        }
        statuses[i] = ItemStatus(st);
        FileEntry &row = rows[i];
        row.url = paths.path(i);
        row.id = row.url;
        row.name = tailOf(row.url, prefix.size());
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
    return 0;
}

// Reading the status of every item is most of a big listing's time and the reads are
// independent, so a big folder is split among a few threads (plain threads: waiting on the
// shared pool from inside it could starve it).
void readStatuses(int folderFd, const QString &prefix, const DirectoryNames &names, FileEntry *rows,
                  ItemStatus *statuses)
{
    constexpr qsizetype itemsPerThread = 4096;
    constexpr qsizetype maxThreads = 4;
    const qsizetype count = names.count();
    const qsizetype threads = std::clamp<qsizetype>(std::min<qsizetype>(count / itemsPerThread, QThread::idealThreadCount()), 1, maxThreads);
    std::vector<int> errors(size_t(threads), 0);
    std::vector<qsizetype> starts(size_t(threads) + 1);
    for (qsizetype t = 0; t <= threads; ++t)
        starts[size_t(t)] = count * t / threads;
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back([&, t] {
            errors[size_t(t)] = fillRows(folderFd, prefix, names, starts[size_t(t)], starts[size_t(t) + 1], rows, statuses);
        });
    errors[0] = fillRows(folderFd, prefix, names, starts[0], starts[1], rows, statuses);
    for (std::thread &helper : helpers)
        helper.join();
    for (qsizetype t = 0; t < threads; ++t) {
        if (errors[size_t(t)] == 0)
            continue;
        for (qsizetype i = starts[size_t(t)]; i < starts[size_t(t) + 1]; ++i)
            if (!statuses[i].failedPath.isEmpty())
                throw FileSystemError::system(errors[size_t(t)], QStringLiteral("Cannot read"), statuses[i].failedPath);
    }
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
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw FileSystemError::system(error, QStringLiteral("Cannot read folder"), folder);
    }
    const DirectoryNames names = readNames(dir.get(), includeHidden, folder);

    const bool isRoot = folder == QLatin1String("/");
    QList<FileEntry> rows;
    rows.reserve(names.count() + 1);
    if (!isRoot)
        rows.append(parentRow(folder));
    const qsizetype firstItem = rows.size();
    rows.resize(firstItem + names.count());
    std::vector<ItemStatus> statuses(size_t(names.count()));
    readStatuses(fd, isRoot ? folder : folder + QLatin1Char('/'), names, rows.data() + firstItem, statuses.data());

    // Entries that vanished since the folder was read (a copy or a build writing here) are left
    // out rather than failing the whole folder.
    qsizetype kept = firstItem;
    for (qsizetype i = 0; i < names.count(); ++i) {
        if (!statuses[size_t(i)].present)
            continue;
        if (kept != firstItem + i) {
            rows[kept] = std::move(rows[firstItem + i]);
            statuses[size_t(kept - firstItem)] = statuses[size_t(i)];
        }
        ++kept;
    }
    rows.resize(kept);

    // The access memory is consulted only now, so that its lock is held for table look-ups and
    // never across disk access.
    SharedTexts texts;
    // Rows whose texts later rows share; a folder of many owners shares only the first few.
    constexpr size_t maxSharedDetails = 16;
    std::vector<qsizetype> sharedDetails;
    {
        FileAccessMemory::Batch memory;
        for (qsizetype i = firstItem; i < rows.size(); ++i) {
            FileEntry &row = rows[i];
            const ItemStatus &status = statuses[size_t(i - firstItem)];
            const Record *known = memory.cached(row.url);
            Record made;
            if (S_ISLNK(status.mode)) {
                if (!known || !known->mode.startsWith(QLatin1Char('l'))) {
                    made = linkRecordFromStatus(status, texts);
                    memory.store(made, row.url);
                    known = &made;
                }
            } else if (!known) {
                made = recordFromStatus(status, row.isDirectory, row.isZipArchive, texts);
                memory.store(made, row.url);
                known = &made;
            }
            row.isReadable = known->readable;
            row.isWritable = known->writable;
            // Most rows of a folder have one of a few modes, owners and groups: they share one
            // copy of each combination (looked up without making a key per row).
            const auto same = [&](qsizetype r) {
                const FileEntry &o = rows[r];
                return o.permissionMode() == known->mode && o.ownerName() == known->owner && o.groupName() == known->group;
            };
            const auto shared = std::find_if(sharedDetails.cbegin(), sharedDetails.cend(), same);
            if (shared != sharedDetails.cend()) {
                row.shareDetails(rows[*shared]);
            } else {
                row.setPermissionMode(known->mode);
                row.setOwnerName(known->owner);
                row.setGroupName(known->group);
                if (sharedDetails.size() < maxSharedDetails)
                    sharedDetails.push_back(i);
            }
        }
    }
    // A link's target makes its row's texts its own (copy on write), never the shared ones.
    for (qsizetype i = firstItem; i < rows.size(); ++i) {
        if (S_ISLNK(statuses[size_t(i - firstItem)].mode))
            rows[i].setLinkTargetPath(symbolicLinkTargetPath(rows[i].url));
    }

    FilerSortModes::sortInPlace(rows, sortMode, sortByLocalizedName, packagesAsFolders);
    FileAccessMemory::persistFolders();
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
