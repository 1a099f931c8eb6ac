// A real vsftpd for a test, the second kind of server beside pyftpdlib: it answers LIST only (no
// MLSD) and leaves dot-files out of a plain LIST. Run in the foreground on 127.0.0.1 and a free
// port with a configuration of the test's own, anonymous, optionally with explicit TLS; its
// process group is ended with the fixture. vsftpd refuses a root its users may write to, so the
// served folder itself stays the test's and what lies below it is handed to the "ftp" account:
// tests work in a folder below the root. vsftpd must start as root: elsewhere `skipReason` says
// why the test cannot run.
#pragma once

#include "TestDir.h"
#include "HangBound.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

class Vsftpd {
public:
    static constexpr const char *program = "/usr/sbin/vsftpd";

    // Why vsftpd cannot run here; empty when it can.
    static QString skipReason()
    {
        if (::geteuid() != 0)
            return QStringLiteral("vsftpd starts only as root, and this test runs as another user");
        return {};
    }

    // `root` is served; `certificate`, when given, is a PEM with the certificate and its key and
    // makes TLS required for logins and data. `settings` ("key=value") replace the fixture's own.
    Vsftpd(const QString &root, const QString &certificate = {}, const QStringList &settings = {}) : m_root(root)
    {
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(program))) << "vsftpd is not installed: run scripts/setup.sh";
        const QString empty = m_config.folder(QStringLiteral("empty"));
        QStringList lines{
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "background=NO", "anonymous_enable=YES", "local_enable=NO", "anon_root=" + root,
            "no_anon_password=YES", "write_enable=YES", "anon_upload_enable=YES", "anon_mkdir_write_enable=YES",
            "anon_other_write_enable=YES", "anon_world_readable_only=NO", "anon_umask=022",
            "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
            "secure_chroot_dir=" + empty, "connect_from_port_20=NO", "pasv_enable=YES", "xferlog_enable=YES",
            "xferlog_std_format=NO", "log_ftp_protocol=YES", "vsftpd_log_file=" + m_config("log"),
            "syslog_enable=NO", "use_localtime=NO"};
        if (!certificate.isEmpty())
            lines << "ssl_enable=YES" << "allow_anon_ssl=YES" << "force_anon_logins_ssl=YES"
                  << "force_anon_data_ssl=YES" << "require_ssl_reuse=NO" << "ssl_ciphers=HIGH"
                  << "rsa_cert_file=" + certificate << "rsa_private_key_file=" + certificate;
        for (const QString &setting : settings) {
            const QString key = setting.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            lines.removeIf([&](const QString &line) { return line.startsWith(key); });
            lines << setting;
        }
        handToServer();
        // The free port may be taken by another test's connection before vsftpd binds it: a few tries.
        bool listening = false;
        for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
            m_port = freePort();
            const QString config = m_config.file(QStringLiteral("vsftpd.conf"),
                                                  (lines + QStringList{"listen_port=" + QString::number(m_port)})
                                                          .join('\n')
                                                          .toUtf8() + '\n');
            start(config);
            listening = QTest::qWaitFor([this] { return accepts() || !running(); }, HangBound::milliseconds) && running();
            if (!listening && running()) {
                ::kill(-m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_exited = true;
            }
        }
        EXPECT_TRUE(listening) << "vsftpd did not start: " << m_config.read(QStringLiteral("output")).toStdString();
    }
    ~Vsftpd()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGTERM);
        if (!QTest::qWaitFor([this] { return !running(); }, 5000)) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Vsftpd(const Vsftpd &) = delete;
    Vsftpd &operator=(const Vsftpd &) = delete;

    int port() const { return m_port; }
    // What the test wrote below the served folder belongs to the server's account from now on, so
    // that it can change and delete it; the served folder itself is only readable to it.
    void handToServer() const
    {
        const passwd *account = ::getpwnam("ftp");
        if (!account)
            return;
        (void)::chmod(m_root.toLocal8Bit().constData(), 0755);
        for (const auto &entry : std::filesystem::recursive_directory_iterator(m_root.toStdString()))
            (void)::lchown(entry.path().c_str(), account->pw_uid, account->pw_gid);
    }
    // The commands the server logged so far, in order (the protocol log's "FTP command" lines).
    QStringList commands() const
    {
        const QByteArray marker = "FTP command: Client \"127.0.0.1\", \"";
        QStringList found;
        for (const QByteArray &line : m_config.read(QStringLiteral("log")).split('\n')) {
            const qsizetype mark = line.indexOf(marker);
            if (mark >= 0 && line.endsWith('"'))
                found << QString::fromUtf8(line.mid(mark + marker.size()).chopped(1));
        }
        return found;
    }

private:
    // Started without QProcess, which now and then took this server for ended while it ran. In a
    // process group of its own: the sessions it forks end with it.
    void start(const QString &config)
    {
        m_exited = false;
        const QByteArray programPath(program), configPath = QFile::encodeName(config),
                         output = QFile::encodeName(m_config(QStringLiteral("output")));
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        // Only async-signal-safe calls between fork and exec.
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(programPath.constData(), programPath.constData(), configPath.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    bool running()
    {
        if (m_exited || m_pid <= 0)
            return false;
        m_exited = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        return !m_exited;
    }
    static int freePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(s);
        return port;
    }
    // Listening, as the kernel tells: a trial connection would cost the server a session.
    bool accepts() const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = "0100007F:" + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
                return true;
        }
        return false;
    }

    QString m_root;
    TestDir m_config;
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_port = 0;
};
