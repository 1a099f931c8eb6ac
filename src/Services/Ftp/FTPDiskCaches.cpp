#include "Services/Ftp/FTPDiskCaches.h"

#include "Models/Paths.h"
#include "Platform/PrivateFileWriter.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of a stored listing.
struct FTPListDiskRecord {
    QString name;
    QString remotePath;
    bool isDirectory = false;
    bool isHidden = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    QString permissionMode;
    QString owner;
    QString group;
};

// No file of ours read whole (a mark) comes near this; a larger one is not ours and is not read.
constexpr qint64 listFileCap = qint64(256) << 20;

QByteArray native(const QString &path)
{
    return Paths::toNative(path);
}

// Makes the folder and its missing parents, each private to the user.
bool makePrivateFolders(const QString &folder)
{
    struct stat st;
    if (::stat(native(folder).constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !makePrivateFolders(folder.left(slash)))
        return false;
    return ::mkdir(native(folder).constData(), 0700) == 0 || errno == EEXIST;
}

std::optional<QDateTime> modificationTime(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

bool isFresh(const QDateTime &modified)
{
    return modified.secsTo(QDateTime::currentDateTimeUtc()) < FTPDiskCaches::lifetimeSeconds;
}

void removeItem(const QString &path)
{
    TreeRemoval::removeTree(AT_FDCWD, native(path).constData(), false);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

struct FolderItem {
    QString name;
    std::optional<QDateTime> modified;
};

// The items of a folder, hidden ones only when asked; none when it cannot be listed.
std::optional<QList<FolderItem>> folderItems(const QString &folder, bool includeHidden)
{
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        return std::nullopt;
    QList<FolderItem> items;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!includeHidden && name.startsWith('.'))
            continue;
        const QString decoded = Paths::fromNative(name);
        items.append({decoded, modificationTime(folder + QLatin1Char('/') + decoded)});
    }
    ::closedir(dir);
    return items;
}

void removeIfEmpty(const QString &folder)
{
    const auto items = folderItems(folder, true);
    if (items && items->isEmpty())
        ::rmdir(native(folder).constData());
}

QString profileFolderName(const QUuid &profileID)
{
    return profileID.toString(QUuid::WithoutBraces).toUpper();
}

// The caches are keyed by remote paths. Earlier versions keyed them by paths counted from the
// folder the login lands in, in the folders without the "-v2" suffix; such a path names another
// folder now, so nothing there is shown, and it is swept away, except copies whose upload never
// succeeded: those wait, with their marks, until the login folder tells where they belong.
enum class Layout { current, fromLoginFolder };

QString layoutFolder(const char *name, Layout layout)
{
    return FTPDiskCaches::root() + QLatin1Char('/') + QLatin1String(name) +
           (layout == Layout::current ? QStringLiteral("-v2") : QString());
}

QString listRoot(Layout layout = Layout::current)
{
    return layoutFolder("ftp-list", layout);
}

QString fileRoot(Layout layout = Layout::current)
{
    return layoutFolder("ftp-file", layout);
}

// The marks of copies waiting for their upload: one small file each, in one folder, so that the
// quit question finds them all with one listing.
QString pendingRoot(Layout layout = Layout::current)
{
    return layoutFolder("ftp-pending", layout);
}

QString pendingMarkName(const QString &profileFolder, const QString &hash)
{
    return profileFolder + QLatin1Char('-') + hash + QStringLiteral(".json");
}

QString pendingMarkFile(const QUuid &profileID, const QString &remotePath, Layout layout = Layout::current)
{
    return pendingRoot(layout) + QLatin1Char('/') +
           pendingMarkName(profileID.toString(QUuid::WithoutBraces).toUpper(), FTPDiskCaches::pathHash(remotePath));
}

std::optional<QByteArray> readCapped(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes.size() + n > listFileCap) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

// A JSON string of the text, in ASCII: every other UTF-16 unit as its \u escape, so that a name's
// bytes that are not UTF-8 (lone surrogates, see Paths::fromNative) come back as they went.
void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\') {
            out += char(u);
            continue;
        }
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
            continue;
        }
        const char escape[] = {'\\', 'u', hex[(u >> 12) & 15], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
        out.append(escape, sizeof escape);
    }
    out += '"';
}

