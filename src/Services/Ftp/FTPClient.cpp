#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPCurl.h"

#include <QHash>
#include <atomic>

namespace FTPClient {

namespace {

FTPCurl::Connection connectionTo(const FTPDirectoryLocation &site, const QString &password, const QString &url)
{
    return {url.toUtf8(), site.user.toUtf8(), password.toUtf8(), site.useExplicitTLS, site.usePassive};
}

// A path no command can carry: a CR in a name would have to go followed by a NUL, which neither a
// URL nor a command libcurl sends can hold. The refusal names the item whose name holds it, as the
// pane shows it; nothing reached the server.
void requireSafePath(const QString &path)
{
    if (isSafePath(path))
        return;
    QString name = path;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (!isSafePath(piece)) {
            name = piece;
            break;
        }
    throw FTPClientError(VisibleText::line(name) + QStringLiteral(": ") +
                             AppLanguages::localized(QStringLiteral("ftp.unsafe_command")),
                         FTPClientError::Reach::unreached);
}

// Failures after which asking again with LIST could only fail the same way, only slower.
bool endsTheListing(const FTPCurl::Result &result, const CancelToken *token)
{
    constexpr int writeRefused = 23, timedOut = 28, aborted = 42, loginDenied = 67;
    return result.code == writeRefused || result.code == timedOut || result.code == aborted ||
           result.code == loginDenied || result.tlsFailure || result.unlistable || (token && token->isCancelled());
}

// An MLSD that failed after the server took the command: it began the listing, or its data
// connection could not be built or broke (421, 425, 426, 522). That says nothing of MLSD, and a
// LIST in its place would lose the facts (unique, pdir) the walks' checks of links rest on.
bool mlsdWasTaken(const FTPCurl::Result &result)
{
    if (result.transferBegan)
        return true;
    for (const char *code : {"421", "425", "426", "522"})
        if (result.refusal.startsWith(QLatin1String(code)))
            return true;
    return false;
}

// How much of an answer to MLSD is read before the folder is asked again with LIST, whose lines
// say the same in about half the bytes (proftpd's MLSD lines of 39-character names run 171 bytes,
// its LIST lines 80): some 750,000 entries of proftpd's.
constexpr qint64 mlsdByteCap = qint64(128) << 20;
std::atomic<qint64> mlsdByteCapOverride{0};
// How much of an answer to LIST is read. Distinct entries meet listingCostCap long before: only
// a server that sends the same lines over and over, or lines that are no entries, comes here.
constexpr qint64 listByteCap = qint64(512) << 20;
std::atomic<qint64> listByteCapOverride{0};

qint64 capOf(const std::atomic<qint64> &override, qint64 standard)
{
    const qint64 custom = override.load();
    return custom > 0 ? custom : standard;
}
// How much of an answer to NLST is read.
constexpr qint64 namesByteCap = qint64(64) << 20;

// One answer to a listing command, read as it comes (see ListingReader).
struct Answer {
    Answer(ListingReader::Format format, qint64 cap) : format(format), cap(cap), reader(std::make_unique<ListingReader>(format)) {}
    ListingReader::Format format;
    qint64 cap;
    std::unique_ptr<ListingReader> reader;
    qint64 received = 0;
    bool saidSomething = false; // a byte other than white space came
    bool capped = false;        // the answer went past `cap` and was stopped there
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// `again`: a request of the same listing entered the folder before this one. A server's names are
// its bytes, as a local folder's are: what is not UTF-8 is kept as Paths::fromNative keeps it, so
// that every command names the entry by the bytes it was listed by.
FTPCurl::Result fetchAnswer(const FTPDirectoryLocation &site, const QString &password, const QByteArray &listCommand,
                            Answer &answer, const CancelToken *token, bool again = false)
{
    FTPCurl::ListingSink sink;
    sink.take = [&answer](QByteArrayView bytes) {
        answer.received += bytes.size();
        if (answer.received > answer.cap) {
            answer.capped = true;
            return false;
        }
        answer.saidSomething = answer.saidSomething || !std::all_of(bytes.begin(), bytes.end(), isBlank);
        return answer.reader->feed(bytes);
    };
    sink.restart = [&answer] {
        answer.reader = std::make_unique<ListingReader>(answer.format);
        answer.received = 0;
        answer.saidSomething = answer.capped = false;
    };
    return FTPCurl::list(connectionTo(site, password, listingURL(site)), command(QStringLiteral("CWD"), site.path),
                         listCommand, sink, token, again);
}

// The whole answer to a command whose lines are names (NLST), within namesByteCap.
FTPCurl::Result fetchText(const FTPDirectoryLocation &site, const QString &password, const QByteArray &listCommand,
                          QString &text)
{
    QByteArray body;
    FTPCurl::ListingSink sink;
    sink.take = [&body](QByteArrayView bytes) {
        if (body.size() + bytes.size() > namesByteCap)
            return false;
        body.append(bytes.data(), bytes.size());
        return true;
    };
    sink.restart = [&body] { body.clear(); };
    const FTPCurl::Result result = FTPCurl::list(connectionTo(site, password, listingURL(site)),
                                                 command(QStringLiteral("CWD"), site.path), listCommand, sink);
    text = result.ok() ? Paths::fromNative(body) : QString();
    return result;
}

bool saysNothing(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The answer to LIST with dot-files: some servers (vsftpd) leave them out of a plain LIST. A
// server that refuses "-a", or takes it for a name and answers nothing where a plain LIST answers,
// is asked plainly from then on: learned once per account, never asked both ways per folder.
FTPCurl::Result fetchUnix(const FTPDirectoryLocation &site, const QString &password, Answer &answer,
                          const CancelToken *token, bool again)
{
    const FTPCurl::Connection account = connectionTo(site, password, serverURL(site));
    if (FTPCurl::refusesListOptions(account))
        return fetchAnswer(site, password, {}, answer, token, again);
    const FTPCurl::Result all = fetchAnswer(site, password, QByteArrayLiteral("LIST -a"), answer, token, again);
    if (all.ok() && answer.saidSomething)
        FTPCurl::noteListOptionsHonoured(account);
    // A server that listed something for "-a" took it as an option: its empty answer is an empty folder.
    if ((all.ok() && (answer.saidSomething || FTPCurl::honoursListOptions(account))) ||
        (!all.ok() && endsTheListing(all, token)))
        return all;
    Answer plain(answer.format, answer.cap);
    const FTPCurl::Result plainResult = fetchAnswer(site, password, {}, plain, token, true);
    if (!plainResult.ok() && all.ok())
        return all; // an empty folder; the plain LIST only failed on its own
    const bool refused = all.ok() ? plain.saidSomething : !all.refusal.isEmpty();
    if (plainResult.ok() && refused)
        FTPCurl::noteListOptionsRefused(account);
    answer = std::move(plain);
    return plainResult;
}

bool lacksIdentity(const QList<FTPListItem> &items)
{
    return std::any_of(items.cbegin(), items.cend(), [](const FTPListItem &item) {
        return item.owner == QLatin1String("-") || item.group == QLatin1String("-");
    });
}

// Whether a listing asks LIST for what its MLSD items lack (see ListingDetail).
bool wantsUnix(const QList<FTPListItem> &items, ListingDetail detail, FTPCurl::MlsdLinks links)
{
    if (items.isEmpty() || !lacksIdentity(items))
        return false;
    if (detail == ListingDetail::identity || links == FTPCurl::MlsdLinks::hidden)
        return true;
    return links == FTPCurl::MlsdLinks::unknown &&
           std::any_of(items.cbegin(), items.cend(), [](const FTPListItem &item) { return item.isDirectory; });
}

// What the LIST answer of a folder shows of how MLSD treated its links: hidden when MLSD left a
// link out or gave it by its target, marked when MLSD marked every one; unknown without links.
FTPCurl::MlsdLinks linksShown(const QList<FTPListItem> &items, const QList<FTPListItem> &unix)
{
    QHash<QString, bool> marked;
    for (const FTPListItem &item : items)
        marked.insert(item.name, item.isLink);
    bool any = false;
    for (const FTPListItem &item : unix) {
        if (!item.isLink)
            continue;
        if (!marked.value(item.name, false))
            return FTPCurl::MlsdLinks::hidden;
        any = true;
    }
    return any ? FTPCurl::MlsdLinks::marked : FTPCurl::MlsdLinks::unknown;
}

// The links of a LIST answer that the MLSD items of the same folder do not name.
QStringList linksMissingFrom(const QList<FTPListItem> &items, const QList<FTPListItem> &unix)
{
    QSet<QString> named;
    for (const FTPListItem &item : items)
        named.insert(item.name);
    QStringList missing;
    for (const FTPListItem &item : unix)
        if (item.isLink && !named.contains(item.name) && !missing.contains(item.name))
            missing << item.name;
    return missing;
}

// Why a request failed: the server's refusal in its own words when it gave one, else libcurl's or
// the layer's text, else the operation's own failure text in the stored language.
QString failureReason(const FTPCurl::Result &result, const char *operationKey)
{
    if (result.unlistable)
        return AppLanguages::localized(QStringLiteral("ftp.list_refused")).arg(result.message);
    if (!result.refusal.isEmpty() && !result.tlsFailure)
        return result.refusal;
    const QString text = result.message.trimmed();
    return text.isEmpty() ? AppLanguages::localized(QString::fromLatin1(operationKey)) : text;
}

FTPClientError::Reach reachOf(const FTPCurl::Result &result)
{
    constexpr int unresolved = 6, unconnected = 7;
    // TLS that failed before any transfer began let no command past the login's first step.
    if (result.tlsFailure && !result.transferBegan)
        return FTPClientError::Reach::unreached;
    if (!result.refusal.isEmpty() || result.unlistable)
        return FTPClientError::Reach::refused;
    return result.code == unresolved || result.code == unconnected || result.beforeLogin
               ? FTPClientError::Reach::unreached
               : FTPClientError::Reach::other;
}

// Every failure names the item it befell.
template <typename Error = FTPClientError>
[[noreturn]] void fail(const FTPCurl::Result &result, const char *operationKey, const QString &remotePath)
{
    throw Error(itemName(remotePath) + QStringLiteral(": ") + failureReason(result, operationKey), reachOf(result));
}

// A listing's failure; one the server gave in words of success says that the folder is unlistable.
[[noreturn]] void failListing(const FTPCurl::Result &result, const QString &folderPath)
{
    FTPClientError error(itemName(folderPath) + QStringLiteral(": ") + failureReason(result, "ftp.list_failed"),
                         reachOf(result));
    throw error.setFolderUnlistable(result.unlistable);
}

// A listing whose entries cost more than a pane is made for (see listingCostCap), or an answer
// that goes on far past what its entries take: a partial listing would pass for the whole folder.
[[noreturn]] void failTooLarge(const Answer &answer, const QString &folderPath)
{
    const QString why = answer.reader->tooMany()
                            ? AppLanguages::localized(QStringLiteral("ftp.listing_too_many")).arg(answer.reader->count())
                            : AppLanguages::localized(QStringLiteral("ftp.listing_too_large")).arg(answer.cap >> 20);
    throw FTPClientError(itemName(folderPath) + QStringLiteral(": ") + why, FTPClientError::Reach::refused);
}

// The entries of a complete answer; throws where they were too many.
QList<FTPListItem> entriesOf(Answer &answer, const QString &folderPath, FTPFolderFacts *folder = nullptr)
{
    QList<FTPListItem> items = answer.reader->finish(folder);
    if (answer.reader->tooMany())
        failTooLarge(answer, folderPath);
    return items;
}

// The name the user knows an upload by: under a temporary name it goes by the file's own.
QString uploadName(const QString &localPath, const QString &remotePath)
{
    const QString name = itemName(remotePath);
    return isTemporaryUploadName(name) ? Paths::lastComponent(localPath) : name;
}

// The path a command built by `command` carries: all after the verb.
QString commandPath(const QByteArray &command)
{
    const qsizetype blank = command.indexOf(' ');
    return blank < 0 ? QStringLiteral("/") : Paths::fromNative(command.mid(blank + 1));
}

} // namespace

QString itemName(const QString &remotePath)
{
    const QString normalized = FTPDirectoryLocation::normalizePath(remotePath);
    return normalized == QLatin1String("/") ? normalized : normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray command(const QString &verb, const QString &path)
{
    requireSafePath(path);
    return Paths::toNative(verb + QLatin1Char(' ') + FTPDirectoryLocation::normalizePath(path));
}

FTPFolderListing listFolder(const FTPDirectoryLocation &site, const QString &password, const CancelToken *token,
                            ListingDetail detail)
{
    FTPFolderListing listing;
    const FTPCurl::Connection account = connectionTo(site, password, serverURL(site));
    // MLSD's refusal of this very folder, where the server knows the command (550 and the like).
    QString mlsdRefusal;
    const bool asksMlsd = FTPCurl::mlsd(account) != FTPCurl::Mlsd::absent;
    if (asksMlsd) {
        // Only the answer to MLSD is read as MLSD: a name in a LIST answer may look like its facts.
        Answer mlsd(ListingReader::Format::mlsd, capOf(mlsdByteCapOverride, mlsdByteCap));
        const FTPCurl::Result result = fetchAnswer(site, password, QByteArrayLiteral("MLSD"), mlsd, token);
        if (result.ok() && mlsd.reader->sawFacts()) {
            listing.items = entriesOf(mlsd, site.path, &listing.folder);
            mlsd.reader.reset(); // what it held goes before LIST's answer comes
            // LIST names owners MLSD left out, and tells links that MLSD gives by their targets.
            const FTPCurl::MlsdLinks links = FTPCurl::mlsdLinks(account);
            Answer unixAnswer(ListingReader::Format::unix, capOf(listByteCapOverride, listByteCap));
            if (wantsUnix(listing.items, detail, links) && fetchUnix(site, password, unixAnswer, token, true).ok()) {
                const QList<FTPListItem> unix = unixAnswer.reader->finish();
                // A server that hid one link may hide the next; one that marked links marks them all.
                const FTPCurl::MlsdLinks shown = linksShown(listing.items, unix);
                if (shown == FTPCurl::MlsdLinks::hidden ||
                    (shown == FTPCurl::MlsdLinks::marked && links == FTPCurl::MlsdLinks::unknown))
                    FTPCurl::noteMlsdLinks(account, shown);
                listing.items = mergingUnixIdentity(std::move(listing.items), unix);
                listing.unlistedLinks = linksMissingFrom(listing.items, unix);
            }
            return listing;
        }
        if (mlsd.reader->tooMany())
            failTooLarge(mlsd, site.path);
        // An answer to MLSD past its cap goes again as LIST, which says as much in far fewer bytes.
        if (!mlsd.capped) {
            if (!result.ok() && (endsTheListing(result, token) || mlsdWasTaken(result)))
                failListing(result, site.path);
            // A server that does not know the command is not asked it again.
            if (result.refusal.startsWith(QLatin1String("500")) || result.refusal.startsWith(QLatin1String("502")))
                FTPCurl::noteMlsdAbsent(account);
            else if (result.refusal.startsWith(QLatin1Char('5')))
                mlsdRefusal = result.refusal;
        }
    }
    Answer plain(ListingReader::Format::unix, capOf(listByteCapOverride, listByteCap));
    const FTPCurl::Result result = fetchUnix(site, password, plain, token, asksMlsd);
    if (plain.capped || plain.reader->tooMany())
        failTooLarge(plain, site.path);
    if (!result.ok())
        failListing(result, site.path);
    listing.items = entriesOf(plain, site.path);
    // proftpd and pure-ftpd refuse MLSD of a folder the account may not read, and answer LIST of
    // it with no lines, as done: the refusal is all that is known of what the folder holds.
    if (!mlsdRefusal.isEmpty() && !plain.saidSomething) {
        FTPClientError error(itemName(site.path) + QStringLiteral(": ") +
                                 AppLanguages::localized(QStringLiteral("ftp.list_refused")).arg(mlsdRefusal),
                             FTPClientError::Reach::refused);
        throw error.setFolderUnlistable(true);
    }
    return listing;
}

QList<FileEntry> list(const FTPDirectoryLocation &site, const QString &password, bool includeHidden,
                      FilerSortMode sortMode, bool sortByLocalizedName, const CancelToken *token)
{
    QList<FTPListItem> items = listFolder(site, password, token).items;
    RowMaker rows(site);
    QList<FileEntry> entries;
    entries.reserve(items.size());
    for (FTPListItem &item : items) {
        if (includeHidden || !item.isHidden)
            entries.append(rows.row(item));
        // Its texts go as its row takes their place: a big folder never holds both whole.
        item = FTPListItem();
    }
    items = QList<FTPListItem>();
    return FilerSortModes::sort(std::move(entries), sortMode, sortByLocalizedName, true);
}

void setListingByteCapsForTesting(qint64 mlsdBytes, qint64 listBytes)
{
    mlsdByteCapOverride = mlsdBytes;
    listByteCapOverride = listBytes;
}

QList<FileEntry> knownEntries(const FTPDirectoryLocation &site, const QString &password, bool *listed)
{
    if (listed)
        *listed = true;
    try {
        return list(site, password, true, FilerSortMode::name, false);
    } catch (const FTPClientError &e) {
        if (!e.folderUnlistable())
            throw;
    }
    if (listed)
        *listed = false;
    return {};
}

RowMaker::RowMaker(const FTPDirectoryLocation &site)
    : m_prefix(QStringLiteral("ftp:") + site.profileID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('!')),
      m_folderPath(childPath(site.path, QString()))
{
}

FileEntry RowMaker::row(const FTPListItem &item)
{
    QString id;
    id.reserve(m_prefix.size() + m_folderPath.size() + item.name.size());
    id += m_prefix;
    id += m_folderPath;
    id += item.name;
    const qsizetype nameAt = id.size() - item.name.size();
    return made(std::move(id), nameAt, item);
}

FileEntry RowMaker::row(const QString &remotePath, const FTPListItem &item)
{
    const QString id = m_prefix + remotePath;
    const bool ends = remotePath.endsWith(QLatin1Char('/') + item.name);
    return made(id, ends ? id.size() - item.name.size() : -1, item);
}

FileEntry RowMaker::made(QString id, qsizetype nameAt, const FTPListItem &item)
{
    FileEntry entry;
    entry.id = std::move(id);
    entry.name = nameAt >= 0 ? FileEntry::tailOf(entry.id, nameAt) : item.name;
    entry.localizedName = entry.name;
    // The id is all a remote row's URL is for: it names the row, and nothing opens it.
    entry.url = entry.id;
    entry.isDirectory = item.isDirectory;
    entry.isHidden = item.isHidden;
    entry.size = item.isDirectory ? std::nullopt : item.size;
    entry.modificationDate = item.modified;
    entry.isReadable = true;
    entry.isWritable = true;
    const Texts texts{item.mode, item.owner, item.group};
    auto shared = m_shared.find(texts);
    if (shared == m_shared.end()) {
        FileEntry holder;
        holder.setPermissionMode(item.mode);
        holder.setOwnerName(item.owner);
        holder.setGroupName(item.group);
        shared = m_shared.insert(texts, holder);
    }
    entry.shareDetails(*shared);
    return entry;
}

FileEntry makeEntry(const FTPDirectoryLocation &site, const FTPListItem &item)
{
    return RowMaker(site).row(item);
}

FileEntry remoteEntry(const FTPDirectoryLocation &site, const QString &remotePath, const FTPListItem &item)
{
    return RowMaker(site).row(remotePath, item);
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
        if (partner->isLink)
            item.isLink = true;
    }
    return items;
}

void quote(const FTPDirectoryLocation &site, const QString &password, const QList<QByteArray> &commands)
{
    const QByteArray first = commands.value(0);
    const QByteArray second = commands.value(1);
    const FTPCurl::Result result = FTPCurl::commands(connectionTo(site, password, serverURL(site)), first, second);
    if (!result.ok())
        fail(result, "ftp.op_failed", commandPath(first));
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

namespace {

// The last line of a reply, as the server sent it but for its line break.
QByteArray lastLine(QByteArray reply)
{
    while (reply.endsWith('\n') || reply.endsWith('\r'))
        reply.chop(1);
    return reply.mid(reply.lastIndexOf('\n') + 1);
}

// The one reading of an unquoted answer to PWD that the server confirms: after a CWD to it that
// the server accepts, PWD answers to the byte what it answered at the login, and no other reading
// does so (a server whose answer does not follow the folder confirms them all). All readings are
// asked on one connection, closed afterwards, as libcurl would not know where it was left.
std::optional<QString> confirmedReading(const FTPDirectoryLocation &site, const QString &password,
                                        const QByteArray &answer)
{
    // More blanks than a name and a sentence after it hold: not worth asking.
    constexpr qsizetype mostReadings = 16;
    const QStringList readings = workingDirectoryReadings(Paths::fromNative(answer));
    if (readings.isEmpty() || readings.size() > mostReadings)
        return std::nullopt;
    QList<QByteArray> commands;
    for (const QString &reading : readings)
        commands << command(QStringLiteral("CWD"), reading) << QByteArrayLiteral("PWD");
    QList<QByteArray> replies;
    const FTPCurl::Result result =
        FTPCurl::quoteReplies(connectionTo(site, password, serverURL(site)), commands, replies);
    if (!result.ok())
        fail(result, "ftp.list_failed", QStringLiteral("/"));
    std::optional<QString> confirmed;
    for (qsizetype i = 0; i < readings.size(); ++i) {
        // A refused CWD leaves the session where it stood: its PWD says nothing of this reading.
        if (!lastLine(replies[2 * i]).startsWith('2') || lastLine(replies[2 * i + 1]) != lastLine(answer))
            continue;
        if (confirmed)
            return std::nullopt;
        confirmed = FTPDirectoryLocation::normalizePath(readings[i]);
    }
    return confirmed;
}

} // namespace

QString loginFolder(const FTPDirectoryLocation &site, const QString &password, const CancelToken *token)
{
    QByteArray reply;
    const FTPCurl::Result result = FTPCurl::loginReply(connectionTo(site, password, serverURL(site)), reply, token);
    if (!result.ok())
        fail(result, "ftp.list_failed", QStringLiteral("/"));
    // The folder is named by its bytes, as the listings name what it holds.
    const QString text = Paths::fromNative(reply).trimmed();
    if (const std::optional<QString> folder = parseWorkingDirectory(Paths::fromNative(reply)))
        return *folder;
    if (const std::optional<QString> folder = confirmedReading(site, password, reply))
        return *folder;
    // A path counted from the login folder must never be taken from a guessed one: "/" would
    // name another folder of the same name, whose files a delete or an upload would then hit.
    QString answer = VisibleText::line(text.section(QLatin1Char('\n'), -1).trimmed());
    if (answer.size() > 120)
        answer = answer.left(119) + QChar(0x2026);
    throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.login_folder_unknown"))
                             .arg(answer.isEmpty() ? QStringLiteral("-") : answer),
                         FTPClientError::Reach::refused);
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
                  const QString &password, const ByteProgress &onBytes, const CancelToken *token, DownloadTotal total)
{
    requireSafePath(remotePath);
    const bool askSize = onBytes && total == DownloadTotal::asked;
    if (const FTPCurl::Result r = FTPCurl::download(connectionTo(site, password, fileURL(site, remotePath)), localPath,
                                                    onBytes, token, askSize);
        !r.ok())
        fail(r, "ftp.transfer_failed", remotePath);
}

void uploadFile(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                const QString &password, const ByteProgress &onBytes, const CancelToken *token,
                const QList<QByteArray> &then, QString *temporary, UploadPlace place)
{
    requireSafePath(remotePath);
    // A copy: `remotePath` may be `*temporary` itself.
    const QString asked = FTPDirectoryLocation::normalizePath(remotePath);
    FTPCurl::Detour detour;
    QString fresh;
    if (temporary) {
        fresh = temporarySibling(asked, !itemName(asked).startsWith(QLatin1Char('.')));
        detour.url = fileURL(site, fresh).toUtf8();
        for (const QByteArray &followUp : then)
            detour.then << (FTPDirectoryLocation::normalizePath(commandPath(followUp)) == asked
                                ? command(QString::fromUtf8(followUp.left(followUp.indexOf(' '))), fresh)
                                : followUp);
    } else if (place == UploadPlace::fresh) {
        detour.clear << command(QStringLiteral("DELE"), asked);
    }
    const FTPCurl::Result r =
        FTPCurl::upload(connectionTo(site, password, fileURL(site, asked)), localPath, onBytes, token, then, detour);
    if (r.detoured) {
        *temporary = fresh;
        // The broken attempt's remains go where the server lets them; where it will not yet, they
        // stay, as an unfinished upload's would.
        try {
            removeTree(site, asked, false, password);
        } catch (const UserError &) {
        }
    }
    const QList<QByteArray> &sentAfter = r.detoured ? detour.then : then;
    if (!r.ok() && r.afterTransfer)
        fail<FTPFollowUpError>(r, "ftp.op_failed", commandPath(sentAfter.value(0)));
    if (!r.ok())
        throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.upload_failed"))
                                 .arg(uploadName(localPath, asked), failureReason(r, "ftp.transfer_failed")),
                             reachOf(r))
            .setMadeNothing(r.code == -1 || (!r.refusal.isEmpty() && !r.transferBegan))
            .setRefusedForGood(r.refusal.startsWith(QLatin1Char('5')));
}

std::optional<bool> allowsRenaming(const FTPDirectoryLocation &site, const QString &password,
                                   const QString &existingPath)
{
    QByteArray reply;
    // Closed afterwards: a server that granted the RNFR would otherwise keep the rename pending
    // for whatever RNTO comes next on that connection.
    const FTPCurl::Result result =
        FTPCurl::quoteReply(connectionTo(site, password, serverURL(site)), command(QStringLiteral("RNFR"), existingPath),
                            reply, FTPCurl::quoteTimeout, FTPCurl::quoteConnectTimeout, false);
    const QByteArray answer = reply.trimmed();
    if (!result.ok() || answer.isEmpty())
        return std::nullopt;
    return answer.startsWith('3');
}

QString renameProbePath(const QString &folder, QStringList replaced, const QHash<QString, bool> &known)
{
    const QString path = FTPDirectoryLocation::normalizePath(folder);
    // The first usable name of a list, in a fixed order, so that every run asks the same item.
    const auto firstOf = [&](QStringList names) {
        names.removeIf([](const QString &name) { return name.isEmpty() || !isSafePath(name); });
        std::sort(names.begin(), names.end());
        return names.isEmpty() ? QString() : childPath(path, names.first());
    };
    QStringList files, folders;
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        (it.value() ? folders : files) << it.key();
    replaced.removeIf([&](const QString &name) { return known.value(name); });
    for (const QStringList &names : {replaced, files})
        if (const QString probe = firstOf(names); !probe.isEmpty())
            return probe;
    return path != QLatin1String("/") ? path : firstOf(folders);
}

std::optional<FTPClientError> removeIfLink(const FTPDirectoryLocation &site, const QString &password,
                                          const QString &remotePath)
{
    const QByteArray deletion = command(QStringLiteral("DELE"), remotePath);
    QByteArray reply;
    // A refusal is the answer expected for every real folder: it must not cost the connection.
    const FTPCurl::Result result = FTPCurl::quoteReply(connectionTo(site, password, serverURL(site)), deletion, reply,
                                                       FTPCurl::requestTimeout, FTPCurl::connectTimeout);
    const QString answer = QString::fromUtf8(reply).trimmed();
    if (!result.ok() || answer.isEmpty())
        fail(result, "ftp.op_failed", remotePath);
    if (answer.startsWith(QLatin1Char('2')))
        return std::nullopt;
    // The last line is the reply's own; earlier ones of a multi-line reply only lead up to it.
    return FTPClientError(itemName(remotePath) + QStringLiteral(": ") + answer.section(QLatin1Char('\n'), -1).trimmed(),
                          FTPClientError::Reach::refused);
}

FTPFolderFacts factsOf(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath)
{
    if (!isSafePath(remotePath))
        return {};
    const std::optional<QString> reply = quoteReply(site, password, command(QStringLiteral("MLST"), remotePath));
    return reply ? parseMLST(*reply) : FTPFolderFacts{};
}

ItemShown probeItem(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath)
{
    const QList<QByteArray> questions{command(QStringLiteral("MLST"), remotePath), command(QStringLiteral("SIZE"), remotePath),
                                      command(QStringLiteral("MDTM"), remotePath), command(QStringLiteral("CWD"), remotePath)};
    QList<QByteArray> replies;
    const FTPCurl::Result result =
        FTPCurl::quoteReplies(connectionTo(site, password, serverURL(site)), questions, replies);
    if (!result.ok())
        fail(result, "ftp.op_failed", remotePath);
    const auto granted = [&](qsizetype i) { return i < replies.size() && lastLine(replies[i]).startsWith('2'); };
    bool folder = granted(3);
    if (granted(0)) {
        // The one line of facts begins with a blank, as an MLSD line would without it.
        for (const QString &line : Paths::fromNative(replies[0]).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char(' ')))
                for (const FTPListItem &item : parseMLSD(line.mid(1)))
                    folder = folder || (item.isDirectory && !item.isLink);
    }
    if (folder)
        return ItemShown::folder;
    return granted(0) || granted(1) || granted(2) ? ItemShown::file : ItemShown::nothing;
}

QStringList namesIn(const FTPDirectoryLocation &site, const QString &password, const QString &folderPath)
{
    FTPDirectoryLocation folder = site;
    folder.path = FTPDirectoryLocation::normalizePath(folderPath);
    QString text;
    // Dot-files where "-a" is understood; a server that takes it for a name answers nothing or refuses.
    for (const QByteArray &verb : {QByteArrayLiteral("NLST -a"), QByteArrayLiteral("NLST")}) {
        try {
            if (fetchText(folder, password, verb, text).ok() && !saysNothing(text))
                break;
        } catch (const FTPClientError &) {
            return {};
        }
        text.clear();
    }
    QStringList names;
    QSet<QString> seen;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Some servers give each name with the folder's path before it.
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1).toString();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || seen.contains(name))
            continue;
        // Far more than a message names: a server that names more is not believed for the rest.
        constexpr qsizetype mostNames = 100000;
        if (names.size() >= mostNames)
            break;
        seen.insert(name);
        names << name;
    }
    return names;
}

} // namespace FTPClient
