// A real FTP or FTPS server for a test: pyftpdlib on 127.0.0.1 and a free port, serving one
// folder to one account, started by the test and gone with it (the script also ends by itself
// when the test dies). Counts the logins it saw, for tests of connection reuse.
#pragma once

#include "Models/Paths.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

struct FtpServerOptions {
    QString user = QStringLiteral("tester");
    QString password = QStringLiteral("secret");
    QString certificate; // PEM with certificate and key: explicit TLS required
    bool noMLSD = false;
    QString listing = QStringLiteral("normal"); // "stall" or "flood" for servers that misbehave
    QString cannedList;                         // LIST answers with this file's bytes
    QString availableBytes;                     // AVBL answers "213 " and this figure
    qint64 dropAfter = -1;  // the connection drops once a file transfer moved this many bytes
    qint64 stallAfter = -1; // a file transfer goes silent once it moved this many bytes
    bool refuseRename = false;
    QString dieOn; // the server ends, unanswered, when this command arrives (a crash at that point)
    // "CMD:N[,N…]": the session in which CMD arrives for the Nth time (counted over the server's
    // life) is closed unanswered, as a server does that has no port left for a data connection.
    QString dropSession;
    QString refuseDataConnection; // this command (e.g. "MLSD") is answered "425 Unable to build data connection: …"
    QString announceSize; // "exact": a download's start names its size; "more": one byte more than it sends
    // As proftpd with ShowSymlinks off: links look like what they lead to, in LIST too; those that
    // lead nowhere are listed nowhere; MLSD gives cdir and pdir lines and proftpd's perm facts; and
    // DELE and RMD are refused ("550 <path>: Permission denied") in a folder of mode 555.
    bool linksAsFolders = false;
    QString hideFacts; // with linksAsFolders, facts left out of MLSD and MLST: "perm", "pdir" (comma list)
    bool foreignParents = false; // with linksAsFolders, pdir lines name a unique fact no folder has
    QString listOptions = QStringLiteral("normal"); // "refuse" LIST -a, or take it for a name ("as-name")
    QString permissions = QStringLiteral("elradfmwMT"); // pyftpdlib's letters: without "d" and "f" a drop-box
    // Where a login lands, as on a server that does not lock its users into their home folder: PWD
    // answers it and relative paths resolve from it, absolute ones from the served folder.
    QString loginFolder = QStringLiteral("/");
    // Rights in single folders and the files right in them, "folder=letters" (the folder relative
    // to the root), as pyftpdlib's per-folder rights.
    QStringList folderPermissions;
    // As proftpd's common rule: the items right in the root refuse RNFR, DELE and RMD ("550 <path>:
    // Operation not permitted"); what they hold renames and deletes freely.
    bool fixedTopItems = false;
    // As pure-ftpd -x: creating or writing a name that begins with a dot (STOR, APPE, MKD, RNTO)
    // is refused with "553 Prohibited file name: <path>".
    bool noDotNames = false;
    // As pure-ftpd: a name written (STOR, MKD, RNTO) with blanks at its start or end is stored with
    // each of them turned into "_", over whatever has that name, without a word.
    bool blankEndsAsUnderscore = false;
    // Folders (relative to the root) listed (LIST, MLSD) as vsftpd lists one it may not open (a
    // drop box): no lines, and "226 Transfer done (but failed to open directory).".
    QStringList unlistable;
    // How those folders are refused: "vsftpd" (as above), "proftpd" (MLSD refused with 550, LIST
    // answered with no lines as done) or "pureftpd" (MLSD refused with 550, LIST answered with no
    // lines and a 226 that says it was unable to read the folder).
    QString unlistableAs = QStringLiteral("vsftpd");
    QString cannedMLSD; // MLSD answers with this file's bytes
    bool noSizeFact = false; // MLSD and MLST give no size fact
    // "text=reply": a STOR of a name holding the text is answered with the reply ("552 Disk quota
    // exceeded."), as a server, or a proxy in front of it, refuses a file for reasons of its own.
    QStringList refuseStore;
    // With a certificate: once a session has stored a file, each later TLS 1.3 data connection is
    // closed right after its handshake and "425 …" follows, as servers that require the login's
    // TLS session to be resumed treat a client that cannot resume it after an upload.
    bool refuseUnresumedData = false;
    // With a certificate: each TLS 1.3 upload keeps only its first this many bytes and ends with
    // "426 Failure reading network stream.", as vsftpd answers when libcurl 7.88 resets a TLS 1.3
    // upload's data connection before the server read all of it.
    qint64 cutTLS13Uploads = -1;
    // With a certificate: the first upload's data connection is reset once it moved this many
    // bytes, while the server goes on as if it had not noticed (a network cut that breaks only the
    // client's side) and holds the file as vsftpd's lock_upload_files does: a STOR of it waits,
    // unanswered, as long as the server runs.
    qint64 holdCutUpload = -1;
    // How PWD names the folder: "quoted" (RFC 959, a quote in it doubled), "unquoted" ("257 /home/u
    // is the current directory."), "unquoted-bare" ("257 /home/u"), "unquoted-fixed" (as "unquoted",
    // but always the login folder, wherever the session stands), "drive" ("C:/home/u"), "relative"
    // ("home/u") or "undoubled-quote" (quoted, a quote in it left single).
    QString pwdForm = QStringLiteral("quoted");
    // With a certificate: the data connections present this other one (PEM with its key).
    QString dataCertificate;
    bool noEPSV = false; // EPSV is refused, as by servers that know only PASV
    // QUIT is logged but never answered, as by a server that hangs.
    bool ignoreQuit = false;
    // The greeting and each reply come this many milliseconds late, as from a server far away.
    int replyDelayMs = 0;
    // As vsftpd and proftpd: names are sent and read as the bytes they have on disk, also where
    // those are not UTF-8 (pyftpdlib on its own sends "?" for such a byte).
    bool namesAsBytes = false;
    // As proftpd: an LF in a name goes out in MLSD as CR LF (LIST sends it as it is).
    bool mlsdBreaksAsCRLF = false;
    // As vsftpd: a session stays in the folder a CWD entered, not in its name, so that a listing of
    // the current folder shows that folder also after it was renamed aside and another one made
    // under its name.
    bool cwdByInode = false;
};

