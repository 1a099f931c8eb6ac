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
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CancelToken;
class TransferMeter;

// The error of every FTP operation. Its message names the item and says why: the server's refusal
// in its own words ("x: 550 Could not get file size."), else libcurl's text, the request layer's
// own, or the operation's localized failure text.
class FTPClientError : public UserError {
public:
    // How far the failed request got: the server answered and refused; no connection was made at
    // all; or anything else (it went silent or away midway, or this side failed).
    enum class Reach { other, refused, unreached };

    explicit FTPClientError(QString message, Reach reach = Reach::other)
        : UserError(std::move(message)), m_reach(reach)
    {
    }
    bool serverRefused() const { return m_reach == Reach::refused; }
    // Nothing of the request can have reached the server.
    bool serverUnreached() const { return m_reach == Reach::unreached; }
    // A failed upload that the server refused before taking any of the file: it made nothing.
    bool madeNothing() const { return m_madeNothing; }
    FTPClientError &setMadeNothing(bool nothing)
    {
        m_madeNothing = nothing;
        return *this;
    }
    // The refusal was a lasting one (a 5xx reply, as a name the server does not allow), not a
    // passing one (4xx, as "425 Unable to build data connection", which may come after the server
    // opened the file).
    bool refusedForGood() const { return m_refusedForGood; }
    FTPClientError &setRefusedForGood(bool lasting)
    {
        m_refusedForGood = lasting;
        return *this;
    }
    // A listing the server answered as done while saying it could not read the folder (a vsftpd
    // drop box): nothing of what the folder holds is known.
    bool folderUnlistable() const { return m_unlistable; }
    FTPClientError &setFolderUnlistable(bool unlistable)
    {
        m_unlistable = unlistable;
        return *this;
    }
    // The sentence, part of the message, that names what a failed upload left on the server; empty
    // when it left nothing. A cancel, which shows no message, still tells it.
    const QString &leftOnServer() const { return m_left; }
    // The failure with that sentence added to its message.
    FTPClientError leaving(const QString &left) const
    {
        FTPClientError error(message() + QLatin1Char('\n') + left);
        error.m_left = left;
        return error;
    }

private:
    Reach m_reach;
    bool m_madeNothing = false;
    bool m_refusedForGood = false;
    bool m_unlistable = false;
    QString m_left;
};

// The failure of a command sent after an upload that the server had confirmed: the uploaded file
// is complete where it was written.
class FTPFollowUpError : public FTPClientError {
public:
    using FTPClientError::FTPClientError;
};

