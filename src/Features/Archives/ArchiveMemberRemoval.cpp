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
    ZipArchiveService::rewrite(LocalPath::fromString(Paths::standardized(archive)), entryPaths, {}, hooks);
}

} // namespace ArchiveMemberRemoval
