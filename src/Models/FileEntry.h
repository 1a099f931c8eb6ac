// One row of a pane listing, with the presentation rules of a row: shown name, size text,
// date format and name colour.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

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
    std::optional<QString> zipArchiveURL;
    std::optional<QString> zipEntryPath;
    std::optional<qint64> size;
    std::optional<QDateTime> modificationDate;
    QString permissionMode;
    QString ownerName;
    QString groupName;
    std::optional<QString> linkTargetPath;

    bool operator==(const FileEntry &) const = default;

    bool isInsideZip() const { return zipArchiveURL && zipEntryPath && !isZipArchive; }

    QString listDisplayName(bool localized, bool showAllExtensions) const;
    QString sizeLabel(bool showAllExtensions) const;

    static QString strippingExtension(const QString &name);
    static QString formatSizePublic(qint64 bytes);
    // "yy-MM-dd HH:mm" in the local time zone with fixed (POSIX) digits.
    static QString formatDate(const QDateTime &date);
    // The shown name of an arbitrary path for which no entry exists.
    static QString iconPreviewName(const QString &url, bool localized, bool showAllExtensions);
};

size_t qHash(const FileEntry &entry, size_t seed = 0);
