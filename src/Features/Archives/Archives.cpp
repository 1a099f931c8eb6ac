/*
 * Runs the archive actions: packing the selected items into a zip, extracting the focused zip,
 * listing folders inside archives and showing their members in the viewer. Each slow step is a
 * Jobs::run pair: the first lambda works on captured values and never touches AppState, the second
 * applies the result to the state. Zipping takes two calls, a request that fills the pending
 * fields and opens the name prompt, then a confirmation that starts the job. The flags
 * isCompressingZip and isExtracting let one job of each sort run at a time. Viewer loads carry a
 * generation number by which a late result can be recognised.
 */
#include "Features/Archives/Archives.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Features/Ftp/Ftp.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Navigation/Navigation.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Text/TextPreviewLoading.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

#include <QSet>
#include <sys/stat.h>

Archives::Archives(AppState &state)
    : Feature(state)
{
}

// Closes the prompt and clears the pending fields together, so a later confirmZipName finds
// nothing to act on. A caller that still needs those values has to copy them first.
void Archives::endZipNamePrompt()
{
    isZipNamePromptOpen = false;
    zipNameText = QString();
    zipNameWarning = QString();
    pendingZipSources.clear();
    pendingZipDirectory.reset();
    pendingZipSide.reset();
    state().resignOverlayTextFocus();
}

// Gives the focused pane only if it shows a local folder. An empty result means the caller must
// stop without a message of its own, as the archive case has been reported here in the wording the
// caller passed.
std::optional<PaneSide> Archives::localFolderSide(const QString &insideArchiveText)
{
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (!side || s.ftp().blockIfFTP(*side))
        return std::nullopt;
    if (s.location(*side).isZip()) {
        s.reportError(s.localized(insideArchiveText));
        return std::nullopt;
    }
    return side;
}

// Checks the selection and opens the name prompt; nothing is written to disk until confirmZipName.
void Archives::requestZipCompress()
{
    AppState &s = state();
    if (isCompressingZip)
        return;
    const auto side = localFolderSide(QStringLiteral("Cannot compress inside an archive"));
    if (!side)
        return;
    const QStringList items = s.fileOperations().copyMoveTargetURLs(*side);
    if (items.isEmpty()) {
        s.reportError(s.localized(QStringLiteral("No item to compress (select a file or folder)")));
        return;
    }
    // Parents are standardized before they are compared, so two spellings of one folder count
    // once. /a/x and /a/y leave one entry and pass; /a/x and /b/y leave two and are refused, since
    // the archive goes into a single folder.
    QSet<QString> folders;
    for (const QString &item : items)
        folders.insert(Paths::standardized(Paths::deletingLastComponent(item)));
    if (folders.size() > 1) {
        s.reportError(s.localized(QStringLiteral("Cannot compress items from different folders")));
        return;
    }
    // The list is not empty and the set holds no more than one folder, so there is exactly one to
    // take.
    const QString folder = *folders.cbegin();
    QString proposed;
    // Only the last component is kept, because the folder is stored apart from the name the user
    // may edit.
    try {
        QList<LocalPath> sources;
        for (const QString &item : items)
            sources << LocalPath::fromString(item);
        proposed = ZipArchiveService::destinationURL(sources, LocalPath::fromString(folder)).lastComponent();
    } catch (const UserError &e) {
        s.reportError(e.message());
        return;
    }

    // Every check that can refuse the request is behind us. Closing searches, pickers and the
    // wildcard prompt only now leaves them as they were after a refusal.
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(true);
    if (s.isSortPickerOpen)
        s.isSortPickerOpen = false;
    if (s.navigation().isVolumePickerOpen)
        s.navigation().endVolumePicker();
    if (s.fileOperations().isWildcardPromptOpen) {
        s.fileOperations().isWildcardPromptOpen = false;
        s.resignOverlayTextFocus();
    }
    // The fields are filled before the open flag is set, so code that looks at the flag finds a
    // complete prompt.
    pendingZipSources = items;
    pendingZipDirectory = folder;
    pendingZipSide = *side;
    zipNameText = proposed;
    zipNameWarning = QString();
    isZipNamePromptOpen = true;
}

