#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Services/Transfer/TransferSupport.h"

#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace FTPClient {

namespace {
const QString uploadPrefix = QStringLiteral(".Quorin-upload-");
const QString uploadSuffix = QStringLiteral(".part");

// The folder that holds a remote item.
QString folderOf(const QString &remotePath)
{
    const QString normalized = FTPDirectoryLocation::normalizePath(remotePath);
    const qsizetype slash = normalized.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : normalized.left(slash);
}
} // namespace

QString temporaryUploadName()
{
    return uploadPrefix + QUuid::createUuid().toString(QUuid::Id128).left(16) + uploadSuffix;
}

bool isTemporaryUploadName(const QString &name)
{
    return name.startsWith(uploadPrefix) && name.endsWith(uploadSuffix);
}

QString temporarySibling(const QString &remotePath)
{
    return childPath(folderOf(remotePath), temporaryUploadName());
}

QString withdrawUpload(const FTPDirectoryLocation &site, const QString &password, const QString &temporary,
                       bool isDirectory)
{
    try {
        removeTree(site, temporary, isDirectory, password);
    } catch (const FTPClientError &e) {
        // A refusal answers for a temporary the upload never got to make; only silence leaves one
        // behind unseen.
        if (!e.serverRefused())
            return AppLanguages::localized(QStringLiteral("ftp.partial_left")).arg(temporary);
    }
    return {};
}

QString withdrawInPlace(const FTPDirectoryLocation &site, const QString &password, const QString &target,
                        bool isDirectory)
{
    try {
        removeTree(site, target, isDirectory, password);
    } catch (const FTPClientError &e) {
        return AppLanguages::localized(QString::fromLatin1(e.serverRefused() ? "ftp.partial_kept" : "ftp.partial_left"))
            .arg(target);
    }
    return {};
}

void failPlacingUpload(const FTPClientError &error, const QString &target, const QString &temporary)
{
    if (error.serverRefused())
        throw FTPClientError(
            AppLanguages::localized(QStringLiteral("ftp.rename_refused")).arg(target, temporary, error.message()),
            FTPClientError::Reach::refused);
    throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.upload_failed")).arg(itemName(target), error.message()) +
                         QLatin1Char('\n') + AppLanguages::localized(QStringLiteral("ftp.partial_left")).arg(temporary));
}

void uploadFileReplacing(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                         const QString &password, const ByteProgress &onBytes, const CancelToken *token,
                         std::optional<bool> renames)
{
    const QString target = FTPDirectoryLocation::normalizePath(remotePath);
    // Built before anything is sent, so that an unsafe target never leaves a temporary behind.
    const QByteArray renameTo = command(QStringLiteral("RNTO"), target);
    if (!renames) {
        const QString probe = renameProbePath(folderOf(target), {itemName(target)});
        // A server that does not answer the question fails the upload with its own words.
        renames = probe.isEmpty() ? std::optional(true) : allowsRenaming(site, password, probe);
    }
    if (!renames.value_or(true)) {
        try {
            uploadFile(site, localPath, target, password, onBytes, token);
        } catch (const FTPClientError &e) {
            const QString left = e.serverUnreached() || e.madeNothing() ? QString()
                                                                         : withdrawInPlace(site, password, target, false);
            if (left.isEmpty())
                throw;
            throw e.leaving(left);
        }
        return;
    }
    const QString temporary = temporarySibling(target);
    try {
        uploadFile(site, localPath, temporary, password, onBytes, token,
                   {command(QStringLiteral("RNFR"), temporary), renameTo});
    } catch (const FTPFollowUpError &e) {
        failPlacingUpload(e, target, temporary);
    } catch (const FTPClientError &e) {
        const QString left = e.serverUnreached() ? QString() : withdrawUpload(site, password, temporary, false);
        if (left.isEmpty())
            throw;
        throw e.leaving(left);
    }
}

void downloadFileReplacing(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                           const QString &password, const ByteProgress &onBytes, const CancelToken *token,
                           DownloadTotal total)
{
    const LocalPath target = LocalPath::fromString(localPath);
    const auto fail = [&](int error) {
        throw FTPClientError(FileSystemError::system(
                                 error, AppLanguages::localized(QStringLiteral("ftp.local_create_failed")), target.path())
                                 .message());
    };
    // Made and locked here, so that no sweep for leftovers takes it while the download writes it.
    const UniqueFd folder(::open(target.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        fail(errno);
    QByteArray name;
    UniqueFd held;
    if (const int error = TransferNames::createHeld(folder.get(), name, held, [&](const char *candidate) {
            return ::openat(folder.get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }))
        fail(error);
    const LocalPath temporary = target.parent().child(QString::fromUtf8(name));
    try {
        // The layer removes its own partial file when the download fails or stops.
        downloadFile(site, remotePath, temporary.path(), password, onBytes, token, total);
    } catch (...) {
        ::unlinkat(folder.get(), name.constData(), 0);
        throw;
    }
    if (::rename(temporary.native().constData(), target.native().constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.native().constData());
        fail(error);
    }
}

} // namespace FTPClient
