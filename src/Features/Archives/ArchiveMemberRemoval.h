// Taking members out of an archive: only a ZIP can lose members, in one rewrite for all of them,
// which replaces the archive only once the new one is complete.
#pragma once

#include "Services/Archives/ZipArchiveService.h"

#include <QString>
#include <QStringList>

class TransferMeter;

namespace ArchiveMemberRemoval {

// Removes the members (a folder's path ending in "/" takes everything below it along). Throws
// ArchiveError (unsupported) for an archive of another format, the writer's errors (its refusals
// said as a failed delete), or TransferCancelled when the meter was cancelled; the archive is
// then as it was. Given `notKept`, what the medium refused to keep of the archive's own attributes
// (a stick keeps no mode) is recorded there (ItemAttributesCopy aspects) and the removal goes on.
void remove(const QString &archive, const QStringList &entryPaths, TransferMeter *meter = nullptr,
            unsigned *notKept = nullptr);

// The members a move out of the archive takes (the member, or a folder with everything below
// it), as the index shows them before the copy reads them.
struct Taken {
    QString archive;
    QString entryPath;
    QList<ZipArchiveService::ZipMember> members;
};
// Throws what reading the index throws; an archive of another format takes nothing.
Taken take(const QString &archive, const QString &entryPath);
// Removes what a move took once it is copied, as `remove` does, but only the members that are
// still as they were: a member that changed, and one that appeared below a taken folder, stays
// with the folders that hold it, and TransferError::changedWhileMoved names them (from `name`,
// the item's own name) after the others went.
void removeMoved(const Taken &taken, const QString &name, TransferMeter *meter = nullptr, unsigned *notKept = nullptr);

} // namespace ArchiveMemberRemoval
