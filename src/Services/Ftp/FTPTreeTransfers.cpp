#include "Services/Ftp/FTPTreeTransfers.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferPlan.h"
#include "Services/Transfer/TransferReplace.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- progress

FTPByteTrack::FTPByteTrack(std::shared_ptr<TransferMeter> meter, qint64 total, int count)
    : m_meter(std::move(meter)), m_total(total), m_count(count)
{
}

void FTPByteTrack::beginFile(const QString &name, qint64 size)
{
    ++m_index;
    m_fileSize = size;
    m_lastDone = 0;
    m_name = name;
    publish(name, 0, true);
}

bool FTPByteTrack::publish(const QString &name, qint64 fileDone, bool force)
{
    if (!m_meter)
        return false;
    const qint64 shown = m_total >= 1 ? m_total : m_fileSize >= 1 ? m_base + m_fileSize : 0;
    m_meter->write(force ? TransferMeter::Notify::forced : TransferMeter::Notify::throttled,
                   [&](TransferMeter::Values &v) {
                       v.name = name;
                       v.completed = m_base + fileDone;
                       v.total = shown;
                       // The files finished and the one being written (also before it begins).
                       v.index = std::clamp(m_index, 1, m_count);
                       v.count = m_count;
                   });
    return m_meter->isCancelled();
}

FTPClient::ByteProgress FTPByteTrack::fileProgress()
{
    return [this](qint64 done, qint64 total) {
        m_lastDone = done;
        if (m_fileSize < total)
            m_fileSize = total;
        return publish(m_name, done, false);
    };
}

void FTPByteTrack::endFile()
{
    m_base += m_fileSize >= 1 ? m_fileSize : m_lastDone;
    m_lastDone = 0;
    publish(m_name, 0, true);
}

bool FTPByteTrack::cancelled() const
{
    return m_meter && m_meter->isCancelled();
}

void FTPByteTrack::checkCancelled() const
{
    if (cancelled())
        throw TransferCancelled();
}

void FTPByteTrack::rethrow(const FTPClientError &error) const
{
    checkCancelled();
    throw error;
}

void FTPByteTrack::transferFile(const QString &name, qint64 size,
                                const std::function<void(const FTPClient::ByteProgress &)> &transfer)
{
    beginFile(name, size);
    try {
        transfer(fileProgress());
    } catch (const FTPClientError &e) {
        rethrow(e);
    }
    endFile();
}

