// Whole files and folder trees between the disk and a server, with one progress account per
// transfer, and the copy batches built on them: a download, an upload, or a copy from one server
// to another through a private temporary folder. Every item lands under a temporary name first
// and takes its real name only when complete; what it replaces goes only then (locally to the
// Trash). A folder over a folder merges into it, as a local copy does: only what a new item of the
// same name replaces goes; on a server, which has no Trash, an item there of the other kind stays
// and the copy names it. A server that renames nothing in the destination folder (a drop-box)
// takes each upload under its own name at once. Blocking: run off the main thread.
#pragma once

#include "Models/FTPDirectoryLocation.h"
#include "Models/LocalPath.h"
#include "Models/PendingOperations.h"
#include "Services/Ftp/FTPClient.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TransferMeter;
class WrittenByBatch;

struct FTPPlan {
    qint64 bytes = 0;
    int files = 0;
};

// The bytes and files of one transfer as the display shows them. Used by one thread at a time;
// only the meter it feeds is shared (and locked by itself).
class FTPByteTrack {
public:
    // total below 1: unknown, and the display shows the current file's progress.
    FTPByteTrack(std::shared_ptr<TransferMeter> meter, qint64 total, int count);

    void beginFile(const QString &name, qint64 size);
    // Tells the meter (throttled unless forced); true when the transfer was cancelled.
    bool publish(const QString &name, qint64 fileDone, bool force);
    // The per-file callback of the one-file transfers: stops the file once cancelled.
    FTPClient::ByteProgress fileProgress();
    void endFile();
    bool cancelled() const;
    // Throws TransferCancelled once the user stopped the transfer.
    void checkCancelled() const;
    // A file's failure: a cancel the layer reported as an ordinary failure shows as a cancel.
    [[noreturn]] void rethrow(const FTPClientError &error) const;
    // One file of the transfer, begun, moved with `fileProgress` and ended; failures as `rethrow`.
    void transferFile(const QString &name, qint64 size,
                      const std::function<void(const FTPClient::ByteProgress &)> &transfer);
    // Whether the display takes its total from the current file's size: the planned total is
    // unknown. Otherwise a file's size is needed by nobody before its transfer.
    bool needsFileSizes() const { return m_meter && m_total < 1; }

    qint64 base() const { return m_base; }
    int index() const { return m_index; }

private:
    std::shared_ptr<TransferMeter> m_meter;
    const qint64 m_total;
    const int m_count;
    qint64 m_base = 0;
    int m_index = 0;
    qint64 m_fileSize = 0;
    qint64 m_lastDone = 0;
    QString m_name;
};

// A remote tree as the plan of a copy down walked it: the listing of each folder it entered and
// what became of each folder entry it met, by remote path, so that the copy lists no folder twice.
struct FTPListedTree {
    QHash<QString, FTPClient::FTPFolderListing> folders;
    QHash<QString, FTPTreeWalk::Entry> entries;
};

namespace FTPTransfers {

// A remote file counts 0 bytes and 1 file (its size is not asked for); a folder sums the files a
// download of it would copy, its listings kept in `listed` when given. A cancelled meter stops the
// walk before its next listing (TransferCancelled).
FTPPlan remotePlan(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                   const QString &password, const TransferMeter *meter = nullptr, FTPListedTree *listed = nullptr);
// A file counts its size; a folder sums its files at any depth, hidden ones included, never
// following a link to a folder and leaving out what an upload leaves out (links that lead
// nowhere, pipes, sockets and devices).
FTPPlan localPlan(const QString &path, bool isDirectory);

// The one builder of a local path from a name a server gave: FTPClientError unless the name is a
// plain name ("", ".", "..", "/", CR, LF and NUL are refused), so the item stays in the folder.
LocalPath localChild(const LocalPath &folder, const QString &remoteName);

// The remote item written at `target` (a new folder is made; files replace what is there), a
// folder by the listings of `tree`, which the folder's plan is added to first where it has none.
// Inside a folder, a link to a folder is never followed: one the listings mark as a link, a folder met
// before in the walk or lying above it (so that a link to an ancestor cannot loop), and one whose
// listing names another parent than the folder listing it, where the server's parent facts hold
// (a link to a folder elsewhere that the server reports by its target); each is left out and named
// in `leftOut`, as is a link that LIST shows and MLSD leaves out. A link to a file is copied as
// that file. An entry listed as a link (`isLink`) whose download the server refuses (one to a
// folder, one that leads nowhere) is left out and named in `leftOut`, as is an entry listed as a
// pipe, socket or device (never asked for) and one whose name no command can carry; any other
// refusal ends the copy. An entry that would land on what an earlier entry of the copy wrote there
// (two names the local disk folds into one) is left out and named with both; `shownAs`, the path
// the user will know `target` by (its own path when empty).
void downloadTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                  const LocalPath &target, const QString &password, FTPByteTrack &track, FTPListedTree &tree,
                  QStringList &leftOut, bool isLink = false, const QString &shownAs = {});