namespace FTPClient {

// Remote paths are the server's own: absolute, from its root, as commands carry them, whatever
// folder the login lands in. A server's names are its bytes, kept as local names are (see
// Paths::fromNative): URLs and commands carry those bytes again (Paths::toNative).
// URLs. The listing URL ends in "/" (a folder for libcurl); the file URL does not; both always
// write the port, percent-encode the bytes of every path piece and begin the path with "%2F", so
// that libcurl walks it from the server's root. The entry URL only identifies a remote row.
QString listingURL(const FTPDirectoryLocation &site);
QString fileURL(const FTPDirectoryLocation &site, const QString &remotePath);
QString entryURL(const FTPDirectoryLocation &site, const QString &remotePath);
// "ftp://host:port/": the connection of raw commands, which carry their own absolute paths.
QString serverURL(const FTPDirectoryLocation &site);
// The folder a reply to PWD names ("257 "/home/u" is the current directory", a doubled quote
// standing for one; unquoted, "257 /home/u", the rest of the line from its first word that begins
// with "/", where that holds no blank), normalized; none when the reply names no absolute path,
// its quoting cannot be read, or an unquoted path is followed by a blank.
std::optional<QString> parseWorkingDirectory(const QString &reply);
// The folders an unquoted reply to PWD may name where a blank follows its path ("257 /home/john
// smith is the current directory"): the text up to each blank, and the whole rest of the line,
// shortest first; none where the reply has no such reading to choose from.
QStringList workingDirectoryReadings(const QString &reply);
// A path counted from the login folder, as a profile's start folder is: "" and "/" are the login
// folder itself, "pub" and "/pub" its pub, ".." steps above it.
QString fromLoginFolder(const QString &loginFolder, const QString &path);
// The host as a URL writes it: an IPv6 address in brackets.
QString urlHost(const QString &host);
// The path of an entry listed in a folder.
QString childPath(const QString &folder, const QString &name);

// False when the path holds a line break or NUL, which would end a command early.
bool isSafePath(const QString &path);
// The one builder of every command that carries a path: the verb, a blank and the normalized path,
// unquoted. Throws FTPClientError for a path that fails isSafePath.
QByteArray command(const QString &verb, const QString &path);

// The name a failure message gives a remote item: its last path component, "/" for the root.
QString itemName(const QString &remotePath);

// A folder as the server listed it, hidden entries included, in the server's order, with what its
// MLSD answer said of the folder itself and of its parent.
struct FTPFolderListing {
    QList<FTPListItem> items;
    FTPFolderFacts folder;
    // Links that LIST shows and MLSD leaves out: a server that follows links for MLSD drops one
    // that leads nowhere. Known only where LIST was asked as well (for owner names).
    QStringList unlistedLinks;
};
// What a listing whose MLSD answer lacks owner or group names asks LIST for besides: `identity`,
// those names (a pane shows them) and with them every link LIST marks; `links`, only what a walk
// through a tree needs, LIST where a link may hide from MLSD: always where the account's MLSD is
// known to hide links, never where it is known to mark them, and while that is unknown only where
// MLSD lists a folder (a link to a folder given by its target looks like one).
enum class ListingDetail { identity, links };
// MLSD first, LIST when MLSD fails or carries no facts (not after a time-out, a cancel, or a
// refused login: the second request would fail the same way), or when its answer runs past what
// MLSD may take (LIST says as much in far fewer bytes); LIST once more for owner and group names,
// and link marks, that MLSD lacks (no owner fact at all: a number is the owner as the server
// knows it), as `detail` says. A folder of any size lists whole within the cost of its entries
// (see listingCostCap); past that, or where an answer goes on far past what its entries take, the
// listing is refused, saying which. LIST asks for
// dot-files ("LIST -a") unless the server is known to refuse that. A listing that asked both
// teaches the account how its MLSD treats links (FTPCurl::MlsdLinks).
FTPFolderListing listFolder(const FTPDirectoryLocation &site, const QString &password,
                            const CancelToken *token = nullptr, ListingDetail detail = ListingDetail::identity);
// Tests: how much of an answer to MLSD is read before the folder is asked again with LIST, and
// how much of an answer to LIST is read at all (0 restores the standard).
void setListingByteCapsForTesting(qint64 mlsdBytes, qint64 listBytes);
// The rows of a remote folder in the pane's order, without a ".." row.
QList<FileEntry> list(const FTPDirectoryLocation &site, const QString &password, bool includeHidden,
                      FilerSortMode sortMode, bool sortByLocalizedName, const CancelToken *token = nullptr);
// The rows of a remote folder, hidden ones included, by name, to check what a new item would
// meet there; none where the server will not let the folder be listed (a drop box takes what it
// will not show): nothing there is known, and `listed`, when given, is set false (true otherwise).
QList<FileEntry> knownEntries(const FTPDirectoryLocation &site, const QString &password, bool *listed = nullptr);
std::optional<FileEntry> parentEntry(const FTPDirectoryLocation &site);
// The rows of remote entries, made as a local folder's are so that they share what they hold
// alike: a row's id ("ftp:" + profile + "!" + remote path) is its one string, its name and its
// remote path views of that string's end and its URL the string itself, and rows with the same
// mode, owner and group share one copy of those texts.
class RowMaker {
public:
    explicit RowMaker(const FTPDirectoryLocation &site);
    // An entry listed in the site's folder.
    FileEntry row(const FTPListItem &item);
    // An entry at a path (one restored from the disk cache).
    FileEntry row(const QString &remotePath, const FTPListItem &item);

private:
    struct Texts {
        QString mode, owner, group;
        bool operator==(const Texts &) const = default;
    };
    friend size_t qHash(const Texts &t, size_t seed) { return qHashMulti(seed, t.mode, t.owner, t.group); }

    FileEntry made(QString id, qsizetype nameAt, const FTPListItem &item);

