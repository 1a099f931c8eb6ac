#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Services/Transfer/TransferSupport.h"

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace FTPClient {

namespace {
const QString uploadPrefix = QStringLiteral(".Quorin-upload-");
const QString uploadSuffix = QStringLiteral(".part");
constexpr int uploadIdLength = 16;

// The folder that holds a remote item.
QString folderOf(const QString &remotePath)
{
    const QString normalized = FTPDirectoryLocation::normalizePath(remotePath);
    const qsizetype slash = normalized.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : normalized.left(slash);
}

// What a failed overwrite in a folder where nothing renames says: the old file could not be kept,
// and what is left of it (`left`: the sentence of what stays, empty when the rest was deleted).
QString overwriteLost(const QString &target, const QString &left)
{
    return AppLanguages::localized(QStringLiteral("ftp.overwrite_unsafe")).arg(folderOf(target)) + QLatin1Char('\n') +
           (left.isEmpty() ? AppLanguages::localized(QStringLiteral("ftp.partial_deleted")).arg(target) : left);
}
} // namespace

QString temporaryUploadName(bool visible)
{
    const QString name = uploadPrefix + QUuid::createUuid().toString(QUuid::Id128).left(uploadIdLength) + uploadSuffix;
    return visible ? name.mid(1) : name;
}

bool isTemporaryUploadName(const QString &name)
{
    const QString hidden = name.startsWith(QLatin1Char('.')) ? name : QLatin1Char('.') + name;
    if (hidden.size() != uploadPrefix.size() + uploadIdLength + uploadSuffix.size() || !hidden.startsWith(uploadPrefix) ||
        !hidden.endsWith(uploadSuffix))
        return false;
    const QStringView id = QStringView(hidden).mid(uploadPrefix.size(), uploadIdLength);
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

QString temporarySibling(const QString &remotePath, bool visible)
{
    return childPath(folderOf(remotePath), temporaryUploadName(visible));
}

void writeUnderTemporary(const QString &folderPath, UploadFolder &folder, QString &temporary,
                         const std::function<void(const QString &)> &write)
{
    for (;;) {
        temporary = childPath(folderPath, temporaryUploadName(folder.visibleTemporaries));
        try {
            write(temporary);
            return;
        } catch (const FTPClientError &e) {
            // Some servers forbid names that begin with a dot (pure-ftpd -x). Only a lasting refusal
            // before anything was made can be the name's; any other failure is the write's own.
            if (folder.visibleTemporaries || !e.serverRefused() || !e.madeNothing() || !e.refusedForGood())
                throw;
            folder.visibleTemporaries = true;
        }
    }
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

bool mayStoreElsewhere(const QString &name)
{
    return !name.isEmpty() && (name.front().isSpace() || name.back().isSpace() || name.back() == QLatin1Char('.'));
}

void checkStoredName(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath)
{
    const QString name = itemName(remotePath);
    if (!mayStoreElsewhere(name))
        return;
    FTPDirectoryLocation folder = site;
    folder.path = folderOf(remotePath);
    const FTPFolderListing listing = listFolder(folder, password, nullptr, ListingDetail::links);
    // What is left of a name once a server changed its ends.
    const auto core = [](const QString &text) {
        const auto changeable = [](QChar c) { return c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('.'); };
        qsizetype from = 0, to = text.size();
        while (from < to && changeable(text[from]))
            ++from;
        while (to > from && changeable(text[to - 1]))
            --to;
        return text.mid(from, to - from).toCaseFolded();
    };
    QStringList instead;
    for (const FTPListItem &item : listing.items) {
        if (item.name == name)
            return;
        if (core(item.name) == core(name))
            instead << QLatin1Char('"') + VisibleText::line(item.name) + QLatin1Char('"');
    }
    const QString asked = VisibleText::line(name);
    if (instead.isEmpty())
        throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.stored_unlisted")).arg(asked));
    instead.sort();
    throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.stored_elsewhere"))
                             .arg(asked, instead.join(QLatin1String(", "))));
}

void uploadFileReplacing(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                         const QString &password, const ByteProgress &onBytes, const CancelToken *token,
                         UploadFolder *folder, bool replaces)
{
    const QString target = FTPDirectoryLocation::normalizePath(remotePath);
    // Built before anything is sent, so that an unsafe target never leaves a temporary behind.
    const QByteArray renameTo = command(QStringLiteral("RNTO"), target);
    UploadFolder alone;
    UploadFolder &known = folder ? *folder : alone;
    if (!known.renames) {
        // What the overwrite needs: that the file being replaced can be renamed. A server that does
        // not answer the question fails the upload with its own words.
        const QString probe = renameProbePath(folderOf(target), {itemName(target)});
        known.renames = probe.isEmpty() ? std::optional(true) : allowsRenaming(site, password, probe);
    }
    if (!known.renames.value_or(true)) {
        try {
            uploadFile(site, localPath, target, password, onBytes, token, {}, nullptr,
                       replaces ? UploadPlace::mayHoldAFile : UploadPlace::fresh);
        } catch (const FTPClientError &e) {
            // Only a request that reached the server and began writing can have touched the target.
            const bool touched = !e.serverUnreached() && !e.madeNothing();
            QString left = touched ? withdrawInPlace(site, password, target, false) : QString();
            if (touched && replaces)
                left = overwriteLost(target, left);
            if (left.isEmpty())
                throw;
            throw e.leaving(left);
        }
        checkStoredName(site, password, target);
        return;
    }
    QString temporary;
    try {
        writeUnderTemporary(folderOf(target), known, temporary, [&](const QString &name) {
            uploadFile(site, localPath, name, password, onBytes, token, {command(QStringLiteral("RNFR"), name), renameTo},
                       &temporary);
        });
    } catch (const FTPFollowUpError &e) {
        failPlacingUpload(e, target, temporary);
    } catch (const FTPClientError &e) {
        QString left = e.serverUnreached() ? QString() : withdrawUpload(site, password, temporary, false);
        if (left.isEmpty())
            throw;
        // Silence leaves the user unsure of the old file, which only the rename would have replaced.
        if (replaces)
            left += QLatin1Char('\n') + AppLanguages::localized(QStringLiteral("ftp.replaced_file_whole")).arg(target);
        throw e.leaving(left);
    }
    checkStoredName(site, password, target);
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
