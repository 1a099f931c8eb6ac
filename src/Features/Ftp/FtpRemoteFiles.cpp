// Remote files in the viewer and the editor. A remote file is never shown or edited in place: a
// local copy in the file cache stands for it. A cached copy shows at once and a download behind it
// refreshes it; a save writes the copy and uploads it. A copy whose upload has not succeeded keeps
// a mark on disk, so the edit outlives failures and restarts and is never downloaded over.
#include "Features/Ftp/Ftp.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/DosDialogChoices.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/FTPCredentialStore.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"

#include <QPointer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString previewOnly = QStringLiteral("This file is preview-only (not editable as text)");

// Both paths are standardized first, so two spellings of one path count as the same file. A
// missing first path matches nothing, which is how an empty viewer fails each check that asks
// whether a copy is on screen.
bool sameFile(const std::optional<QString> &a, const QString &b)
{
    return a && Paths::standardized(*a) == Paths::standardized(b);
}

// A stat that fails for whatever reason reads as absent, and since stat follows links, so does a
// link whose target is gone.
bool fileExists(const QString &path)
{
    struct stat st;
    return ::stat(Paths::toNative(path).constData(), &st) == 0;
}

// The time is in UTC and cut down to whole milliseconds: 5 s and 1,999,999 ns give 5001 ms. It is
// compared with the start of a download, which is taken in UTC as well.
std::optional<QDateTime> contentModified(const QString &path)
{
    struct stat st;
    if (::stat(Paths::toNative(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// The result is ignored: a file that is already gone is as good as removed.
void removeFile(const QString &path)
{
    ::unlink(Paths::toNative(path).constData());
}

// One file on the transfer panel: its bytes so far, throttled; true (stop) once the user pressed
// Esc or the program quits.
FTPClient::ByteProgress oneFileProgress(const std::shared_ptr<TransferMeter> &meter, const QString &name,
                                        const CancelToken &job)
{
    // The callback runs after this function has returned, so it holds copies; the shared pointer
    // keeps the meter alive for as long as the callback exists.
    return [meter, name, job](qint64 done, qint64 total) {
        meter->write(TransferMeter::Notify::throttled, [&](TransferMeter::Values &v) {
            v.name = name;
            v.completed = done;
            v.total = total;
            v.index = 1;
            v.count = 1;
        });
        return meter->isCancelled() || job.isCancelled();
    };
}

bool isUsableFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// The keyring may block, so it is read in a job and the answer reaches `then` later; callers must
// expect the state to have changed by that time. A failed read and an absent password are treated
// alike: the message of `missingKey` is reported first, then `then` gets nullopt, so callers need
// not report it again. A stored empty password still counts as a password.
void Ftp::lookUpFTPPassword(const FTPDirectoryLocation &site, const QString &missingKey,
                            std::function<void(std::optional<QString>)> then)
{
    const FTPCredentialStore store = credentialStore();
    const QString account = FTPCredentialStore::account(site.host, site.port, site.user);
    Jobs::run<std::optional<QString>>(
        this, JobLane::mayHang, [store, account](const CancelToken &) { return store.loadPassword(account); },
        [this, missingKey, then = std::move(then)](JobResult<std::optional<QString>> result) {
            if (!result.ok() || !result.value()) {
                state().reportError(state().localized(missingKey));
                then(std::nullopt);
                return;
            }
            then(*result.value());
        });
}

// True means the open must stop here. In the dual layout the editor's own check decides; otherwise
// only an unsaved buffer that the right pane shows in the editor holds the open back.
bool Ftp::unsavedEditorBlocksFTPOpen()
{
    AppState &s = state();
    Editor &editor = s.editor();
    if (s.layoutMode == LayoutMode::dualFiler)
        return editor.dualViewerNeedsEditorConfirm();
    // The editor's own question would carry the open of a plain local file on, and the copy
    // would then be edited as if it had no server behind it: the user opens it again instead.
    if (!editor.isDirty || s.rightMode != RightPaneMode::editor)
        return false;
    editor.requestExitEditorToViewer();
    return true;
}

// There are three ways through. A cached copy with a pending upload is shown and its upload
// offered, with no download. A cached copy without one is shown and then refreshed by a download.
// With no copy the download has to finish before there is anything to show.
void Ftp::openFTPTransferFile(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath, bool edit)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    const QString fileName = Paths::lastComponent(name);
    if (unsavedEditorBlocksFTPOpen())
        return;
    if (!edit && s.layoutMode == LayoutMode::dualFiler) {
        const PaneSide focused = s.focusedSide();
        s.parkLiveBufferIfNeeded(focused);
        s.editor().liveBufferSide = focused;
        viewer.retainInactiveDualViewer();
    }
    // Refused before the token is raised, so an unusable name does not stop the download of an
    // earlier open.
    if (!isUsableFileName(fileName)) {
        s.reportError(s.localized(QStringLiteral("ftp.file")));
        return;
    }
    // Every open supersedes the one before, even one that downloads nothing: a late download of
    // an earlier file must never replace what this open shows.
    const int token = ++viewer.ftpPreviewToken;
    // The running download holds a copy of the old token and is told to stop through it. Without a
    // fresh token here the next download would start with one that is already cancelled.
    m_openDownloadAbort.cancel();
    m_openDownloadAbort = CancelToken();

    const std::optional<QString> cached = FTPFileDiskCache::existingFile(site.profileID, remotePath);
    if (cached && FTPFileDiskCache::hasPendingUpload(site.profileID, remotePath)) {
        // The copy holds a saved edit the server never got: it is the newest text there is.
        showFTPCopy(site, remotePath, *cached, edit);
        // This offer is what reuploadQuestion() turns into a dialog and confirmFTPReupload()
        // carries out; the action index starts at the first choice.
        pendingFTPReupload = FTPFileDiskCache::PendingUpload{site, remotePath, *cached};
        s.dosDialogActionIndex = 0;
        return;
    }
    if (!cached)
        setPendingUploadMark(site, remotePath, false); // a mark whose copy is gone protects nothing
    else
        showFTPCopy(site, remotePath, *cached, edit);
    lookUpFTPPassword(site, QStringLiteral("ftp.no_password_download"),
                      [this, site, fileName, remotePath, edit, hadCopy = cached.has_value(),
                             token](std::optional<QString> password) {
        // Another file may have been opened while the keyring was read, hence the token check. The
        // viewer is cleared only in startFTPOpenDownload(), so a missing password leaves what was
        // on screen in place.
        if (!password || state().viewer().ftpPreviewToken != token)
            return;
        startFTPOpenDownload(site, fileName, remotePath, edit, hadCopy, token, *password);
    });
}

// The file is downloaded beside the cached copy and takes its place only after the result has
// passed the checks below. `hadCopy` says that a copy was found for this open, so the viewer is
// not emptied first.
void Ftp::startFTPOpenDownload(const FTPDirectoryLocation &site, const QString &fileName, const QString &remotePath,
                               bool edit, bool hadCopy, int token, const QString &password)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    Editor &editor = s.editor();
    if (!hadCopy) {
        viewer.cancelPreviewLoad();
        // This has to be empty before the download starts: the result handler takes a URL other
        // than the target as a sign that another file was opened, and would drop the download over
        // the old one.
        editor.editorURL = std::nullopt;
        editor.editorText = QString();
        viewer.viewerKind = ViewerContentKind::none;
        editor.textEncodingLabel = QString();
        viewer.viewerFromZip = false;
        viewer.viewerFromFTP = false;
        viewer.ftpEditSite = std::nullopt;
        viewer.ftpEditPath.clear();
        viewer.viewerZipArchive = std::nullopt;
        viewer.viewerZipEntry = std::nullopt;
        viewer.isTextPreviewTruncated = false;
        viewer.isViewerLoading = true;
        viewer.viewerSkipReason = s.localized(QStringLiteral("ftp.loading"));
        editor.textFileByteSize = 0;
        viewer.isExtractedTextPreview = false;
        editor.isDirty = false;
        viewer.animatedPreviewInfo = std::nullopt;
        viewer.animatedFrameIndex = 0;
        viewer.revealViewer();
    }
    // Taken before the transfer begins, so a save made at any later moment of the download has a
    // newer time than this.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const std::shared_ptr<TransferMeter> meter = s.beginTransfer(QStringLiteral("DOWNLOAD"), fileName, 0, 1);
    // Copied now because the member is replaced at the next open; that open cancels this download
    // through the copy.
    const CancelToken abort = m_openDownloadAbort;
    const QString target = FTPFileDiskCache::storedFileURL(site.profileID, remotePath);
    Jobs::run<QString>(
        this, JobLane::mayHang,
        [site, remotePath, password, meter, fileName, abort](const CancelToken &job) {
            // A download that breaks off halfway leaves the cached copy untouched, since the bytes
            // go to a staging path first.
            const QString staging = FTPFileDiskCache::stagingURL(site.profileID, remotePath);
            // Two ways to stop meet here: Esc and the end of the program come through the progress
            // callback, a newer open through `abort`.
            FTPClient::downloadFile(site, remotePath, staging, password, oneFileProgress(meter, fileName, job), &abort);
            return staging;
        },
        [this, site, remotePath, edit, hadCopy, token, started, meter, target](JobResult<QString> result) {
            AppState &s = state();
            Viewer &viewer = s.viewer();
            Editor &editor = s.editor();
            if (!result.ok()) {
                const bool cancelled = meter->isCancelled();
                s.finishTransfer(meter);
                // A newer open owns the viewer by now, so a late failure neither changes it nor
                // reports anything.
                if (viewer.ftpPreviewToken != token)
                    return;
                viewer.isViewerLoading = false;
                viewer.viewerSkipReason = std::nullopt;
                // The user stopped it, so there is no error to report.
                if (cancelled)
                    return;
                if (!hadCopy)
                    viewer.viewerFromFTP = false;
                s.reportError(result.errorMessage());
                return;
            }
            const QString staging = result.value();
            s.finishTransfer(meter);
            // Dropped when another file was opened since (in the viewer or elsewhere: the viewer
            // then shows another file), when the copy on screen is newer than the download, or
            // when the copy holds an edit waiting for its upload.
            const bool superseded = viewer.ftpPreviewToken != token ||
                                    (editor.editorURL->has_value() && !sameFile(editor.editorURL, target));
            // The pending mark was checked before the download too, but a save made since then can
            // have set it.
            if (superseded || ftpDownloadShouldDiscard(site, remotePath, started) ||
                FTPFileDiskCache::hasPendingUpload(site.profileID, remotePath)) {
                removeFile(staging);
                return;
            }
            const FTPFileDiskCache::Installed installed =
                FTPFileDiskCache::install(staging, site.profileID, remotePath);
            if (!fileExists(installed.file))
                return;
            viewer.ftpEditSite = site;
            viewer.ftpEditPath = remotePath;
            viewer.isViewerLoading = false;
            viewer.viewerSkipReason = std::nullopt;
            const bool onScreen = viewer.viewerFromFTP && viewer.ftpEditPath == remotePath &&
                                  sameFile(editor.editorURL, installed.file);
            if (onScreen && !installed.changed)
                return;
            // A file opened for viewing may have been switched to the editor during the download;
            // the fresh copy then goes to the editor again.
            if (edit || (onScreen && s.rightMode == RightPaneMode::editor)) {
                openDownloadedFTPEditor(installed.file);
                return;
            }
            viewer.openViewerForFile(installed.file);
            viewer.viewerFromFTP = true;
        });
}

void Ftp::showFTPCopy(const FTPDirectoryLocation &site, const QString &remotePath, const QString &copy, bool edit)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    // A superseded download returns without ending the loading state, so it is ended here.
    viewer.isViewerLoading = false;
    viewer.viewerSkipReason = std::nullopt;
    if (edit)
        openDownloadedFTPEditor(copy);
    else
        viewer.openViewerForFile(copy);
    // Only a copy that is really on screen takes the remote origin: an open that the editor held
    // back must not send its unsaved text to this file's server path.
    if (sameFile(s.editor().editorURL, copy)) {
        viewer.ftpEditSite = site;
        viewer.ftpEditPath = remotePath;
        viewer.viewerFromFTP = true;
        viewer.ftpCopyUnchecked = false;
    }
}

// Only a download of the file on screen can be discarded here. Unsaved text always wins; otherwise
// the copy's time decides. With a start at 12:00:00.000, a copy written at 12:00:02.500 is kept
// and the download dropped, while one written at 11:59:00.000 gives way.
bool Ftp::ftpDownloadShouldDiscard(const FTPDirectoryLocation &site, const QString &remotePath,
                                   const QDateTime &started) const
{
    const Viewer &viewer = state().viewer();
    const Editor &editor = state().editor();
    // The profile is compared as well as the path, because two servers can hold the same path.
    if (!viewer.viewerFromFTP || !viewer.ftpEditSite || viewer.ftpEditSite->profileID != site.profileID ||
        viewer.ftpEditPath != remotePath)
        return false;
    if (editor.isDirty)
        return true;
    const std::optional<QDateTime> written =
        editor.editorURL->has_value() ? contentModified(*editor.editorURL.get()) : std::nullopt;
    return written && *written > started;
}

void Ftp::openDownloadedFTPEditor(const QString &url)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    if (FilePreviewSupport::kind(Paths::lastComponent(url), url) == ViewerContentKind::text) {
        s.editor().openEditor(url);
        // The editor may hold the open back, so the remote origin is set only when this file is
        // really the one shown.
        if (sameFile(s.editor().editorURL, url))
            viewer.viewerFromFTP = true;
        return;
    }
    viewer.openViewerForFile(url);
    if (sameFile(s.editor().editorURL, url))
        viewer.viewerFromFTP = true;
    s.reportError(previewOnly);
}

