#include "Features/FolderTree/TreeBrowser.h"

#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemService.h"

#include <QElapsedTimer>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace TreeBrowser {

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

// Opens a folder for reading its names. With noFollow a link at the path is refused, so a
// subfolder that was swapped for a link after it was listed is not read through it.
Directory openFolder(const QString &folder, bool noFollow)
{
    const int fd = ::open(Paths::toNative(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0)
        return nullptr;
    DIR *dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return Directory(dir);
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The next name that may be a subfolder: links, files and (unless asked for) hidden names are
// passed over by their directory-entry type where the file system reports one. Null at the end
// or on a read error.
const dirent *nextCandidate(DIR *dir, bool includeHidden)
{
    while (const dirent *item = ::readdir(dir)) {
        if (isDotOrDotDot(item->d_name) || (item->d_name[0] == '.' && !includeHidden))
            continue;
        if (item->d_type != DT_UNKNOWN && item->d_type != DT_DIR)
            continue;
        return item;
    }
    return nullptr;
}

// Whether the item's own status (a link is not followed) is that of a folder.
bool isRealFolder(DIR *dir, const char *name, struct stat &st)
{
    return ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::optional<QDateTime> modificationDate(const struct stat &st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

TreeFolder folderRecord(const QString &path, const struct stat *st, bool isLink)
{
    TreeFolder f;
    f.path = path;
    f.name = path == QLatin1String("/") ? path : Paths::lastComponent(path);
    f.localizedName = LocalizedPathDisplay::name(path);
    f.isSymbolicLink = isLink;
    const auto attributes = FileSystemService::listingAttributes(path, true, false, false);
    f.isReadable = attributes.readable;
    f.isWritable = attributes.writable;
    f.permissionMode = attributes.mode;
    f.ownerName = attributes.owner;
    f.groupName = attributes.group;
    if (st)
        f.modificationDate = modificationDate(*st);
    if (isLink)
        f.linkTargetPath = FileSystemService::symbolicLinkTargetPath(path);
    return f;
}

bool countsAsFolder(const QString &path, const TreeListingOptions &options)
{
    return options.enterPackages || !FileSystemService::isFilePackage(path);
}

void appendChildren(QList<TreeRow> &rows, const TreeFolderListing &listing, int depth, const QList<bool> &ancestorHasMore,
                    const QSet<QString> &expanded,
                    const std::function<const TreeFolderListing *(const QString &)> &listingOf)
{
    const qsizetype n = listing.children.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TreeFolder &child = listing.children[i];
        const TreeFolderListing *own = listingOf(child.path);
        TreeRow row;
        row.path = child.path;
        row.name = child.name;
        row.localizedName = child.localizedName;
        row.depth = depth;
        row.ancestorHasMore = ancestorHasMore;
        row.isExpanded = expanded.contains(child.path);
        row.isReadable = child.isReadable;
        row.isWritable = child.isWritable;
        row.hasHiddenExtension = child.hasHiddenExtension;
        bool known = true;
        if (own) {
            row.hasChildren = !own->children.isEmpty();
        } else if (const auto probed = listing.childHasChildren.constFind(child.path);
                   probed != listing.childHasChildren.constEnd()) {
            row.hasChildren = *probed;
        } else {
            known = false;
        }
        row.isLoading = !known || (row.isExpanded && row.hasChildren && !own);
        rows.append(row);
        if (row.isExpanded && row.hasChildren && own) {
            QList<bool> deeper = ancestorHasMore;
            deeper.append(i != n - 1);
            appendChildren(rows, *own, depth + 1, deeper, expanded, listingOf);
        }
    }
}

// A subfolder as the scan found it, with what its own status tells about its subfolders.
struct ScannedFolder {
    TreeFolder folder;
    nlink_t links = 0;
    dev_t device = 0;
};

struct FolderScan {
    std::vector<ScannedFolder> children;
    // The folder's file system counts a folder's subfolders in its link count.
    bool countsSubfolders = false;
    dev_t device = 0;
};

// File systems whose folders have two links plus one per subfolder. Others (network and FUSE
// file systems among them) may report any count, so their folders are always looked into.
bool keepsSubfolderLinkCount(const struct statfs &fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

FolderScan scanSubfolders(const QString &folderPath, const TreeListingOptions &options)
{
    const QString folder = Paths::standardized(folderPath);
    const Directory dir = openFolder(folder, false);
    FolderScan scan;
    if (!dir)
        return scan;
    struct stat self;
    struct statfs fs;
    if (::fstat(::dirfd(dir.get()), &self) == 0 && ::fstatfs(::dirfd(dir.get()), &fs) == 0) {
        scan.countsSubfolders = keepsSubfolderLinkCount(fs);
        scan.device = self.st_dev;
    }
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    while (const dirent *item = nextCandidate(dir.get(), options.includeHidden)) {
        struct stat st;
        if (!isRealFolder(dir.get(), item->d_name, st))
            continue;
        const QString path = prefix + Paths::fromNative(QByteArray(item->d_name));
        if (countsAsFolder(path, options))
            scan.children.push_back({folderRecord(path, &st, false), st.st_nlink, st.st_dev});
    }
    // Sorted by collation keys: comparing names one pair at a time costs far more in a big folder.
    const bool byLocalized = options.sortByLocalizedName;
    std::vector<std::pair<QCollatorSortKey, size_t>> keys;
    keys.reserve(scan.children.size());
    for (size_t i = 0; i < scan.children.size(); ++i) {
        const TreeFolder &f = scan.children[i].folder;
        keys.emplace_back(FilerSortModes::nameSortKey(byLocalized ? f.localizedName : f.name), i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    std::vector<ScannedFolder> sorted;
    sorted.reserve(keys.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(scan.children[key.second]));
    scan.children = std::move(sorted);
    return scan;
}

// Whether a subfolder has subfolders of its own, when its link count already tells: two links
// mean none (a link to a folder is no link of it). Otherwise it has to be looked into.
std::optional<bool> subfoldersByLinkCount(const ScannedFolder &child, const FolderScan &scan)
{
    if (scan.countsSubfolders && child.device == scan.device && child.links == 2)
        return false;
    return std::nullopt;
}

// The localized name with the name's extension put back when the localized name lost it.
QString extendedLocalizedName(const TreeRow &row)
{
    const QString extension = Paths::extension(row.name);
    if (!extension.isEmpty() && Paths::extension(row.localizedName).isEmpty())
        return row.localizedName + QLatin1Char('.') + extension;
    return row.localizedName;
}

} // namespace

bool isInside(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == QLatin1Char('/'));
}

QList<TreeFolder> listSubfolders(const QString &folder, const TreeListingOptions &options)
{
    FolderScan scan = scanSubfolders(folder, options);
    QList<TreeFolder> folders;
    folders.reserve(qsizetype(scan.children.size()));
    for (ScannedFolder &found : scan.children)
        folders.append(std::move(found.folder));
    return folders;
}

QStringList subdirectories(const QString &folder, const TreeListingOptions &options)
{
    QStringList paths;
    for (const TreeFolder &f : listSubfolders(folder, options))
        paths << f.path;
    return paths;
}

bool hasSubdirectories(const QString &folderPath, const TreeListingOptions &options)
{
    const QString folder = Paths::standardized(folderPath);
    const Directory dir = openFolder(folder, true);
    if (!dir)
        return false;
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    while (const dirent *item = nextCandidate(dir.get(), options.includeHidden)) {
        struct stat st;
        if (isRealFolder(dir.get(), item->d_name, st) && countsAsFolder(prefix + Paths::fromNative(QByteArray(item->d_name)), options))
            return true;
    }
    return false;
}

TreeFolder describeFolder(const QString &folderPath)
{
    const QString folder = Paths::standardized(folderPath);
    struct stat st;
    if (::lstat(Paths::toNative(folder).constData(), &st) != 0)
        return folderRecord(folder, nullptr, false);
    return folderRecord(folder, &st, S_ISLNK(st.st_mode));
}

TreeFolderListing readFolder(const QString &folderPath, const TreeListingOptions &options,
                             const std::function<bool()> &isCancelled,
                             const std::function<void(const TreeFolderListing &)> &progress)
{
    constexpr qint64 reportEveryMs = 100;
    const QString folder = Paths::standardized(folderPath);
    QElapsedTimer clock;
    clock.start();
    qint64 reportedAt = 0;
    const auto maybeReport = [&](const TreeFolderListing &soFar) {
        if (progress && clock.elapsed() - reportedAt >= reportEveryMs) {
            progress(soFar);
            reportedAt = clock.elapsed();
        }
    };

    TreeFolderListing out;
    out.self = describeFolder(folder);
    const FolderScan scan = scanSubfolders(folder, options);
    for (const ScannedFolder &found : scan.children)
        out.children.append(found.folder);
    maybeReport(out);
    for (const ScannedFolder &child : scan.children) {
        if (isCancelled && isCancelled())
            return out;
        const std::optional<bool> known = subfoldersByLinkCount(child, scan);
        out.childHasChildren.insert(child.folder.path, known ? *known : hasSubdirectories(child.folder.path, options));
        maybeReport(out);
    }
    out.complete = true;
    FileAccessMemory::persistFolders();
    return out;
}

QSet<QString> expandedPath(const QString &rootPath, const QString &targetPath)
{
    const QString root = Paths::standardized(rootPath);
    const QString target = Paths::standardized(targetPath);
    QSet<QString> open{root};
    if (!isInside(target, root))
        return open;
    QString current = target;
    while (current != root) {
        const QString parent = Paths::standardized(Paths::deletingLastComponent(current));
        if (parent == current)
            break;
        open.insert(parent);
        current = parent;
    }
    return open;
}

QList<TreeRow> buildRows(const QString &root, const QSet<QString> &expanded,
                         const std::function<const TreeFolderListing *(const QString &)> &listingOf)
{
    const TreeFolderListing *listing = listingOf(root);
    TreeRow top;
    top.path = root;
    top.name = root == QLatin1String("/") ? root : Paths::lastComponent(root);
    top.localizedName = root == QLatin1String("/") ? root : LocalizedPathDisplay::name(root);
    top.isExpanded = expanded.contains(root);
    // Until the root answers it is drawn as a plain readable folder.
    top.isReadable = listing ? listing->self.isReadable : true;
    top.isWritable = listing ? listing->self.isWritable : true;
    top.hasHiddenExtension = listing && listing->self.hasHiddenExtension;
    top.hasChildren = listing && !listing->children.isEmpty();
    top.isLoading = !listing;
    QList<TreeRow> rows{top};
    if (top.isExpanded && listing)
        appendChildren(rows, *listing, 1, {}, expanded, listingOf);
    return rows;
}

QString prefix(const TreeRow &row)
{
    if (row.depth == 0)
        return {};
    QString text;
    for (bool more : row.ancestorHasMore)
        text += more ? QStringLiteral("|  ") : QStringLiteral("   ");
    return text + QStringLiteral("+--");
}

QString shownName(const TreeRow &row, bool localized, bool showAllExtensions)
{
    if (showAllExtensions)
        return localized ? extendedLocalizedName(row) : row.name;
    if (LocalizedPathDisplay::hidesLocalizedSuffix(row.name) || row.hasHiddenExtension)
        return localized ? row.localizedName : FileEntry::strippingExtension(row.name);
    return localized ? extendedLocalizedName(row) : row.name;
}

QString displayName(const TreeRow &row, bool localized, bool showAllExtensions)
{
    const QString shown = shownName(row, localized, showAllExtensions);
    return row.hasChildren && !row.isExpanded ? shown + QLatin1Char('>') : shown;
}

bool showsLocalizedName(const TreeRow &row, bool localized, bool showAllExtensions)
{
    return localized && shownName(row, localized, showAllExtensions) != row.name;
}

} // namespace TreeBrowser
