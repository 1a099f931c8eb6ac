// The key of a remote folder's listing in the in-memory cache: the profile and the folder path
// exactly as the pane's location holds it.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

struct FTPListCacheKey {
    QUuid profileID;
    QString path;

    bool operator==(const FTPListCacheKey &) const = default;
};

inline size_t qHash(const FTPListCacheKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.profileID, key.path);
}
