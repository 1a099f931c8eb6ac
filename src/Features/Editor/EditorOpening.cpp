// Entering the editor: over the text the viewer shows, or by reading a whole file; the offer to
// open a file too large for the editor elsewhere; typing into the buffer.
#include "Features/Editor/Editor.h"

#include "Features/Editor/EditorFile.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Services/Listing/DirectoryWatcher.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/RegularFile.h"
#include "State/AppState.h"

namespace {
const QString archiveReadOnly = QStringLiteral("Cannot edit files inside an archive (read-only)");
const QString previewOnly = QStringLiteral("This file is preview-only (not editable as text)");

bool sameFile(const std::optional<QString> &a, const QString &b)
{
    return a && Paths::standardized(*a) == Paths::standardized(b);
}

bool isHtml(const QString &url)
{
    const QString ext = FilePreviewSupport::extensionOf(Paths::lastComponent(url));
    return ext == QLatin1String("html") || ext == QLatin1String("htm");
}
} // namespace

std::optional<QString> Editor::editorHeaderPath() const
{
    const Viewer &viewer = state().viewer();
    if (viewer.viewerFromFTP && viewer.ftpEditSite && !viewer.ftpEditPath.isEmpty()) {
        FTPDirectoryLocation site = *viewer.ftpEditSite;
        site.path = FTPDirectoryLocation::normalizePath(viewer.ftpEditPath);
        return site.displayPath();
    }
    // An archive member is named by its path in the archive, not by the private copy the viewer
    // shows it from.
    if (viewer.viewerFromZip && viewer.viewerZipArchive->has_value() && viewer.viewerZipEntry->has_value() &&
        editorURL->has_value())
        return Paths::standardized(*viewer.viewerZipArchive.get() + QLatin1Char('/') + *viewer.viewerZipEntry.get());
    return editorURL;
}

void Editor::focusEditor()
{
    if (const auto host = editorHostSide()) {
        state().setFocusedSide(*host);
        editorFocusNonce = editorFocusNonce + 1;
    }
}

void Editor::showEditor()
{
    AppState &s = state();
    if (s.layoutMode == LayoutMode::dualFiler) {
        presentDualEditor(s.focusedSide());
        return;
    }
    s.viewer().ensureViewerLayout();
    s.rightMode = RightPaneMode::editor;
    Pane &right = s.pane(PaneSide::right);
    right.watcher->stop();
    right.unwatchedWhileCovered = true;
    s.setFocusedSide(PaneSide::right);
    focusEditor();
}

void Editor::enterEditorMode()
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    const PaneSide focused = s.focusedSide();
    const bool dual = s.layoutMode == LayoutMode::dualFiler;
    if (viewer.viewerFromZip) {
        s.reportError(archiveReadOnly);
        return;
    }
    if (s.gallery().isGallery(focused)) {
        s.gallery().editGallerySelection(focused);
        return;
    }
    if (dual) {
        switch (s.dualContent(focused)) {
        case DualPaneContent::gallery: s.gallery().editGallerySelection(focused); return;
        case DualPaneContent::search: s.fileSearch().enterEditorFromFileSearch(); return;
        case DualPaneContent::editor: focusEditor(); return;
        case DualPaneContent::viewer:
        case DualPaneContent::filer: break;
        }
    } else if (s.rightMode == RightPaneMode::editor) {
        // The editor holds the file already, maybe with unsaved text: reading it again (as an
        // HTML file would be) would throw that text away.
        focusEditor();
        return;
    }

    const PaneSide target = dual || (focused == PaneSide::right && s.rightMode == RightPaneMode::filer)
                                ? focused
                                : PaneSide::left;
    const bool editShown = editorURL->has_value() && s.rightMode != RightPaneMode::filer &&
                           (!dual || s.dualContent(focused) == DualPaneContent::viewer);
    if (editShown) {
        const QString url = *editorURL.get();
        if (viewer.viewerKind != ViewerContentKind::text) {
            s.reportError(previewOnly);
            return;
        }
        if (RegularFile::kindOf(url) != RegularFile::ItemKind::missing && isHtml(url)) {
            commitEditorMode(true); // the viewer shows the body text; the editor edits the markup
            return;
        }
        if (viewer.isExtractedTextPreview) {
            s.reportError(s.localized(QStringLiteral("preview.extracted_readonly")));
            return;
        }
        if (EditorFile::byteSize(url).value_or(0) >= editorByteLimit) {
            offerExternalEditForLargeFile(url);
            return;
        }
        // The viewer's text is the whole file only once its load has finished untruncated. A
        // replacement character in it may stand for bytes the viewer could not decode, which a
        // save would then overwrite: the file is read again, exactly.
        const bool stillLoading = viewer.previewLoadTask.has_value() || viewer.isViewerLoading;
        const bool mayBeRepaired = editorText->contains(QChar::ReplacementCharacter);
        commitEditorMode(viewer.isTextPreviewTruncated || stillLoading || mayBeRepaired);
        return;
    }

    const std::optional<FileEntry> entry = s.selectionEntry(target);
    if (!entry || entry->isParent || entry->isDirectory || entry->isZipArchive) {
        s.reportError(QStringLiteral("No file to edit"));
        return;
    }
    if (entry->zipArchiveURL()) {
        s.reportError(archiveReadOnly);
        return;
    }
    if (entry->url.startsWith(QLatin1Char('/'))) {
        openEditor(entry->url);
        return;
    }
    const FilerLocation &location = s.location(target);
    if (location.isFTP() && entry->zipEntryPath()) {
        s.ftp().beginFTPEdit(location.ftpLocation, entry->name, *entry->zipEntryPath());
        return;
    }
    s.reportError(s.localized(QStringLiteral("ftp.readonly")));
}