namespace FTPTransfers {

namespace {

QString localizedText(const char *key)
{
    return AppLanguages::localized(QString::fromLatin1(key));
}

QString remoteName(const QString &remotePath)
{
    return Paths::lastComponent(FTPDirectoryLocation::normalizePath(remotePath));
}

[[noreturn]] void failLocally(int error, const char *action, const QString &path)
{
    throw FileSystemError::system(error, localizedText(action), path);
}

// Our own unfinished output: removed for good, whatever it holds (links are never followed).
void removeLocalTemporary(const LocalPath &item)
{
    const int folder = ::open(item.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    TreeRemoval::removeTree(folder, Paths::toNative(item.lastComponent()).constData(), true);
    ::close(folder);
}

// Best effort: the failure that ended the upload is what the user needs to see.
void removeRemoteTemporary(const FTPDirectoryLocation &site, const QString &password, const QString &path,
                           bool isDirectory)
{
    try {
        FTPClient::removeTree(site, path, isDirectory, password);
    } catch (const UserError &) {
    }
}

// The files and bytes a copy down takes of a folder whose listing the walk has; the listings and
// what became of each folder entry go to `listed`.
FTPPlan planFolder(const FTPDirectoryLocation &site, const QString &password, const QString &path,
                   const FTPClient::FTPFolderListing &listing, FTPTreeWalk &walk, FTPListedTree &listed)
{
    FTPPlan plan;
    for (const FTPListItem &item : listing.items) {
        if (!FTPClient::isSafePath(item.name))
            continue; // never asked for: the copy names it as left out
        if (!item.isDirectory) {
            plan.bytes += item.size.value_or(0);
            plan.files += 1;
            continue;
        }
        const QString child = FTPClient::childPath(path, item.name);
        FTPClient::FTPFolderListing inner;
        const FTPTreeWalk::Entry entry = walk.enterEntry(site, password, child, item, listing.folder, inner);
        listed.entries.insert(child, entry);
        if (entry == FTPTreeWalk::Entry::enter) {
            const FTPPlan sum = planFolder(site, password, child, inner, walk, listed);
            plan.bytes += sum.bytes;
            plan.files += sum.files;
            listed.folders.insert(child, std::move(inner));
        }
    }
    return plan;
}

// The note that names a folder entry a copy down leaves out, and why.
QString leftOutFolder(const QString &path, FTPTreeWalk::Entry why)
{
    const char *key = why == FTPTreeWalk::Entry::link     ? "ftp.folder_link_left_out"
                      : why == FTPTreeWalk::Entry::repeat ? "ftp.repeat_left_out"
                                                          : "ftp.elsewhere_left_out";
    return localizedText(key).arg(path);
}

struct LocalKind {
    bool exists = false;
    bool isDirectory = false;
    bool isLink = false;
    bool dangling = false; // a link that leads nowhere (or round in a circle)
    bool special = false;  // a pipe, socket or device: never opened, an open may wait for ever
    qint64 size = 0;
};

// What is at a path; a link is followed for its kind and size, except that a dangling one is a file.
LocalKind localKind(const QString &path)
{
    LocalKind kind;
    struct stat st {};
    const QByteArray native = Paths::toNative(path);
    if (::lstat(native.constData(), &st) != 0)
        return kind;
    kind.exists = true;
    kind.isLink = S_ISLNK(st.st_mode);
    if (kind.isLink && ::stat(native.constData(), &st) != 0) {
        kind.dangling = true;
        return kind;
    }
    kind.isDirectory = S_ISDIR(st.st_mode);
    kind.special = !kind.isDirectory && !S_ISREG(st.st_mode);
    kind.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    return kind;
}

QStringList childNames(const LocalPath &folder)
{
    DIR *dir = ::opendir(folder.native().constData());
    if (!dir)
        failLocally(errno, "ftp.local_read_failed", folder.path());
    std::vector<QByteArray> names;
    const int error = readNames(dir, names);
    ::closedir(dir);
    if (error != 0)
        failLocally(error, "ftp.local_read_failed", folder.path());
    QStringList result;
    for (const QByteArray &name : names)
        result << Paths::fromNative(name);
    return result;
}

void addPlan(FTPPlan &sum, const FTPPlan &part)
{
    sum.bytes += part.bytes;
    sum.files += std::max(1, part.files);
}

// Puts a complete download in the target's place. Replacing a folder, or a file by a folder,
// sends the old item to the Trash; a file over a file is one rename.
void placeDownload(const LocalPath &temporary, const LocalPath &target, bool overwrite, bool newIsDirectory)
{
    // Where nothing is to be replaced, the rename that never replaces is the only look needed.
    struct stat st {};
    const bool present = overwrite && ::lstat(target.native().constData(), &st) == 0;
    if (present) {
        if (S_ISDIR(st.st_mode) || newIsDirectory) {
            try {
                FileSystemService::trashItem(target);
            } catch (...) {
                removeLocalTemporary(temporary);
                throw;
            }
        }
    }
    // Only a file over a file replaces; otherwise the place is free (or was freed) and stays
    // whatever appeared there meanwhile.
    const bool replaceFile = present && !S_ISDIR(st.st_mode) && !newIsDirectory;
    const int error = replaceFile ? (::rename(temporary.native().constData(), target.native().constData()) == 0 ? 0 : errno)
                                  : FlaggedRename::withoutReplacing(AT_FDCWD, temporary.native().constData(), AT_FDCWD,
                                                           target.native().constData());
    if (error != 0) {
        removeLocalTemporary(temporary);
        if (error == EEXIST)
            throw FileSystemError::alreadyExists(target.path());
        failLocally(error, "ftp.local_create_failed", target.path());
    }
}

// Merges a complete download of a folder, built at `temporary` inside the old folder `target`, into
// that folder as a local copy merges: each file replaces the file of its path by a rename,
// subfolders merge in turn, and what only the old folder holds stays. Nothing changes before the
// checks that every item of the other kind going to the Trash has a Trash that takes it; from then
// on the merge runs to its end or to its first failure, and what was merged until then stays.
void mergeDownload(const LocalPath &temporary, const LocalPath &target, const FTPByteTrack &track)
{
    const auto withdraw = qScopeGuard([&] { removeLocalTemporary(temporary); });
    try {
        const TransferPlan plan = TransferPlan::walk(temporary, std::nullopt, [&] { return track.cancelled(); });
        TransferReplace::checkMerge(plan, temporary.native(), target);
        track.checkCancelled();
        const UniqueFd into(::open(target.native().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!into)
            failLocally(errno, "ftp.local_create_failed", target.path());
        TransferReplace::merge(into.get(), Paths::toNative(temporary.lastComponent()), target);
    } catch (const TransferError &e) {
        // Named as a local copy's failures are: the item, then the path inside it.
        throw UserError(VisibleText::line(target.lastComponent()) + QStringLiteral(": ") + e.message());
    }
}

// Puts a complete upload in the target's place on the server. A folder being replaced, or a file
// that a folder replaces, goes only now; a file over a file is the rename itself.
void placeUpload(const FTPDirectoryLocation &site, const QString &password, const QString &temporary,
                 const QString &target, bool overwrite, bool oldIsDirectory, bool newIsDirectory, bool visibleNames)
{
    const auto rename = [&](const QString &from, const QString &to) {
        FTPClient::quote(site, password,
                         {FTPClient::command(QStringLiteral("RNFR"), from), FTPClient::command(QStringLiteral("RNTO"), to)});
    };
    // The old item steps aside under a temporary name first and is removed only once the new one
    // stands in its place; should the new one not get there, the old one goes back.
    std::optional<QString> aside;
    if (overwrite && (oldIsDirectory || newIsDirectory)) {
        const QString parked = FTPClient::temporarySibling(target, visibleNames);
        try {
            rename(target, parked);
            aside = parked;
        } catch (const FTPClientError &) {
            // Nothing there any more; a real refusal shows at the rename below.
        }
    }
    try {
        rename(temporary, target);
    } catch (const FTPClientError &e) {
        if (aside) {
            try {
                rename(*aside, target);
            } catch (const FTPClientError &) {
            }
        }
        FTPClient::failPlacingUpload(e, target, temporary);
    }
    if (aside)
        removeRemoteTemporary(site, password, *aside, oldIsDirectory);
}

// Why a local item is left out of an upload, or nothing when it goes: a link that leads nowhere
// has nothing to send, and a pipe, socket or device is never opened (the open of a pipe waits
// for a writer, and opening some devices acts on them).
QString leftOutNote(const LocalPath &item, const LocalKind &kind)
{
    if (kind.dangling)
        return localizedText("ftp.dangling_left_out").arg(VisibleText::line(item.path()));
    if (kind.special)
        return localizedText("ftp.special_left_out").arg(VisibleText::line(item.path()));
    return {};
}

// A new folder or empty file under a fresh temporary name in `folder` (the folder of `target`, or
// the target itself where a folder merges into it), locked as long as `held` lives, so that no
// sweep for leftovers takes it while the download fills it; its name. A failure names the target,
// never the temporary nor only its folder.
QByteArray heldTemporary(const LocalPath &folder, const LocalPath &target, bool isDirectory, UniqueFd &held)
{
    const UniqueFd fd(::open(folder.native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        failLocally(errno, "ftp.local_create_failed", target.path());
    QByteArray name;
    if (const int error = TransferNames::createHeld(fd.get(), name, held, [&](const char *candidate) {
            return isDirectory ? TransferNames::makeFolder(fd.get(), candidate, 0777)
                               : ::openat(fd.get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }))
        failLocally(error, "ftp.local_create_failed", target.path());
    return name;
}

// One file of a download written at `target`, one of the copy's own temporaries or inside one,
// with its progress.
void downloadOneFile(const FTPDirectoryLocation &site, const QString &remotePath, const LocalPath &target,
                     const QString &password, FTPByteTrack &track)
{
    track.checkCancelled();
    const FTPClient::DownloadTotal total =
        track.needsFileSizes() ? FTPClient::DownloadTotal::asked : FTPClient::DownloadTotal::known;
    track.transferFile(remoteName(remotePath), 0, [&](const FTPClient::ByteProgress &progress) {
        FTPClient::downloadFile(site, remotePath, target.path(), password, progress, nullptr, total);
    });
}

void downloadItems(const FTPDirectoryLocation &site, const QString &password, const QList<FTPRemoteItem> &items,
                   const LocalPath &destination, const QSet<QString> &overwriteNames,
                   const std::shared_ptr<TransferMeter> &meter, QStringList &notes)
{
    // A picked file counts the size its listing gave: with every size known, the display has its
    // total and no file needs its size asked of the server before it comes.
    FTPPlan plan;
    // The plan's listings serve the copy: each folder is listed once.
    std::vector<FTPListedTree> trees(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        addPlan(plan, items[i].isDirectory ? remotePlan(site, items[i].path, true, password, meter.get(), &trees[size_t(i)])
                                           : FTPPlan{items[i].size.value_or(0), 1});
    FTPByteTrack track(meter, plan.bytes, std::max(1, plan.files));
    if (!items.isEmpty())
        track.publish(remoteName(items.first().path), 0, true);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FTPRemoteItem &item = items[i];
        const QString name = remoteName(item.path);
        const LocalPath target = localChild(destination, name);
        // A folder over a folder merges, as a local copy does: the download is built inside the old
        // folder, on its volume, whose items it then replaces one by one.
        const LocalKind there = item.isDirectory && overwriteNames.contains(name) ? localKind(target.path()) : LocalKind{};
        const bool merging = there.isDirectory && !there.isLink;
        const LocalPath stage = merging ? target : destination;
        UniqueFd held;
        const LocalPath temporary =
            stage.child(QString::fromUtf8(heldTemporary(stage, target, item.isDirectory, held)));
        QStringList leftOut;
        try {
            if (item.isDirectory) {
                downloadTree(site, item.path, true, temporary, password, track, trees[size_t(i)], leftOut);
                trees[size_t(i)] = {}; // done with: its memory goes
            } else {
                downloadOneFile(site, item.path, temporary, password, track);
            }
        } catch (...) {
            removeLocalTemporary(temporary);
            throw;
        }
        if (merging)
            mergeDownload(temporary, target, track);
        else
            placeDownload(temporary, target, overwriteNames.contains(name), item.isDirectory);
        notes << leftOut;
    }
}

// The contents of a local folder, each into the remote folder `remoteTarget`, which exists.
void uploadFolderContents(const FTPDirectoryLocation &site, const LocalPath &local, const QString &remoteTarget,
                          const QString &password, FTPByteTrack &track, QStringList &leftOut)
{
    for (const QString &name : childNames(local))
        uploadTree(site, local.child(name), FTPClient::childPath(remoteTarget, name), password, track, leftOut, false);
}

// A local folder written under its own name on a server that renames nothing in the destination
// (a drop-box). What a failure or a cancel wrote there is deleted where the server allows; what
// stays is said, in the failure's message or, after a cancel, in a note.
void uploadFolderInPlace(const FTPDirectoryLocation &site, const QString &password, const LocalPath &local,
                         const QString &target, FTPByteTrack &track, QStringList &notes)
{
    // Made here or refused: never merged into a folder that appeared meanwhile, which a failure
    // would then remove.
    FTPClient::makeDirectory(site, target, password);
    FTPClient::checkStoredName(site, password, target);
    QStringList leftOut;
    try {
        uploadFolderContents(site, local, target, password, track, leftOut);
    } catch (const TransferCancelled &) {
        if (const QString left = FTPClient::withdrawInPlace(site, password, target, true); !left.isEmpty())
            notes << left;
        throw;
    } catch (const UserError &e) {
        const QString left = FTPClient::withdrawInPlace(site, password, target, true);
        if (left.isEmpty())
            throw;
        throw FTPClientError(e.message() + QLatin1Char('\n') + left);
    }
    notes << leftOut;
}

// A local item written straight under its own name at `target`, where nothing may be renamed: a
// folder is made (never merged into one that appeared) and filled, a file is stored. In a folder
// the server will not list (`listed` false), a name a server may store as another is refused:
// what it would go over cannot be seen.
void writeUnderOwnName(const FTPDirectoryLocation &site, const QString &password, const LocalPath &local,
                       const LocalKind &kind, const QString &target, bool listed, FTPByteTrack &track,
                       QStringList &notes)
{
    track.checkCancelled();
    const QString name = local.lastComponent();
    if (!listed && FTPClient::mayStoreElsewhere(name))
        throw FTPClientError(localizedText("ftp.unlisted_name_unsure").arg(VisibleText::line(name)),
                             FTPClientError::Reach::refused);
    if (kind.isDirectory) {
        FTPClient::checkNameKept(site, password, target);
        uploadFolderInPlace(site, password, local, target, track, notes);
        return;
    }
    FTPClient::UploadFolder inPlace;
    inPlace.renames = false;
    track.transferFile(name, kind.size, [&](const FTPClient::ByteProgress &progress) {
        try {
            FTPClient::uploadFileReplacing(site, local.path(), target, password, progress, nullptr, &inPlace, false);
        } catch (const FTPClientError &e) {
            if (track.cancelled() && !e.leftOnServer().isEmpty())
                notes << e.leftOnServer();
            throw;
        }
    });
}

// What the uploads of one batch learned of the server, kept for every folder after the one that
// taught it: that it lets a file be renamed. Each question costs a login of its own (its
// connection is closed, so that no RNFR stays pending), one per folder of a merge if asked in each.
// A refusal is not taken for the other folders: a drop-box there is one folder, and a folder that
// renames, taken for one that does not, would lose the safe route for its replaced files.
struct UploadServer {
    bool renames = false;
};

void uploadInto(const FTPDirectoryLocation &site, const QString &password, const QList<LocalPath> &uploads,
                const QString &base, const QSet<QString> &overwriteNames, const QHash<QString, bool> &existing,
                FTPByteTrack &track, QStringList &notes, UploadServer &server, bool top, bool listed,
                const QSet<QString> &links = {});

// A local folder merged into the remote folder `target` of the same name: each of its items that
// meets one of the same name there replaces it as a picked item would (a folder merging in turn),
// except one of the other kind, which stays and is named in `notes`; what only the remote folder
// holds stays as it is. A link there counts as a file, so that nothing is written into what it
// leads to.
void mergeFolder(const FTPDirectoryLocation &site, const QString &password, const LocalPath &local,
                 const QString &target, FTPByteTrack &track, QStringList &notes, UploadServer &server)
{
    track.checkCancelled();
    FTPDirectoryLocation folder = site;
    folder.path = target;
    QHash<QString, bool> existing;
    QSet<QString> links;
    bool listed = true;
    try {
        for (const FTPListItem &item : FTPClient::listFolder(folder, password, nullptr, FTPClient::ListingDetail::links).items) {
            existing.insert(item.name, item.isDirectory && !item.isLink);
            if (item.isLink)
                links.insert(item.name);
        }
    } catch (const FTPClientError &e) {
        if (!e.folderUnlistable())
            throw;
        listed = false;
    }
    QList<LocalPath> children;
    QSet<QString> replaced;
    for (const QString &name : childNames(local)) {
        const LocalPath child = local.child(name);
        if (!listed) {
            // The server will not show what the folder holds, and nobody saw it: each name is
            // asked of the server. A folder there is merged into; any other item stays as it is,
            // and the end of the copy names it.
            const QString path = FTPClient::childPath(target, name);
            const FTPClient::ItemShown shown = FTPClient::probeItem(site, password, path);
            if (shown != FTPClient::ItemShown::nothing) {
                const LocalKind kind = localKind(child.path());
                if (shown != FTPClient::ItemShown::folder || !kind.isDirectory || kind.isLink) {
                    notes << localizedText("ftp.kept_unlisted").arg(VisibleText::line(path));
                    continue;
                }
                existing.insert(name, true);
            }
        }
        children << child;
        if (existing.contains(name))
            replaced << name;
    }
    uploadInto(site, password, children, target, replaced, existing, track, notes, server, false, listed, links);
}

void uploadItems(const FTPDirectoryLocation &site, const QString &password, const QStringList &sources,
                 const QString &destination, const QSet<QString> &overwriteNames, const QHash<QString, bool> &existing,
                 bool listed, const std::shared_ptr<TransferMeter> &meter, QStringList &notes)
{
    QList<LocalPath> uploads;
    FTPPlan plan;
    for (const QString &source : sources) {
        const LocalKind kind = localKind(source);
        if (!kind.exists)
            continue; // gone since it was chosen
        if (const QString note = leftOutNote(LocalPath::fromString(source), kind); !note.isEmpty()) {
            notes << note;
            continue;
        }
        uploads << LocalPath::fromString(source);
        addPlan(plan, localPlan(source, kind.isDirectory));
    }
    FTPByteTrack track(meter, plan.bytes, std::max(1, plan.files));
    if (!uploads.isEmpty())
        track.publish(uploads.first().lastComponent(), 0, true);
    UploadServer server;
    uploadInto(site, password, uploads, FTPDirectoryLocation::normalizePath(destination), overwriteNames, existing,
               track, notes, server, true, listed);
}

// The local items, each under its own name into the remote folder `base`, which exists and holds
// `existing` (name -> whether it is a folder); `overwriteNames`, the names whose item there each
// new one replaces. `top`: the items the user picked, where a link to a folder is followed and
// where the user was asked about each name that exists; otherwise the items of a folder merging.
// `listed` false: the server would not list `base`, and `existing` holds what it showed when asked
// of single names.
void uploadInto(const FTPDirectoryLocation &site, const QString &password, const QList<LocalPath> &uploads,
                const QString &base, const QSet<QString> &overwriteNames, const QHash<QString, bool> &existing,
                FTPByteTrack &track, QStringList &notes, UploadServer &server, bool top, bool listed,
                const QSet<QString> &links)
{
    // Whether the server lets a file of the destination folder be renamed, which every temporary
    // there needs: asked once, before the first one would be written, of the item that tells it
    // best (a file being replaced), by a question that leaves nothing behind. Unanswered, the
    // temporary's route is taken, whose own requests then fail with the server's words. Where a
    // folder of the batch let a file be renamed, this one is taken to as well.
    FTPClient::UploadFolder folder;
    const auto mayRename = [&] {
        if (!folder.renames && server.renames)
            folder.renames = true;
        if (!folder.renames) {
            QStringList replaced(overwriteNames.cbegin(), overwriteNames.cend());
            const QString probe = FTPClient::renameProbePath(base, replaced, existing);
            const std::optional<bool> answer = probe.isEmpty() ? std::nullopt : FTPClient::allowsRenaming(site, password, probe);
            server.renames = answer.value_or(false);
            folder.renames = answer.value_or(true);
        }
        return *folder.renames;
    };
    for (const LocalPath &local : uploads) {
        const QString name = local.lastComponent();
        const QString target = FTPClient::childPath(base, name);
        FTPClient::command(QStringLiteral("RNTO"), target); // an unsafe name fails before anything is sent
        const LocalKind kind = localKind(local.path());
        if (!kind.exists || (kind.isLink && kind.isDirectory && !top))
            continue;
        if (const QString note = leftOutNote(local, kind); !note.isEmpty()) {
            notes << note;
            continue;
        }
        const bool isDirectory = kind.isDirectory;
        const bool overwrite = overwriteNames.contains(name);
        // Inside a merge nobody was asked about this item, and a server has no Trash: what is of
        // the other kind there (a folder with all it holds, or a file where a folder would go)
        // stays as it is, the new item is not written, and the end of the copy names it.
        if (!top && overwrite && existing.contains(name) && existing.value(name) != isDirectory) {
            const char *kept = links.contains(name) ? "ftp.kept_link" : existing.value(name) ? "ftp.kept_folder" : "ftp.kept_file";
            notes << localizedText(kept).arg(VisibleText::line(target));
            continue;
        }
        // A folder over a folder merges into it, as on a local disk: nothing of the old folder
        // goes but what a new item of the same name replaces.
        if (isDirectory && overwrite && existing.value(name)) {
            mergeFolder(site, password, local, target, track, notes, server);
            continue;
        }
        // Nothing is known of this name in a folder the server will not list: a rename over it
        // could replace what the account may not even write, so it goes under its own name, as
        // into a folder that renames nothing, and the server's own protection holds.
        if (!listed && !existing.contains(name)) {
            writeUnderOwnName(site, password, local, kind, target, false, track, notes);
            continue;
        }
        // A file that takes the place of nothing or of a file: the rename that puts it in place is
        // all there is to placing it, and it goes out on the upload's own connection. Where the
        // server renames nothing it goes straight under its name; a cancel, which shows no message,
        // still tells what the server would not let go.
        if (!isDirectory && !(overwrite && existing.value(name))) {
            track.checkCancelled();
            mayRename();
            track.transferFile(name, kind.size, [&](const FTPClient::ByteProgress &progress) {
                try {
                    FTPClient::uploadFileReplacing(site, local.path(), target, password, progress, nullptr, &folder,
                                                   overwrite);
                } catch (const FTPClientError &e) {
                    if (track.cancelled() && !e.leftOnServer().isEmpty())
                        notes << e.leftOnServer();
                    throw;
                }
            });
            continue;
        }
        // Decided before anything is written: the rename into place, or the write under its name,
        // would go over another item where the server stores the name otherwise.
        FTPClient::checkNameKept(site, password, target);
        if (!mayRename()) {
            // Nothing can step aside here, so what the new item replaces could only go before the
            // new one is complete, and a failure would lose both: only a file is written over a
            // file (above); any other replacement is refused with the old item as it stands.
            if (overwrite && existing.contains(name))
                throw FTPClientError(localizedText("ftp.replace_needs_rename").arg(VisibleText::line(name)), FTPClientError::Reach::refused);
            uploadFolderInPlace(site, password, local, target, track, notes);
            continue;
        }
        QString temporary;
        bool folderMade = false;
        QStringList leftOut;
        try {
            track.checkCancelled();
            if (isDirectory) {
                FTPClient::writeUnderTemporary(base, folder, temporary, [&](const QString &made) {
                    try {
                        FTPClient::makeDirectory(site, made, password);
                    } catch (const FTPClientError &e) {
                        // Named as the user knows the folder, not by its temporary; refused, it made nothing.
                        const QString prefix = FTPClient::itemName(made) + QStringLiteral(": ");
                        const QString reason = e.message().startsWith(prefix) ? e.message().mid(prefix.size()) : e.message();
                        const auto reach = e.serverRefused()     ? FTPClientError::Reach::refused
                                           : e.serverUnreached() ? FTPClientError::Reach::unreached
                                                                 : FTPClientError::Reach::other;
                        throw FTPClientError(VisibleText::line(name) + QStringLiteral(": ") + reason, reach)
                            .setMadeNothing(e.serverRefused())
                            .setRefusedForGood(e.serverRefused() && reason.startsWith(QLatin1Char('5')));
                    }
                });
                folderMade = true;
                uploadFolderContents(site, local, temporary, password, track, leftOut);
            } else {
                track.transferFile(name, kind.size, [&](const FTPClient::ByteProgress &progress) {
                    FTPClient::writeUnderTemporary(base, folder, temporary, [&](const QString &written) {
                        FTPClient::uploadFile(site, local.path(), written, password, progress, nullptr, {}, &temporary);
                    });
                });
            }
        } catch (const UserError &e) {
            // A file whose upload, or a folder whose making, never reached the server left nothing there.
            const auto *ftpError = dynamic_cast<const FTPClientError *>(&e);
            const bool nothingMade = temporary.isEmpty() || (!folderMade && ftpError && ftpError->serverUnreached());
            const QString left = nothingMade ? QString() : FTPClient::withdrawUpload(site, password, temporary, isDirectory);
            if (left.isEmpty())
                throw;
            throw FTPClientError(e.message() + QLatin1Char('\n') + left);
        } catch (...) {
            if (!temporary.isEmpty())
                FTPClient::withdrawUpload(site, password, temporary, isDirectory);
            throw;
        }
        try {
            placeUpload(site, password, temporary, target, overwrite, existing.value(name), isDirectory,
                        folder.visibleTemporaries);
        } catch (const FTPClientError &e) {
            // A folder that refuses the rename where another folder of the copy allowed it: once
            // the temporary is gone, the item goes as into a folder that renames nothing. What it
            // would have replaced stays: that could only go before the new item is complete.
            if (!e.serverRefused() || (overwrite && existing.contains(name)) ||
                !FTPClient::withdrawInPlace(site, password, temporary, isDirectory).isEmpty())
                throw;
            folder.renames = false;
            writeUnderOwnName(site, password, local, kind, target, listed, track, notes);
            continue;
        }
        FTPClient::checkStoredName(site, password, target);
        notes << leftOut;
    }
}

// A remote file (or link) of a copy down, written at `target`. A listing that says "link" and not
// where it leads: the server's refusal tells one to a folder, or to nothing, from one to a file,
// and such a link is left out and named in `leftOut`.
void downloadLeaf(const FTPDirectoryLocation &site, const QString &remotePath, const LocalPath &target,
                  const QString &password, FTPByteTrack &track, QStringList &leftOut, bool isLink)
{
    try {
        // Straight to its name: the folder it goes into is the copy's own temporary.
        downloadOneFile(site, remotePath, target, password, track);
    } catch (const FTPClientError &e) {
        if (!e.serverRefused())
            throw;
        // A listed file the server has no item of: a piece of a name holding a line break that read
        // as an entry of its own (proftpd's MLSD sends the break as a line end), or a file gone
        // since. It is named, and the folder's real files still come.
        if (!isLink) {
            if (FTPClient::probeItem(site, password, remotePath) != FTPClient::ItemShown::nothing)
                throw;
            leftOut << localizedText("ftp.absent_left_out").arg(VisibleText::line(FTPDirectoryLocation::normalizePath(remotePath)));
            return;
        }
        const QString prefix = FTPClient::itemName(remotePath) + QStringLiteral(": ");
        const QString reason = e.message().startsWith(prefix) ? e.message().mid(prefix.size()) : e.message();
        leftOut << localizedText("ftp.link_left_out").arg(FTPDirectoryLocation::normalizePath(remotePath), reason);
    }
}

// A remote folder whose listing the plan has, written into the local folder `target` (made here,
// or one that exists). Links the copy does not take are named in `leftOut`.
void downloadFolder(const FTPDirectoryLocation &site, const QString &folder, const FTPClient::FTPFolderListing &listing,
                    const LocalPath &target, const QString &password, FTPByteTrack &track, const FTPListedTree &tree,
                    QStringList &leftOut)
{
    track.checkCancelled();
    if (::mkdir(target.native().constData(), 0777) != 0) {
        const int error = errno;
        if (error != EEXIST || !localKind(target.path()).isDirectory || localKind(target.path()).isLink)
            failLocally(error == EEXIST ? ENOTDIR : error, "ftp.local_create_failed", target.path());
    }
    for (const FTPListItem &item : listing.items) {
        const QString child = FTPClient::childPath(folder, item.name);
        // No command can name it (a CR in a name would go followed by a NUL, which libcurl cannot
        // send); nor could a local file be named so.
        if (!FTPClient::isSafePath(item.name)) {
            leftOut << localizedText("ftp.unsendable_left_out").arg(VisibleText::line(child));
            continue;
        }
        if (!item.isDirectory) {
            downloadLeaf(site, child, localChild(target, item.name), password, track, leftOut, item.isLink);
            continue;
        }
        const FTPTreeWalk::Entry entry = tree.entries.value(child, FTPTreeWalk::Entry::repeat);
        const auto inner = tree.folders.constFind(child);
        if (entry == FTPTreeWalk::Entry::enter && inner != tree.folders.constEnd())
            downloadFolder(site, child, *inner, localChild(target, item.name), password, track, tree, leftOut);
        else
            leftOut << leftOutFolder(child, entry);
    }
    for (const QString &name : listing.unlistedLinks)
        leftOut << localizedText("ftp.unlisted_link_left_out").arg(FTPClient::childPath(folder, name));
}

} // namespace

FTPPlan remotePlan(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                   const QString &password, const TransferMeter *meter, FTPListedTree *listed)
{
    if (!isDirectory)
        return {0, 1};
    FTPTreeWalk walk(meter, FTPClient::ListingDetail::links);
    const QString folder = FTPDirectoryLocation::normalizePath(remotePath);
    FTPListedTree unkept;
    FTPListedTree &tree = listed ? *listed : unkept;
    FTPClient::FTPFolderListing top = walk.enter(site, password, folder);
    const FTPPlan plan = planFolder(site, password, folder, top, walk, tree);
    tree.folders.insert(folder, std::move(top));
    return plan;
}

FTPPlan localPlan(const QString &path, bool isDirectory)
{
    if (!isDirectory)
        return {localKind(path).size, 1};
    FTPPlan plan;
    LocalPath folder = LocalPath::fromString(path);
    QStringList names;
    try {
        names = childNames(folder);
    } catch (const UserError &) {
        return plan;
    }
    for (const QString &name : names) {
        const LocalPath child = folder.child(name);
        const LocalKind kind = localKind(child.path());
        if ((kind.isDirectory && kind.isLink) || kind.dangling || kind.special)
            continue;
        const FTPPlan inner = localPlan(child.path(), kind.isDirectory);
        plan.bytes += inner.bytes;
        plan.files += inner.files;
    }
    return plan;
}

LocalPath localChild(const LocalPath &folder, const QString &remoteName)
{
    const bool plain = !remoteName.isEmpty() && remoteName != QLatin1String(".") && remoteName != QLatin1String("..") &&
                       !remoteName.contains(QLatin1Char('/')) && FTPClient::isSafePath(remoteName);
    if (!plain)
        throw FTPClientError(localizedText("ftp.unsafe_name").arg(VisibleText::line(remoteName)));
    const LocalPath child = folder.child(remoteName);
    if (child.parent() != folder)
        throw FTPClientError(localizedText("ftp.unsafe_name").arg(VisibleText::line(remoteName)));
    return child;
}

void downloadTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                  const LocalPath &target, const QString &password, FTPByteTrack &track, FTPListedTree &tree,
                  QStringList &leftOut, bool isLink)
{
    if (!isDirectory) {
        downloadLeaf(site, remotePath, target, password, track, leftOut, isLink);
        return;
    }
    track.checkCancelled();
    const QString folder = FTPDirectoryLocation::normalizePath(remotePath);
    if (!tree.folders.contains(folder))
        remotePlan(site, folder, true, password, nullptr, &tree);
    downloadFolder(site, folder, tree.folders.value(folder), target, password, track, tree, leftOut);
}

void uploadTree(const FTPDirectoryLocation &site, const LocalPath &local, const QString &remoteTarget,
                const QString &password, FTPByteTrack &track, QStringList &leftOut, bool top)
{
    track.checkCancelled();
    const LocalKind kind = localKind(local.path());
    if (!kind.exists || (kind.isLink && kind.isDirectory && !top))
        return;
    if (const QString note = leftOutNote(local, kind); !note.isEmpty()) {
        leftOut << note;
        return;
    }
    if (!kind.isDirectory) {
        track.transferFile(local.lastComponent(), kind.size, [&](const FTPClient::ByteProgress &progress) {
            // Its folder was made by this transfer.
            FTPClient::uploadFile(site, local.path(), remoteTarget, password, progress, nullptr, {}, nullptr,
                                  FTPClient::UploadPlace::fresh);
        });
        FTPClient::checkStoredName(site, password, remoteTarget);
        return;
    }
    try {
        FTPClient::makeDirectory(site, remoteTarget, password);
    } catch (const FTPClientError &e) {
        const QString text = e.message().toLower();
        if (!FTPClient::isSafePath(remoteTarget) || !(text.contains(QLatin1String("550")) || text.contains(QLatin1String("exist"))))
            throw;
    }
    FTPClient::checkStoredName(site, password, remoteTarget);
    uploadFolderContents(site, local, remoteTarget, password, track, leftOut);
}

void runBatch(const Batch &batch, QStringList *notes)
{
    QStringList unread;
    QStringList &said = notes ? *notes : unread;
    if (batch.sourceSite && batch.destLocal && !batch.destSite) {
        downloadItems(*batch.sourceSite, batch.sourcePassword, batch.items, LocalPath::fromString(*batch.destLocal),
                      batch.overwriteNames, batch.meter, said);
        return;
    }
    if (!batch.destSite)
        return;
    if (!batch.sourceSite) {
        uploadItems(*batch.destSite, batch.destPassword, batch.localSources, batch.destRemotePath,
                    batch.overwriteNames, batch.existing, batch.destinationListed, batch.meter, said);
        return;
    }
    // Server to server: all of the batch comes down first, so a failed download changes nothing
    // at the destination.
    const LocalPath folder = LocalPath::fromString(PrivateTempFolder::folder(
        QStringLiteral("Quorin-ftp-copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    try {
        downloadItems(*batch.sourceSite, batch.sourcePassword, batch.items, folder, {}, batch.meter, said);
        QStringList downloaded;
        for (const FTPRemoteItem &item : batch.items)
            downloaded << folder.child(remoteName(item.path)).path();
        uploadItems(*batch.destSite, batch.destPassword, downloaded, batch.destRemotePath, batch.overwriteNames,
                    batch.existing, batch.destinationListed, batch.meter, said);
    } catch (...) {
        removeLocalTemporary(folder);
        throw;
    }
    removeLocalTemporary(folder);
}

} // namespace FTPTransfers
