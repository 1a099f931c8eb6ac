/*
 * Settles in the constructor whether a path is passed on unchanged or through a symbolic link in a
 * temporary folder.
 */
#include "Platform/ChildPathAlias.h"

#include "Models/Paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <unistd.h>

ChildPathAlias::ChildPathAlias(const QString &path)
{
    if (!Paths::hasUndecodableBytes(path)) {
        m_path = path;
        return;
    }
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/Quorin-XXXXXX"));
    if (!m_folder->isValid())
        return;
    // The extension stays: some programs choose how to read a file by it.
    const QString extension = Paths::extension(Paths::lastComponent(path));
    QString name = QStringLiteral("item");
    if (!extension.isEmpty() && !Paths::hasUndecodableBytes(extension))
        name += QLatin1Char('.') + extension;
    const QString link = m_folder->path() + QLatin1Char('/') + name;
    // The target is made absolute because a relative one would be resolved from the temporary
    // folder. On failure m_path stays empty.
    if (::symlink(Paths::toNative(Paths::standardized(path)).constData(), Paths::toNative(link).constData()) == 0)
        m_path = link;
}

// Defined here because unique_ptr needs the complete QTemporaryDir to delete it.
ChildPathAlias::~ChildPathAlias() = default;
