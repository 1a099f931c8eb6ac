#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Transfer/TransferSupport.h"

#include <QScopeGuard>
#include <QSet>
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

// The listing of the folder of an item whose name a server may change (see mayStoreElsewhere);
// none for any other name, which costs no request, and none where the server will not let the
// folder be listed (a drop box): what it holds, and what it stored, cannot be seen.
std::optional<FTPFolderListing> folderOfChangeableName(const FTPDirectoryLocation &site, const QString &password,
                                                       const QString &remotePath)
{
    if (!mayStoreElsewhere(itemName(remotePath)))
        return std::nullopt;
    FTPDirectoryLocation folder = site;
    folder.path = folderOf(remotePath);
    try {
        return listFolder(folder, password, nullptr, ListingDetail::links);
    } catch (const FTPClientError &e) {
        if (e.folderUnlistable())
            return std::nullopt;
        throw;
    }
}

// A name's ends that a server may change: the blanks it begins with, and the blanks and dots it
// ends with; and what lies between them.
struct NameEnds {
    QString lead, middle, tail;
};
NameEnds nameEnds(const QString &name)
{
    qsizetype from = 0, to = name.size();
    while (from < to && name[from].isSpace())
        ++from;
    while (to > from && (name[to - 1].isSpace() || name[to - 1] == QLatin1Char('.')))
        --to;
    return {name.left(from), name.mid(from, to - from), name.mid(to)};
}

// What is left of a name once a server changed its ends, in any case: names alike in this may be
// stored one over the other.
QString nameCore(const QString &text)
{
    const auto changeable = [](QChar c) { return c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('.'); };
    qsizetype from = 0, to = text.size();
    while (from < to && changeable(text[from]))
        ++from;
    while (to > from && changeable(text[to - 1]))
        --to;
    return text.mid(from, to - from).toCaseFolded();
}

QString quotedNames(QStringList names)
{
    for (QString &name : names)
        name = QLatin1Char('"') + VisibleText::line(name) + QLatin1Char('"');
    names.sort();
    return names.join(QLatin1String(", "));
}

// What a server makes of a name's ends: the ends it stores in their place (the same ones where it
// keeps them); or nothing could be told, and `why`, where the server refused the probe, says so.
struct StoredEnds {
    bool known = false;
    QString lead, tail;
    QString why;
};

