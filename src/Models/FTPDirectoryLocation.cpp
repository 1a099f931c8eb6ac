#include "Models/FTPDirectoryLocation.h"

QString FTPDirectoryLocation::displayPath() const
{
    QString text = useExplicitTLS ? QStringLiteral("ftps") : QStringLiteral("ftp");
    text += QLatin1String("://");
    text += user.isEmpty() ? host : user + QLatin1Char('@') + host;
    if (port != 21)
        text += QLatin1Char(':') + QString::number(port);
    text += path;
    return text;
}

QString FTPDirectoryLocation::displayPathFromLoginFolder() const
{
    FTPDirectoryLocation server = *this;
    server.path.clear();
    const QString counted = normalizePath(path);
    return server.displayPath() + QStringLiteral(" ~") + (counted == QLatin1String("/") ? QString() : counted);
}

std::optional<QString> FTPDirectoryLocation::parentPath() const
{
    const QString p = normalizePath(path);
    if (p == QLatin1String("/"))
        return std::nullopt;
    QString trimmed = p;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString FTPDirectoryLocation::normalizePath(const QString &path)
{
    // Never trimmed: a listed name may begin or end with blanks, and a path built from it must
    // name that entry, not another. What the user types is trimmed where it is typed.
    QString t = path;
    if (t.isEmpty())
        return QStringLiteral("/");
    if (!t.startsWith(QLatin1Char('/')))
        t.prepend(QLatin1Char('/'));
    while (t.size() > 1 && t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t;
}
