// One row of a pane listing, with the presentation rules of a row: shown name, size text,
// date format and name colour.
#pragma once

#include "Models/CompactOptional.h"

#include <QDateTime>
#include <QSharedData>
#include <QString>
#include <limits>
#include <optional>

// A row's byte size: no size is the one value no file can have.
struct FileSizeNone {
    static constexpr qint64 none() { return std::numeric_limits<qint64>::min(); }
    static constexpr bool isNone(qint64 v) { return v == none(); }
};
using OptionalFileSize = CompactOptional<qint64, FileSizeNone>;

// A row's date: no date is the invalid date, which a row never shows.
struct FileDateNone {
    static QDateTime none() { return QDateTime(); }
    static bool isNone(const QDateTime &v) { return v.isNull(); }
};
using OptionalFileDate = CompactOptional<QDateTime, FileDateNone>;

struct FileEntry {
    QString id;            // identity within its listing; "parent:<folder>" for the ".." row
    QString name;          // the name on disk; ".." for the parent row
    QString localizedName; // equal to name on Linux
    QString url;           // standardized path of a local item, or the item's URL text
    bool isDirectory = false;
    bool isPackage = false;
    bool isParent = false;
    bool isHidden = false;
    bool hasHiddenExtension = false;
    bool isZipArchive = false; // an archive that can be entered like a folder (any supported format)
    // Beside the other flags: a row of a 100,000-entry folder pays for no padding.
    bool isReadable = true;
    bool isWritable = true;
    // Read and assigned as std::optional<qint64> and std::optional<QDateTime>.
    OptionalFileSize size;
    OptionalFileDate modificationDate;

    // The texts only the status line, the attribute box and archive and link handling read.
    // Rows with the same texts share one copy (see `shareDetails`): a 100,000-entry folder
    // then pays for a handful instead of a copy per row.
    const QString &permissionMode() const { return details().permissionMode; }
    const QString &ownerName() const { return details().ownerName; }
    const QString &groupName() const { return details().groupName; }
    const std::optional<QString> &zipArchiveURL() const { return details().zipArchiveURL; }
    // A member's path in its archive, or a remote item's path on its server. A remote row (its
    // id "ftp:" + profile + "!" + remote path) carries that path as the end of its id, which this
    // gives where none was set: the rows of a big remote folder then keep one string each, and
    // share their other texts.
    std::optional<QString> zipEntryPath() const;
    const std::optional<QString> &linkTargetPath() const { return details().linkTargetPath; }
    void setPermissionMode(const QString &mode) { editDetails().permissionMode = mode; }
    void setOwnerName(const QString &owner) { editDetails().ownerName = owner; }
    void setGroupName(const QString &group) { editDetails().groupName = group; }
    void setZipArchiveURL(const std::optional<QString> &url) { editDetails().zipArchiveURL = url; }
    void setZipEntryPath(const std::optional<QString> &path) { editDetails().zipEntryPath = path; }
    void setLinkTargetPath(const std::optional<QString> &path) { editDetails().linkTargetPath = path; }
    // Makes this row use the texts of `other` without a copy of them.
    void shareDetails(const FileEntry &other) { m_details = other.m_details; }

    // The end of `text` from `from` on, sharing its characters instead of a copy of them: a row's
    // name is the end of its path, and a big folder's rows then keep one string each, not two.
    // This is the form Qt itself gives a string whose front was removed: a view into the shared
    // block, which ends with the block's terminating zero and is copied on the first change.
    static QString tailOf(const QString &text, qsizetype from);

    bool operator==(const FileEntry &other) const;

    bool isInsideZip() const { return zipArchiveURL() && zipEntryPath() && !isZipArchive; }

    QString listDisplayName(bool localized, bool showAllExtensions) const;
    QString sizeLabel(bool showAllExtensions) const;

    static QString strippingExtension(const QString &name);
    static QString formatSizePublic(qint64 bytes);
    // "yy-MM-dd HH:mm" in the local time zone with fixed (POSIX) digits.
    static QString formatDate(const QDateTime &date);
    // The shown name of an arbitrary path for which no entry exists (FileSystemPosix has the
    // variant that looks at the disk for the kind).
    static QString iconPreviewName(const QString &url, bool isDirectory, bool localized,
                                   bool showAllExtensions);

    struct Details : QSharedData {
        QString permissionMode;
        QString ownerName;
        QString groupName;
        std::optional<QString> zipArchiveURL;
        std::optional<QString> zipEntryPath;
        std::optional<QString> linkTargetPath;
        bool operator==(const Details &o) const
        {
            return permissionMode == o.permissionMode && ownerName == o.ownerName && groupName == o.groupName &&
                   zipArchiveURL == o.zipArchiveURL && zipEntryPath == o.zipEntryPath &&
                   linkTargetPath == o.linkTargetPath;
        }
    };

private:
    const Details &details() const;
    Details &editDetails();
    // Null until a text is set; written through copy-on-write, so a shared copy is never changed.
    QSharedDataPointer<Details> m_details;
};

size_t qHash(const FileEntry &entry, size_t seed = 0);