// The local item written at `remoteTarget`. A link to a folder is followed only at the top: a
// link inside a tree is never walked into, so a link to an ancestor cannot loop. A link that leads
// nowhere, and a pipe, socket or device (also through a link), is never opened. Each of these, an
// item gone before its turn and one whose name no command can carry, is left out and named in
// `leftOut`.
void uploadTree(const FTPDirectoryLocation &site, const LocalPath &local, const QString &remoteTarget,
                const QString &password, FTPByteTrack &track, QStringList &leftOut, bool top = true);

// What an upload into the remote folder `site.path` would meet there, as a copy learns it before
// it asks about conflicts: every item of the folder's listing, hidden ones included (name ->
// whether it is a folder); where the server will not list the folder (a drop box: `listed` false),
// what it shows of each of `names` when asked of that name alone, all on one login, and in
// `asked` the names it was asked of.
struct DestinationNames {
    QHash<QString, bool> existing;
    bool listed = true;
    QSet<QString> asked;
};
DestinationNames destinationNames(const FTPDirectoryLocation &site, const QString &password, const QStringList &names);

// One batch of a copy. Exactly one direction applies: a download (sourceSite and destLocal), an
// upload (destSite without sourceSite) or a copy between servers (both sites).
struct Batch {
    std::optional<FTPDirectoryLocation> sourceSite;
    QString sourcePassword;
    QList<FTPRemoteItem> items;
    QStringList localSources;
    std::optional<QString> destLocal;
    std::optional<FTPDirectoryLocation> destSite;
    QString destPassword;
    QString destRemotePath;
    // The grants: names whose destination entry the new copy replaces.
    QSet<QString> overwriteNames;
    // What the caller knows the destination holds (name -> whether it is a folder): in a folder the
    // server will not list (a drop box), what it showed when asked of each name.
    QHash<QString, bool> existing;
    // The names the caller asked of the server in a folder it will not list (`DestinationNames`):
    // the upload asks each other picked name there itself before it writes.
    QSet<QString> asked;
    std::shared_ptr<TransferMeter> meter;
    // What the copy this batch belongs to has written so far (shared by its batches); one of the
    // batch's own when unset.
    std::shared_ptr<WrittenByBatch> written;
};
// Throws the first failure (UserError) or TransferCancelled; items finished before stay. What the
// batch left out, and what a stopped upload left on a server that would not let it be removed,
// is added to `notes`, one line each, also when it fails or is cancelled.
// An upload lists the destination folder itself first: an item there, or in `existing`, that no
// grant covers is never replaced (the new item is left out and named), whatever the caller asked.
// Where the server will not list the folder, each picked name neither in `asked` nor in
// `existing` is asked of the server first (one login for them all), and an item it shows is kept
// as above unless a grant covers it; a name of which nothing is known is then written only under
// its own name (STOR, MKD), never renamed over: the server's own protection of what may be there
// stays in force. A local source gone before its turn is named as left out.
// An item that would land on what the copy wrote before (`written`: an item of this batch or of an
// earlier one, or an item a merge put into a folder that was there), by its very name or, on a
// local disk, by one the disk folds into it, is never written, whatever was granted: it is left
// out and named with the item that put the other there.
void runBatch(const Batch &batch, QStringList *notes = nullptr);

} // namespace FTPTransfers