// One row as one line of the stored listing.
void appendRecord(QByteArray &out, const FileEntry &entry)
{
    const auto text = [&out](const char *key, const QString &value) {
        out += '"';
        out += key;
        out += "\":";
        appendJsonString(out, value);
        out += ',';
    };
    out += '{';
    text("name", entry.name);
    text("remotePath", *entry.zipEntryPath());
    out += entry.isDirectory ? "\"isDirectory\":true," : "\"isDirectory\":false,";
    out += entry.isHidden ? "\"isHidden\":true," : "\"isHidden\":false,";
    // An integer, written exactly: as a double, sizes beyond 2^53 would come back changed.
    if (entry.size) {
        out += "\"size\":";
        out += QByteArray::number(qint64(*entry.size));
        out += ',';
    }
    if (entry.modificationDate && entry.modificationDate->isValid())
        text("modified", entry.modificationDate->toUTC().toString(Qt::ISODate));
    text("permissionMode", entry.permissionMode());
    text("owner", entry.ownerName());
    text("group", entry.groupName());
    out.chop(1);
    out += '}';
}

// The lines of a file read in blocks, each without its LF; stops at the first line `each` refuses
// (false) and says so. A line longer than any record is refused.
template <typename Each>
bool forEachStoredLine(int fd, Each &&each)
{
    constexpr qsizetype longestRecord = qsizetype(1) << 20;
    QByteArray pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return pending.isEmpty() || each(pending);
        pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1)
            if (!each(QByteArray::fromRawData(pending.constData() + start, end - start)))
                return false;
        pending.remove(0, start);
        if (pending.size() > longestRecord)
            return false;
    }
}

std::optional<FTPListDiskRecord> record(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto text = [&](const char *key) { return o.value(QLatin1String(key)); };
    for (const char *key : {"name", "remotePath", "permissionMode", "owner", "group"})
        if (!text(key).isString())
            return std::nullopt;
    if (!text("isDirectory").isBool() || !text("isHidden").isBool())
        return std::nullopt;
    FTPListDiskRecord r;
    r.name = text("name").toString();
    r.remotePath = text("remotePath").toString();
    r.isDirectory = text("isDirectory").toBool();
    r.isHidden = text("isHidden").toBool();
    r.permissionMode = text("permissionMode").toString();
    r.owner = text("owner").toString();
    r.group = text("group").toString();
    if (o.contains(QLatin1String("size"))) {
        const QJsonValue size = text("size");
        if (!size.isDouble())
            return std::nullopt;
        r.size = size.toInteger();
    }
    if (o.contains(QLatin1String("modified"))) {
        const QJsonValue modified = text("modified");
        const QDateTime date = QDateTime::fromString(modified.toString(), Qt::ISODate);
        if (!modified.isString() || !date.isValid())
            return std::nullopt;
        r.modified = date;
    }
    return r;
}

