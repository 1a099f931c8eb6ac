#include "Features/Archives/Archives.h"

#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemPosix.h"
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

QList<FileEntry> Archives::listArchiveFolder(const QString &archive, const QString &, const ListingSettings &)
{
    if (!FileSystemPosix::itemExists(archive))
        throw ArchiveError::notFound(archive);
    if (!ArchiveService::format(archive))
        throw ArchiveError::unsupported(archive);
    // Reading archive members is not built yet; say so instead of showing an empty folder.
    throw ArchiveError::listFailed(QStringLiteral("archive browsing is not available in this version"));
}

void Archives::openViewerFromZip(const QString &, const QString &, const QString &)
{
    // Reading members is not built yet (no listing shows one); say so instead of showing nothing.
    state().reportError(QStringLiteral("Cannot read archive entry"));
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
