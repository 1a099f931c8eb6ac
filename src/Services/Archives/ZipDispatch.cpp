/*
 * Answers each ZIP request with an ArchiveError, for listing as for reading one entry, without
 * opening the archive.
 */
#include "Services/Archives/ZipDispatch.h"

namespace ZipDispatch {

QList<ArchiveMember> members(const QString &)
{
    throw ArchiveError::listFailed(QStringLiteral("ZIP archives cannot be read in this version"));
}

QByteArray data(const QString &, const QString &entryPath, qint64)
{
    throw ArchiveError::extractFailed(entryPath, QStringLiteral("ZIP archives cannot be read in this version"));
}

} // namespace ZipDispatch
