// The folder tree's stateless part: reading a folder's subfolders (never through a symbolic
// link), laying out the visible rows from what has been read, the set of folders to open so
// that a folder shows, and how a row is drawn (branch prefix, name, colour).
#pragma once

#include "Features/FolderTree/TreeRow.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

struct TreeListingOptions {
    bool includeHidden = false;
    bool sortByLocalizedName = false;
    bool enterPackages = false; // packages count as folders

    bool operator==(const TreeListingOptions &) const = default;
};

// What reading one folder gave: the folder itself, its subfolders in tree order and, for each
// subfolder looked at so far, whether it has subfolders of its own.
struct TreeFolderListing {
    TreeFolder self;
    QList<TreeFolder> children;
    QHash<QString, bool> childHasChildren;
    bool complete = false; // every subfolder has been looked at

    bool operator==(const TreeFolderListing &) const = default;
};

namespace TreeBrowser {

// Whether a path is the folder or lies below it; every absolute path lies inside "/".
bool isInside(const QString &path, const QString &folder);

// The subfolders of a folder in tree order (by name, digits by value). Symbolic links, files and
// unreadable items are left out, hidden ones unless asked for, packages unless they count as
// folders. An unreadable folder has none; this never fails.
QList<TreeFolder> listSubfolders(const QString &folder, const TreeListingOptions &options);
QStringList subdirectories(const QString &folder, const TreeListingOptions &options);
// Whether listSubfolders would give anything; stops at the first one.
bool hasSubdirectories(const QString &folder, const TreeListingOptions &options);
// The folder's own record (a link at the path is described as a link, not followed).
TreeFolder describeFolder(const QString &folder);

// Reads a folder and looks into each of its subfolders. `progress` gets the listing read so far
// now and then while a big or slow folder is read; the result is complete. Stops early, with an
// incomplete result, once `isCancelled` answers true.
TreeFolderListing readFolder(const QString &folder, const TreeListingOptions &options,
                             const std::function<bool()> &isCancelled,
                             const std::function<void(const TreeFolderListing &)> &progress);

// The path strings to expand so that `target` shows below `root`: the root and every ancestor of
// the target down to its parent, not the target itself. Just the root when the target lies
// outside it.
QSet<QString> expandedPath(const QString &root, const QString &target);

// The visible rows in pre-order, from the listings read so far (`listingOf` answers none for a
// folder not read yet). The root row is always there.
QList<TreeRow> buildRows(const QString &root, const QSet<QString> &expanded,
                         const std::function<const TreeFolderListing *(const QString &)> &listingOf);

// "|  " or "   " per ancestor level, then "+--"; empty for the root row.
QString prefix(const TreeRow &row);
// The shown name without the marker of a collapsed folder with subfolders.
QString shownName(const TreeRow &row, bool localized, bool showAllExtensions);
// The shown name, with ">" after a collapsed folder that has subfolders.
QString displayName(const TreeRow &row, bool localized, bool showAllExtensions);
// Whether the row takes the colours of a folder shown under a localized name: decided on the name
// alone, so that the marker of a collapsed folder never makes a plain folder look localized.
bool showsLocalizedName(const TreeRow &row, bool localized, bool showAllExtensions);

} // namespace TreeBrowser
