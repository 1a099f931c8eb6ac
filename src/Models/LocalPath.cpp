/*
 * Makes checked absolute paths and derives others from them. Text and system-call bytes both go
 * through fromString, which tests the whole path before cleaning it; child tests the added name
 * alone, since its folder has already passed.
 */
#include "Models/LocalPath.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"

LocalPath LocalPath::fromString(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        throw FileSystemError::invalidPath(path);
    return LocalPath(Paths::standardized(path));
}

LocalPath LocalPath::fromNative(const QByteArray &bytes)
{
    return fromString(Paths::fromNative(bytes));
}

LocalPath LocalPath::child(const QString &name) const
{
    // Each refused name could lead somewhere other than a direct member of this folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0)))
        throw FileSystemError::invalidName();
    return LocalPath(Paths::appending(m_path, name));
}

LocalPath LocalPath::parent() const
{
    return LocalPath(Paths::deletingLastComponent(m_path));
}

QString LocalPath::lastComponent() const
{
    return Paths::lastComponent(m_path);
}

QByteArray LocalPath::native() const
{
    return Paths::toNative(m_path);
}
