#include "Features/Archives/Archives.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Text/TextPreviewLoading.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

Archives::Archives(AppState &state)
    : Feature(state)
{
}

void Archives::endZipNamePrompt()
{
    if (isZipNamePromptOpen)
        isZipNamePromptOpen = false;
}

void Archives::requestExtract() {}
void Archives::beginArchiveDelete(PaneSide, bool) {}
void Archives::deleteArchiveMembers(const PendingDelete &) {}
void Archives::requestZipCompress() {}

bool Archives::isReadOnlyArchiveFolder(const FilerLocation &location)
{
    return location.isZip() && ArchiveService::format(location.url) != ArchiveFormat::zip;
}

bool Archives::isFocusedArchiveDeleteBlocked() const
{
    const auto side = state().focusedFilerSide();
    if (!side || !state().location(*side).isZip())
        return false;
    return isReadOnlyArchiveFolder(state().location(*side));
}

QList<FileEntry> Archives::listArchiveFolder(const QString &archive, const QString &innerPath, const ListingSettings &settings)
{
    return ArchiveService::folderEntries(archive, innerPath, settings.includeHidden, settings.sortMode,
                                         settings.byLocalizedName);
}

void Archives::openViewerFromZip(const QString &archive, const QString &entryPath, const QString &displayName)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    Editor &editor = s.editor();
    if (editor.dualViewerNeedsEditorConfirm())
        return;
    viewer.claimForNewLoad();
    const ViewerContentKind kind = FilePreviewSupport::kind(displayName, std::nullopt);
    viewer.viewerFromZip = true;
    viewer.viewerZipArchive = archive;
    viewer.viewerZipEntry = entryPath;
    viewer.viewerSkipReason = std::nullopt;
    editor.isDirty = false;
    viewer.revealViewer();

    const QString memberURL = archive + QLatin1Char('/') + entryPath;
    editor.editorText = QString();
    editor.textEncodingLabel = QString();
    viewer.animatedPreviewInfo = std::nullopt;
    viewer.animatedFrameIndex = 0;
    viewer.isTextPreviewTruncated = false;
    editor.textFileByteSize = 0;
    switch (kind) {
    case ViewerContentKind::text:
        beginMemberTextLoad(archive, entryPath, Paths::standardized(memberURL));
        return;
    case ViewerContentKind::preview:
        beginMemberPreview(archive, entryPath, memberURL);
        return;
    default:
        viewer.isViewerLoading = false;
        editor.editorURL = memberURL;
        viewer.viewerKind = ViewerContentKind::unsupported;
        return;
    }
}

void Archives::beginMemberTextLoad(const QString &archive, const QString &entryPath, const QString &expectedURL)
{
    Viewer &viewer = state().viewer();
    ++viewer.previewLoadGeneration;
    const int generation = viewer.previewLoadGeneration;
    state().editor().editorURL = expectedURL;
    viewer.viewerKind = ViewerContentKind::text;
    viewer.isViewerLoading = false;
    std::stop_source stop;
    viewer.previewLoadTask = stop;
    // The member is read on a thread of its own (a big archive, or one on a slow mount, may take
    // long); only the decoding of its head races the viewer's deadline.
    const QString source = Paths::standardized(archive);
    Jobs::run<QByteArray>(
        this, JobLane::mayHang,
        [source, entryPath](const CancelToken &) { return ArchiveService::readData(source, entryPath); },
        [this, archive, entryPath, expectedURL, generation, stop](JobResult<QByteArray> read) {
            using Result = Viewer::LoadResult;
            if (!read.ok()) {
                state().viewer().applyZipTextPreviewLoadResult(Result::failure(Result::Kind::ioFailed), expectedURL,
                                                                archive, entryPath, generation);
                return;
            }
            FileSystemService::decodeTextPreview(read.value(), Viewer::loadTimeoutSeconds, stop.get_token())
                .then(this, [this, archive, entryPath, expectedURL, generation](const Result &result) {
                    state().viewer().applyZipTextPreviewLoadResult(result, expectedURL, archive, entryPath, generation);
                });
        });
}

void Archives::beginMemberPreview(const QString &archive, const QString &entryPath, const QString &memberURL)
{
    Viewer &viewer = state().viewer();
    const int generation = viewer.previewLoadGeneration;
    // Until the member is written out the viewer shows the member as loading, not the last file.
    state().editor().editorURL = memberURL;
    viewer.viewerKind = ViewerContentKind::none;
    viewer.isViewerLoading = true;
    Jobs::run<QString>(
        this, JobLane::mayHang,
        [archive, entryPath](const CancelToken &) { return ArchiveService::extractToTemporaryFile(archive, entryPath); },
        [this, archive, entryPath, generation](JobResult<QString> written) {
            Viewer &v = state().viewer();
            // Another file was opened meanwhile: this one is no longer wanted.
            if (generation != v.previewLoadGeneration || !v.viewerFromZip || v.viewerZipArchive.get() != archive ||
                v.viewerZipEntry.get() != entryPath)
                return;
            v.isViewerLoading = false;
            if (!written.ok()) {
                state().reportError(written.errorMessage());
                return;
            }
            v.presentPreview(written.value());
            v.viewerFromZip = true;
            v.viewerZipArchive = archive;
            v.viewerZipEntry = entryPath;
        });
}

QString Archives::extractForExternalOpen(const FileEntry &entry)
{
    if (entry.isDirectory)
        throw ArchiveError::extractFailed(entry.name, QStringLiteral("Cannot open archive folder externally"));
    // Extracting members is not built yet.
    throw ArchiveError::extractFailed(entry.name, QStringLiteral("archive members cannot be opened in this version"));
}

void Archives::beginArchiveCopyMove(CopyMoveKind, PaneSide, const FilerLocation &)
{
    state().reportError(QStringLiteral("Copying out of archives is not available in this version"));
}

void Archives::beginCopyIntoArchive(CopyMoveKind, const QStringList &, const FilerLocation &)
{
    state().reportError(QStringLiteral("Copying into archives is not available in this version"));
}

bool Archives::processContainerCopyMove(bool)
{
    return false;
}

bool Archives::isOverlayOpen(OverlaySlot slot) const
{
    return slot == OverlaySlot::zipNamePrompt && isZipNamePromptOpen;
}

void Archives::dismissOverlay(OverlaySlot slot)
{
    if (slot == OverlaySlot::zipNamePrompt)
        endZipNamePrompt();
}

bool Archives::handlePromptKey(OverlaySlot slot, const KeyRoute &key)
{
    // A one-field prompt takes only Esc; everything else is typing.
    if (key.code != KeyCode::escape || state().isIMEComposing())
        return false;
    dismissOverlay(slot);
    return true;
}
