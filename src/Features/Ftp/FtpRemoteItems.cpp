// Delete, rename and create on a server, through its own commands, for the file operations of a
// pane that shows an FTP folder.
#include "Features/Ftp/Ftp.h"

#include "Features/Ftp/FtpRemoteSupport.h"

#include "Models/FileSystemError.h"
#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "Services/Ftp/FTPTreeTransfers.h"
#include "Services/Transfer/TransferMeter.h"
#include "State/AppState.h"

#include <QDir>

namespace {

// Thrown inside a job when the keyring holds no password for the site.
class MissingPassword : public UserError {
public:
    MissingPassword() : UserError(AppLanguages::localized(QStringLiteral("ftp.no_password_change"))) {}
};

QString requirePassword(const FTPCredentialStore &store, const FTPDirectoryLocation &site)
{
    if (auto password = FtpRemoteSupport::storedPassword(store, site))
        return *password;
    throw MissingPassword();
}

// A name typed for a new or renamed remote item, trimmed; none when it cannot name one.
std::optional<QString> typedRemoteName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

QString parentOf(const QString &remotePath)
{
    const QString parent = Paths::deletingLastComponent(FTPDirectoryLocation::normalizePath(remotePath));
    return FTPDirectoryLocation::normalizePath(parent);
}

// Throws when the server's own listing of the folder, hidden names included (a pane's rows may
// hide them), already holds the name; in a drop box the server will not list, when it shows an
// item when asked of that name alone.
void refuseTakenName(const FTPDirectoryLocation &site, const QString &password, const QString &folderPath,
                     const QString &name)
{
    FTPDirectoryLocation folder = site;
    folder.path = folderPath;
    if (FTPTransfers::destinationNames(folder, password, {name}).existing.contains(name))
        throw FileSystemError::alreadyExists(QLatin1Char('/') + name);
}

QString tagKeyOf(const FTPDirectoryLocation &site, const QString &remotePath)
{
    return QStringLiteral("ftp:") + site.profileID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('!') +
           remotePath;
}

struct DeleteOutcome {
    QStringList deleted;
    QStringList failures;
    int plannedFiles = 0;
    int deletedFiles = 0;
};

// What the user reads of a delete that did not finish: each failure, and how far it got where
// files it was to delete are left.
QString deleteFailureText(const DeleteOutcome &outcome)
{
    QString text = outcome.failures.join(QLatin1Char('\n'));
    const int planned = outcome.plannedFiles;
    if (planned > 1 && outcome.deletedFiles < planned)
        text += QLatin1Char('\n') + AppLanguages::localized(QStringLiteral("ftp.delete_progress"))
                                        .arg(outcome.deletedFiles)
                                        .arg(planned);
    return text;
}

} // namespace

QList<FTPRemoteItem> Ftp::ftpDeleteFileItems(PaneSide side) const
{
    const AppState &s = state();
    QList<FTPRemoteItem> tagged;
    for (const FileEntry &entry : s.entries(side))
        if (!entry.isParent && !entry.isDirectory && entry.zipEntryPath() && s.tags(side).contains(AppState::tagKey(entry)))
            tagged << FTPRemoteItem{entry.name, *entry.zipEntryPath(), false};
    if (!tagged.isEmpty())
        return FtpRemoteSupport::sortedByName(tagged);
    const auto cursor = s.focusedSelectionEntry();
    if (cursor && !cursor->isParent && !cursor->isDirectory && cursor->zipEntryPath())
        return {FTPRemoteItem{cursor->name, *cursor->zipEntryPath(), false}};
    return {};
}

