/*
 * Forwards listing and reading to ArchiveStreams with the format fixed to LHA, so listings share
 * its cache and reads fail past maxBytes.
 */
#include "Services/Archives/LhaArchiveService.h"

#include "Services/Archives/ArchiveStreams.h"

namespace LhaArchiveService {

QList<ArchiveMember> loadMembers(const QString &archive)
{
    return ArchiveStreams::listMembers(archive, ArchiveFormat::lha);
}

QByteArray readData(const QString &archive, const QString &entryPath, qint64 maxBytes)
{
    return ArchiveStreams::readMember(archive, ArchiveFormat::lha, entryPath, maxBytes);
}

} // namespace LhaArchiveService
