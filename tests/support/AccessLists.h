// POSIX access control lists in the kernel's own attribute form, to give test files lists
// without the acl tools, and to read an item's attributes back.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sys/xattr.h>

namespace AccessLists {

inline constexpr const char *accessName = "system.posix_acl_access";
inline constexpr const char *defaultName = "system.posix_acl_default";

enum Tag : std::uint16_t { userObj = 0x01, user = 0x02, groupObj = 0x04, group = 0x08, mask = 0x10, other = 0x20 };

struct Entry {
    Tag tag;
    std::uint16_t perms; // 4 read, 2 write, 1 execute
    std::uint32_t id = 0xFFFFFFFF; // only for user and group entries
};

// Entries in the kernel's order: by tag, then by id.
inline QByteArray encode(std::initializer_list<Entry> entries)
{
    QByteArray bytes;
    const auto put = [&](auto value) { bytes.append(reinterpret_cast<const char *>(&value), sizeof value); };
    put(std::uint32_t(2));
    for (const Entry &e : entries) {
        put(std::uint16_t(e.tag));
        put(e.perms);
        put(e.id);
    }
    return bytes;
}

// A list with a named user beside the owner: more than the mode bits can say.
inline QByteArray withNamedUser(std::uint32_t uid)
{
    return encode({{userObj, 6}, {user, 4, uid}, {groupObj, 4}, {mask, 4}, {other, 0}});
}

inline bool set(const QByteArray &path, const char *name, const QByteArray &value)
{
    return ::lsetxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// The attribute's value; nothing when the item has none.
inline std::optional<QByteArray> get(const QByteArray &path, const char *name)
{
    const ssize_t n = ::lgetxattr(path.constData(), name, nullptr, 0);
    if (n < 0)
        return std::nullopt;
    QByteArray value(n, Qt::Uninitialized);
    if (::lgetxattr(path.constData(), name, value.data(), size_t(value.size())) != n)
        return std::nullopt;
    return value;
}

} // namespace AccessLists