class FtpServer {
public:
    FtpServer(const QString &root, const FtpServerOptions &options = {}) : m_options(options)
    {
        QStringList args{QStringLiteral(QUORIN_TEST_SUPPORT_DIR "/ftp_test_server.py"), QStringLiteral("--root"), root,
                         QStringLiteral("--user"), options.user, QStringLiteral("--password"), options.password,
                         QStringLiteral("--listing"), options.listing, QStringLiteral("--lifetime"),
                         QStringLiteral("600")};
        if (!options.certificate.isEmpty())
            args << QStringLiteral("--cert") << options.certificate;
        if (options.noMLSD)
            args << QStringLiteral("--no-mlsd");
        if (!options.cannedList.isEmpty())
            args << QStringLiteral("--canned-list") << options.cannedList;
        if (!options.availableBytes.isEmpty())
            args << QStringLiteral("--avbl") << options.availableBytes;
        if (options.dropAfter >= 0)
            args << QStringLiteral("--drop-after") << QString::number(options.dropAfter);
        if (options.stallAfter >= 0)
            args << QStringLiteral("--stall-after") << QString::number(options.stallAfter);
        if (options.refuseRename)
            args << QStringLiteral("--refuse-rename");
        if (!options.dieOn.isEmpty())
            args << QStringLiteral("--die-on") << options.dieOn;
        if (!options.dropSession.isEmpty())
            args << QStringLiteral("--drop-session") << options.dropSession;
        if (!options.refuseDataConnection.isEmpty())
            args << QStringLiteral("--refuse-data-connection") << options.refuseDataConnection;
        if (!options.announceSize.isEmpty())
            args << QStringLiteral("--announce-size") << options.announceSize;
        if (options.linksAsFolders)
            args << QStringLiteral("--links-as-folders") << QStringLiteral("--hide-facts") << options.hideFacts;
        if (options.foreignParents)
            args << QStringLiteral("--foreign-pdir");
        args << QStringLiteral("--list-options") << options.listOptions;
        args << QStringLiteral("--perm") << options.permissions;
        // Percent-encoded: an argument cannot carry bytes that are not UTF-8.
        args << QStringLiteral("--login-folder")
             << QString::fromLatin1(Paths::toNative(options.loginFolder).toPercentEncoding("/ \""));
        for (const QString &rule : options.folderPermissions)
            args << QStringLiteral("--folder-perm") << rule;
        if (options.fixedTopItems)
            args << QStringLiteral("--fixed-top-items");
        if (options.noDotNames)
            args << QStringLiteral("--no-dot-names");
        if (options.blankEndsAsUnderscore)
            args << QStringLiteral("--blank-ends-as-underscore");
        for (const QString &folder : options.unlistable)
            args << QStringLiteral("--unlistable") << folder;
        args << QStringLiteral("--unlistable-as") << options.unlistableAs;
        if (!options.cannedMLSD.isEmpty())
            args << QStringLiteral("--canned-mlsd") << options.cannedMLSD;
        if (options.noSizeFact)
            args << QStringLiteral("--no-size-fact");
        for (const QString &rule : options.refuseStore)
            args << QStringLiteral("--refuse-store") << rule;
        if (options.refuseUnresumedData)
            args << QStringLiteral("--refuse-unresumed-data");
        if (options.cutTLS13Uploads >= 0)
            args << QStringLiteral("--cut-tls13-uploads") << QString::number(options.cutTLS13Uploads);
        if (options.holdCutUpload >= 0)
            args << QStringLiteral("--hold-cut-upload") << QString::number(options.holdCutUpload);
        args << QStringLiteral("--pwd-form") << options.pwdForm;
        if (!options.dataCertificate.isEmpty())
            args << QStringLiteral("--data-cert") << options.dataCertificate;
        if (options.noEPSV)
            args << QStringLiteral("--no-epsv");
        if (options.ignoreQuit)
            args << QStringLiteral("--ignore-quit");
        if (options.replyDelayMs > 0)
            args << QStringLiteral("--reply-delay-ms") << QString::number(options.replyDelayMs);
        if (options.namesAsBytes)
            args << QStringLiteral("--names-as-bytes");
        if (options.mlsdBreaksAsCRLF)
            args << QStringLiteral("--mlsd-breaks-as-crlf");
        if (options.cwdByInode)
            args << QStringLiteral("--cwd-by-inode");
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        const bool listening = QTest::qWaitFor([this] { return readOutput(), m_port > 0 || m_process.state() == QProcess::NotRunning; }, HangBound::milliseconds);
        EXPECT_TRUE(listening && m_port > 0) << "the FTP test server did not start";
    }
    ~FtpServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    int port() const { return m_port; }
    // Ends the server at once, as a crash or a pulled cable would for its clients.
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    const FtpServerOptions &options() const { return m_options; }
    int logins()
    {
        m_process.waitForReadyRead(0);
        readOutput();
        return m_logins;
    }
    // Every command the server received so far, in order ("PASS" without its argument); a name's
    // bytes that are not UTF-8 as Paths::fromNative keeps them.
    QStringList commands()
    {
        m_process.waitForReadyRead(0);
        readOutput();
        return m_commands;
    }
    // The commands with one of these verbs, e.g. {"DELE", "RMD"}; waits until the server has
    // logged at least `atLeast` of them.
    QStringList commands(const QStringList &verbs, int atLeast = 0)
    {
        QStringList found;
        (void)QTest::qWaitFor([&] {
            found.clear();
            for (const QString &line : commands())
                if (verbs.contains(line.section(QLatin1Char(' '), 0, 0).toUpper()))
                    found << line;
            return found.size() >= atLeast;
        }, HangBound::milliseconds);
        return found;
    }

private:
    void readOutput()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT "))
                m_port = line.mid(5).toInt();
            else if (line.startsWith("LOGIN "))
                ++m_logins;
            else if (line.startsWith("CMD "))
                m_commands << Paths::fromNative(line.mid(4));
        }
    }

    FtpServerOptions m_options;
    QProcess m_process;
    int m_port = 0;
    int m_logins = 0;
    QStringList m_commands;
};

