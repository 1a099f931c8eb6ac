// A FUSE file system mounted for one test on a folder of it (bindfs with its refusal options,
// fusefat over a FAT image, the case-folding folder of casefold_fs.py), run in the foreground as a child of the test and
// unmounted at the end. Where the machine has no FUSE device, no right to mount or not the
// program, it is not mounted and says why: the test skips with that reason. What the file system
// writes to its standard error (fusefat a line for each call, megabytes in a test) goes to a file
// of its own, said only where the mount fails.
#pragma once

#include "HangBound.h"
#include "Models/Paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class FuseMount {
public:
    // `arguments` end with the mount point, which must exist.
    FuseMount(const QString &program, const QStringList &arguments) : m_mountPoint(arguments.last())
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_why = QStringLiteral("no usable /dev/fuse here");
            return;
        }
        const QString found = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
        if (found.isEmpty() || !QFileInfo(found).isExecutable()) {
            m_why = program + QStringLiteral(" is not installed (scripts/setup.sh installs it)");
            return;
        }
        m_process.setStandardOutputFile(QProcess::nullDevice());
        if (m_errors.open())
            m_process.setStandardErrorFile(m_errors.fileName());
        m_process.start(found, arguments);
        // Mounted, or the program ended; a program that does neither is hung.
        const QDeadlineTimer deadline(HangBound::milliseconds);
        while (!mounted()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
                m_why = program + QStringLiteral(" could not mount here (no right to mount?): ") +
                        QString::fromLocal8Bit(m_errors.readAll().right(2000)).trimmed();
                return;
            }
            m_process.waitForFinished(20);
        }
        m_mounted = true;
    }
    ~FuseMount()
    {
        if (m_mounted && ::umount2(Paths::toNative(m_mountPoint).constData(), 0) != 0) {
            for (const char *tool : {"fusermount3", "fusermount"})
                if (QProcess::execute(QString::fromLatin1(tool), {QStringLiteral("-u"), m_mountPoint}) == 0)
                    break;
        }
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished();
    }
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    bool isMounted() const { return m_mounted; }
    QString why() const { return m_why; }

    // A FAT image of `megabytes` at `image`, made with mkfs.vfat (of `bits` 12, 16 or 32, or the
    // tool's choice for 0); false where it cannot be made.
    static bool makeFatImage(const QString &image, int megabytes, int bits = 0)
    {
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin", "/usr/bin"});
        QFile file(image);
        if (mkfs.isEmpty() || !file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20))
            return false;
        file.close();
        return QProcess::execute(mkfs, bits ? QStringList{"-F", QString::number(bits), image} : QStringList{image}) == 0;
    }

private:
    // A mount point lies on another device than the folder that holds it.
    bool mounted() const
    {
        struct stat point, parent;
        return ::stat(Paths::toNative(m_mountPoint).constData(), &point) == 0 &&
               ::stat(Paths::toNative(m_mountPoint + QStringLiteral("/..")).constData(), &parent) == 0 &&
               point.st_dev != parent.st_dev;
    }

    const QString m_mountPoint;
    QTemporaryFile m_errors;
    QProcess m_process;
    bool m_mounted = false;
    QString m_why;
};