    QString m_prefix;     // of every id: "ftp:" + profile + "!"
    QString m_folderPath; // the listed folder as the paths of its entries begin, "/" at its end
    QHash<Texts, FileEntry> m_shared;
};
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
// The folder the server logs the account into (its answer to PWD on a fresh login). An unquoted
// answer with more than one reading is taken only as the server confirms it: of all readings,
// exactly one gives, after a CWD to it, the very same answer to PWD. Throws FTPClientError when no
// login is made, and when the answer names no path from the server's root (a drive, a relative
// path, a quote left single) or no single reading is confirmed: nothing counted from the login
// folder can then be found.
QString loginFolder(const FTPDirectoryLocation &site, const QString &password, const CancelToken *token = nullptr);
// DELE on an entry listed as a folder that may be a link the server reports by its target: a link
// goes (none), a real folder, or a link the server will not remove, stays and the refusal, naming
// the entry, is returned. Throws when the server did not answer.
std::optional<FTPClientError> removeIfLink(const FTPDirectoryLocation &site, const QString &password,
                                          const QString &remotePath);
// The facts MLST gives of one path (its unique and perm facts); empty where the server has no
// MLST or refuses it.
FTPFolderFacts factsOf(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath);
// What the server shows of one item in a folder it will not list (a drop box): asked of that
// one path on one connection, closed afterwards (MLST, SIZE, MDTM, then CWD, which tells a
// folder). `nothing` where no answer shows an item: it may be absent, or hidden from the account,
// so nothing is known of the name. A link counts as what the server reports it to be.
enum class ItemShown { nothing, file, folder };
ItemShown probeItem(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath);
// The names NLST gives of a folder's entries, dot-files where the server shows them; it names
// entries MLSD leaves out (links that lead nowhere, or to the folder itself). Empty when it fails.
QStringList namesIn(const FTPDirectoryLocation &site, const QString &password, const QString &folderPath);
// Deletes a remote file (DELE), or a folder depth first: its sub-folders, then its files, hidden
// ones included, then the folder itself (RMD). A link inside is deleted, never entered: one the
// listings mark as a link at once, and every folder entry, the top one included, is first offered
// to `removeIfLink`. A folder entry that refuses is walked into only when it is a real folder of
// the tree that may go whole: never when the server says it may not be deleted (its perm fact
// without "d", or its folder's without "p"), nor when its listing's parent is not the folder it
// was listed in (a link to a folder elsewhere); the delete then stops and names it. A folder that
// stays because it still holds something names what the server shows of that. The meter, when
// given, advances once per file and stops the walk with TransferCancelled when cancelled. The
// first failure ends it; what was deleted stays deleted, and `deletedFiles`, when given, counts it.
void removeTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                const QString &password, TransferMeter *meter = nullptr, int *deletedFiles = nullptr);
// The files (and links) `removeTree` deletes where nothing fails: what lies behind a folder entry
// at which its facts would stop it (a link to a folder elsewhere counts as the one link DELE takes)
// is not counted. A cancelled meter stops the walk before its next listing (TransferCancelled).
int removalCount(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                 const QString &password, const TransferMeter *meter = nullptr);
// "AVBL", then "SITE SPACE"; none when neither answer holds a usable number.
std::optional<qint64> availableBytes(const FTPDirectoryLocation &site, const QString &password);
// The free bytes in the reply to a free-space command. A reply code at the start of a line is
// never taken for the number.
std::optional<qint64> parseAvailableBytes(const QString &reply);
// The runs of decimal digits of a text, in order; signs and points separate them.
QList<qint64> integers(const QString &text);

// (bytes so far, bytes expected or 0); true stops the transfer.
using ByteProgress = std::function<bool(qint64 done, qint64 total)>;
// What a download's progress reports need besides the bytes moved: the file's size as their total,
// which costs a question to the server before the transfer (SIZE); or nothing more, because the
// caller knows the total already. A download without progress reports asks no size.
enum class DownloadTotal { asked, known };
// One file; a failed download leaves no local file. Throws FTPClientError.
void downloadFile(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                  const QString &password, const ByteProgress &onBytes = {}, const CancelToken *token = nullptr,
                  DownloadTotal total = DownloadTotal::asked);
// A failed upload says so, with the file's name and the reason. `then`: commands sent on the same
// connection once the server confirmed the upload; their failure is an FTPFollowUpError that names
// the path of the first. `temporary`, for an upload written under a temporary name (`remotePath`,
// which the pointee holds): an upload that must go again after its transfer began goes under a
// fresh temporary name of the same form instead, which the pointee then holds (and `then` names in
// place of the first), and the first one's remains are removed where the server allows. Without
// it the upload goes again under its own name; where `place` is fresh (nothing had the name before
// this upload: a file in a folder this transfer made), what the broken attempt left there is
// deleted first, since a server may hold it for as long as the dead session lasts (vsftpd's
// lock_upload_files). A place that held a file keeps whatever the server left of it.
enum class UploadPlace { mayHoldAFile, fresh };
void uploadFile(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                const QString &password, const ByteProgress &onBytes = {}, const CancelToken *token = nullptr,
                const QList<QByteArray> &then = {}, QString *temporary = nullptr,
                UploadPlace place = UploadPlace::mayHoldAFile);