// A test CA and a server certificate it signed for 127.0.0.1, one it signed for another host
// name, and a self-signed certificate that no CA vouches for; made by openssl in the folder. Paths
// of the PEM files.
struct TestCertificates {
    QString caCertificate;
    QString serverPem;     // certificate and key, signed by the CA
    QString selfSignedPem; // certificate and key, signed by itself
    QString otherHostPem;  // certificate and key, signed by the CA for another host name

    static TestCertificates make(TestDir &dir)
    {
        const auto run = [&](const QStringList &args) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir.path());
            openssl.start(QStringLiteral("openssl"), args);
            const bool done = openssl.waitForFinished(HangBound::milliseconds);
            EXPECT_TRUE(done && openssl.exitCode() == 0) << "openssl " << args.join(' ').toStdString() << ": "
                                                         << openssl.readAllStandardError().toStdString();
        };
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        const QString san = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
        run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                                           "-subj", "/CN=Quorin Test CA"});
        run(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
        dir.file(QStringLiteral("san.ext"), san.toUtf8() + "\n");
        run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
             "server.crt", "-days", "2", "-extfile", "san.ext"});
        run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "self.key", "-out", "self.crt", "-days", "2",
                                                           "-subj", "/CN=127.0.0.1", "-addext", san});
        run(QStringList{"req"} + ec + QStringList{"-keyout", "other.key", "-out", "other.csr", "-subj", "/CN=other.example"});
        dir.file(QStringLiteral("other.ext"), "subjectAltName=DNS:other.example\n");
        run({"x509", "-req", "-in", "other.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
             "other.crt", "-days", "2", "-extfile", "other.ext"});
        dir.file(QStringLiteral("server.pem"), dir.read(QStringLiteral("server.crt")) + dir.read(QStringLiteral("server.key")));
        dir.file(QStringLiteral("self.pem"), dir.read(QStringLiteral("self.crt")) + dir.read(QStringLiteral("self.key")));
        dir.file(QStringLiteral("other.pem"), dir.read(QStringLiteral("other.crt")) + dir.read(QStringLiteral("other.key")));
        return {dir(QStringLiteral("ca.pem")), dir(QStringLiteral("server.pem")), dir(QStringLiteral("self.pem")),
                dir(QStringLiteral("other.pem"))};
    }
};
