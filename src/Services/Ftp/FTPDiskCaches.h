// Two caches on disk under the user's private cache folder: the last listing of each remote
// folder (so a pane shows a folder at once while the fresh listing comes) and downloaded copies
// of remote files (so viewing or editing again needs no download). The file system is their only
// state; every entry expires three days after its last use. They never report a failure: what
// cannot be done is left undone, and a damaged entry is deleted when it is read.
#pragma once

#include "Models/FTPDirectoryLocation.h"
#include "Models/FileEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace FTPDiskCaches {
inline constexpr qint64 lifetimeSeconds = 259200;
// "Quorin" in the XDG cache folder, created private to the user (0700) on first use.
QString root();
// The 64 lower-case hex digits of the SHA-256 of the normalized remote path's bytes.
QString pathHash(const QString &remotePath);
} // namespace FTPDiskCaches

namespace FTPListDiskCache {
// The cached rows of the location's folder, renewed; none when absent, stale or unreadable.
std::optional<QList<FileEntry>> load(const FTPDirectoryLocation &site);
// Keeps the rows shown for the location (not the ".." row, not rows without a remote path).
void store(const FTPDirectoryLocation &site, const QList<FileEntry> &entries);
void remove(const QUuid &profileID, const QString &path);
QString fileURL(const QUuid &profileID, const QString &path);
// Sets the file's modification time to now.
void touch(const QString &file);
void purgeExpired();
} // namespace FTPListDiskCache

namespace FTPFileDiskCache {
struct Installed {
    QString file;
    bool changed = false;
};
// The fresh cached copy, renewed; none (and a stale copy's folder removed) otherwise.
std::optional<QString> existingFile(const QUuid &profileID, const QString &remotePath);
// A new hidden file in the remote file's folder to download into.
QString stagingURL(const QUuid &profileID, const QString &remotePath);
// Puts a finished download in place of the cached copy; "changed" is false when the bytes were
// the same, and then the staging file is dropped.
Installed install(const QString &staging, const QUuid &profileID, const QString &remotePath);
// A copy marked as pending upload stays.
void remove(const QUuid &profileID, const QString &remotePath);
QString directoryURL(const QUuid &profileID, const QString &remotePath);
QString storedFileURL(const QUuid &profileID, const QString &remotePath);
// Keeps every copy marked as pending upload, whatever its age.
void purgeExpired();

// A cached copy saved from the editor whose upload has not yet succeeded: the mark outlives the
// run, keeps the copy from expiring, and tells a later open not to replace the copy with the
// server's (older) one. The site is the location the file was opened from; no password in it.
struct PendingUpload {
    FTPDirectoryLocation site;
    QString remotePath;
    QString file; // the cached copy
    // Kept from before remote paths were the server's own: its paths count from the folder the
    // server logs the account into, and it goes up only once moved by adoptPendingUpload.
    bool fromLoginFolder = false;
    // Where the copy goes, as the user reads it: the server and the file's whole path.
    QString displayPath() const;
};
void markPendingUpload(const FTPDirectoryLocation &site, const QString &remotePath);
void clearPendingUpload(const QUuid &profileID, const QString &remotePath);
bool hasPendingUpload(const QUuid &profileID, const QString &remotePath);
// Every mark whose copy still exists; a mark whose copy is gone, or that cannot be read, is dropped.
QList<PendingUpload> pendingUploads();
// Moves a copy kept from before remote paths were the server's own, with its mark, to the place
// of the server's own path of its file, once the login folder told it. False, with the copy left
// where it was, when it cannot move or an edit of that path waits already.
bool adoptPendingUpload(const PendingUpload &kept, const FTPDirectoryLocation &site, const QString &remotePath);
} // namespace FTPFileDiskCache