// When the viewer already shows this file from this profile, its copy is not marked unchecked and
// it still exists on disk, editing starts from that copy without a download. Everything else takes
// the full open with `edit` set.
void Ftp::beginFTPEdit(const FTPDirectoryLocation &site, const QString &name, const QString &remotePath)
{
    const Viewer &viewer = state().viewer();
    const std::optional<QString> &shown = state().editor().editorURL.get();
    if (viewer.viewerFromFTP && !viewer.ftpCopyUnchecked && viewer.ftpEditPath == remotePath && viewer.ftpEditSite &&
        viewer.ftpEditSite->profileID == site.profileID && shown && fileExists(*shown)) {
        openDownloadedFTPEditor(*shown);
        return;
    }
    openFTPTransferFile(site, name, remotePath, true);
}

// done(true) comes only after a finished upload; a missing password, a cancel and an error give
// done(false) and leave the mark in place, so the next open of the file offers the upload again.
void Ftp::uploadFTPEditor(const std::optional<FTPDirectoryLocation> &site, const QString &remotePath,
                          const QString &local, std::function<void(bool)> done)
{
    if (!site || remotePath.isEmpty())
        return;
    const QString name = Paths::lastComponent(remotePath);
    // Marked before anything can fail, a crash included; only a finished upload clears it.
    setPendingUploadMark(*site, remotePath, true);
    lookUpFTPPassword(*site, QStringLiteral("ftp.no_password_upload"),
                      [this, site = *site, remotePath, local, name, done](std::optional<QString> password) {
        if (!password) {
            done(false);
            return;
        }
        AppState &s = state();
        const std::shared_ptr<TransferMeter> meter = s.beginTransfer(QStringLiteral("UPLOAD"), name, 0, 1);
        Jobs::runVoid(
            this, JobLane::mayHang,
            [site, local, remotePath, password = *password, meter, name](const CancelToken &job) {
                FTPClient::uploadFileReplacing(site, local, remotePath, password, oneFileProgress(meter, name, job));
            },
            [this, site, remotePath, name, meter, done](JobResult<std::monostate> result) {
                AppState &s = state();
                if (result.ok()) {
                    s.finishTransfer(meter);
                    // Cleared before done(true), because the quit chain may end the program from
                    // that call and the mark would then survive a successful upload.
                    setPendingUploadMark(site, remotePath, false);
                    reloadFTPDirectory(site.profileID, site.path, name);
                    done(true);
                    return;
                }
                const bool cancelled = meter->isCancelled();
                s.finishTransfer(meter);
                if (!cancelled)
                    s.reportError(result.errorMessage());
                done(false);
            });
    });
}

