#include "Services/Archives/TarArchiveService.h"

#include "Services/Archives/ArchiveStreams.h"

namespace TarArchiveService {

namespace {
// Anything but tar.gz is read as plain tar; a compressed file is recognised by its bytes anyway.
ArchiveFormat tarKind(ArchiveFormat format)
{
    return format == ArchiveFormat::tarGz ? ArchiveFormat::tarGz : ArchiveFormat::tar;
}
} // namespace

QList<ArchiveMember> loadMembers(const QString &archive, ArchiveFormat format)
{
    return ArchiveStreams::listMembers(archive, tarKind(format));
}

QByteArray readData(const QString &archive, const QString &entryPath, ArchiveFormat format, qint64 maxBytes)
{
    return ArchiveStreams::readMember(archive, tarKind(format), entryPath, maxBytes);
}

} // namespace TarArchiveService
