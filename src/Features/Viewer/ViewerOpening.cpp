// Putting a file into the live viewer: the dispatch by kind, the preview, skipped and icon
// states, clearing, and making the viewer visible in the current layout.
#include "Features/Viewer/Viewer.h"

#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Models/Paths.h"
#include "Services/Listing/DirectoryWatcher.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/RegularFile.h"
#include "State/AppState.h"

namespace {
// Rows of an FTP listing carry a URL, not a local path.
bool isLocalPath(const QString &url)
{
    return url.startsWith(QLatin1Char('/'));
}

// An unset path matches nothing. Both sides are standardized, so two spellings of one path compare
// equal.
bool sameFile(const std::optional<QString> &a, const QString &b)
{
    return a && Paths::standardized(*a) == Paths::standardized(b);
}
} // namespace

// A file already shown is not loaded again. Otherwise the local path check comes before the
// archive check, and a directory inside an archive goes on to openViewerForFile like a plain path.
void Viewer::openViewer(const FileEntry &entry)
{
    AppState &s = state();
    if (isCurrentPreview(entry)) {
        // Only brought forward: the focused pane of the two-pane layout takes the shown file over.
        const PaneSide focused = s.focusedSide();
        if (s.layoutMode != LayoutMode::dualFiler || s.dualContent(focused) == DualPaneContent::viewer)
            return;
        // The order matters: parking needs the old holder, and retainInactiveDualViewer must see
        // the old activePreviewSide to freeze the opposite viewer. presentDualViewer sets that
        // side to the focused one, so it comes last.
        s.parkLiveBufferIfNeeded(focused);
        s.editor().liveBufferSide = focused;
        retainInactiveDualViewer();
        presentDualViewer(focused);
        return;
    }
    if (!isLocalPath(entry.url)) {
        s.reportError(s.localized(QStringLiteral("ftp.file")));
        return;
    }
    if (entry.zipArchiveURL() && entry.zipEntryPath() && !entry.isDirectory) {
        s.archives().openViewerFromZip(*entry.zipArchiveURL(), *entry.zipEntryPath(), entry.name);
        return;
    }
    openViewerForFile(entry.url);
}

// Sorts the file into text, extracted text, generic preview or icon. Each branch fills the live
// fields and reveals the viewer, while text itself arrives later through beginPreviewLoad.
void Viewer::openViewerForFile(const QString &url, const std::optional<QString> &, const std::optional<QString> &)
{
    AppState &s = state();
    Editor &editor = s.editor();
    // Asked before anything is touched, so a refusal leaves the viewer and its running load as
    // they were. The follow-up carries the url for opening it afterwards.
    if (editor.editorBlocksDifferentFile(url, EditorFollowUp::openViewer(url)))
        return;
    // Has to precede the resets below: it may snapshot the live fields for the opposite pane,
    // whose archive or FTP origin would otherwise be lost.
    claimForNewLoad();
    viewerFromZip = false;
    viewerFromFTP = false;
    viewerZipArchive = std::nullopt;
    viewerZipEntry = std::nullopt;
    viewerSkipReason = std::nullopt;

    // A FIFO, socket or device is never read, not even to classify it: it shows its icon.
    if (RegularFile::kindOf(url) == RegularFile::ItemKind::special) {
        isViewerLoading = false;
        showUnsupported(url, std::nullopt);
        return;
    }
    switch (FilePreviewSupport::kind(Paths::lastComponent(url), url)) {
    case ViewerContentKind::text:
        beginTextPreviewLoad(url);
        return;
    case ViewerContentKind::preview: {
        if (FilePreviewSupport::isLegacyKeynotePackage(url)) {
            isViewerLoading = false;
            presentPreviewSkipped(url, s.localized(QStringLiteral("preview.keynote_old")));
            return;
        }
        const QString ext = FilePreviewSupport::extensionOf(url);
        // A legacy document extension is enough by itself. A textutil extension also needs content
        // that does not sniff as plain text; with plain text inside, the file goes to the generic
        // preview below.
        if (FilePreviewSupport::legacyDocumentExtensions().contains(ext) ||
            (FilePreviewSupport::textutilExtensions().contains(ext) &&
             FilePreviewSupport::sniffOfficeLike(url) != FilePreviewSupport::OfficeSniff::plainText)) {
            beginExtractedTextPreviewLoad(url);
            return;
        }
        isViewerLoading = false;
        presentPreview(url);
        return;
    }
    default:
        isViewerLoading = false;
        showUnsupported(url, FilePreviewSupport::isDiskImage(Paths::lastComponent(url), url)
                                 ? std::optional(s.localized(QStringLiteral("preview.no_disk_image")))
                                 : std::nullopt);
        return;
    }
}