// Marks are changed through here so that the list held in memory is dropped with them;
// pendingFTPUploads() reads it from disk again when next asked.
void Ftp::setPendingUploadMark(const FTPDirectoryLocation &site, const QString &remotePath, bool pending)
{
    if (pending)
        FTPFileDiskCache::markPendingUpload(site, remotePath);
    else
        FTPFileDiskCache::clearPendingUpload(site.profileID, remotePath);
    m_pendingUploads.reset();
}

// The list is read on first use and kept until a mark changes. The returned reference does not
// outlive that reset, so a caller that starts uploads needs its own copy.
const QList<FTPFileDiskCache::PendingUpload> &Ftp::pendingFTPUploads() const
{
    if (!m_pendingUploads)
        m_pendingUploads = FTPFileDiskCache::pendingUploads();
    return *m_pendingUploads;
}

std::optional<DosDialog> Ftp::reuploadQuestion() const
{
    const auto &offer = pendingFTPReupload.get();
    if (!offer)
        return std::nullopt;
    return DosDialog{QStringLiteral("UPLOAD"),
                     state().localized(QStringLiteral("ftp.pending_upload")).arg(Paths::lastComponent(offer->remotePath)),
                     DosDialogChoices::okCancel(), state().localized(QStringLiteral("hint.select"))};
}

