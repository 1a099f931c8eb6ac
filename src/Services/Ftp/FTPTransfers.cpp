#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Services/Transfer/TransferSupport.h"

#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace FTPClient {

namespace {

// Best effort: the error that ended the upload is what the user needs to see, not this one.
void removeQuietly(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath)
{
    try {
        quote(site, password, {command(QStringLiteral("DELE"), remotePath)});
    } catch (const FTPClientError &) {
    }
}

} // namespace

QString temporaryUploadName()
{
    return QStringLiteral(".Quorin-upload-") + QUuid::createUuid().toString(QUuid::Id128).left(16) +
           QStringLiteral(".part");
}

QString temporarySibling(const QString &remotePath)
{
    const QString normalized = FTPDirectoryLocation::normalizePath(remotePath);
    const qsizetype slash = normalized.lastIndexOf(QLatin1Char('/'));
    return childPath(slash <= 0 ? QStringLiteral("/") : normalized.left(slash), temporaryUploadName());
}

void uploadFileReplacing(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                         const QString &password, const ByteProgress &onBytes, const CancelToken *token)
{
    const QString target = FTPDirectoryLocation::normalizePath(remotePath);
    // Built before anything is sent, so that an unsafe target never leaves a temporary behind.
    const QByteArray renameTo = command(QStringLiteral("RNTO"), target);
    const QString temporary = temporarySibling(target);
    try {
        uploadFile(site, localPath, temporary, password, onBytes, token);
    } catch (const FTPClientError &) {
        removeQuietly(site, password, temporary);
        throw;
    }
    try {
        quote(site, password, {command(QStringLiteral("RNFR"), temporary), renameTo});
    } catch (const FTPClientError &e) {
        throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.rename_refused"))
                                 .arg(target, temporary, e.message()));
    }
}

void downloadFileReplacing(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                           const QString &password, const ByteProgress &onBytes, const CancelToken *token)
{
    const LocalPath target = LocalPath::fromString(localPath);
    const LocalPath temporary = target.parent().child(QString::fromUtf8(TransferNames::temporary()));
    // The layer removes its own partial file when the download fails or stops.
    downloadFile(site, remotePath, temporary.path(), password, onBytes, token);
    if (::rename(temporary.native().constData(), target.native().constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.native().constData());
        throw FTPClientError(FileSystemError::system(
                                 error, AppLanguages::localized(QStringLiteral("ftp.local_create_failed")), target.path())
                                 .message());
    }
}

} // namespace FTPClient
