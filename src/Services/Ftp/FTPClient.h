// Talking to FTP and FTPS servers: the URLs and command texts built from a location, the listing
// of a folder into pane rows, raw commands and their replies, the free space, and one-file
// transfers. Stateless and blocking: every call that reaches a server runs off the main thread.
#pragma once

#include "Models/FTPDirectoryLocation.h"
#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"
#include "Models/UserError.h"
#include "Services/Ftp/FTPListParser.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CancelToken;
class TransferMeter;

// The error of every FTP operation; its message is libcurl's text, the request layer's own, or
// the operation's localized failure text.
class FTPClientError : public UserError {
public:
    using UserError::UserError;
};

namespace FTPClient {

// URLs. The listing URL ends in "/" (a folder for libcurl); the file URL does not; both always
// write the port and percent-encode every path piece. The entry URL only identifies a remote row.
QString listingURL(const FTPDirectoryLocation &site);
QString fileURL(const FTPDirectoryLocation &site, const QString &remotePath);
QString entryURL(const FTPDirectoryLocation &site, const QString &remotePath);
// "ftp://host:port/": the connection of raw commands, which carry their own absolute paths.
QString serverURL(const FTPDirectoryLocation &site);
// The host as a URL writes it: an IPv6 address in brackets.
QString urlHost(const QString &host);
// The path of an entry listed in a folder.
QString childPath(const QString &folder, const QString &name);

// False when the path holds a line break or NUL, which would end a command early.
bool isSafePath(const QString &path);
// The one builder of every command that carries a path: the verb, a blank and the normalized path,
// unquoted. Throws FTPClientError for a path that fails isSafePath.
QByteArray command(const QString &verb, const QString &path);

// The rows of a remote folder in the pane's order, without a ".." row. MLSD first, LIST when MLSD
// fails or carries no facts (not after a time-out, a cancel, a refused login or an oversized
// answer: the second request would fail the same way); LIST once more for owner and group names MLSD lacks.
QList<FileEntry> list(const FTPDirectoryLocation &site, const QString &password, bool includeHidden,
                      FilerSortMode sortMode, bool sortByLocalizedName, const CancelToken *token = nullptr);
std::optional<FileEntry> parentEntry(const FTPDirectoryLocation &site);
FileEntry makeEntry(const FTPDirectoryLocation &site, const FTPListItem &item);
// The row of a remote entry at a path (a listed one, or one restored from the disk cache).
FileEntry remoteEntry(const FTPDirectoryLocation &site, const QString &remotePath, const FTPListItem &item);
// MLSD items with an unknown owner or group ("-") take them from the LIST item of the same name.
QList<FTPListItem> mergingUnixIdentity(QList<FTPListItem> items, const QList<FTPListItem> &unix);

// One or two commands on one connection after the login; throws on the first refusal.
void quote(const FTPDirectoryLocation &site, const QString &password, const QList<QByteArray> &commands);
// The trimmed reply of the server to one command, refusals included; none when nothing came.
std::optional<QString> quoteReply(const FTPDirectoryLocation &site, const QString &password, const QByteArray &command);
void makeDirectory(const FTPDirectoryLocation &site, const QString &remotePath, const QString &password);
// Deletes a remote file (DELE), or a folder depth first: its sub-folders, then its files, hidden
// ones included, then the folder itself (RMD). The meter, when given, advances once per file and
// stops the walk with TransferCancelled when cancelled. The first failure ends it; what was
// deleted stays deleted.
void removeTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                const QString &password, TransferMeter *meter = nullptr);
// "AVBL", then "SITE SPACE"; none when neither answer holds a usable number.
std::optional<qint64> availableBytes(const FTPDirectoryLocation &site, const QString &password);
// The free bytes in the reply to a free-space command. A reply code at the start of a line is
// never taken for the number.
std::optional<qint64> parseAvailableBytes(const QString &reply);
// The runs of decimal digits of a text, in order; signs and points separate them.
QList<qint64> integers(const QString &text);

// (bytes so far, bytes expected or 0); true stops the transfer.
using ByteProgress = std::function<bool(qint64 done, qint64 total)>;
// One file; a failed download leaves no local file. Throws FTPClientError.
void downloadFile(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                  const QString &password, const ByteProgress &onBytes = {}, const CancelToken *token = nullptr);
void uploadFile(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                const QString &password, const ByteProgress &onBytes = {}, const CancelToken *token = nullptr);

// Overwrites that never destroy the old copy first. The upload goes to a hidden temporary name in
// the target's folder and is renamed over the target (RNFR/RNTO) once complete; a failure or a
// cancel removes the temporary (as far as the server lets it) and leaves the old remote file as it
// was. Where the server refuses the rename, the error says so and names the temporary, which then
// holds the complete upload.
void uploadFileReplacing(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                         const QString &password, const ByteProgress &onBytes = {}, const CancelToken *token = nullptr);
// The download goes to a temporary sibling of the local target and is renamed over it once
// complete; a failure or a cancel leaves the old file byte-identical and no partial file.
void downloadFileReplacing(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                           const QString &password, const ByteProgress &onBytes = {},
                           const CancelToken *token = nullptr);
// The hidden name an upload is written under before it takes the target's place.
QString temporaryUploadName();
// A fresh such name in the folder of a remote path.
QString temporarySibling(const QString &remotePath);

} // namespace FTPClient
