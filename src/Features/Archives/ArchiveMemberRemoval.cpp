#include "Features/Archives/ArchiveMemberRemoval.h"

#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveWriter.h"

namespace ArchiveMemberRemoval {

void remove(const QString &archive, const QStringList &entryPaths, TransferMeter *meter)
{
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        throw ArchiveError::unsupported(archive);
    ZipArchiveService::WriteHooks hooks;
    hooks.meter = meter;
    const LocalPath zip = LocalPath::fromString(Paths::standardized(archive));
    try {
        ZipArchiveService::rewrite(zip, entryPaths, {}, hooks);
    } catch (const ZipArchiveError &error) {
        // The writer speaks of compressing whatever it was asked to do.
        if (error.kind() != ZipArchiveError::Kind::compressFailed)
            throw;
        throw ZipArchiveError::deleteFailed(zip.lastComponent(), error.detail());
    }
}

} // namespace ArchiveMemberRemoval
