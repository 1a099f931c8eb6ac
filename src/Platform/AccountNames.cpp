#include "Platform/AccountNames.h"

#include <QHash>
#include <QMutex>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace AccountNames {

namespace {

QString orDash(const char *name)
{
    if (!name || !*name)
        return QStringLiteral("-");
    return QString::fromLocal8Bit(name);
}

QString lookUpUser(uid_t uid)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 1024));
    for (;;) {
        passwd pw;
        passwd *found = nullptr;
        const int rc = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return orDash(rc == 0 && found ? found->pw_name : nullptr);
    }
}

QString lookUpGroup(gid_t gid)
{
    long hint = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 1024));
    for (;;) {
        group gr;
        group *found = nullptr;
        const int rc = getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return orDash(rc == 0 && found ? found->gr_name : nullptr);
    }
}

// The look-ups may run on any thread; one mutex guards both maps. A name is cached even when it
// is "-", so an id without an account is not asked about again for every file.
QMutex mutex;
QHash<uid_t, QString> users;
QHash<gid_t, QString> groups;

} // namespace

QString userName(uid_t uid)
{
    QMutexLocker lock(&mutex);
    auto it = users.constFind(uid);
    if (it != users.constEnd())
        return *it;
    return users.insert(uid, lookUpUser(uid)).value();
}

QString groupName(gid_t gid)
{
    QMutexLocker lock(&mutex);
    auto it = groups.constFind(gid);
    if (it != groups.constEnd())
        return *it;
    return groups.insert(gid, lookUpGroup(gid)).value();
}

} // namespace AccountNames