// Whether the server lets the items of a folder be renamed, asked with RNFR of `existingPath`,
// an item that exists there, on a connection closed right after, so that no rename is left half
// begun; nothing on the server changes. None when the server did not answer.
std::optional<bool> allowsRenaming(const FTPDirectoryLocation &site, const QString &password,
                                   const QString &existingPath);
// The item of `folder` that `allowsRenaming` asks about before uploads there, by what they need:
// that a file of the folder can be renamed. A file being replaced (one of `replaced`), else any
// other file `known` lists there (name -> whether it is a folder); the folder itself only where
// it holds no file, except the root, which no server lets be renamed: there one of its folders.
// Empty when nothing of the root is known.
QString renameProbePath(const QString &folder, QStringList replaced, const QHash<QString, bool> &known = {});

// What the uploads into one folder learn there, kept for those after the first: whether the
// server lets its files be renamed (unknown until asked), and whether it refuses names that begin
// with a dot, so that temporaries there take their visible form.
struct UploadFolder {
    std::optional<bool> renames;
    bool visibleTemporaries = false;
};

// Overwrites that never destroy the old copy first. The upload goes to a temporary name in the
// target's folder and is renamed over the target (RNFR/RNTO, on the same connection as soon as
// the server confirmed the upload); a failure or a cancel removes the temporary (a failure's
// message names it when the server no longer answers) and leaves the old remote file as it was.
// Where the server refuses the rename, the error says so and names the temporary, which then
// holds the complete upload. The temporary is hidden, or visible where the server refuses the
// hidden name (see writeUnderTemporary).
// A temporary is written only where the server lets it be renamed: `folder->renames` tells, or,
// when not known, the server is asked about the target itself (the file being replaced). Elsewhere
// (a drop-box folder takes new files but renames and deletes nothing) the upload goes straight to
// the target's name; what a failure left there is deleted where the server allows, and the
// message says what stays where it does not. There no overwrite can keep the old file (`replaces`:
// one is there): a failure that may have written over it says so, and what is left of it.
void uploadFileReplacing(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                         const QString &password, const ByteProgress &onBytes = {}, const CancelToken *token = nullptr,
                         UploadFolder *folder = nullptr, bool replaces = true);
// Whether a server may store an item written under this name under another one: pure-ftpd turns
// each blank at either end of a name into "_", and servers on Windows file systems drop dots and
// blanks at its end. Only items so named are looked for after their upload.
bool mayStoreElsewhere(const QString &name);
// After an item was written at `remotePath` (its upload, rename or folder complete), where its
// name is one a server may change (no request otherwise): throws FTPClientError saying so by both
// names when its folder's listing lacks the name, naming the listed item or items it may be instead
// (names that differ from it only in case and in blanks, "_" and dots at their ends).
void checkStoredName(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath);
// Before an item is written at `remotePath`, where its name is one a server may change (no request
// otherwise): throws FTPClientError, naming both names, when the server would store it as another
// item its folder already holds, which the write would destroy. What the server makes of such a
// name is learned by a probe of the same ends (see FTPCurl::storedEnds), asked only where the
// folder holds a look-alike; where even the probe cannot tell, each look-alike is named.
// uploadFileReplacing asks this itself.
void checkNameKept(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath);
// The download goes to a temporary sibling of the local target and is renamed over it once
// complete; a failure or a cancel leaves the old file byte-identical and no partial file.
void downloadFileReplacing(const FTPDirectoryLocation &site, const QString &remotePath, const QString &localPath,
                           const QString &password, const ByteProgress &onBytes = {},
                           const CancelToken *token = nullptr, DownloadTotal total = DownloadTotal::asked);
// The name an upload is written under before it takes the target's place: hidden
// (".Quorin-upload-<16 hex digits>.part"), or its visible form without the dot for servers that
// refuse dot-names. Only a name of exactly that shape is taken for one, never a user's look-alike.
QString temporaryUploadName(bool visible = false);
bool isTemporaryUploadName(const QString &name);
// A fresh such name in the folder of a remote path.
QString temporarySibling(const QString &remotePath, bool visible = false);
// Writes an upload with `write` under a fresh temporary name in `folderPath`, which `temporary`
// holds from the start of each try, also when it fails. The name is hidden unless the folder is
// known to refuse such names; where the server refuses a hidden one before it made anything, the
// write is tried once more under the visible form, and the folder is known for that from then on.
void writeUnderTemporary(const QString &folderPath, UploadFolder &folder, QString &temporary,
                         const std::function<void(const QString &temporary)> &write);
