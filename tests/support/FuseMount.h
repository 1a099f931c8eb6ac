// A FUSE file system mounted on a folder for as long as the guard lives: bindfs with its refusal
// options over another folder, or fusefat over a FAT image, to see what a copy does on the media
// users carry. Needs /dev/fuse, the program and the right to mount; a test asks isMounted() and
// skips with skipReason() where any of them is missing (a CI machine without /dev/fuse).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class FuseMount {
public:
    // Runs `program` with `arguments`, the last of which is the mount point `folder`.
    FuseMount(const QString &program, const QStringList &arguments, const QString &folder) : m_folder(folder)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason = "no /dev/fuse here";
            return;
        }
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            m_reason = program.toStdString() + " is not installed (scripts/setup.sh installs it)";
            return;
        }
        struct stat before;
        if (::stat(QFile::encodeName(folder).constData(), &before) != 0) {
            m_reason = "no mount point";
            return;
        }
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, arguments);
        // The program goes to the background once the file system is mounted.
        const bool ended = run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
        struct stat after;
        m_mounted = ended && ::stat(QFile::encodeName(folder).constData(), &after) == 0 && after.st_dev != before.st_dev;
        if (!m_mounted)
            m_reason = "could not mount with " + program.toStdString() + ": " + run.readAll().trimmed().toStdString();
    }
    ~FuseMount()
    {
        if (!m_mounted)
            return;
        if (QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_folder}) != 0)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    bool isMounted() const { return m_mounted; }
    const std::string &skipReason() const { return m_reason; }

    // A FAT image of `megabytes` at `image`, made with mkfs.vfat; false where it cannot be made.
    static bool makeFatImage(const QString &image, int megabytes)
    {
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin", "/usr/bin"});
        QFile file(image);
        if (mkfs.isEmpty() || !file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20))
            return false;
        file.close();
        return QProcess::execute(mkfs, {image}) == 0;
    }

private:
    QString m_folder;
    bool m_mounted = false;
    std::string m_reason;
};