void Ftp::deleteRemoteItems(const PendingDelete &deletion)
{
    if (!deletion.ftpSite)
        return;
    const FTPDirectoryLocation site = *deletion.ftpSite;
    const QList<FTPRemoteItem> items = deletion.ftpItems;
    const auto meter = state().beginTransfer(QStringLiteral("DELETE"), items.isEmpty() ? QString() : items.first().name,
                                             0, std::max<int>(1, int(items.size())));
    const FTPCredentialStore store = credentialStore();
    Jobs::run<DeleteOutcome>(
        this, JobLane::mayHang,
        [store, site, items, meter](const CancelToken &) {
            const QString password = requirePassword(store, site);
            int count = 0;
            DeleteOutcome outcome;
            for (const FTPRemoteItem &item : items) {
                try {
                    count += std::max(
                        1, FTPClient::removalCount(site, item.path, item.isDirectory, password, meter.get()));
                } catch (const TransferCancelled &) {
                    return outcome;
                } catch (const UserError &) {
                    count += 1;
                }
            }
            meter->startItem(items.isEmpty() ? QString() : items.first().name, 0, std::max(1, count));
            outcome.plannedFiles = count;
            for (const FTPRemoteItem &item : items) {
                if (meter->isCancelled())
                    break;
                const int noted = meter->snapshot().index;
                try {
                    FTPClient::removeTree(site, item.path, item.isDirectory, password, meter.get(),
                                          &outcome.deletedFiles);
                } catch (const TransferCancelled &) {
                    break;
                } catch (const UserError &e) {
                    outcome.failures << e.message(); // it names the item that failed
                    // A server that no longer answers would fail every item left in the same way.
                    const auto *ftpError = dynamic_cast<const FTPClientError *>(&e);
                    if (ftpError && !ftpError->serverRefused())
                        break;
                    continue;
                }
                if (meter->snapshot().index == noted)
                    meter->advance(item.name);
                outcome.deleted << item.path;
            }
            return outcome;
        },
        [this, site, meter](JobResult<DeleteOutcome> result) {
            AppState &s = state();
            const bool cancelled = meter->isCancelled();
            if (result.ok()) {
                for (const QString &path : result.value().deleted) {
                    s.removeTagKey(tagKeyOf(site, path));
                    FTPFileDiskCache::remove(site.profileID, path);
                }
            }
            s.finishTransfer(meter);
            // The message comes first: the re-listing does not replace it should it fail as well.
            if (!result.ok())
                s.reportError(result.errorMessage());
            else if (!cancelled && !result.value().failures.isEmpty())
                s.reportError(deleteFailureText(result.value()));
            reloadFTPDirectory(site.profileID, site.path, std::nullopt);
        });
}

void Ftp::renameRemoteItem(const FTPDirectoryLocation &site, const QString &remotePath, const QString &typedName)
{
    AppState &s = state();
    const auto name = typedRemoteName(typedName);
    if (!name) {
        s.reportError(s.localized(QStringLiteral("zip.invalid")));
        return;
    }
    const QString parent = parentOf(remotePath);
    const QString newPath = FTPClient::childPath(parent, *name);
    const FTPCredentialStore store = credentialStore();
    Jobs::runVoid(
        this, JobLane::mayHang,
        [store, site, remotePath, newPath, parent, name = *name](const CancelToken &) {
            // Both commands are built before anything is sent: an unsafe name sends nothing.
            const QList<QByteArray> commands{FTPClient::command(QStringLiteral("RNFR"), remotePath),
                                             FTPClient::command(QStringLiteral("RNTO"), newPath)};
            const QString password = requirePassword(store, site);
            // Most servers let a rename replace what has the new name.
            if (name != Paths::lastComponent(FTPDirectoryLocation::normalizePath(remotePath)))
                refuseTakenName(site, password, parent, name);
            FTPClient::quote(site, password, commands);
        },
        [this, site, remotePath, parent, name](JobResult<std::monostate> result) {
            if (!result.ok()) {
                state().reportError(result.errorMessage());
                return;
            }
            FTPFileDiskCache::remove(site.profileID, remotePath);
            reloadFTPDirectory(site.profileID, parent, *name);
        });
}

void Ftp::createRemoteItem(CreateItemKind kind, const FTPDirectoryLocation &site, const QString &parentPath,
                           const QString &typedName)
{
    AppState &s = state();
    const auto name = typedRemoteName(typedName);
    const bool file = kind == CreateItemKind::file;
    if (!name || (file && name->contains(QLatin1Char(':')))) {
        s.reportError(s.localized(QStringLiteral("zip.invalid")));
        return;
    }
    const QString parent = FTPDirectoryLocation::normalizePath(parentPath);
    const QString remotePath = FTPClient::childPath(parent, *name);
    const FTPCredentialStore store = credentialStore();
    Jobs::runVoid(
        this, JobLane::mayHang,
        [store, site, parent, remotePath, name = *name, file](const CancelToken &) {
            const QString password = requirePassword(store, site);
            if (!file) {
                FTPClient::makeDirectory(site, remotePath, password);
                return;
            }
            FTPClient::command(QStringLiteral("STOR"), remotePath); // an unsafe name sends nothing
            // An upload replaces what has the name.
            refuseTakenName(site, password, parent, name);
            const QString temporary = PrivateTempFolder::folder(
                QStringLiteral("Quorin-ftp-new-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            try {
                const QString empty = PrivateTempFolder::createFile(temporary, QStringLiteral("empty"), {});
                FTPClient::uploadFile(site, empty, remotePath, password);
            } catch (...) {
                QDir(temporary).removeRecursively();
                throw;
            }
            QDir(temporary).removeRecursively();
        },
        [this, site, parent, name = *name](JobResult<std::monostate> result) {
            if (!result.ok()) {
                state().reportError(result.errorMessage());
                return;
            }
            reloadFTPDirectory(site.profileID, parent, name);
        });
}
