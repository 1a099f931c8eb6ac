#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPCurl.h"

#include <QHash>

namespace FTPClient {

namespace {

FTPCurl::Connection connectionTo(const FTPDirectoryLocation &site, const QString &password, const QString &url)
{
    return {url.toUtf8(), site.user.toUtf8(), password.toUtf8(), site.useExplicitTLS, site.usePassive};
}

// The layer's text when it left one, else the operation's own failure text in the stored language.
[[noreturn]] void fail(const FTPCurl::Result &result, const char *operationKey)
{
    const QString text = result.message.trimmed();
    throw FTPClientError(text.isEmpty() ? AppLanguages::localized(QString::fromLatin1(operationKey)) : text);
}

void requireSafePath(const QString &path)
{
    if (!isSafePath(path))
        throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.unsafe_command")));
}

// Failures after which asking again with LIST could only fail the same way, only slower.
bool endsTheListing(const FTPCurl::Result &result, const CancelToken *token)
{
    constexpr int writeRefused = 23, timedOut = 28, aborted = 42, loginDenied = 67;
    return result.code == writeRefused || result.code == timedOut || result.code == aborted ||
           result.code == loginDenied ||
           (token && token->isCancelled());
}

FTPCurl::Result fetchBody(const FTPDirectoryLocation &site, const QString &password, const QByteArray &listCommand,
                          QString &text, const CancelToken *token)
{
    requireSafePath(site.path);
    QByteArray body;
    const FTPCurl::Result result =
        FTPCurl::list(connectionTo(site, password, listingURL(site)), listCommand, body, token);
    if (result.ok())
        text = QString::fromUtf8(body);
    return result;
}

QString fetchList(const FTPDirectoryLocation &site, const QString &password, const CancelToken *token)
{
    QString text;
    const FTPCurl::Result mlsd = fetchBody(site, password, QByteArrayLiteral("MLSD"), text, token);
    if (mlsd.ok() && looksLikeMLSD(text))
        return text;
    if (!mlsd.ok() && endsTheListing(mlsd, token))
        fail(mlsd, "ftp.list_failed");
    const FTPCurl::Result plain = fetchBody(site, password, {}, text, token);
    if (!plain.ok())
        fail(plain, "ftp.list_failed");
    return text;
}

} // namespace

QByteArray command(const QString &verb, const QString &path)
{
    requireSafePath(path);
    return (verb + QLatin1Char(' ') + FTPDirectoryLocation::normalizePath(path)).toUtf8();
}

QList<FileEntry> list(const FTPDirectoryLocation &site, const QString &password, bool includeHidden,
                      FilerSortMode sortMode, bool sortByLocalizedName, const CancelToken *token)
{
    const QString text = fetchList(site, password, token);
    QList<FTPListItem> items = parseList(text);
    const bool unknownIdentity = std::any_of(items.cbegin(), items.cend(), [](const FTPListItem &item) {
        return item.owner == QLatin1String("-") || item.group == QLatin1String("-");
    });
    if (looksLikeMLSD(text) && !items.isEmpty() && unknownIdentity) {
        QString unixText;
        if (fetchBody(site, password, {}, unixText, token).ok())
            items = mergingUnixIdentity(std::move(items), parseUnix(unixText));
    }
    QList<FileEntry> entries;
    entries.reserve(items.size());
    for (const FTPListItem &item : std::as_const(items))
        if (includeHidden || !item.isHidden)
            entries.append(makeEntry(site, item));
    return FilerSortModes::sort(std::move(entries), sortMode, sortByLocalizedName, true);
}

FileEntry makeEntry(const FTPDirectoryLocation &site, const FTPListItem &item)
{
    return remoteEntry(site, childPath(site.path, item.name), item);
}

FileEntry remoteEntry(const FTPDirectoryLocation &site, const QString &remotePath, const FTPListItem &item)
{
    FileEntry entry;
    entry.id = QStringLiteral("ftp:") + site.profileID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('!') +
               remotePath;
    entry.name = item.name;
    entry.localizedName = item.name;
    entry.url = entryURL(site, remotePath);
    entry.isDirectory = item.isDirectory;
    entry.isHidden = item.isHidden;
    entry.setZipEntryPath(remotePath);
    entry.size = item.isDirectory ? std::nullopt : item.size;
    entry.modificationDate = item.modified;
    entry.isReadable = true;
    entry.isWritable = true;
    entry.setPermissionMode(item.mode);
    entry.setOwnerName(item.owner);
    entry.setGroupName(item.group);
    return entry;
}

std::optional<FileEntry> parentEntry(const FTPDirectoryLocation &site)
{
    if (site.path == QLatin1String("/"))
        return std::nullopt;
    FileEntry entry;
    entry.id = QStringLiteral("ftp-parent:") + site.profileID.toString(QUuid::WithoutBraces).toUpper() +
               QLatin1Char('!') + site.path;
    entry.name = QStringLiteral("..");
    entry.localizedName = entry.name;
    entry.url = entryURL(site, site.path);
    entry.isDirectory = true;
    entry.isParent = true;
    entry.setZipEntryPath(site.path);
    entry.setPermissionMode(QStringLiteral("drwx------"));
    entry.setOwnerName(QStringLiteral("-"));
    entry.setGroupName(QStringLiteral("-"));
    return entry;
}

QList<FTPListItem> mergingUnixIdentity(QList<FTPListItem> items, const QList<FTPListItem> &unix)
{
    QHash<QString, const FTPListItem *> byName;
    for (const FTPListItem &item : unix)
        if (!byName.contains(item.name))
            byName.insert(item.name, &item);
    for (FTPListItem &item : items) {
        const FTPListItem *partner = byName.value(item.name);
        if (!partner)
            continue;
        if (item.owner == QLatin1String("-"))
            item.owner = partner->owner;
        if (item.group == QLatin1String("-"))
            item.group = partner->group;
    }
    return items;
}

void quote(const FTPDirectoryLocation &site, const QString &password, const QList<QByteArray> &commands)
{
    const QByteArray first = commands.value(0);
    const QByteArray second = commands.value(1);
    const FTPCurl::Result result = FTPCurl::commands(connectionTo(site, password, serverURL(site)), first, second);
    if (!result.ok())
        fail(result, "ftp.op_failed");
}

std::optional<QString> quoteReply(const FTPDirectoryLocation &site, const QString &password, const QByteArray &command)
{
    QByteArray reply;
    if (!FTPCurl::quoteReply(connectionTo(site, password, serverURL(site)), command, reply).ok())
        return std::nullopt;
    const QString text = QString::fromUtf8(reply).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void makeDirectory(const FTPDirectoryLocation &site, const QString &remotePath, const QString &password)
{
    quote(site, password, {command(QStringLiteral("MKD"), remotePath)});
}

std::optional<qint64> availableBytes(const FTPDirectoryLocation &site, const QString &password)
{
    for (const QByteArray &verb : {QByteArrayLiteral("AVBL"), QByteArrayLiteral("SITE SPACE")})
        if (const std::optional<QString> reply = quoteReply(site, password, verb))
            if (const std::optional<qint64> bytes = parseAvailableBytes(*reply))
                return bytes;
    return std::nullopt;
}

void downloadFile(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                  const QString &password, const ByteProgress &onBytes, const CancelToken *token)
{
    requireSafePath(remotePath);
    if (const FTPCurl::Result r = FTPCurl::download(connectionTo(site, password, fileURL(site, remotePath)), localPath,
                                                    onBytes, token);
        !r.ok())
        fail(r, "ftp.transfer_failed");
}

void uploadFile(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                const QString &password, const ByteProgress &onBytes, const CancelToken *token)
{
    requireSafePath(remotePath);
    if (const FTPCurl::Result r = FTPCurl::upload(connectionTo(site, password, fileURL(site, remotePath)), localPath,
                                                  onBytes, token);
        !r.ok())
        fail(r, "ftp.transfer_failed");
}

} // namespace FTPClient
