// Taking members out of an archive: only a ZIP can lose members, in one rewrite for all of them,
// which replaces the archive only once the new one is complete.
#pragma once

#include <QString>
#include <QStringList>

class TransferMeter;

namespace ArchiveMemberRemoval {

// Removes the members (a folder's path ending in "/" takes everything below it along). Throws
// ArchiveError (unsupported) for an archive of another format, the writer's errors (its refusals
// said as a failed delete), or TransferCancelled when the meter was cancelled; the archive is
// then as it was.
void remove(const QString &archive, const QStringList &entryPaths, TransferMeter *meter = nullptr);

} // namespace ArchiveMemberRemoval