void Ftp::confirmFTPReupload()
{
    // Copied before it is cleared; clearing closes the question, and the upload needs the values
    // afterwards.
    const std::optional<FTPFileDiskCache::PendingUpload> offer = pendingFTPReupload;
    pendingFTPReupload = std::nullopt;
    if (offer)
        uploadFTPEditor(offer->site, offer->remotePath, offer->file, [](bool) {});
}

void Ftp::uploadPendingFTPThenQuit()
{
    uploadEachThenQuit(pendingFTPUploads());
}

// Uploads run one after another, each started from the callback of the one before, and the first
// failure ends the chain without quitting. With three waiting and the second failing, the first is
// uploaded, the third is not started and the program stays open. The list is passed by value
// because each upload resets the cached one.
void Ftp::uploadEachThenQuit(QList<FTPFileDiskCache::PendingUpload> waiting)
{
    if (waiting.isEmpty()) {
        state().quitConfirmed();
        return;
    }
    const FTPFileDiskCache::PendingUpload next = waiting.takeFirst();
    // The upload can end after this object is gone, so the callback checks a guarded pointer
    // instead of using `this`.
    uploadPendingCopy(next, [self = QPointer<Ftp>(this), waiting](bool uploaded) {
        if (uploaded && self)
            self->uploadEachThenQuit(waiting);
    });
}