void Editor::commitEditorMode(bool loadingFullFile)
{
    if (editorURL->has_value() && focusEditorAlreadyShowing(*editorURL.get()))
        return;
    if (loadingFullFile && editorURL->has_value()) {
        openEditor(*editorURL.get());
        return;
    }
    if (state().layoutMode == LayoutMode::dualFiler)
        state().viewer().syncDualPreviewToFocus();
    showEditor();
}

bool Editor::focusEditorAlreadyShowing(const QString &url)
{
    AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler)
        return false;
    const PaneSide opposite = other(s.focusedSide());
    if (s.dualContent(opposite) != DualPaneContent::editor)
        return false;
    std::optional<QString> file;
    if (!liveBufferSide || *liveBufferSide == opposite)
        file = editorURL;
    else if (const auto parked = editorSnapshot(opposite))
        file = parked->face.url;
    if (!sameFile(file, url))
        return false;
    s.setFocusedSide(opposite);
    focusEditor();
    return true;
}

void Editor::openEditor(const QString &url)
{
    if (editorBlocksDifferentFile(url, EditorFollowUp::openEditor(url)))
        return;
    if (focusEditorAlreadyShowing(url))
        return;
    AppState &s = state();
    Viewer &viewer = s.viewer();
    // The editor already holds this file with unsaved text: it is shown, not read again.
    if (isDirty && liveBufferIsEditors() && sameFile(editorURL, url)) {
        showEditor();
        return;
    }
    viewer.cancelPreviewLoad();

    // A FIFO, socket or device is never read; the viewer shows its icon.
    if (EditorFile::isSpecialFile(url) ||
        FilePreviewSupport::kind(Paths::lastComponent(url), url) != ViewerContentKind::text) {
        viewer.openViewerForFile(url);
        s.reportError(previewOnly);
        return;
    }
    if (EditorFile::byteSize(url).value_or(0) >= editorByteLimit) {
        offerExternalEditForLargeFile(url);
        return;
    }
    // Before the read, which may fail on what an unfinished save left of the text.
    if (const auto kept = EditorFile::keptNewText(url))
        tellKeptNewText(url, *kept);
    std::optional<EditorFile::Loaded> loaded;
    try {
        loaded = EditorFile::read(url, editorByteLimit);
    } catch (const UserError &error) {
        s.reportError(error.message());
        return;
    }
    if (!loaded) { // it grew past the limit since it was measured
        offerExternalEditForLargeFile(url);
        return;
    }

    // The focused pane claims the buffer only now that it has a file for it: a pane that claimed
    // it and then failed to read would hold the other editor's text without being its editor,
    // and neither a save nor the quit chain would write it.
    if (s.layoutMode == LayoutMode::dualFiler) {
        const PaneSide focused = s.focusedSide();
        s.parkLiveBufferIfNeeded(focused);
        liveBufferSide = focused;
        setEditorSnapshot(std::nullopt, focused);
    }
    const bool sameAsBefore = sameFile(editorURL, url);
    editorURL = url;
    editorText = loaded->text;
    textEncodingLabel = loaded->encodingLabel;
    viewer.viewerKind = ViewerContentKind::text;
    viewer.viewerFromZip = false;
    viewer.viewerZipArchive = std::nullopt;
    viewer.viewerZipEntry = std::nullopt;
    textFileByteSize = loaded->byteSize;
    viewer.isTextPreviewTruncated = false;
    viewer.isExtractedTextPreview = false;
    viewer.isViewerLoading = false;
    viewer.viewerSkipReason = std::nullopt;
    viewer.animatedPreviewInfo = std::nullopt;
    viewer.animatedFrameIndex = 0;
    isDirty = false;
    // A reload of the same file keeps its FTP origin.
    if (!sameAsBefore)
        viewer.viewerFromFTP = false;
    showEditor();
}

void Editor::offerExternalEditForLargeFile(const QString &url)
{
    AppState &s = state();
    if (!(sameFile(editorURL, url) && s.rightMode == RightPaneMode::viewer))
        s.viewer().openViewerForFile(url);
    if (const auto size = EditorFile::byteSize(url))
        textFileByteSize = *size;
    pendingLargeEditURL = url;
    s.dosDialogActionIndex = 0;
}

void Editor::confirmLargeFileOpenExternal()
{
    const std::optional<QString> url = pendingLargeEditURL;
    if (!url)
        return;
    pendingLargeEditURL = std::nullopt;
    state().navigation().beginOpenWith(*url, Paths::lastComponent(*url));
}

void Editor::updateEditorText(const QString &text)
{
    // Only the live editor's text reports edits; a viewer's buffer is never marked unsaved.
    if (!liveBufferIsEditors())
        return;
    if (text != editorText.get())
        editorText = text;
    if (!isDirty)
        isDirty = true;
}

bool Editor::insertEditorGlyph(const QString &glyph)
{
    KeyboardContext *keyboard = state().keyboardContext();
    return keyboard && keyboard->insertTextForTyping(glyph, state().rightMode == RightPaneMode::editor);
}
