#include "Services/Archives/ArchiveNames.h"

#include "Services/Text/TextFileEncoding.h"

namespace ArchiveNames {

QString decode(QByteArrayView raw)
{
    for (TextFileEncoding encoding : {TextFileEncoding::utf8, TextFileEncoding::cp932, TextFileEncoding::shiftJIS})
        if (auto text = TextFileEncodings::decodeStrict(raw, encoding))
            return *text;
    return QString::fromUtf8(raw);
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