// Prepares the live fields for a new file in the focused pane. The previous holder is parked
// first, then the opposite viewer is frozen, and only then may the caller write.
void Viewer::claimForNewLoad()
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    const bool dual = s.layoutMode == LayoutMode::dualFiler;
    if (dual) {
        s.parkLiveBufferIfNeeded(focused);
        s.editor().liveBufferSide = focused;
    }
    retainInactiveDualViewer();
    // Remembers which pane asked, so that a result arriving after a focus change can go to that
    // pane's snapshot. Outside the two-pane layout there is one viewer and no owner is needed.
    previewLoadOwner = dual ? std::optional(focused) : std::nullopt;
    cancelPreviewLoad();
}

void Viewer::showUnsupported(const QString &url, const std::optional<QString> &reason)
{
    writeUnsupported(url, reason);
    state().editor().textFileByteSize = 0;
    revealViewer();
}

// Writes the fields without revealing the viewer, so a late load result can use it without
// touching the layout. The archive and FTP origin are left to the caller.
void Viewer::writeUnsupported(const QString &url, const std::optional<QString> &reason)
{
    Editor &editor = state().editor();
    editor.editorURL = url;
    editor.editorText = QString();
    editor.textEncodingLabel = QString();
    viewerKind = ViewerContentKind::unsupported;
    animatedPreviewInfo = std::nullopt;
    animatedFrameIndex = 0;
    isTextPreviewTruncated = false;
    editor.isDirty = false;
    viewerSkipReason = reason;
}

void Viewer::presentPreview(const QString &url)
{
    showPreview(url, true);
}

// With reveal false it changes only what the viewer holds; finishExtractedLoad uses that when a
// document yields no text after its pane was already shown.
void Viewer::showPreview(const QString &url, bool reveal)
{
    // Moves the generation on, so a text result still under way cannot replace this preview.
    cancelPreviewLoad();
    Editor &editor = state().editor();
    editor.editorURL = url;
    editor.editorText = QString();
    editor.textEncodingLabel = QString();
    viewerKind = ViewerContentKind::preview;
    viewerFromZip = false;
    viewerSkipReason = std::nullopt;
    isViewerLoading = false;
    // Whether it is an animated image is read on a worker; the still view stands in meanwhile.
    animatedPreviewInfo = std::nullopt;
    animatedFrameIndex = 0;
    isTextPreviewTruncated = false;
    editor.textFileByteSize = 0;
    isExtractedTextPreview = false;
    editor.isDirty = false;
    if (reveal)
        revealViewer();
    // Comes after the old animation data is cleared, so the file starts out as a still picture.
    probeAnimation(url);
}

void Viewer::presentPreviewSkipped(const QString &url, const QString &reason)
{
    showSkipped(url, reason, true);
}

// Writes to the snapshot of the pane that asked if that pane has lost the live buffer, and to the
// live fields otherwise. In the first case the live viewer stays untouched, because it shows
// another file.
void Viewer::showSkipped(const QString &url, const QString &reason, bool reveal)
{
    if (const auto owner = heldPreviewLoadOwner(url)) {
        storeHeldSnapshot(*owner, [&](PaneViewerSnapshot &held) {
            held.editorURL = url;
            held.editorText.clear();
            held.textEncodingLabel.clear();
            held.viewerKind = ViewerContentKind::unsupported;
            held.animatedPreviewInfo = std::nullopt;
            held.animatedFrameIndex = 0;
            held.isTextPreviewTruncated = false;
            held.isViewerLoading = false;
            held.viewerSkipReason = reason;
            // A snapshot keeps its header as a stored value, so it must be set along with the
            // path.
            held.headerPath = url;
        });
        // The load is settled; heldPreviewLoadOwner now finds no pane waiting.
        previewLoadOwner = std::nullopt;
        return;
    }
    writeUnsupported(url, reason);
    isViewerLoading = false;
    if (reveal)
        revealViewer();
}

// Does nothing if the icon of this file is already shown. A file shown with a skip reason does not
// count, so its reason gets cleared.
void Viewer::presentIconPreview(const QString &url)
{
    if (viewerKind == ViewerContentKind::unsupported && !viewerSkipReason->has_value() &&
        sameFile(state().editor().editorURL, url))
        return;
    cancelPreviewLoad();
    Editor &editor = state().editor();
    editor.editorURL = url;
    editor.editorText = QString();
    viewerKind = ViewerContentKind::unsupported;
    editor.textEncodingLabel = QString();
    resetOriginsAndFlags();
}

// Returns early when the viewer is already empty, which spares the generation change and the
// writes. A leftover skip reason or an archive or FTP origin is enough to make it clear.
void Viewer::clearViewerPreview()
{
    Editor &editor = state().editor();
    if (!editor.editorURL->has_value() && viewerKind == ViewerContentKind::none && editor.editorText->isEmpty() &&
        !viewerSkipReason->has_value() && !viewerFromZip && !viewerFromFTP)
        return;
    cancelPreviewLoad();
    editor.editorURL = std::nullopt;
    editor.editorText = QString();
    viewerKind = ViewerContentKind::none;
    editor.textEncodingLabel = QString();
    resetOriginsAndFlags();
}