// An empty probe that a run which was stopped midway left in a folder: the unique stem of a probe
// with the ends a server may have changed around it (and the dot of a hidden one), listed with a
// size of 0. A file of that shape whose size the listing does not give may be anyone's, and stays.
bool isLeftoverProbe(const FTPListItem &item)
{
    static const QString stem = QStringLiteral("Quorin-probe-");
    const qsizetype at = item.name.indexOf(stem);
    if (at < 0 || item.isDirectory || item.isLink || item.size != std::optional<qint64>(0))
        return false;
    const auto onlyEnds = [](QStringView text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('.');
        });
    };
    const QStringView id = QStringView(item.name).mid(at + stem.size(), uploadIdLength);
    return id.size() == uploadIdLength && onlyEnds(QStringView(item.name).left(at)) &&
           onlyEnds(QStringView(item.name).mid(at + stem.size() + uploadIdLength)) &&
           std::all_of(id.begin(), id.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// Learned by writing an empty file under a name of our own with the same ends into `folderPath`,
// finding it in the folder's listing and deleting it; nothing of the user's is touched. Once per
// account, folder and run: a batch of such names pays once, and a folder of another file system
// on the same server learns its own. The probe's name is hidden unless the server
// refuses that (pure-ftpd -x). A probe the server will not let go is said, and nothing more is done;
// nor is one that an earlier run left there, which goes with this one's. Only a stored probe tells:
// a refusal of it may be for anything (a quota, rights), and leaves the answer unknown.
StoredEnds storedEnds(const FTPDirectoryLocation &site, const QString &password, const QString &folderPath,
                      const NameEnds &ends)
{
    // No name holds a "/", no path a line feed.
    const QString shape = folderPath + QLatin1Char('\n') + ends.lead + QLatin1Char('/') + ends.tail;
    const FTPCurl::Connection account{serverURL(site).toUtf8(), site.user.toUtf8(), password.toUtf8(),
                                      site.useExplicitTLS, site.usePassive};
    if (const std::optional<QString> known = FTPCurl::storedEnds(account, shape)) {
        const qsizetype slash = known->indexOf(QLatin1Char('/'));
        return {true, known->left(slash), known->mid(slash + 1), {}};
    }
    const QString stem = QStringLiteral("Quorin-probe-") + QUuid::createUuid().toString(QUuid::Id128).left(uploadIdLength);
    const QString local = PrivateTempFolder::createFile(PrivateTempFolder::folder(QStringLiteral("ftp-probes")), stem, {});
    const auto removeLocal = qScopeGuard([&] { ::unlink(Paths::toNative(local).constData()); });
    QString marker;
    for (const bool visible : {false, true}) {
        marker = visible ? stem : QLatin1Char('.') + stem;
        try {
            uploadFile(site, local, childPath(folderPath, ends.lead + marker + ends.tail), password, {}, nullptr, {},
                       nullptr, UploadPlace::fresh);
            break;
        } catch (const FTPClientError &e) {
            if (!e.serverRefused() || !e.madeNothing())
                throw;
            // A lasting refusal of the hidden name may be its dot's (pure-ftpd -x), which the
            // visible one shows; any other refusal leaves it unknown.
            if (visible || !e.refusedForGood())
                return {false, {}, {}, e.message()};
        }
    }
    FTPDirectoryLocation folder = site;
    folder.path = folderPath;
    QStringList found;
    const auto removeProbes = [&] {
        for (const QString &name : found) {
            const QString path = childPath(folderPath, name);
            try {
                removeTree(site, path, false, password);
            } catch (const FTPClientError &) {
                throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.probe_kept")).arg(path));
            }
        }
    };
    try {
        // By the unique stem: a server may have changed the dot as well as the ends.
        for (const FTPListItem &item : listFolder(folder, password, nullptr, ListingDetail::links).items)
            if (item.name.contains(stem) || isLeftoverProbe(item))
                found << item.name;
    } catch (const FTPClientError &) {
        found = {ends.lead + marker + ends.tail};
        removeProbes();
        throw;
    }
    if (std::none_of(found.cbegin(), found.cend(), [&](const QString &name) { return name.contains(stem); })) {
        // Not listed (a listing without dot-files): gone where the server kept the name asked.
        try {
            removeTree(site, childPath(folderPath, ends.lead + marker + ends.tail), false, password);
        } catch (const FTPClientError &) {
        }
    }
    removeProbes();
    found.removeIf([&](const QString &name) { return !name.contains(stem); });
    if (found.size() != 1 || !found.first().contains(marker))
        return {};
    const QString &stored = found.first();
    const qsizetype at = stored.indexOf(marker);
    StoredEnds learned{true, stored.left(at), stored.mid(at + marker.size()), {}};
    FTPCurl::noteStoredEnds(account, shape, learned.lead + QLatin1Char('/') + learned.tail);
    return learned;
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
    const std::optional<FTPFolderListing> listing = folderOfChangeableName(site, password, remotePath);
    if (!listing)
        return;
    QStringList instead;
    for (const FTPListItem &item : listing->items) {
        if (item.name == name)
            return;
        if (nameCore(item.name) == nameCore(name))
            instead << item.name;
    }
    const QString asked = VisibleText::line(name);
    if (instead.isEmpty())
        throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.stored_unlisted")).arg(asked));
    throw FTPClientError(AppLanguages::localized(QStringLiteral("ftp.stored_elsewhere")).arg(asked, quotedNames(instead)));
}

void checkNameKept(const FTPDirectoryLocation &site, const QString &password, const QString &remotePath)
{
    const QString name = itemName(remotePath);
    const std::optional<FTPFolderListing> listing = folderOfChangeableName(site, password, remotePath);
    if (!listing)
        return;
    QSet<QString> held;
    QStringList lookAlikes;
    for (const FTPListItem &item : listing->items) {
        held.insert(item.name);
        if (item.name != name && nameCore(item.name) == nameCore(name))
            lookAlikes << item.name;
    }
    // Nothing the server could store it over: no need to learn what it makes of the name.
    if (lookAlikes.isEmpty())
        return;
    const NameEnds ends = nameEnds(name);
    const StoredEnds stored = storedEnds(site, password, folderOf(remotePath), ends);
    const auto refuse = [&](const char *key, const QString &over, const QString &why = {}) {
        const QString text = AppLanguages::localized(QString::fromLatin1(key)).arg(VisibleText::line(name), over);
        throw FTPClientError(why.isEmpty() ? text : text + QLatin1Char('\n') + why, FTPClientError::Reach::refused);
    };
    if (!stored.known)
        refuse("ftp.may_store_over", quotedNames(lookAlikes), stored.why);
    const QString as = stored.lead + ends.middle + stored.tail;
    if (as != name && held.contains(as))
        refuse("ftp.would_store_over", quotedNames({as}));
}

void uploadFileReplacing(const FTPDirectoryLocation &site, const QString &localPath, const QString &remotePath,
                         const QString &password, const ByteProgress &onBytes, const CancelToken *token,
                         UploadFolder *folder, bool replaces)
{
    const QString target = FTPDirectoryLocation::normalizePath(remotePath);
    // Built before anything is sent, so that an unsafe target never leaves a temporary behind.
    const QByteArray renameTo = command(QStringLiteral("RNTO"), target);
    checkNameKept(site, password, target);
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
        // A folder of a copy may refuse the rename where the copy took it to allow one (another
        // folder of the copy did, or the server's answer to RNFR said so): once the temporary is
        // gone, the file goes as into a folder that renames nothing. A save of one file keeps its
        // complete temporary and says so.
        if (!folder || !e.serverRefused() || !withdrawInPlace(site, password, temporary, false).isEmpty())
            failPlacingUpload(e, target, temporary);
        known.renames = false;
        uploadFileReplacing(site, localPath, target, password, onBytes, token, folder, replaces);
        return;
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
