// User and group names of numeric ids, looked up once per id for the whole process.
#pragma once

#include <QString>
#include <sys/types.h>

namespace AccountNames {
// "-" when the id has no account or the account's name is empty.
QString userName(uid_t uid);
QString groupName(gid_t gid);
} // namespace AccountNames
