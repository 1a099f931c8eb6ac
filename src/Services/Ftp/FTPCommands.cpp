#include "Services/Ftp/FTPClient.h"

#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Services/Transfer/TransferMeter.h"

namespace {

void checkCancelled(const TransferMeter *meter)
{
    if (meter && meter->isCancelled())
        throw TransferCancelled();
}

} // namespace

void FTPTreeWalk::checkCancelled() const
{
    ::checkCancelled(m_meter);
}

QList<FTPListItem> FTPTreeWalk::enter(const FTPDirectoryLocation &site, const QString &password,
                                      const QString &folderPath)
{
    checkCancelled();
    FTPDirectoryLocation folder = site;
    folder.path = FTPDirectoryLocation::normalizePath(folderPath);
    FTPClient::FTPFolderListing listing = FTPClient::listFolder(folder, password);
    if (!listing.unique.isEmpty())
        m_seen.insert(listing.unique);
    // The pane's order: folders first, names ascending.
    std::stable_sort(listing.items.begin(), listing.items.end(), [](const FTPListItem &a, const FTPListItem &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return FilerSortModes::compareNames(a.name, b.name) < 0;
    });
    return std::move(listing.items);
}

bool FTPTreeWalk::mayEnter(const FTPListItem &folder)
{
    if (!folder.isDirectory || folder.isLink)
        return false;
    if (folder.unique.isEmpty())
        return true;
    if (m_seen.contains(folder.unique))
        return false;
    m_seen.insert(folder.unique);
    return true;
}

namespace FTPClient {

namespace {

void countFile(const QString &name, TransferMeter *meter)
{
    ::checkCancelled(meter);
    if (meter && meter->advance(name))
        throw TransferCancelled();
}

void deleteFile(const FTPDirectoryLocation &site, const QString &password, const QString &path, const QString &name,
                TransferMeter *meter)
{
    countFile(name, meter);
    quote(site, password, {command(QStringLiteral("DELE"), path)});
}

// A folder entry goes as a link when DELE takes it; only a refusal shows a real folder to walk.
void removeFolder(const FTPDirectoryLocation &site, const QString &password, const QString &path, FTPTreeWalk &walk,
                  TransferMeter *meter)
{
    ::checkCancelled(meter);
    if (removeIfLink(site, password, path)) {
        countFile(itemName(path), meter);
        return;
    }
    for (const FTPListItem &item : walk.enter(site, password, path)) {
        const QString child = childPath(path, item.name);
        if (!item.isDirectory || item.isLink)
            deleteFile(site, password, child, item.name, meter);
        else if (walk.mayEnter(item))
            removeFolder(site, password, child, walk, meter);
        // A folder met before in this walk stays: the RMD below then says what is left.
    }
    quote(site, password, {command(QStringLiteral("RMD"), path)});
}

} // namespace

void removeTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                const QString &password, TransferMeter *meter)
{
    ::checkCancelled(meter);
    const QString path = FTPDirectoryLocation::normalizePath(remotePath);
    if (!isDirectory) {
        deleteFile(site, password, path, Paths::lastComponent(path), meter);
        return;
    }
    FTPTreeWalk walk(meter);
    removeFolder(site, password, path, walk, meter);
}

} // namespace FTPClient
