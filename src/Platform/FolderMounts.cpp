#include "Platform/FolderMounts.h"

#include "Models/Paths.h"

#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FolderMounts {

namespace {

// Mount points escape blanks, tabs, new lines and backslashes as three octal digits.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

bool lies(const QByteArray &path, const QByteArray &mountPoint)
{
    if (mountPoint == "/")
        return path.startsWith('/');
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == '/');
}

bool isNetworkOrFuse(const QByteArray &type)
{
    static const QList<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                                              "9p", "glusterfs", "lustre", "gpfs", "davfs", "coda", "sshfs"};
    return type.startsWith("fuse") || network.contains(type);
}

} // namespace

QByteArray fileSystemTypeIn(const QByteArray &mountInfo, const QByteArray &nativePath)
{
    QByteArray type;
    qsizetype deepest = -1;
    for (const QByteArray &line : mountInfo.split('\n')) {
        // "36 35 98:0 /root /mnt/point rw,noatime master:1 - ext3 /dev/root rw": the mount point is
        // the fifth field, the type the first after the lone "-".
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 5 || separator < 5 || separator + 1 >= fields.size())
            continue;
        const QByteArray mountPoint = unescaped(fields[4]);
        // A later mount at the same point lies over the earlier one.
        if (mountPoint.size() >= deepest && lies(nativePath, mountPoint)) {
            deepest = mountPoint.size();
            type = fields[separator + 1];
        }
    }
    return type;
}

bool mayHang(const QString &path)
{
    // The kernel makes the table up when it is read; it never waits on a file system.
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray table;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        table.append(buffer, n);
    }
    ::close(fd);
    return isNetworkOrFuse(fileSystemTypeIn(table, Paths::toNative(path)));
}

} // namespace FolderMounts