// The failure of the rename that puts a complete upload in place of `target`: a refusal says that
// the server keeps the copy under its temporary name; silence says that the upload failed and
// names what may remain on the server.
[[noreturn]] void failPlacingUpload(const FTPClientError &error, const QString &target, const QString &temporary);
// Removes what a failed upload left under its temporary name (a file, or a folder tree). When the
// server no longer answers, the text to add to the failure's message that names what stays there;
// empty otherwise.
QString withdrawUpload(const FTPDirectoryLocation &site, const QString &password, const QString &temporary,
                       bool isDirectory);
// Removes what a failed upload wrote under the target's own name. The sentence that names what
// stays on the server (it refused the delete, or no longer answers); empty when nothing stays.
QString withdrawInPlace(const FTPDirectoryLocation &site, const QString &password, const QString &target,
                        bool isDirectory);

} // namespace FTPClient

// One walk through a remote tree, for a delete, the plan of a copy and the copy itself: each folder
// is listed once, hidden entries included; a link is never entered, nor a folder the walk has met
// before, nor one of the folders above the first one entered (by the server's unique fact: a link
// that the listings report as its target folder); and a cancel stops the walk before its next
// listing.
class FTPTreeWalk {
public:
    explicit FTPTreeWalk(const TransferMeter *meter = nullptr,
                         FTPClient::ListingDetail detail = FTPClient::ListingDetail::identity)
        : m_meter(meter), m_detail(detail)
    {
    }

    // A folder being entered: its entries in the pane's order (folders first), and what its
    // listing says of it and of its parent. Throws TransferCancelled once the meter is cancelled.
    FTPClient::FTPFolderListing enter(const FTPDirectoryLocation &site, const QString &password,
                                      const QString &folderPath);
    // Whether a listed folder entry may be entered: not a link, not met before in this walk, and
    // not a folder above the first one entered. The first folder entry with a unique fact costs an
    // MLST of each of those folders whose unique fact the walk does not know yet.
    bool mayEnter(const FTPListItem &folder);

    // What a copy does with a folder entry of a folder it copies.
    enum class Entry {
        enter,     // a folder of the tree: its listing is in `listing`
        link,      // the listings mark it as a link
        repeat,    // another name of a folder the walk met, or of one above the first
        elsewhere, // its listing's parent is not the folder that lists it: a link to a folder
                   // elsewhere, reported by its target
    };
    // Lists the folder entry `entry` at `path`, found in the folder whose facts are `holder`, unless
    // it is left out. A parent fact that differs from `holder` leaves it out only where the
    // server's parent facts hold: one listing of this walk gave the folder that listed it as its
    // parent, or the first folder's gives the parent MLST names (asked once). A folder left out
    // counts as not met, so that its real path is still entered.
    Entry enterEntry(const FTPDirectoryLocation &site, const QString &password, const QString &path,
                     const FTPListItem &entry, const FTPFolderFacts &holder, FTPClient::FTPFolderListing &listing);

    // The facts of the folder holding the first one entered (MLST, asked once); empty without MLST.
    FTPFolderFacts topParentFacts();
    void checkCancelled() const;

private:
    FTPClient::FTPFolderListing list(const FTPDirectoryLocation &site, const QString &password,
                                     const QString &folderPath);
    void learnAncestors();
    bool parentFactsHold();

    const TransferMeter *m_meter;
    FTPClient::ListingDetail m_detail;
    QSet<QString> m_seen; // unique facts of the folders entered and of those above the first one
    // The first folder entered and how to reach its server, for the facts of the folders above it.
    std::optional<FTPDirectoryLocation> m_site;
    QString m_password;
    QString m_top;
    QString m_topParentUnique; // as the first folder's own listing gave it
    std::optional<FTPFolderFacts> m_topParent;
    bool m_knowsAncestors = false;
    // Whether a listing of this walk named as its parent the folder that listed it; and whether the
    // first folder's listing names the parent MLST gives (asked only when needed).
    bool m_parentAgreed = false;
    std::optional<bool> m_topParentAgrees;
};
