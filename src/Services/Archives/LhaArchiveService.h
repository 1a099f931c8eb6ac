// LHA (LZH) archives, read in the process (never written). Names stored as Shift_JIS or CP932
// bytes by Japanese tools are decoded from the header's own bytes.
#pragma once

#include "Services/Archives/ArchiveService.h"

namespace LhaArchiveService {
QList<ArchiveMember> loadMembers(const QString &archive);
QByteArray readData(const QString &archive, const QString &entryPath,
                    qint64 maxBytes = ArchiveService::memberMemoryBudget);
} // namespace LhaArchiveService
