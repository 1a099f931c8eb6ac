#include "Services/Ftp/FTPClient.h"

#include "Models/Paths.h"
#include "Services/Transfer/TransferMeter.h"

namespace FTPClient {

namespace {

void checkCancelled(TransferMeter *meter)
{
    if (meter && meter->isCancelled())
        throw TransferCancelled();
}

void deleteFile(const FTPDirectoryLocation &site, const QString &password, const QString &path, const QString &name,
                TransferMeter *meter)
{
    checkCancelled(meter);
    if (meter && meter->advance(name))
        throw TransferCancelled();
    quote(site, password, {command(QStringLiteral("DELE"), path)});
}

} // namespace

void removeTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                const QString &password, TransferMeter *meter)
{
    checkCancelled(meter);
    if (!isDirectory) {
        deleteFile(site, password, remotePath, Paths::lastComponent(FTPDirectoryLocation::normalizePath(remotePath)),
                   meter);
        return;
    }
    FTPDirectoryLocation folder = site;
    folder.path = FTPDirectoryLocation::normalizePath(remotePath);
    const QList<FileEntry> entries = list(folder, password, true, FilerSortMode::name, false);
    for (const FileEntry &entry : entries) {
        const auto path = entry.zipEntryPath();
        if (!path)
            continue;
        if (entry.isDirectory)
            removeTree(site, *path, true, password, meter);
        else
            deleteFile(site, password, *path, entry.name, meter);
    }
    quote(site, password, {command(QStringLiteral("RMD"), folder.path)});
}

} // namespace FTPClient
