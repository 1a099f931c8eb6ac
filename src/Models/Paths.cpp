#include "Models/Paths.h"

#include <QDir>

namespace Paths {

QString standardized(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    QString p = QDir::cleanPath(path);
    if (!p.startsWith(QLatin1Char('/')))
        p = QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + p);
    return p;
}

static QString trimTrailingSlashes(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

QString lastComponent(const QString &path)
{
    const QString p = trimTrailingSlashes(path);
    if (p == QLatin1String("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString deletingLastComponent(const QString &path)
{
    const QString p = trimTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString appending(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString extension(const QString &name)
{
    const QString last = lastComponent(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || last == QLatin1String("/"))
        return QString();
    return last.mid(dot + 1);
}

QString deletingExtension(const QString &name)
{
    const QString trimmed = trimTrailingSlashes(name);
    const QString last = lastComponent(trimmed);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || last == QLatin1String("/"))
        return trimmed;
    return trimmed.left(trimmed.size() - (last.size() - dot));
}

} // namespace Paths