// Checks the typed name and starts the job. A refused name leaves the prompt open with
// zipNameWarning set; an accepted one closes it.
void Archives::confirmZipName()
{
    AppState &s = state();
    if (!isZipNamePromptOpen || !pendingZipDirectory || !pendingZipSide)
        return;
    // The checks below see the trimmed text, so a name of nothing but spaces counts as empty.
    QString name = zipNameText.get().trimmed();
    if (pendingZipSources.isEmpty()) {
        endZipNamePrompt();
        return;
    }
    // Only a name of this folder will do: nothing that climbs out or names another folder, and
    // no NUL, which no file name can hold.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char(':')) || name.contains(QChar(0))) {
        zipNameWarning = s.localized(QStringLiteral("zip.invalid"));
        return;
    }
    // The suffix test ignores case: "a.ZIP" stays as it is, "a.tar" becomes "a.tar.zip". The full
    // name goes back into the field, so a warning about an existing item refers to the name shown.
    if (!name.toLower().endsWith(QLatin1String(".zip")))
        name += QLatin1String(".zip");
    zipNameText = name;
    const QString destination = Paths::appending(*pendingZipDirectory, name);
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing item.
    if (::lstat(Paths::toNative(destination).constData(), &st) == 0) {
        zipNameWarning = s.localized(QStringLiteral("zip.exists"));
        return;
    }
    // Copied before endZipNamePrompt empties the pending fields.
    const QStringList items = pendingZipSources;
    const PaneSide side = *pendingZipSide;
    endZipNamePrompt();
    isCompressingZip = true;
    // Both lambdas capture the meter: the raw pointer in the hooks stays valid while the job
    // writes, and the second lambda ends the same transfer.
    const auto meter = s.beginTransfer(QStringLiteral("ZIP"), name, 1, 1);
    // Done or cancelled, and what stopped runs had left there and was kept.
    using Compressed = std::pair<bool, QStringList>;
    Jobs::run<Compressed>(
        this, JobLane::mayHang,
        [items, destination, meter](const CancelToken &) {
            QList<LocalPath> sources;
            for (const QString &item : items)
                sources << LocalPath::fromString(item);
            ZipArchiveService::WriteHooks hooks;
            hooks.meter = meter.get();
            QStringList kept;
            hooks.kept = &kept;
            // Cancelling is turned into a normal result with false, so the kept names still reach
            // the user. Other exceptions are left to Jobs::run and show up as a result that is not
            // ok().
            try {
                ZipArchiveService::compress(sources, LocalPath::fromString(destination), hooks);
            } catch (const TransferCancelled &) {
                return Compressed{false, kept};
            }
            return Compressed{true, kept};
        },
        [this, side, destination, meter](JobResult<Compressed> result) {
            AppState &s = state();
            // The flag and the meter are settled before the result is looked at, so the early
            // returns below cannot leave either one active.
            isCompressingZip = false;
            s.finishTransfer(meter);
            if (!result.ok()) {
                s.reportError(result.errorMessage());
                return;
            }
            QStringList notes;
            for (const QString &name : result.value().second)
                notes << UnfinishedItem::keptLine(name);
            s.reportNotes(notes, std::nullopt);
            if (!result.value().first)
                return; // cancelled: the writer left nothing behind
            relistSelecting(side, destination);
        });
}

namespace {

// What an extraction ended with, carried back to the main thread.
struct ExtractOutcome {
    // Empty unless the extraction succeeded; a failure is recognised by this, once cancelling has
    // been ruled out.
    QString folder;
    // Set for an ArchiveError only; other errors carry just their message.
    std::optional<ArchiveError::Kind> kind;
    QString message;
    QString item; // the member an unsafe path names
    bool cancelled = false;
    QStringList leftOut{}; // pipes and devices not made
    ArchiveExtraction::Leftovers leftovers{}; // what stopped runs left unfinished: completed, or kept as it is
    std::pair<qint64, qint64> space{}; // needed and free, when they did not fit
};

} // namespace

