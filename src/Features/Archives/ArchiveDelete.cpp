// Delete inside an archive: the members a delete takes (the tagged files or the cursor file, or
// the cursor folder), the refusals, and the removal of all confirmed members in one rewrite of
// the ZIP on the job runtime, behind the progress display.
#include "Features/Archives/Archives.h"

#include "Features/Archives/ArchiveMemberRemoval.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Transfer/TransferMeter.h"
#include "State/AppState.h"

namespace {

bool isMemberRow(const FileEntry &row)
{
    return row.zipArchiveURL() && row.zipEntryPath() && !row.isZipArchive && !row.isParent;
}

ArchiveOperand operandOf(const FileEntry &row)
{
    return ArchiveOperand{*row.zipArchiveURL(), *row.zipEntryPath(), row.name, row.isDirectory};
}

} // namespace

void Archives::beginArchiveDelete(PaneSide side, bool folders)
{
    AppState &s = state();
    const FilerLocation here = s.location(side);
    if (!here.isZip())
        return;
    if (ArchiveService::format(here.url) != ArchiveFormat::zip) {
        s.errorMessage = QStringLiteral("Cannot delete inside this archive");
        return;
    }
    if (!zipIsWritable(here.url))
        return;

    // Never the mouse selection: files come from the tags or the cursor, a folder from the cursor.
    QList<ArchiveOperand> operands;
    const auto cursor = s.focusedSelectionEntry();
    if (folders) {
        if (cursor && isMemberRow(*cursor) && cursor->isDirectory)
            operands << operandOf(*cursor);
        if (operands.isEmpty()) {
            s.errorMessage = QStringLiteral("No folder to delete (select a folder)");
            return;
        }
    } else {
        for (const FileEntry &row : s.displayedEntries(side))
            if (isMemberRow(row) && !row.isDirectory && s.tags(side).contains(AppState::tagKey(row)))
                operands << operandOf(row);
        if (operands.isEmpty() && cursor && isMemberRow(*cursor) && !cursor->isDirectory)
            operands << operandOf(*cursor);
        if (operands.isEmpty()) {
            s.errorMessage = QStringLiteral("No file to delete (Space to tag, or select a file)");
            return;
        }
    }

    PendingDelete deletion;
    for (const ArchiveOperand &operand : operands)
        deletion.urls << QLatin1Char('/') + operand.name;
    deletion.deletingFolders = folders;
    deletion.sourceLabel = here.displayPath(false, false);
    deletion.archive = here.url;
    deletion.archiveEntries = operands;
    s.fileOperations().pendingDelete = deletion;
    s.dosDialogActionIndex = 0;
}

void Archives::deleteArchiveMembers(const PendingDelete &deletion)
{
    AppState &s = state();
    if (!deletion.archive)
        return;
    const QString archive = *deletion.archive;
    const QList<ArchiveOperand> operands = deletion.archiveEntries;
    const QString name = operands.isEmpty() ? QString() : operands.first().name;
    const int count = std::max(1, int(operands.size()));
    const auto meter = s.beginTransfer(QStringLiteral("DELETE"), name, 0, count);
    QStringList paths;
    for (const ArchiveOperand &operand : operands)
        paths << operand.entryPath;
    // What the medium did not keep of the rewritten archive (bits of ItemAttributesCopy::Aspect);
    // none when the delete was cancelled.
    using NotKept = std::optional<unsigned>;
    // One rewrite for all members; a cancel or a failure leaves the archive as it was.
    Jobs::run<NotKept>(
        this, JobLane::mayHang,
        [archive, paths, name, count, meter](const CancelToken &) -> NotKept {
            meter->startItem(name, 0, count);
            unsigned notKept = 0;
            try {
                if (meter->isCancelled())
                    return std::nullopt;
                ArchiveMemberRemoval::remove(archive, paths, meter.get(), &notKept);
            } catch (const TransferCancelled &) {
                return std::nullopt;
            }
            meter->startItem(name, count, count);
            return notKept;
        },
        [this, archive, paths, operands, meter](JobResult<NotKept> result) {
            AppState &s = state();
            const bool done = result.ok() && result.value();
            if (done) {
                for (const ArchiveOperand &operand : operands)
                    s.removeTagKey(QStringLiteral("zip:") + operand.archive + QLatin1Char('!') + operand.entryPath);
            }
            s.finishTransfer(meter);
            if (!result.ok() && !meter->isCancelled())
                s.reportError(result.errorMessage());
            // The archive is rewritten whole: what its medium did not keep is said as a copy says it.
            if (done && *result.value())
                s.reportNote(s.fileOperations().notKeptLine(FileOperations::notKeptOfOne(*result.value())));
            s.refreshAllFilers(false);
            s.viewer().refreshAlwaysPreview();
            if (done)
                s.viewer().dropArchiveMembers(archive, paths);
        });
}
