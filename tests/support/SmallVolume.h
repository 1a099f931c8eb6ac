// A small file system of its own (tmpfs) mounted on a folder, to see what a full disk does: filled
// until a chosen number of bytes, or no file at all, fits any more. Mounting needs root; a test
// asks isMounted() and skips with the reason where it cannot. Unmounted when the guard ends.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallVolume {
public:
    // `options` as mount(8) takes them for tmpfs ("size=1m", "size=1m,nr_inodes=64").
    explicit SmallVolume(const QString &folder, const QByteArray &options = "size=1m")
        : m_folder(QFile::encodeName(folder))
    {
        m_mounted = ::mount("quorin-test", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallVolume()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool isMounted() const { return m_mounted; }
    static const char *skipReason() { return "no tmpfs mount here (needs root)"; }

    qint64 freeBytes() const
    {
        struct statvfs fs;
        return ::statvfs(m_folder.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : 0;
    }

    // Writes the file `name` on the volume so that `leave` bytes stay free; false when it cannot.
    bool fillLeaving(qint64 leave, const QByteArray &name = "filler") const
    {
        const QByteArray bytes(freeBytes() - leave, 'f');
        const int fd = ::open((m_folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && written;
    }

    // Makes empty files in the folder `name` until the volume takes no more (one mounted with a
    // few inodes): then not even a folder can be made on it. False when it never filled up.
    bool useUpFiles(const QByteArray &name = "files") const
    {
        const QByteArray folder = m_folder + '/' + name;
        if (::mkdir(folder.constData(), 0755) != 0)
            return errno == ENOSPC;
        for (int i = 0; i < 1000000; ++i) {
            const int fd = ::open((folder + '/' + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
