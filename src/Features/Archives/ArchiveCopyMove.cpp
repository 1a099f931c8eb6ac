// Copy and move with an archive at one end: which members a command takes, what it refuses, and
// the batch record the confirmation shows. Nothing is read or written here; the archive queue
// carries the items over once the user confirms.
#include "Features/Archives/Archives.h"

#include "Features/FileOperations/FileOperations.h"
#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "State/AppState.h"

#include <QFileInfo>
#include <QHash>
#include <unistd.h>

namespace {

QString noItemMessage(CopyMoveKind kind)
{
    return kind == CopyMoveKind::copy ? QStringLiteral("No item to copy (Space to tag, or select an item)")
                                      : QStringLiteral("No item to move (Space to tag, or select an item)");
}

bool isZipFile(const QString &archive)
{
    return ArchiveService::format(archive) == ArchiveFormat::zip;
}

bool isArchiveMemberRow(const FileEntry &row)
{
    return row.zipArchiveURL() && row.zipEntryPath() && !row.isZipArchive && !row.isParent;
}

ArchiveOperand operandOf(const FileEntry &row)
{
    return ArchiveOperand{*row.zipArchiveURL(), *row.zipEntryPath(), row.name, row.isDirectory};
}

// The batch lists each member under a stand-in path that only carries its name: the count drives
// the queue, the last component is the name shown. It never reaches the file system.
QStringList placeholders(const QList<ArchiveOperand> &operands)
{
    QStringList urls;
    for (const ArchiveOperand &operand : operands)
        urls << QLatin1Char('/') + operand.name;
    return urls;
}

// The member's folder as the listing gave it: "" at the top, else ending with "/".
QString parentOfMember(const QString &entryPath)
{
    QString path = entryPath;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// A path with the links of its folders resolved (the item itself not followed) and no trailing "/".
QString resolvedItemPath(const QString &path)
{
    const QString standardized = Paths::standardized(path);
    return Paths::appending(FileSystemService::canonicalDirectoryPath(Paths::deletingLastComponent(standardized)),
                            Paths::lastComponent(standardized));
}

// One archive reached through two paths (a linked archive or folder) is still one archive.
bool isSameArchive(const QString &a, const QString &b)
{
    if (Paths::standardized(a) == Paths::standardized(b))
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

bool isWithin(const QString &path, const QString &folder)
{
    return folder == QLatin1String("/") ? path != folder : path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QList<ArchiveOperand> Archives::copyMoveArchiveOperands(PaneSide side) const
{
    const AppState &s = state();
    QList<FileEntry> members;
    for (const FileEntry &row : s.displayedEntries(side))
        if (isArchiveMemberRow(row))
            members << row;
    QList<ArchiveOperand> mouse;
    QList<ArchiveOperand> tagged;
    for (const FileEntry &row : members) {
        if (s.mouseSelection(side).contains(AppState::mouseSelectionKey(row)))
            mouse << operandOf(row);
        // Space never tags a folder; a stale tag of one takes nothing along.
        if (!row.isDirectory && s.tags(side).contains(AppState::tagKey(row)))
            tagged << operandOf(row);
    }
    if (mouse.size() >= 2)
        return mouse;
    if (!tagged.isEmpty())
        return tagged;
    if (mouse.size() == 1)
        return mouse;
    const auto cursor = s.focusedSelectionEntry();
    if (cursor && isArchiveMemberRow(*cursor))
        return {operandOf(*cursor)};
    return {};
}

bool Archives::zipIsWritable(const QString &archive)
{
    if (::access(Paths::toNative(archive).constData(), W_OK) == 0)
        return true;
    state().reportError(QStringLiteral("Not writable: ") + Paths::lastComponent(archive));
    return false;
}

void Archives::beginArchiveCopyMove(CopyMoveKind kind, PaneSide side, const FilerLocation &source)
{
    AppState &s = state();
    if (!source.isZip())
        return;
    const QString archive = source.url;
    if (kind == CopyMoveKind::move && !isZipFile(archive)) {
        s.reportError(QStringLiteral("Cannot move inside this archive"));
        return;
    }
    const QList<ArchiveOperand> operands = copyMoveArchiveOperands(side);
    if (operands.isEmpty()) {
        s.reportError(noItemMessage(kind));
        return;
    }
    // A copy only reads the source archive.
    if (kind == CopyMoveKind::move && !zipIsWritable(archive))
        return;

    FileOperations &operations = s.fileOperations();
    operations.closeOverlaysForCopyMove();
    const QString fromLabel = source.displayPath(false, false);
    const PaneSide targetSide = other(side);
    if (!s.isPlainFilerPane(side) || !s.isPlainFilerPane(targetSide)) {
        operations.copyMovePathFTPSite.reset();
        operations.copyMovePathFTPItems.clear();
        operations.copyMovePathSources = placeholders(operands);
        operations.copyMovePathArchiveSources = operands;
        operations.copyMovePathBaseURL = Paths::deletingLastComponent(Paths::standardized(archive));
        operations.copyMovePathFromLabel = fromLabel;
        operations.copyMovePathText = operations.lastCopyMoveDestinationPath.get();
        operations.copyMovePathKind = kind; // last: it shows the prompt
        return;
    }

    const FilerLocation target = s.location(targetSide);
    PendingCopyMove batch;
    switch (target.kind) {
    case FilerLocation::Kind::ftp:
        s.reportError(s.localized(QStringLiteral("ftp.readonly")));
        return;
    case FilerLocation::Kind::directory:
        batch = PendingCopyMove::local(kind, placeholders(operands), Paths::standardized(target.url));
        batch.toLabel = target.url;
        break;
    case FilerLocation::Kind::zip: {
        if (!isZipFile(target.url)) {
            s.reportError(QStringLiteral("Cannot copy into this archive"));
            return;
        }
        if (!zipIsWritable(target.url))
            return;
        const QString targetInner = ArchiveService::normalizeInnerPath(target.innerPath);
        if (kind == CopyMoveKind::move && isSameArchive(target.url, archive)) {
            if (targetInner == ArchiveService::normalizeInnerPath(source.innerPath) &&
                std::all_of(operands.begin(), operands.end(),
                            [&](const ArchiveOperand &o) { return parentOfMember(o.entryPath) == targetInner; })) {
                s.reportError(FileSystemError::sameDirectory().message());
                return;
            }
            // The copy would land below the folder whose removal then takes it along.
            for (const ArchiveOperand &operand : operands) {
                if (operand.isDirectory && targetInner.startsWith(ArchiveService::normalizeInnerPath(operand.entryPath))) {
                    s.reportError(QStringLiteral("Cannot move an item into itself"));
                    return;
                }
            }
        }
        batch = PendingCopyMove::local(kind, placeholders(operands), Paths::standardized(target.url));
        batch.zipArchive = target.url;
        batch.zipInnerPath = target.innerPath;
        batch.toLabel = target.displayPath(false, false);
        break;
    }
    }
    batch.archiveSources = operands;
    batch.fromLabel = fromLabel;
    operations.pendingCopyMove = batch;
    s.dosDialogActionIndex = 0;
}

void Archives::beginCopyIntoArchive(CopyMoveKind kind, const QStringList &sources, const FilerLocation &destination)
{
    AppState &s = state();
    if (!destination.isZip())
        return;
    const QString archive = destination.url;
    if (!isZipFile(archive)) {
        s.reportError(kind == CopyMoveKind::copy ? QStringLiteral("Cannot copy into this archive")
                                                 : QStringLiteral("Cannot move into this archive"));
        return;
    }
    if (!zipIsWritable(archive))
        return;
    if (kind == CopyMoveKind::move) {
        const QString archiveFolder = FileSystemService::canonicalDirectoryPath(Paths::deletingLastComponent(Paths::standardized(archive)));
        const QString resolvedArchive = resolvedItemPath(archive);
        // Many sources share a folder: each folder's links are resolved once.
        QHash<QString, QString> resolvedFolders;
        for (const QString &source : sources) {
            const QString standardized = Paths::standardized(source);
            const QString folder = Paths::deletingLastComponent(standardized);
            auto known = resolvedFolders.constFind(folder);
            if (known == resolvedFolders.cend())
                known = resolvedFolders.insert(folder, FileSystemService::canonicalDirectoryPath(folder));
            const QString &sourceFolder = *known;
            if (sourceFolder == archiveFolder && standardized == Paths::standardized(archive)) {
                s.reportError(QStringLiteral("Cannot move an item into itself"));
                return;
            }
            // The source would go to the Trash with the archive it was just added to.
            if (isWithin(resolvedArchive, Paths::appending(sourceFolder, Paths::lastComponent(standardized)))) {
                s.reportError(QStringLiteral("Cannot move an item into itself"));
                return;
            }
        }
    }
    PendingCopyMove batch = PendingCopyMove::local(kind, sources, Paths::standardized(archive));
    batch.zipArchive = archive;
    batch.zipInnerPath = destination.innerPath;
    batch.fromLabel = AppState::directoryLabel(sources);
    batch.toLabel = destination.displayPath(false, false);
    s.fileOperations().pendingCopyMove = batch;
    s.dosDialogActionIndex = 0;
}