void Ftp::uploadPendingCopy(const FTPFileDiskCache::PendingUpload &pending, std::function<void(bool)> done)
{
    if (!pending.fromLoginFolder) {
        uploadFTPEditor(pending.site, pending.remotePath, pending.file, std::move(done));
        return;
    }
    // Saved by an earlier version, whose paths counted from the folder the login lands in: the
    // server names that folder first, and the copy moves to the place of the file's own path.
    lookUpFTPPassword(pending.site, QStringLiteral("ftp.no_password_upload"),
                      [this, pending, done](std::optional<QString> password) {
        if (!password) {
            done(false);
            return;
        }
        Jobs::run<QString>(
            this, JobLane::mayHang,
            [site = pending.site, password = *password](const CancelToken &job) {
                return FTPClient::loginFolder(site, password, &job);
            },
            [this, pending, done](JobResult<QString> result) {
                AppState &s = state();
                if (!result.ok()) {
                    s.reportError(result.errorMessage());
                    done(false);
                    return;
                }
                FTPDirectoryLocation site = pending.site;
                // The folder is converted along with the file path, since it is the one listed
                // again after the upload.
                site.path = FTPClient::fromLoginFolder(result.value(), pending.site.path);
                const QString remotePath = FTPClient::fromLoginFolder(result.value(), pending.remotePath);
                // Dropped before the copy is moved, so the next read comes from disk whether the
                // move works or not.
                m_pendingUploads.reset();
                if (!FTPFileDiskCache::adoptPendingUpload(pending, site, remotePath)) {
                    s.reportError(s.localized(QStringLiteral("ftp.pending_not_moved"))
                                      .arg(Paths::lastComponent(remotePath), VisibleText::line(pending.file)));
                    done(false);
                    return;
                }
                // The copy now lies at the place that belongs to the new path, so the local file
                // is looked up from there and not taken from `pending.file`.
                uploadFTPEditor(site, remotePath, FTPFileDiskCache::storedFileURL(site.profileID, remotePath), done);
            });
    });
}
