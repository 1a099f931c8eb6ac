// Where the format dispatch hands ZIP archives to the ZIP reader.
#pragma once

#include "Services/Archives/ArchiveService.h"

namespace ZipDispatch {
QList<ArchiveMember> members(const QString &archive);
QByteArray data(const QString &archive, const QString &entryPath, qint64 maxBytes);
} // namespace ZipDispatch
