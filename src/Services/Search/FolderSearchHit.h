// One item a folder search found below its root, and the orders and targets of a search.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

enum class FolderSearchSort { name = 0, size = 1, date = 2 };
enum class FolderSearchTarget { name = 0, contents = 1 };

namespace FolderSearchSorts {
inline constexpr FolderSearchSort all[] = {FolderSearchSort::name, FolderSearchSort::size, FolderSearchSort::date};
}
namespace FolderSearchTargets {
inline constexpr FolderSearchTarget all[] = {FolderSearchTarget::name, FolderSearchTarget::contents};
}

struct FolderSearchHit {
    QString id;           // the standardized absolute path
    QString url;          // the same path: local items are named by their paths
    QString name;         // the last path component
    QString relativePath; // below the search root, without a leading "/"; the name when that is empty
    bool isDirectory = false; // a folder, or a link that leads to one
    bool isPackage = false;
    std::optional<qint64> size;               // none for a plain folder
    std::optional<QDateTime> modificationDate;
    // What the status line shows of the hit. Read with the item by the search, so that drawing
    // the status line never waits on the disk.
    QString permissionMode;
    QString ownerName;
    QString groupName;

    bool operator==(const FolderSearchHit &) const = default;

    // The title the result list shows: the relative path, a folder's with "/" at its end, a
    // package's without its extension while extensions are hidden.
    QString listTitle(bool showAllExtensions) const;
    // Folders (and packages shown as folders) are listed before every other hit.
    bool isFolderLike(bool packagesAsFolders) const { return folderLike(isDirectory, isPackage, packagesAsFolders); }
    static bool folderLike(bool isDirectory, bool isPackage, bool packagesAsFolders)
    {
        return isDirectory && (!isPackage || packagesAsFolders);
    }
};

namespace FolderSearchHits {
// Stable: folder-like hits first; then by relative path (the file browser's name order), larger
// first (a folder without size counts -1, a file 0) or newer first (no date: the distant past),
// ties by relative path.
QList<FolderSearchHit> sorted(QList<FolderSearchHit> hits, FolderSearchSort sort, bool packagesAsFolders);

// What a hit is put in order by, for a list whose hits are not built yet.
struct SortFacts {
    QString relativePath;
    std::optional<qint64> size;
    std::optional<qint64> modified; // milliseconds since the epoch
    bool isDirectory = false;
    bool isPackage = false;
};
// The positions of the hits the facts describe, in the order of `sorted`.
std::vector<qsizetype> order(const std::vector<SortFacts> &facts, FolderSearchSort sort, bool packagesAsFolders);
} // namespace FolderSearchHits
