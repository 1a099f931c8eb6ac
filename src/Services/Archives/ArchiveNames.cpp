#include "Services/Archives/ArchiveNames.h"

#include "Services/Archives/ZipArchiveService.h"

namespace ArchiveNames {

QString decode(QByteArrayView raw)
{
    // tar and LHA headers carry no UTF-8 flag.
    return ZipArchiveService::decodeFileName(raw, false);
}

QString cleanMemberPath(const QString &decoded)
{
    QString path = decoded;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype start = 0;
    while (path.mid(start, 2) == QLatin1String("./"))
        start += 2;
    while (start < path.size() && path[start] == QLatin1Char('/'))
        start += 1;
    return path.mid(start);
}

} // namespace ArchiveNames