// Clears the viewer if the member it shows is among entryPaths or lies in a folder among them. It
// first works out the member's path within the archive.
void Viewer::dropArchiveMembers(const QString &archive, const QStringList &entryPaths)
{
    const QString inArchive = Paths::standardized(archive);
    std::optional<QString> member;
    const auto &url = state().editor().editorURL.get();
    const auto &zipArchive = viewerZipArchive.get();
    if (viewerFromZip && zipArchive && Paths::standardized(*zipArchive) == inArchive)
        member = viewerZipEntry.get();
    else if (url && Paths::standardized(*url).startsWith(inArchive + QLatin1Char('/')))
        member = Paths::standardized(*url).mid(inArchive.size() + 1); // the icon of a member
    if (!member)
        return;
    for (const QString &path : entryPaths) {
        // Folder paths end in a slash: docs/ takes docs/x.txt by its prefix, and also a member
        // written as docs. An entry docs without the slash takes only a member of exactly that
        // name.
        const bool taken = *member == path || *member + QLatin1Char('/') == path ||
                           (path.endsWith(QLatin1Char('/')) && member->startsWith(path));
        if (taken) {
            clearViewerPreview();
            return;
        }
    }
}

// Shared by the icon and the empty state. It forgets where the last file came from, so that a
// later comparison or save path cannot pick up a stale archive or FTP origin.
void Viewer::resetOriginsAndFlags()
{
    AppState &s = state();
    Editor &editor = s.editor();
    ++ftpPreviewToken;
    viewerFromZip = false;
    viewerFromFTP = false;
    ftpEditSite = std::nullopt;
    ftpEditPath.clear();
    viewerZipArchive = std::nullopt;
    viewerZipEntry = std::nullopt;
    isTextPreviewTruncated = false;
    isViewerLoading = false;
    viewerSkipReason = std::nullopt;
    editor.textFileByteSize = 0;
    isExtractedTextPreview = false;
    editor.isDirty = false;
    animatedPreviewInfo = std::nullopt;
    animatedFrameIndex = 0;
    // Only the layout that already has a viewer pane brings it forward; in other layouts the
    // fields change without a switch.
    if (s.layoutMode == LayoutMode::filerViewer) {
        ensureViewerLayout();
        showViewerOnTheRight();
    }
}

// A stop is only a request, so a finished result may still arrive. The generation deals with that:
// a load started at 7 is ignored once this makes it 8. It rises even when no task is running.
void Viewer::cancelPreviewLoad()
{
    if (previewLoadTask) {
        previewLoadTask->request_stop();
        previewLoadTask.reset();
    }
    ++previewLoadGeneration;
}

// In the two-pane layout the viewer replaces the content of the focused pane; any other layout is
// switched to the one with a viewer on the right.
void Viewer::revealViewer()
{
    AppState &s = state();
    if (s.layoutMode == LayoutMode::dualFiler) {
        presentDualViewer(s.focusedSide());
        return;
    }
    ensureViewerLayout();
    showViewerOnTheRight();
}

void Viewer::showViewerOnTheRight()
{
    AppState &s = state();
    s.rightMode = RightPaneMode::viewer;
    // The right pane lists nothing while it shows the viewer.
    Pane &right = s.pane(PaneSide::right);
    right.watcher->stop();
    right.unwatchedWhileCovered = true;
}

void Viewer::ensureViewerLayout()
{
    AppState &s = state();
    // Tested before layoutMode is overwritten below, as the flag is how
    // dismissViewerOpenedFromDualFiler knows where to return.
    if (s.layoutMode == LayoutMode::dualFiler)
        returnToDualFilerOnViewerEsc = true;
    if (s.layoutMode != LayoutMode::filerViewer)
        s.layoutMode = LayoutMode::filerViewer;
}

bool Viewer::isCurrentPreview(const FileEntry &entry) const
{
    if (state().rightMode != RightPaneMode::viewer)
        return false;
    // An archive member is recognised by archive and entry together, not by its url.
    if (entry.zipArchiveURL() && entry.zipEntryPath() && !entry.isDirectory)
        return viewerFromZip && sameFile(viewerZipArchive, *entry.zipArchiveURL()) && viewerZipEntry->has_value() &&
               *viewerZipEntry.get() == *entry.zipEntryPath();
    // A viewer filled from an archive or from FTP never counts as showing a local file, even if
    // the paths agree.
    return !viewerFromZip && !viewerFromFTP && isLocalPath(entry.url) && sameFile(state().editor().editorURL, entry.url);
}
