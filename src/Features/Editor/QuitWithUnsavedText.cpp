// Quitting with unsaved editor text: whether any buffer (the live one or a parked one) holds
// some, and the chain that writes every such buffer, one after the other, before the quit.
#include "Features/Editor/Editor.h"

#include "Features/Editor/EditorFile.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"

#include <QPointer>

namespace {
const QString archiveMessage = QStringLiteral("Cannot save files inside an archive");
const QString noFileMessage = QStringLiteral("No file open in editor");

// A label that fromRaw() does not resolve counts as UTF-8, so a parked buffer is still written
// rather than refused.
TextFileEncoding encodingOf(const QString &label)
{
    return TextFileEncodings::fromRaw(label).value_or(TextFileEncoding::utf8);
}
} // namespace

bool Editor::editorSessionIsDirty() const
{
    if (isDirty)
        return true;
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const auto &snapshot = state().pane(side).editorSnapshot.get();
        if (snapshot && snapshot->face.isDirty)
            return true;
    }
    return false;
}

// Works in two passes: first every dirty buffer becomes a job or the whole quit is refused, then
// the jobs run. With nothing dirty the job list is empty, so the chain reports success at once and
// the quit goes on.
void Editor::saveDirtyEditorsThenQuit()
{
    AppState &s = state();
    const Viewer &viewer = s.viewer();
    QList<EditorQuitSave> jobs;
    // A refusal saves nothing at all, not even the buffers collected before it.
    const auto refuse = [&s](const QString &message) { s.reportError(message); };

    if (isDirty) {
        // The check comes before the append, which dereferences editorURL without a test of its
        // own.
        if (const auto refusal = liveBufferRefusal()) {
            refuse(*refusal);
            return;
        }
        jobs.append({editorText, *editorURL.get(), saveEncoding(), viewer.viewerFromFTP, viewer.ftpEditSite,
                     viewer.ftpEditPath});
    }
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const std::optional<PaneEditorSnapshot> parked = inactiveEditorSnapshot(side);
        if (!parked || !parked->face.isDirty)
            continue;
        if (parked->viewerFromZip) {
            refuse(archiveMessage);
            return;
        }
        if (!parked->face.url) {
            refuse(noFileMessage);
            return;
        }
        jobs.append({parked->face.text, *parked->face.url, encodingOf(parked->textEncodingLabel), parked->viewerFromFTP,
                     parked->ftpEditSite, parked->ftpEditPath});
    }
    // The chain may end after an upload, when this editor can be gone; the guarded pointer then
    // drops the quit.
    saveEditorQuitJobs(jobs, [self = QPointer<Editor>(this)](bool saved) {
        if (!saved || !self)
            return;
        self->isDirty = false;
        // Copies saved earlier whose upload failed go to their servers before the quit too.
        self->state().ftp().uploadPendingFTPThenQuit();
    });
}

// Handles the first job and passes the shorter list on to itself, so `done` is called with true
// only when the list has run empty. The first failure ends the chain: with jobs A, B and C and a
// failed write of B, A stays written and C is not touched.
void Editor::saveEditorQuitJobs(QList<EditorQuitSave> jobs, std::function<void(bool)> done)
{
    if (jobs.isEmpty()) {
        done(true);
        return;
    }
    const EditorQuitSave job = jobs.takeFirst();
    try {
        EditorFile::write(job.text, job.url, job.encoding);
    } catch (const UserError &error) {
        state().reportError(error.message());
        done(false);
        return;
    }
    if (!job.fromFTP) {
        saveEditorQuitJobs(std::move(jobs), std::move(done));
        return;
    }
    // The local copy is written by now, but without a site and path it cannot reach its server, so
    // the quit stops here.
    if (!job.site || job.remotePath.isEmpty()) {
        done(false);
        return;
    }
    // The next job waits for this upload to succeed. The callback owns its copies of the remaining
    // jobs and of `done`, since it may run after this call has returned, and is mutable so that it
    // can move them on.
    uploadEditedCopy(*job.site, job.remotePath, job.url,
                     [self = QPointer<Editor>(this), jobs, done](bool uploaded) mutable {
                         if (!uploaded) {
                             done(false);
                             return;
                         }
                         if (self)
                             self->saveEditorQuitJobs(std::move(jobs), std::move(done));
                     });
}
