// Small pieces the copy queue and the remote file operations share: the keyring's password of a
// site (blocking: call it inside a job) and the file browser's name order of remote items.
#pragma once

#include "Models/FTPDirectoryLocation.h"
#include "Models/FilerSortMode.h"
#include "Models/PendingOperations.h"
#include "Platform/FTPCredentialStore.h"

#include <algorithm>
#include <optional>

namespace FtpRemoteSupport {

inline std::optional<QString> storedPassword(const FTPCredentialStore &store, const FTPDirectoryLocation &site)
{
    return store.loadPassword(FTPCredentialStore::account(site.host, site.port, site.user));
}

// Stable: names that compare equal keep their listing order.
inline QList<FTPRemoteItem> sortedByName(QList<FTPRemoteItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const FTPRemoteItem &a, const FTPRemoteItem &b) {
        return FilerSortModes::compareNames(a.name, b.name) < 0;
    });
    return items;
}

} // namespace FtpRemoteSupport
