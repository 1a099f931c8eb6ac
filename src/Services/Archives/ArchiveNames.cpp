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
    return withoutLeadingRoot(path);
}

QString withoutLeadingRoot(const QString &path)
{
    // "/./a" and "//./" are the same as "a" and the root: the two prefixes may come in any order.
    qsizetype start = 0;
    for (;;) {
        if (QStringView(path).mid(start, 2) == QLatin1String("./"))
            start += 2;
        else if (start < path.size() && path[start] == QLatin1Char('/'))
            start += 1;
        else
            return path.mid(start);
    }
}

} // namespace ArchiveNames
