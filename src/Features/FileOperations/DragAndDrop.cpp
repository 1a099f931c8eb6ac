// Dragging entries out of a pane and dropping files onto a pane or a folder row: what a drag
// carries, the drop-target highlight, and the Copy / Move / Cancel question that leads a drop
// into the ordinary copy or move.
#include "Features/FileOperations/FileOperations.h"

#include "Models/Paths.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

// Carries a drag from the pane it starts in to a Copy or Move question. prepareFilerDrag records
// the payload and its side, and a recorded side is how acceptFilerDrop tells the program's own
// drag from one of another application. finishFilerDrag must therefore run after the drop, or the
// drop would be taken for a foreign one. Local drops of both kinds meet in presentDragChoice, and
// the answer goes on to presentCopyMoveConfirm.
QStringList FileOperations::prepareFilerDrag(PaneSide side, int index)
{
    if (state().location(side).isFTP())
        return {};
    const QList<FileEntry> shown = state().displayedEntries(side);
    if (index < 0 || index >= shown.size())
        return {};
    const FileEntry &row = shown[index];
    if (row.isParent || row.isInsideZip())
        return {};
    QStringList urls;
    const QSet<QString> &selected = state().mouseSelection(side);
    // Dragging a selected row takes the whole selection along, in display order; dragging an
    // unselected row takes that row alone.
    if (selected.contains(Paths::standardized(row.url))) {
        for (const FileEntry &e : shown)
            if (!e.isParent && !e.isInsideZip() && selected.contains(AppState::mouseSelectionKey(e)))
                urls << Paths::standardized(e.url);
    } else {
        urls << Paths::standardized(row.url);
    }
    dragPayload = urls;
    dragSourceSide = side;
    return urls;
}

void FileOperations::finishFilerDrag()
{
    dragPayload.clear();
    dragSourceSide.reset();
    filerDropTargetPath = std::nullopt;
    filerDropTargetSide = std::nullopt;
}

void FileOperations::setFilerDropTarget(PaneSide side, const std::optional<QString> &path)
{
    // A pane may clear only its own highlight: if the right pane has already set one, a late clear
    // from the left pane leaves it alone.
    if (path) {
        filerDropTargetSide = side;
        filerDropTargetPath = path;
    } else if (filerDropTargetSide.get() == side) {
        filerDropTargetPath = std::nullopt;
    }
}

bool FileOperations::acceptFilerDrop(const QStringList &paths, PaneSide onto, const std::optional<FileEntry> &into)
{
    AppState &s = state();
    // An own drag counts as handled even when completeFilerDrop refuses it or does nothing.
    if (dragSourceSide) {
        completeFilerDrop(onto, into);
        return true;
    }
    // From another application.
    const FilerLocation &location = s.location(onto);
    if (location.isFTP()) {
        // Always into the folder the pane shows, whatever row it fell on.
        const FTPDirectoryLocation &site = location.ftpLocation;
        s.ftp().presentFinderFTPUpload(paths, site, site.path, site.displayPath());
        return true;
    }
    if (location.isZip())
        return false;
    QString destination = location.url;
    // A file row refuses the drop. The parent row is accepted, and its url becomes the
    // destination.
    if (into) {
        if (!into->isParent && !into->isDirectory)
            return false;
        destination = into->url;
    }
    return presentDragChoice(paths, destination);
}

void FileOperations::completeFilerDrop(PaneSide onto, const std::optional<FileEntry> &into)
{
    AppState &s = state();
    // Payload and side are taken out before any check, so each early return below leaves no drag
    // behind and a second call finds nothing to do.
    const QStringList payload = std::exchange(dragPayload, {});
    const std::optional<PaneSide> from = std::exchange(dragSourceSide, std::nullopt);
    filerDropTargetPath = std::nullopt;
    if (!from || payload.isEmpty())
        return;
    if (s.location(*from).isFTP() || s.location(onto).isFTP()) {
        s.reportError(s.localized(QStringLiteral("ftp.readonly")));
        return;
    }
    if (s.location(*from).isZip()) {
        s.reportError(QStringLiteral("Cannot copy or move inside an archive"));
        return;
    }
    if (s.location(onto).isZip())
        return;
    QString destination;
    if (!into) {
        // Only a drop outside the rows is ignored here; a folder row of the same pane is handled
        // below.
        if (onto == *from)
            return; // dropped back onto its own pane
        destination = s.location(onto).url;
    } else if (into->isParent || into->isDirectory) {
        destination = into->url; // a folder row of the source pane itself is a destination too
    } else {
        return;
    }
    presentDragChoice(payload, destination);
}

// Returns true only when the question has been stored.
bool FileOperations::presentDragChoice(const QStringList &urls, const QString &destination)
{
    AppState &s = state();
    const QString folder = Paths::standardized(destination);
    QStringList sources;
    for (const QString &url : urls)
        sources << Paths::standardized(url);
    if (sources.isEmpty())
        return false;
    for (const QString &source : sources) {
        // The slash lets /a/b go into /a/bc while refusing /a/b/c. Links are not resolved here;
        // presentCopyMoveConfirm does that after the answer.
        if (source == folder || folder.startsWith(source + QLatin1Char('/'))) {
            // Whether the user would pick copy or move, the answer would be refused.
            s.reportError(QStringLiteral("Cannot move an item into itself"));
            return false;
        }
    }
    // Another open prompt or unanswered question makes the drop fail without a message, so neither
    // is replaced.
    if (createItemKind->has_value() || isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
        copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen || pendingCopyMove->has_value() ||
        pendingDragChoice->has_value())
        return false;
    pendingDragChoice = PendingDragChoice{sources, folder};
    s.dosDialogActionIndex = 0;
    return true;
}

void FileOperations::confirmDragChoice(CopyMoveKind kind)
{
    const std::optional<PendingDragChoice> choice = pendingDragChoice.get();
    if (!choice)
        return;
    // Cleared first, so the drag question is gone when the confirmation or a refusal appears;
    // choice is a copy and stays valid.
    pendingDragChoice = std::nullopt;
    presentCopyMoveConfirm(kind, choice->sources, choice->destination);
}