bool sameContents(const QString &a, const QString &b)
{
    FILE *fa = std::fopen(native(a).constData(), "rb");
    FILE *fb = fa ? std::fopen(native(b).constData(), "rb") : nullptr;
    bool same = fa && fb;
    static constexpr size_t chunk = 65536;
    std::unique_ptr<char[]> bufA(new char[chunk]), bufB(new char[chunk]);
    while (same) {
        const size_t na = std::fread(bufA.get(), 1, chunk, fa);
        const size_t nb = std::fread(bufB.get(), 1, chunk, fb);
        if (na != nb || std::memcmp(bufA.get(), bufB.get(), na) != 0)
            same = false;
        else if (na == 0)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

// The name of the cached copy: the remote path's last component, or "file" when that could not
// be a local name.
QString storedName(const QString &remotePath)
{
    const QString normalized = FTPDirectoryLocation::normalizePath(remotePath);
    const QString last = normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") || last.contains(QChar(0)))
        return QStringLiteral("file");
    return last;
}

} // namespace

namespace FTPDiskCaches {

QString root()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = base + QStringLiteral("/Quorin");
    makePrivateFolders(folder);
    return folder;
}

QString pathHash(const QString &remotePath)
{
    // The path's bytes, as the server names it: two names that differ only in bytes that are not
    // UTF-8 keep two places.
    const QByteArray bytes = Paths::toNative(FTPDirectoryLocation::normalizePath(remotePath));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace FTPDiskCaches

namespace FTPListDiskCache {

QString fileURL(const QUuid &profileID, const QString &path)
{
    return listRoot() + QLatin1Char('/') + profileFolderName(profileID) + QLatin1Char('/') +
           FTPDiskCaches::pathHash(path) + QStringLiteral(".json");
}

void touch(const QString &file)
{
    ::utimensat(AT_FDCWD, native(file).constData(), nullptr, 0);
}

std::optional<QList<FileEntry>> load(const FTPDirectoryLocation &site)
{
    const QString file = fileURL(site.profileID, site.path);
    if (!exists(file))
        return std::nullopt;
    const std::optional<QDateTime> modified = modificationTime(file);
    if (!modified || !isFresh(*modified)) {
        ::unlink(native(file).constData());
        return std::nullopt;
    }
    // "[", a record on each line (a comma after all but the last), "]": read a line at a time,
    // each made into its row at once, so that a big folder's listing is never held whole as
    // text, as a document or as records.
    QList<FileEntry> entries;
    FTPClient::RowMaker rows(site);
    bool opened = false, closed = false;
    const int fd = ::open(native(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool readable = fd >= 0 && forEachStoredLine(fd, [&](QByteArray line) {
                        if (closed)
                            return line.isEmpty();
                        if (!opened)
                            return opened = line == "[";
                        if (line == "]")
                            return closed = true;
                        if (line.endsWith(','))
                            line.chop(1);
                        const QJsonDocument document = QJsonDocument::fromJson(line);
                        const std::optional<FTPListDiskRecord> r = document.isObject() ? record(document.object())
                                                                                        : std::nullopt;
                        if (r)
                            entries.append(rows.row(r->remotePath, {r->name, r->isDirectory, r->isHidden, r->size,
                                                                    r->modified, r->permissionMode, r->owner,
                                                                    r->group, false, {}, {}}));
                        return r.has_value();
                    });
    if (fd >= 0)
        ::close(fd);
    if (!readable || !closed) {
        ::unlink(native(file).constData());
        return std::nullopt;
    }
    touch(file);
    return entries;
}

void store(const FTPDirectoryLocation &site, const QList<FileEntry> &entries)
{
    const QString file = fileURL(site.profileID, site.path);
    if (!makePrivateFolders(file.left(file.lastIndexOf(QLatin1Char('/')))))
        return;
    // Written a block at a time: a big folder's listing is never held whole as text.
    constexpr qsizetype block = qsizetype(1) << 20;
    const auto fill = [&entries](int fd) {
        QByteArray out = "[";
        bool first = true;
        for (const FileEntry &entry : entries) {
            if (entry.isParent || !entry.zipEntryPath())
                continue;
            out += first ? "\n" : ",\n";
            first = false;
            appendRecord(out, entry);
            if (out.size() >= block) {
                if (!PrivateFileWriter::writeAll(fd, out))
                    return false;
                out.clear();
            }
        }
        out += "\n]\n";
        return PrivateFileWriter::writeAll(fd, out);
    };
    // One writer at a time: stores run on workers, and two of one folder share a temporary.
    static std::mutex writing;
    std::lock_guard lock(writing);
    if (PrivateFileWriter::write(file, fill))
        return;
    touch(file);
}

void remove(const QUuid &profileID, const QString &path)
{
    ::unlink(native(fileURL(profileID, path)).constData());
}

void purgeExpired()
{
    // Listings of the earlier layout name other folders than their paths do now.
    removeItem(listRoot(Layout::fromLoginFolder));
    const QString rootFolder = listRoot();
    const auto profiles = folderItems(rootFolder, false);
    if (!profiles)
        return;
    for (const FolderItem &profile : *profiles) {
        const QString folder = rootFolder + QLatin1Char('/') + profile.name;
        const auto items = folderItems(folder, false);
        if (!items)
            continue;
        for (const FolderItem &item : *items)
            if (!item.modified || !isFresh(*item.modified))
                removeItem(folder + QLatin1Char('/') + item.name);
        removeIfEmpty(folder);
    }
}

} // namespace FTPListDiskCache

namespace FTPFileDiskCache {

namespace {

QString directoryIn(Layout layout, const QUuid &profileID, const QString &remotePath)
{
    return fileRoot(layout) + QLatin1Char('/') + profileFolderName(profileID) + QLatin1Char('/') +
           FTPDiskCaches::pathHash(remotePath);
}

QString storedFileIn(Layout layout, const QUuid &profileID, const QString &remotePath)
{
    return directoryIn(layout, profileID, remotePath) + QLatin1Char('/') + storedName(remotePath);
}

// The copies of the earlier layout: every one goes, except those still waiting for their upload.
void sweepEarlierLayout()
{
    const QString rootFolder = fileRoot(Layout::fromLoginFolder);
    const auto profiles = folderItems(rootFolder, true);
    if (!profiles)
        return;
    for (const FolderItem &profile : *profiles) {
        const QString profileFolder = rootFolder + QLatin1Char('/') + profile.name;
        for (const FolderItem &entry : folderItems(profileFolder, true).value_or(QList<FolderItem>())) {
            if (!exists(pendingRoot(Layout::fromLoginFolder) + QLatin1Char('/') + pendingMarkName(profile.name, entry.name)))
                removeItem(profileFolder + QLatin1Char('/') + entry.name);
        }
        removeIfEmpty(profileFolder);
    }
    removeIfEmpty(rootFolder);
}

} // namespace

QString directoryURL(const QUuid &profileID, const QString &remotePath)
{
    return directoryIn(Layout::current, profileID, remotePath);
}

QString storedFileURL(const QUuid &profileID, const QString &remotePath)
{
    return storedFileIn(Layout::current, profileID, remotePath);
}

std::optional<QString> existingFile(const QUuid &profileID, const QString &remotePath)
{
    const QString file = storedFileURL(profileID, remotePath);
    if (!exists(file))
        return std::nullopt;
    const std::optional<QDateTime> modified = modificationTime(file);
    if ((modified && isFresh(*modified)) || hasPendingUpload(profileID, remotePath)) {
        FTPListDiskCache::touch(file);
        return file;
    }
    removeItem(directoryURL(profileID, remotePath));
    return std::nullopt;
}

QString stagingURL(const QUuid &profileID, const QString &remotePath)
{
    const QString folder = directoryURL(profileID, remotePath);
    makePrivateFolders(folder);
    return folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
           QStringLiteral(".partial");
}

Installed install(const QString &staging, const QUuid &profileID, const QString &remotePath)
{
    const QString target = storedFileURL(profileID, remotePath);
    makePrivateFolders(directoryURL(profileID, remotePath));
    // Private like the rest of the cache, however the download created it; the editor's saves
    // keep the mode they find.
    ::chmod(native(staging).constData(), 0600);
    if (exists(target) && sameContents(target, staging)) {
        ::chmod(native(target).constData(), 0600);
        ::unlink(native(staging).constData());
        FTPListDiskCache::touch(target);
        return {target, false};
    }
    // rename replaces an older copy in one step: a reader sees the old or the new file.
    if (::rename(native(staging).constData(), native(target).constData()) != 0)
        ::unlink(native(staging).constData());
    FTPListDiskCache::touch(target);
    return {target, true};
}

void remove(const QUuid &profileID, const QString &remotePath)
{
    // A saved edit still waiting for its upload is the only copy of the user's text.
    if (hasPendingUpload(profileID, remotePath))
        return;
    removeItem(directoryURL(profileID, remotePath));
}

void purgeExpired()
{
    sweepEarlierLayout();
    const QString rootFolder = fileRoot();
    const auto profiles = folderItems(rootFolder, false);
    if (!profiles)
        return;
    for (const FolderItem &profile : *profiles) {
        const QString profileFolder = rootFolder + QLatin1Char('/') + profile.name;
        const auto hashed = folderItems(profileFolder, false);
        if (!hashed)
            continue;
        for (const FolderItem &entry : *hashed) {
            const QString folder = profileFolder + QLatin1Char('/') + entry.name;
            if (exists(pendingRoot() + QLatin1Char('/') + pendingMarkName(profile.name, entry.name)))
                continue;
            const auto items = folderItems(folder, true);
            if (!items)
                continue;
            std::optional<QDateTime> newest;
            for (const FolderItem &item : *items)
                if (!item.name.startsWith(QLatin1Char('.')) && item.modified && (!newest || *item.modified > *newest))
                    newest = item.modified;
            if (!newest || !isFresh(*newest)) {
                removeItem(folder);
                continue;
            }
            for (const FolderItem &item : *items)
                if (item.name.startsWith(QLatin1Char('.')) && (!item.modified || !isFresh(*item.modified)))
                    removeItem(folder + QLatin1Char('/') + item.name);
        }
        removeIfEmpty(profileFolder);
    }
}

QString PendingUpload::displayPath() const
{
    FTPDirectoryLocation file = site;
    file.path = FTPDirectoryLocation::normalizePath(remotePath);
    return fromLoginFolder ? file.displayPathFromLoginFolder() : file.displayPath();
}

void markPendingUpload(const FTPDirectoryLocation &site, const QString &remotePath)
{
    const QJsonObject mark{{QStringLiteral("profileID"), site.profileID.toString(QUuid::WithoutBraces).toUpper()},
                           {QStringLiteral("host"), site.host},
                           {QStringLiteral("port"), site.port},
                           {QStringLiteral("user"), site.user},
                           {QStringLiteral("explicitTLS"), site.useExplicitTLS},
                           {QStringLiteral("passive"), site.usePassive},
                           {QStringLiteral("path"), site.path},
                           {QStringLiteral("remotePath"), remotePath}};
    if (makePrivateFolders(pendingRoot()))
        PrivateFileWriter::write(pendingMarkFile(site.profileID, remotePath), QJsonDocument(mark).toJson());
}

void clearPendingUpload(const QUuid &profileID, const QString &remotePath)
{
    ::unlink(native(pendingMarkFile(profileID, remotePath)).constData());
}

bool hasPendingUpload(const QUuid &profileID, const QString &remotePath)
{
    return exists(pendingMarkFile(profileID, remotePath));
}

namespace {

void collectPendingUploads(Layout layout, QList<PendingUpload> &found)
{
    const auto marks = folderItems(pendingRoot(layout), false);
    if (!marks)
        return;
    for (const FolderItem &item : *marks) {
        const QString markFile = pendingRoot(layout) + QLatin1Char('/') + item.name;
        const std::optional<QByteArray> bytes = readCapped(markFile);
        const QJsonObject o = bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
        PendingUpload pending;
        pending.site.profileID = QUuid::fromString(o.value(QLatin1String("profileID")).toString());
        pending.site.host = o.value(QLatin1String("host")).toString();
        pending.site.port = o.value(QLatin1String("port")).toInt(0);
        pending.site.user = o.value(QLatin1String("user")).toString();
        pending.site.useExplicitTLS = o.value(QLatin1String("explicitTLS")).toBool(true);
        pending.site.usePassive = o.value(QLatin1String("passive")).toBool(true);
        pending.site.path = FTPDirectoryLocation::normalizePath(o.value(QLatin1String("path")).toString());
        pending.remotePath = o.value(QLatin1String("remotePath")).toString();
        pending.file = storedFileIn(layout, pending.site.profileID, pending.remotePath);
        pending.fromLoginFolder = layout == Layout::fromLoginFolder;
        const bool readable = !pending.site.profileID.isNull() && !pending.site.host.isEmpty() &&
                              pending.site.port > 0 && pending.site.port <= 65535 && !pending.remotePath.isEmpty();
        if (!readable ||
            item.name != pendingMarkFile(pending.site.profileID, pending.remotePath, layout).section('/', -1) ||
            !exists(pending.file)) {
            ::unlink(native(markFile).constData());
            continue;
        }
        found.append(pending);
    }
}

} // namespace

QList<PendingUpload> pendingUploads()
{
    QList<PendingUpload> found;
    collectPendingUploads(Layout::current, found);
    collectPendingUploads(Layout::fromLoginFolder, found);
    return found;
}

bool adoptPendingUpload(const PendingUpload &kept, const FTPDirectoryLocation &site, const QString &remotePath)
{
    if (!kept.fromLoginFolder || hasPendingUpload(site.profileID, remotePath) ||
        !makePrivateFolders(directoryURL(site.profileID, remotePath)))
        return false;
    // Marked first, so that the copy is never where a purge or a download may take it unmarked.
    markPendingUpload(site, remotePath);
    if (!hasPendingUpload(site.profileID, remotePath))
        return false;
    if (::rename(native(kept.file).constData(), native(storedFileURL(site.profileID, remotePath)).constData()) != 0) {
        clearPendingUpload(site.profileID, remotePath);
        return false;
    }
    ::unlink(native(pendingMarkFile(kept.site.profileID, kept.remotePath, Layout::fromLoginFolder)).constData());
    removeItem(directoryIn(Layout::fromLoginFolder, kept.site.profileID, kept.remotePath));
    return true;
}

} // namespace FTPFileDiskCache
