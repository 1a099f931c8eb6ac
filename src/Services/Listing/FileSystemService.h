// Stateless operations over the local file system: the rows of a pane, single-item changes
// (create, rename, trash, permissions, dates, text) and the background measuring of package
// sizes. Readers take absolute QString paths, writers a checked LocalPath; every failure is
// thrown as FileSystemError.
#pragma once

#include "Models/FileEntry.h"
#include "Models/FileSystemError.h"
#include "Models/FilerSortMode.h"
#include "Models/LocalPath.h"
#include "Services/Text/TextFileEncoding.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CancelToken;
class QObject;

namespace FileSystemService {

// ---- Listing and entry attributes ----

struct ListingAttributes {
    bool readable = false;
    bool writable = false;
    QString mode;  // ten characters: type and nine permission letters
    QString owner; // "-" when unknown
    QString group; // "-" when unknown

    bool operator==(const ListingAttributes &) const = default;
};

// The sorted rows of a folder with a ".." row first (none for "/"). An entry that vanishes while
// the folder is read is left out. Throws notADirectory, or a system error when the folder
// cannot be read.
QList<FileEntry> listDirectory(const QString &folder, bool includeHidden, FilerSortMode sortMode,
                               bool sortByLocalizedName, bool packagesAsFolders);

// Rights (from the owner's bits only), permission text, owner and group of one item, answered
// from FileAccessMemory after the first time. Never throws.
ListingAttributes listingAttributes(const QString &path, bool isDirectory, bool isZipArchive, bool isSymbolicLink);

// The nine permission letters of the low nine bits; set-id and sticky bits are not shown.
QString permissionBitsString(quint16 perms);

bool isSymbolicLink(const QString &path);
// The destination text stored in the link, unresolved; none when the path is no readable link.
std::optional<QString> symbolicLinkTargetPath(const QString &path);
bool isApplicationBundle(const QString &path);
bool isFilePackage(const QString &path);

struct SymbolicLinkFollow {
    enum class Kind { directory, file, broken };
    Kind kind = Kind::broken;
    QString target; // standardized, links resolved; empty when broken

    bool operator==(const SymbolicLinkFollow &) const = default;
};
// None when the path is no link.
std::optional<SymbolicLinkFollow> followSymbolicLink(const QString &path);

// The folder a typed path names: trimmed, "~" expanded, relative to the base (or the home
// folder without one). Throws invalidDestination (nothing there, or empty text without a base)
// or notADirectory (something that is no folder).
QString resolveExistingDirectory(const QString &typed, const std::optional<QString> &base);

// The path of a folder with its links resolved, for telling whether two paths are one folder.
QString canonicalDirectoryPath(const QString &folder);

// A folder that is gone (deleted, moved away, renamed, or no folder any more): its nearest
// ancestor that is a folder, and the name below that ancestor on the way to it. None while the
// folder is there, or when it cannot be told (no access).
struct VanishedFolder {
    QString ancestor;
    QString name;
};
std::optional<VanishedFolder> vanishedFolder(const QString &folder);

// ---- Item creation, renaming, trash, attributes and text ----

// Each returns the new item's path. Names are trimmed; "", ".", ".." and names with "/", ":" or
// NUL are refused (invalidName); an existing item of that name is never replaced (alreadyExists).
LocalPath createDirectory(const QString &name, const LocalPath &parentFolder);
LocalPath createEmptyFile(const QString &name, const LocalPath &parentFolder);
LocalPath renameItem(const LocalPath &item, const QString &newName);

// Moves the item itself (a link, dangling or not, stays a link) into the freedesktop Trash of
// its file system; throws when no Trash can take it, and never deletes it instead.
void trashItem(const LocalPath &item);

struct ItemAttributes {
    quint16 modeBits = 0;
    QString modeString; // nine permission letters
    QString date;       // "yy-MM-dd", local time
    QString time;       // "HH:mm:ss", local time
    QString owner;
    QString group;
    QDateTime modificationDate;
};
// The attributes of the item itself (a link is not followed).
ItemAttributes itemAttributes(const QString &path);

// "rwxr-xr-x", "drwxr-xr-x" or octal "644"; throws invalidMode.
quint16 parsePermissionBitsString(const QString &text);
// "yy-MM-dd" and "HH:mm:ss" in local time; a two-digit year means 20yy. Throws invalidAttributeDate.
QDateTime parseAttributeDateTime(const QString &date, const QString &time);

enum class PermissionChange {
    changed,
    // The item is a symbolic link: Linux keeps no mode of a link's own, and the mode of the item
    // it leads to is not the link's to change, so nothing was written.
    symbolicLinkKept,
};
// Neither follows a link: the date of a link is the link's own. Both forget the cached access
// records of the item and everything below it after a change.
PermissionChange setPosixPermissions(const LocalPath &item, quint16 mode);
void setModificationDate(const LocalPath &item, const QDateTime &date);

// Replaces the file atomically with the text in the encoding (UTF-16 with its byte-order mark),
// keeping its mode; a link stays and the file it leads to is replaced. Throws encodeFailed,
// naming the encoding, when a character cannot be written in it. Returns what of the old file
// the new one could not keep (bits of ItemAttributesCopy::Aspect), where its file system
// refused it; where the folder refuses renames, the file is written in place.
struct TextWritten {
    unsigned notKept = 0; // bits of ItemAttributesCopy::Aspect the file's medium did not keep
    QStringList keptLeftovers; // what stopped runs left in the folder, kept as it is now
};
TextWritten writeText(const QString &text, const LocalPath &file, TextFileEncoding encoding);

// ---- Package sizes ----

// Standardized package path → size in bytes; at most packageSizeBatchLimit entries.
using PackageSizeBatch = QHash<QString, qint64>;
inline constexpr qsizetype packageSizeBatchLimit = 8;

// The byte total of every non-folder item below the folder (hidden ones included, links not
// followed); 0 when nothing can be read. Never throws.
qint64 packageByteSize(const QString &path);
// The number of those items, by the same walk: 0 for an empty folder, a link or anything that
// is no folder. Never throws.
qint64 fileCountBelow(const QString &folder);

// Measures in order on the calling thread and reports full batches of 8, then the rest. Asks
// isCancelled before each package (and now and then inside a very large one); once it answers
// true, the open batch is dropped.
void measurePackageSizes(const QStringList &paths, const std::function<bool()> &isCancelled,
                         const std::function<void(const PackageSizeBatch &)> &report);

// Runs measurePackageSizes on the job runtime's io lane: each batch reaches `onBatch` on the main
// thread, in order, then `onFinished` (may be empty) once every package is measured; all of it
// only while `context` exists and the token (a Jobs token) is not cancelled, which also stops the
// measuring. Returns the token.
CancelToken packageSizeBatches(QObject *context, const QStringList &paths,
                               std::function<void(const PackageSizeBatch &)> onBatch,
                               std::function<void()> onFinished, CancelToken token);

// Gives each package of the rows that has no size yet its size from the batch; true when any
// row changed.
bool fillPackageSizes(QList<FileEntry> &rows, const PackageSizeBatch &sizes);

} // namespace FileSystemService
