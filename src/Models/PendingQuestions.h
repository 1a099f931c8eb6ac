// The questions other features leave for the DOS dialog: an FTP copy, a folder action of the
// navigation dialogs and an application launch.
#pragma once

#include "Models/FTPDirectoryLocation.h"
#include "Models/PendingOperations.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// A copy or move to, from or between FTP folders.
struct PendingFTPCopy {
    struct Conflict {
        // What a server loses for good when the new item takes the place of one of the other kind
        // (none on a local disk, where what is replaced goes to the Trash).
        enum class Loss { none, folder, file };
        QString sourcePath;
        QString destination;
        Loss loss = Loss::none;
        bool operator==(const Conflict &) const = default;
    };
    struct Confirm {
        bool operator==(const Confirm &) const = default;
    };
    // Fetching what the copy needs; no dialog is shown.
    struct Preparing {
        bool operator==(const Preparing &) const = default;
    };
    using Stage = std::variant<Conflict, Confirm, Preparing>;

    QList<FTPRemoteItem> items;
    std::optional<FTPDirectoryLocation> sourceSite;
    QStringList localSources;
    std::optional<FTPDirectoryLocation> destSite;
    std::optional<QString> destRemotePath;
    std::optional<QString> destLocal;
    QString sourceLabel;
    QString destinationLabel;
    Stage stage = Confirm{};
    int index = 0;
    bool applyOverwriteAll = false;
    // The Overwrite all was given at a question that warned what a server would lose for good;
    // one given where only an item of the same kind was at stake never deletes an item of the
    // other kind unasked.
    bool applyOverwriteAllKinds = false;
    bool applySkipAll = false;
    bool overwriteNext = false;
    QHash<QString, bool> existing;
    bool namesLoaded = false;
    // False where the server would not list the destination folder: `existing` holds what it
    // showed of each source's name when asked of that name alone, and `askedNames` those names.
    bool destinationListed = true;
    QSet<QString> askedNames;
    bool didTransfer = false;

    const Conflict *conflict() const { return std::get_if<Conflict>(&stage); }
    bool isPreparing() const { return std::holds_alternative<Preparing>(stage); }

    bool operator==(const PendingFTPCopy &) const = default;
};

struct PendingFolderAction {
    enum class Kind { jumpBookmark, startupDirectory, panePair };
    Kind kind = Kind::jumpBookmark;
    QString stored;
    QString displayPath; // the path shown in the question
    QString storedRight; // the right pane of a pair
    bool operator==(const PendingFolderAction &) const = default;
};

struct PendingAppLaunch {
    enum class Stage { confirm, starting };
    QString url;
    QString name;
    Stage stage = Stage::confirm;
    bool operator==(const PendingAppLaunch &) const = default;
};
