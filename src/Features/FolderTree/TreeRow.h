// One visible row of a folder tree, and one folder as a background listing found it.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A folder with the attributes a tree row and the status line show of it.
struct TreeFolder {
    QString path; // standardized
    QString name; // last component; "/" for the top of the file system
    QString localizedName;
    bool hasHiddenExtension = false;
    bool isReadable = false;
    bool isWritable = false;
    bool isSymbolicLink = false;
    QString permissionMode;
    QString ownerName;
    QString groupName;
    std::optional<QDateTime> modificationDate;
    std::optional<QString> linkTargetPath;

    bool operator==(const TreeFolder &) const = default;
};

struct TreeRow {
    QString path; // standardized; its identity
    QString name;
    QString localizedName;
    int depth = 0;
    bool isExpanded = false;
    // Known only once the folder's own subfolders have been looked at; false until then.
    bool hasChildren = false;
    // One flag per ancestor level from the root's children down to the parent: that ancestor has
    // a later sibling, so a bar runs past this row.
    QList<bool> ancestorHasMore;
    bool isReadable = false;
    bool isWritable = false;
    bool hasHiddenExtension = false;
    // The folder has not answered yet: whether it has subfolders, or (when expanded) which, is
    // still being read in the background.
    bool isLoading = false;

    const QString &id() const { return path; }
    bool operator==(const TreeRow &) const = default;
};
