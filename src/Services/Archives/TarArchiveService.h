// tar and gzip-compressed tar archives, read in the process (never written).
#pragma once

#include "Services/Archives/ArchiveService.h"

namespace TarArchiveService {
// Members in header order; a listing is kept while the file's size and time stay the same.
QList<ArchiveMember> loadMembers(const QString &archive, ArchiveFormat format);
QByteArray readData(const QString &archive, const QString &entryPath, ArchiveFormat format,
                    qint64 maxBytes = ArchiveService::memberMemoryBudget);
} // namespace TarArchiveService