// Extracts the focused zip into the folder that holds it, without a prompt. Failures are packed
// into an ExtractOutcome on the worker, and the wording is chosen afterwards where the state may
// be used.
void Archives::requestExtract()
{
    AppState &s = state();
    if (isExtracting)
        return;
    const auto side = localFolderSide(QStringLiteral("extract.inside"));
    if (!side)
        return;
    const auto entry = s.focusedSelectionEntry();
    if (!entry || !entry->isZipArchive || entry->isParent) {
        s.reportError(s.localized(QStringLiteral("extract.none")));
        return;
    }
    const QString archive = Paths::standardized(entry->url);
    const QString destination = Paths::deletingLastComponent(archive);
    // The pane is fixed now, as the focus may have moved to the other one by the time the job
    // ends.
    const PaneSide pane = *side;
    isExtracting = true;
    const auto meter = s.beginTransfer(QStringLiteral("EXTRACT"), Paths::lastComponent(archive), 1, 1);
    Jobs::run<ExtractOutcome>(
        this, JobLane::mayHang,
        [archive, destination, meter](const CancelToken &) {
            ExtractOutcome outcome;
            try {
                // The two lists are filled through pointers into outcome, so what was noted before
                // an exception is still there after it.
                outcome.folder = ArchiveExtraction::extract(archive, destination, meter.get(), &outcome.leftOut, &outcome.leftovers);
            } catch (const TransferCancelled &) {
                outcome.cancelled = true;
            } catch (const ArchiveError &e) {
                // Handlers are tried in order. ArchiveError has to stay ahead of the broader ones,
                // which would keep the message but lose the kind, the item and the space figures.
                outcome.kind = e.kind();
                outcome.message = e.message();
                outcome.item = e.item();
                outcome.space = {e.needed(), e.available()};
            } catch (const UserError &e) {
                outcome.message = e.message();
            } catch (const std::exception &e) {
                outcome.message = QString::fromLocal8Bit(e.what());
            }
            return outcome;
        },
        [this, pane, meter](JobResult<ExtractOutcome> result) {
            AppState &s = state();
            isExtracting = false;
            s.finishTransfer(meter);
            // A failed job becomes an outcome with only a message, and its empty folder leads it
            // into the error branch. The values are given by position, so a new field among the
            // first four would shift them.
            const ExtractOutcome outcome = result.ok() ? result.value() : ExtractOutcome{{}, {}, result.errorMessage(), {}};
            if (outcome.cancelled) {
                // What the cancelled run had made is gone again; the pane shows the folder as it is.
                s.refresh(pane, false, false);
                return;
            }
            // What was found of stopped runs, and what could not be extracted, however it ended.
            const QStringList found = ArchiveExtraction::linesOf(outcome.leftovers);
            if (outcome.folder.isEmpty()) {
                // Handled here and not in presentExtractError, which is not given the needed and
                // free sizes.
                if (outcome.kind == ArchiveError::Kind::notEnoughSpace)
                    s.reportError(s.localized(QStringLiteral("extract.no_space"))
                                      .arg(TextSizeLimits::formatBytes(outcome.space.first),
                                           TextSizeLimits::formatBytes(outcome.space.second)));
                else
                    presentExtractError(outcome.kind, outcome.message, outcome.item);
                // The failure, after what was found of a stopped run, and whether writes went
                // unrecorded.
                s.reportNotes(found, std::optional<QString>(s.errorMessage.get()));
                return;
            }
            relistSelecting(pane, outcome.folder);
            // What was left out is said, as a copy says it.
            QStringList lines;
            for (const QString &path : outcome.leftOut)
                lines << s.localized(QStringLiteral("extract.special_skipped")).arg(VisibleText::line(path));
            s.reportNotes(lines << found, std::nullopt);
        });
}

// Chooses the localized text for the kinds that have one and shows the given message for the rest.
// An empty optional equals no Kind, so an error without a kind also ends up with its message.
void Archives::presentExtractError(std::optional<ArchiveError::Kind> kind, const QString &message, const QString &item)
{
    using Kind = ArchiveError::Kind;
    if (kind == Kind::unsafePath) {
        state().reportError(state().localized(QStringLiteral("extract.unsafe")).arg(VisibleText::line(item)));
        return;
    }
    QString key;
    if (kind == Kind::alreadyExists)
        key = QStringLiteral("extract.exists");
    else if (kind == Kind::emptyArchive)
        key = QStringLiteral("extract.empty");
    else if (kind == Kind::nothingNew)
        key = QStringLiteral("extract.skipped");
    state().reportError(key.isEmpty() ? message : state().localized(key));
}

