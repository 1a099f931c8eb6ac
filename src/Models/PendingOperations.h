// The records in which copy, move, drop and delete wait for the user's answer or are being
// worked off. Paths are standardized absolute paths.
#pragma once

#include "Models/FTPDirectoryLocation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

enum class CopyMoveKind { copy, move };

// One item inside an archive that an operation acts on.
struct ArchiveOperand {
    QString archive;   // the archive file
    QString entryPath; // the member's path inside the archive
    QString name;
    bool isDirectory = false;
    bool operator==(const ArchiveOperand &) const = default;
};

// One item on an FTP server.
struct FTPRemoteItem {
    QString name;
    QString path; // the full remote path
    bool isDirectory = false;
    // A file's size as the listing it was picked from gave it; none when unknown.
    std::optional<qint64> size = std::nullopt;
    bool operator==(const FTPRemoteItem &) const = default;
};

// A copy or move batch under way or waiting for an answer.
struct PendingCopyMove {
    // The item `source` would replace the existing `destinationItem`, which the same batch put
    // there from `earlierSource` (empty when it was there before the batch).
    struct Conflict {
        QString source;
        QString destinationItem;
        QString earlierSource = {};
        bool operator==(const Conflict &) const = default;
    };
    // A copy of `source` into its own folder needs a new name.
    struct Rename {
        QString source;
        bool operator==(const Rename &) const = default;
    };
    // Confirmed and being worked, or (before the first answer) waiting for the confirmation.
    struct Confirm {
        bool operator==(const Confirm &) const = default;
    };
    using Stage = std::variant<Conflict, Rename, Confirm>;

    CopyMoveKind kind = CopyMoveKind::copy;
    QStringList sources;   // in processing order; never changed after creation
    QString destination;   // the destination folder
    QStringList remaining; // not yet taken by the queue
    Stage stage = Confirm{};
    // "Overwrite" for all covers targets taken under the item's very name; one the target holds
    // under another name (a stick folds "README.txt" and "Readme.txt" into one) is a different
    // item, asked about unless the answer for all was given at such a question. An item the
    // batch itself put there is never covered: it is asked about, or under "Skip" for all left
    // out and named.
    bool applyOverwriteAll = false;
    bool applyOverwriteAllFolded = false;
    bool applySkipAll = false;
    QList<ArchiveOperand> archiveSources; // items copied out of an archive
    std::optional<QString> zipArchive;    // a ZIP archive as the destination
    QString zipInnerPath;
    QString fromLabel; // empty for local batches: the dialog derives the source folders
    QString toLabel;   // empty for local batches: the dialog shows the destination path

    // A new local batch at its confirmation.
    static PendingCopyMove local(CopyMoveKind kind, const QStringList &sources, const QString &destination)
    {
        PendingCopyMove batch;
        batch.kind = kind;
        batch.sources = sources;
        batch.destination = destination;
        batch.remaining = sources;
        return batch;
    }

    const Conflict *conflict() const { return std::get_if<Conflict>(&stage); }
    const Rename *rename() const { return std::get_if<Rename>(&stage); }
    bool isConfirm() const { return std::holds_alternative<Confirm>(stage); }

    bool operator==(const PendingCopyMove &) const = default;
};

// A drop that waits for the Copy / Move / Cancel answer.
struct PendingDragChoice {
    QStringList sources; // in drop order
    QString destination; // the folder they were dropped into
    bool operator==(const PendingDragChoice &) const = default;
};

// A delete waiting for its confirmation. Exactly one form is set: the archive form has
// `archive`, the FTP form has `ftpSite`, the local form neither.
struct PendingDelete {
    QStringList urls; // what the confirmation lists (by last path component)
    bool deletingFolders = false;
    std::optional<FTPDirectoryLocation> ftpSite;
    QList<FTPRemoteItem> ftpItems;
    QString sourceLabel; // the "From" text of the dialog
    std::optional<QString> archive;
    QList<ArchiveOperand> archiveEntries;
    bool operator==(const PendingDelete &) const = default;
};
