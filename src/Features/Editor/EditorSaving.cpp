// Saving the editor's text in its encoding (and uploading the local copy of a remote file), and
// choosing the encoding the next save writes.
#include "Features/Editor/Editor.h"

#include "Features/Editor/EditorFile.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "State/AppState.h"

#include <sys/stat.h>

namespace {
const QString switchToEditor = QStringLiteral("Switch to EDITOR (E) before saving");
} // namespace

TextFileEncoding Editor::saveEncoding() const
{
    return TextFileEncodings::fromRaw(textEncodingLabel).value_or(TextFileEncoding::utf8);
}

bool Editor::liveBufferIsEditors() const
{
    const AppState &s = state();
    if (s.layoutMode != LayoutMode::dualFiler)
        return s.rightMode == RightPaneMode::editor;
    // With both a viewer and an editor pane, the live buffer is the pane's that holds it.
    const std::optional<PaneSide> owner = liveBufferSide ? liveBufferSide : editorHostSide();
    return owner && s.dualContent(*owner) == DualPaneContent::editor;
}

std::optional<QString> Editor::liveBufferRefusal() const
{
    const Viewer &viewer = state().viewer();
    if (!liveBufferIsEditors())
        return switchToEditor;
    if (viewer.viewerFromZip)
        return QStringLiteral("Cannot save files inside an archive");
    if (!editorURL->has_value())
        return QStringLiteral("No file open in editor");
    // Only the whole text of the file goes back over it: never a cut-off preview, extracted
    // document text or an image's empty text.
    if (viewer.viewerKind != ViewerContentKind::text || viewer.isTextPreviewTruncated || viewer.isExtractedTextPreview)
        return switchToEditor;
    return std::nullopt;
}

bool Editor::writeLiveBuffer()
{
    try {
        const QString &path = *editorURL.get();
        const FileSystemService::TextWritten written = EditorFile::write(editorText, path, saveEncoding());
        AppState &s = state();
        QStringList notes;
        for (const QString &name : written.keptLeftovers)
            notes << UnfinishedItem::keptLine(name);
        // A stick keeps no modes of its own: the text is saved all the same, and the user told.
        if (written.notKept)
            notes << s.localized(QStringLiteral("save.not_kept"))
                         .arg(VisibleText::line(Paths::lastComponent(path)), s.fileOperations().notKeptNames(written.notKept));
        s.reportNotes(notes, std::nullopt);
        return true;
    } catch (const UserError &error) {
        state().reportError(error.message());
        return false;
    }
}

void Editor::uploadEditedCopy(const FTPDirectoryLocation &site, const QString &remotePath, const QString &local,
                              std::function<void(bool)> done)
{
    state().ftp().uploadFTPEditor(site, remotePath, local, std::move(done));
}

void Editor::saveEditor()
{
    AppState &s = state();
    if (const auto refusal = liveBufferRefusal()) {
        s.reportError(*refusal);
        return;
    }
    if (!writeLiveBuffer())
        return;
    const Viewer &viewer = s.viewer();
    if (!viewer.viewerFromFTP) {
        isDirty = false;
        s.refreshAllFilers(false);
        return;
    }
    if (!viewer.ftpEditSite || viewer.ftpEditPath.isEmpty())
        return;
    uploadEditedCopy(*viewer.ftpEditSite, viewer.ftpEditPath, *editorURL.get(), [this](bool uploaded) {
        if (uploaded)
            isDirty = false;
    });
}

void Editor::tellKeptNewText(const QString &file, const QString &kept)
{
    // The same kept file is told of once: the viewer following the cursor opens it again and again.
    struct stat st {};
    if (::stat(Paths::toNative(kept).constData(), &st) != 0)
        return;
    const QString key = kept + QLatin1Char('\n') + QString::number(st.st_size) + QLatin1Char('\n') +
                        QString::number(st.st_ctim.tv_sec) + QLatin1Char('.') + QString::number(st.st_ctim.tv_nsec);
    if (m_toldKeptTexts.contains(key))
        return;
    m_toldKeptTexts.insert(key);
    AppState &s = state();
    // One a stopped save left unfinished is no new text to take: said for what it is.
    if (UnfinishedItem::unfinishedAt(Paths::toNative(kept)))
        s.reportNote(UnfinishedItem::keptLine(Paths::lastComponent(kept)));
    else
        s.reportNote(s.localized(QStringLiteral("save.new_text_found"))
                         .arg(VisibleText::line(Paths::lastComponent(file)), VisibleText::line(Paths::lastComponent(kept))));
}

bool Editor::canPickSaveEncoding() const
{
    const AppState &s = state();
    const Viewer &viewer = s.viewer();
    return !textEncodingLabel->isEmpty() && !viewer.isExtractedTextPreview &&
           (s.rightMode == RightPaneMode::viewer || s.rightMode == RightPaneMode::editor) && editorURL->has_value() &&
           !viewer.viewerFromZip;
}

void Editor::beginEncodingPicker()
{
    AppState &s = state();
    if (!canPickSaveEncoding())
        return;
    // Nothing else may be asking: a prompt, a picker or a pending copy or move.
    if (s.topOverlay() || s.fileOperations().pendingCopyMove->has_value())
        return;
    isEncodingPickerOpen = true;
    int index = 0;
    for (TextFileEncoding encoding : TextFileEncodings::all) {
        if (encoding == saveEncoding())
            break;
        ++index;
    }
    s.dosDialogActionIndex = index;
}

void Editor::chooseSaveEncoding(const QString &raw)
{
    if (!TextFileEncodings::fromRaw(raw))
        return;
    textEncodingLabel = raw;
    isEncodingPickerOpen = false;
}
