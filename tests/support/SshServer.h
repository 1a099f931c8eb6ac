// An SSH server of the test's own on 127.0.0.1 (the system's sshd on a free port, with a host key
// and a user key made in a temporary folder), and the sshfs mount of one of its folders. Where
// sshd, sshfs or ssh-keygen is missing, or the server does not start, it says why: the test skips
// with that reason.
#pragma once

#include "FuseMount.h"
#include "HangBound.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

class SshServer {
public:
    SshServer()
    {
        const QString sshd = QStringLiteral("/usr/sbin/sshd");
        if (!QFileInfo(sshd).isExecutable() || QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()) {
            m_why = QStringLiteral("sshd is not installed (scripts/setup.sh installs openssh-server)");
            return;
        }
        const passwd *user = ::getpwuid(::getuid());
        if (!m_keys.isValid() || !user) {
            m_why = QStringLiteral("no folder for the keys, or no name for this user");
            return;
        }
        m_user = QString::fromLocal8Bit(user->pw_name);
        for (const char *key : {"host", "user"})
            if (QProcess::execute(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", file(key)}) != 0) {
                m_why = QStringLiteral("ssh-keygen failed");
                return;
            }
        QFile::copy(file("user.pub"), file("authorized"));
        // Run as root, sshd wants its privilege separation folder, which the package's service
        // makes at boot.
        if (::getuid() == 0)
            ::mkdir("/run/sshd", 0755);
        m_port = freePort();
        QFile config(file("sshd_config"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("ListenAddress 127.0.0.1\nPort %1\nHostKey %2\nAuthorizedKeysFile %3\nPidFile none\n"
                                    "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                    "PermitRootLogin prohibit-password\nSubsystem sftp internal-sftp\n")
                         .arg(m_port)
                         .arg(file("host"), file("authorized"))
                         .toLocal8Bit());
        config.close();
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(sshd, {"-D", "-e", "-f", file("sshd_config")});
        // Listening, or ended; a server that does neither is hung.
        const QDeadlineTimer deadline(HangBound::milliseconds);
        while (!accepts(m_port)) {
            if (m_server.state() == QProcess::NotRunning || deadline.hasExpired()) {
                m_why = QStringLiteral("sshd did not start here");
                return;
            }
            m_server.waitForFinished(20);
        }
        m_running = true;
    }
    ~SshServer()
    {
        m_mount.reset();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(20000))
                m_server.kill();
        }
        m_server.waitForFinished();
    }
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Mounts `folder` of this machine, through the server, on `mountPoint` with sshfs; false
    // with why() set where it cannot.
    bool mount(const QString &folder, const QString &mountPoint)
    {
        if (!m_running)
            return false;
        // The mount before goes first: made over it, the new one would be what its unmount takes.
        m_mount.reset();
        m_mount = std::make_unique<FuseMount>(
            QStringLiteral("sshfs"),
            QStringList{"-f", "-p", QString::number(m_port), "-o",
                        "IdentityFile=" + file("user") + ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes",
                        m_user + "@127.0.0.1:" + folder, mountPoint});
        if (!m_mount->isMounted())
            m_why = m_mount->why();
        return m_mount->isMounted();
    }

    bool isRunning() const { return m_running; }
    QString why() const { return m_why; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    // A port nobody listens on now (the system's choice of a free one).
    static quint16 freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        ::close(fd);
        return bound ? ntohs(address.sin_port) : 0;
    }
    static bool accepts(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    QString file(const char *name) const { return m_keys.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_keys;
    QString m_user;
    quint16 m_port = 0;
    QProcess m_server;
    bool m_running = false;
    QString m_why;
    std::unique_ptr<FuseMount> m_mount;
};