// Re-reads the pane and selects the row for path once the rows are in. If no row matches, for
// instance because the item is not displayed, the selection is left alone.
void Archives::relistSelecting(PaneSide side, const QString &path)
{
    AppState &s = state();
    const QString wanted = Paths::standardized(path);
    // Remembered before the refresh: if the pane has gone to another folder by the time the rows
    // arrive, select does nothing.
    const FilerLocation listed = s.location(side);
    const auto select = [this, side, wanted, listed] {
        AppState &st = state();
        if (st.location(side) != listed)
            return;
        const QList<FileEntry> &rows = st.displayedEntries(side);
        for (int i = 0; i < rows.size(); ++i) {
            if (!rows[i].isParent && Paths::standardized(rows[i].url) == wanted) {
                st.setMouseSelection(side, {});
                st.setSelection(i, side, true);
                return;
            }
        }
    };
    s.refresh(side, false, false);
    // A refresh that is already over may bring no further change signal, so its rows are used at
    // once.
    if (!s.isReading(side)) {
        select();
        return;
    }
    // The listing ends on a later turn: select once the pane's rows are in.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&s, &AppState::anyChanged, this, [this, side, select, connection] {
        // anyChanged is not tied to this pane's listing, so signals that come while it is still
        // being read are passed over.
        if (state().isReading(side))
            return;
        // Disconnected before selecting, because the selection changes the state and could
        // otherwise run this handler again.
        disconnect(*connection);
        select();
    });
}

// isZip() does not settle the format: a location can pass it while its archive is of another kind,
// and that case is the read-only one. Local folders and real zips give false.
bool Archives::isReadOnlyArchiveFolder(const FilerLocation &location)
{
    return location.isZip() && ArchiveService::format(location.url) != ArchiveFormat::zip;
}

// With no focused pane, or one outside an archive, nothing is blocked.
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

// Shows an archive member in the viewer. The kind is judged from displayName before any content is
// read, and decides between decoding text in memory, writing a temporary file for a preview, and
// showing the member as unsupported.
void Archives::openViewerFromZip(const QString &archive, const QString &entryPath, const QString &displayName)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    Editor &editor = s.editor();
    // Comes before any change, because the steps below clear the dirty flag and empty the editor
    // text.
    if (editor.dualViewerNeedsEditorConfirm())
        return;
    viewer.claimForNewLoad();
    const ViewerContentKind kind = FilePreviewSupport::kind(displayName, std::nullopt);
    // These fields name the member being shown. They must be set before the load starts, as
    // beginMemberPreview later compares them with its own copies.
    viewer.viewerFromZip = true;
    viewer.viewerZipArchive = archive;
    viewer.viewerZipEntry = entryPath;
    viewer.viewerSkipReason = std::nullopt;
    editor.isDirty = false;
    viewer.revealViewer();

    // Names the member rather than a file on disk: "/a/b.zip" and "docs/x.txt" give
    // "/a/b.zip/docs/x.txt".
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

// Loads text in two stages, reading the member and then decoding it. Both stages end in
// applyZipTextPreviewLoadResult, which gets the expected URL and the generation to tell a current
// result from a late one.
void Archives::beginMemberTextLoad(const QString &archive, const QString &entryPath, const QString &expectedURL)
{
    Viewer &viewer = state().viewer();
    ++viewer.previewLoadGeneration;
    const int generation = viewer.previewLoadGeneration;
    state().editor().editorURL = expectedURL;
    viewer.viewerKind = ViewerContentKind::text;
    viewer.isViewerLoading = false;
    // Copies of a stop_source share one stop state, so a stop requested through the viewer's copy
    // reaches the token given to the decoder. The reading stage does not receive it.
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

// Writes the member to a temporary file and hands that to the viewer's preview.
void Archives::beginMemberPreview(const QString &archive, const QString &entryPath, const QString &memberURL)
{
    Viewer &viewer = state().viewer();
    // Read but not raised here, unlike in beginMemberTextLoad, so this load runs under the number
    // current after claimForNewLoad.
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
            // Cleared only after the check above; for an outdated result the flag belongs to a
            // newer load.
            v.isViewerLoading = false;
            if (!written.ok()) {
                state().reportError(written.errorMessage());
                return;
            }
            v.presentPreview(written.value());
            // presentPreview is given just the path of the temporary file, so the member's origin
            // is set again after it, whatever the call did to these fields.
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

bool Archives::isOverlayOpen(OverlaySlot slot) const
{
    return slot == OverlaySlot::zipNamePrompt && isZipNamePromptOpen;
}

void Archives::dismissOverlay(OverlaySlot slot)
{
    if (slot == OverlaySlot::zipNamePrompt)
        endZipNamePrompt();
}

// Returns true when the key is used up. During IME composition Esc belongs to the input method, so
// it is passed on and the prompt stays open.
bool Archives::handlePromptKey(OverlaySlot slot, const KeyRoute &key)
{
    // A one-field prompt takes only Esc; everything else is typing.
    if (key.code != KeyCode::escape || state().isIMEComposing())
        return false;
    dismissOverlay(slot);
    return true;
}
