// The request layer and the listing against a real server (pyftpdlib on 127.0.0.1): MLSD and the
// LIST fallback, names kept exactly, logins reused, wrong passwords, explicit TLS with a trusted
// and an untrusted certificate, transfers, replies, and servers that never finish a listing.
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPCurl.h"

#include "FtpServerFixture.h"
#include "LargestAllocation.h"
#include "Models/AppLanguage.h"
#include "Platform/JobRuntime.h"
#include "TestDir.h"
#include "HangBound.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class FtpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FTPCurl::closeIdleConnections();
        root.file("a.txt", "hello");
        root.file("my  file", "x");
        root.file("notes ", "y");
        root.file(".hidden", "z");
        root.folder("sub");
    }
    void TearDown() override
    {
        FTPCurl::setCertificateAuthorityFile({});
        FTPCurl::setListTimeoutForTesting(0);
        FTPCurl::closeIdleConnections();
    }
    FTPDirectoryLocation site(const FtpServer &server, const QString &path = "/") const
    {
        FTPDirectoryLocation s;
        s.profileID = QUuid("{0f8c2d3e-1a2b-4c5d-8e9f-0123456789ab}");
        s.host = "127.0.0.1";
        s.port = server.port();
        s.user = server.options().user;
        s.path = path;
        return s;
    }
    static QStringList names(const QList<FileEntry> &entries)
    {
        QStringList result;
        for (const FileEntry &e : entries)
            result << e.name;
        return result;
    }
    static QString failure(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const FTPClientError &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    TestDir root;
    TestDir scratch;
};

} // namespace

TEST_F(FtpServerTest, ListsWithMLSDOrLISTKeepingNamesExactly)
{
    for (const bool noMLSD : {false, true}) {
        FtpServerOptions options;
        options.noMLSD = noMLSD;
        FtpServer server(root.path(), options);
        const QList<FileEntry> rows = FTPClient::list(site(server), "secret", false, FilerSortMode::name, false);
        EXPECT_EQ(names(rows), (QStringList{"sub", "a.txt", "my  file", "notes "})) << "without MLSD: " << noMLSD;
        const QList<FileEntry> all = FTPClient::list(site(server), "secret", true, FilerSortMode::name, false);
        EXPECT_TRUE(names(all).contains(".hidden"));
        for (const FileEntry &e : rows) {
            EXPECT_EQ(*e.zipEntryPath(), "/" + e.name);
            // pyftpdlib's MLSD has no owner: the LIST names fill it in.
            EXPECT_NE(e.ownerName(), "-") << e.name.toStdString();
        }
        EXPECT_EQ(rows[1].size, 5);
        EXPECT_EQ(rows[0].size, std::nullopt);

        const QList<FileEntry> inner = FTPClient::list(site(server, "/sub"), "secret", true, FilerSortMode::name, false);
        EXPECT_TRUE(inner.isEmpty());
    }
}

// A server that takes MLSD but cannot build its data connection (proftpd's 425) has MLSD all the
// same: its listing fails, and is never made up from LIST, which lacks the facts the walks' checks
// of links rest on.
TEST_F(FtpServerTest, AnMLSDWhoseDataConnectionFailsIsNotTakenForAServerWithoutMLSD)
{
    FtpServerOptions options;
    options.refuseDataConnection = "MLSD";
    FtpServer server(root.path(), options);
    EXPECT_EQ(failure([&] { FTPClient::listFolder(site(server), "secret"); }),
              "/: 425 Unable to build data connection: Operation not permitted");
    EXPECT_EQ(server.commands({"LIST"}), QStringList{});
}

TEST_F(FtpServerTest, ReusesOneLoginForManyRequests)
{
    for (const bool noMLSD : {false, true}) {
        FtpServerOptions options;
        options.noMLSD = noMLSD; // a refused MLSD must not cost the LIST a login
        FtpServer server(root.path(), options);
        for (int i = 0; i < 5; ++i)
            FTPClient::list(site(server), "secret", false, FilerSortMode::name, false);
        FTPClient::downloadFile(site(server), "/a.txt", scratch("copy.txt"), "secret");
        FTPClient::makeDirectory(site(server), "/made", "secret");
        EXPECT_EQ(server.logins(), 1) << "without MLSD: " << noMLSD;
        FTPClient::quote(site(server), "secret", {FTPClient::command("RMD", "/made")});
    }
}

TEST_F(FtpServerTest, WrongPasswordFailsWithTheServersRefusal)
{
    FtpServer server(root.path());
    const QString message =
        failure([&] { FTPClient::list(site(server), "wrong", false, FilerSortMode::name, false); });
    EXPECT_TRUE(message.contains("530")) << message.toStdString();
    EXPECT_EQ(message, message.trimmed());
}

TEST_F(FtpServerTest, HostileNamesInAListingNeverBecomeRows)
{
    scratch.file("listing.txt", "total 5\r\n"
                                "-rw-r--r-- 1 u g 5 Mar 3 2020 ok\r\n"
                                "-rw-r--r-- 1 u g 5 Mar 3 2020 ../../etc/passwd\r\n"
                                "drwxr-xr-x 1 u g 5 Mar 3 2020 ..\r\n"
                                "-rw-r--r-- 1 u g 5 Mar 3 2020 a/b\r\n"
                                "-rw-r--r-- 1 u g 5 Mar 3 2020 two  blanks \r\n");
    FtpServerOptions options;
    options.cannedList = scratch("listing.txt");
    FtpServer server(root.path(), options);
    const QList<FileEntry> rows = FTPClient::list(site(server, "/sub"), "secret", true, FilerSortMode::name, false);
    EXPECT_EQ(names(rows), (QStringList{"ok", "two  blanks "}));
    EXPECT_EQ(*rows[1].zipEntryPath(), "/sub/two  blanks ");
}

TEST_F(FtpServerTest, ListingThatNeverEndsStopsWithAnError)
{
    {
        // A line without end, to MLSD and to LIST alike: MLSD past its bound is asked again as
        // LIST, and LIST past its bound is refused, saying so.
        FtpServerOptions options;
        options.listing = "flood";
        FtpServer server(root.path(), options);
        FTPClient::setListingByteCapsForTesting(2 << 20, 4 << 20);
        EXPECT_EQ(failure([&] { FTPClient::list(site(server), "secret", false, FilerSortMode::name, false); }),
                  "/: " + AppLanguages::localized("ftp.listing_too_large").arg(4));
        EXPECT_EQ(server.commands({"MLSD", "LIST"}), (QStringList{"MLSD", "LIST -a"}));
        FTPClient::setListingByteCapsForTesting(0, 0);
    }
    {
        FtpServerOptions options;
        options.listing = "stall";
        FtpServer server(root.path(), options);
        FTPCurl::setListTimeoutForTesting(2);
        const QString message =
            failure([&] { FTPClient::list(site(server), "secret", false, FilerSortMode::name, false); });
        EXPECT_TRUE(message.contains("timed out", Qt::CaseInsensitive)) << message.toStdString();
    }
}

// A real folder lists whole, however big: 150,000 entries of proftpd's MLSD lines (171 bytes each
// for a 39-character name, 25 MB in all), which a bound of 16 MB or 100,000 entries refused. Its
// facts name each owner, so no LIST follows.
TEST_F(FtpServerTest, AFolderOfManyEntriesListsWhole)
{
    constexpr int count = 150000;
    QByteArray body;
    body.reserve(qsizetype(count) * 180);
    for (int i = 0; i < count; ++i)
        body += "modify=20261216214902;perm=adfr;size=0;type=file;unique=FE00UAF" + QByteArray::number(i) +
                ";UNIX.group=0;UNIX.groupname=nogroup;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=ftp; listing-entry-" +
                QByteArray::number(i).rightJustified(21, '0') + ".txt\r\n";
    scratch.file("mlsd.txt", body);
    FtpServerOptions options;
    options.cannedMLSD = scratch("mlsd.txt");
    FtpServer server(root.path(), options);
    const QList<FileEntry> rows = FTPClient::list(site(server, "/sub"), "secret", true, FilerSortMode::name, false);
    ASSERT_EQ(rows.size(), count);
    EXPECT_EQ(rows.first().name, "listing-entry-000000000000000000000.txt");
    EXPECT_EQ(rows.last().name, "listing-entry-000000000000000149999.txt");
    EXPECT_EQ(*rows.last().zipEntryPath(), "/sub/listing-entry-000000000000000149999.txt");
    EXPECT_EQ(rows.last().ownerName(), "ftp");
    EXPECT_EQ(rows.last().groupName(), "nogroup");
    EXPECT_EQ(server.commands({"MLSD", "LIST"}), QStringList{"MLSD"});
}

// What a listing costs follows the distinct entries a server lists, not the lines it sends: a
// name sent two million times is one row; an answer to MLSD past its bound is asked again as
// LIST; a flood of 64 MB of distinct entries is refused as too many entries, within a bounded
// memory.
TEST_F(FtpServerTest, AHostileListingIsBoundedByItsEntriesNotItsLines)
{
    // One line of facts makes it an answer to MLSD; the rest are tiny lines.
    const auto repeated = [](const QByteArray &line, qint64 bytes) {
        return "type=file; first\r\n" + line.repeated(int(bytes / line.size()));
    };
    QByteArray distinct;
    distinct.reserve(qsizetype(64) << 20);
    for (int i = 0; distinct.size() < (qsizetype(64) << 20); ++i)
        distinct += "type=file; n" + QByteArray::number(i) + "\r\n";
    const QString tooMany = AppLanguages::localized("ftp.listing_too_many");
    const struct {
        const char *what;
        QByteArray body;
        qint64 mlsdCap;  // 0: the standard one
        QString outcome; // the rows' names, or the start of the failure
        QStringList commands;
    } cases[] = {
        {"one name sent 2 million times", repeated("; a\r\n", 10 << 20), 0, "a|first", {"MLSD", "LIST -a"}},
        {"an answer to MLSD past its bound", repeated("; a\r\n", 4 << 20), 2 << 20, ".hidden|a.txt|my  file|notes |sub",
         {"MLSD", "LIST -a"}},
        {"64 MB of distinct entries", distinct, 0, "/: " + tooMany.left(tooMany.indexOf("%L1")), {"MLSD"}},
    };
    for (const auto &c : cases) {
        scratch.file("mlsd.txt", c.body);
        FtpServerOptions options;
        options.cannedMLSD = scratch("mlsd.txt");
        FtpServer server(root.path(), options);
        FTPClient::setListingByteCapsForTesting(c.mlsdCap, 0);
        QString outcome;
        LargestAllocation probe;
        try {
            QStringList listed = names(FTPClient::list(site(server), "secret", true, FilerSortMode::name, false));
            listed.sort();
            outcome = listed.size() > 10 ? QStringLiteral("%1 rows").arg(listed.size()) : listed.join('|');
        } catch (const FTPClientError &e) {
            outcome = e.message();
        }
        const std::size_t allocated = probe.total();
        FTPClient::setListingByteCapsForTesting(0, 0);
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << c.what << ": " << outcome.toStdString();
        EXPECT_EQ(server.commands({"MLSD", "LIST"}), c.commands) << c.what;
        if (LargestAllocation::available()) {
            EXPECT_LT(allocated, std::size_t(1) << 30) << c.what;
        }
        FTPCurl::closeIdleConnections();
    }
}

// Where MLSD names each owner and group, or gives its numbers for them, the listing is that one
// request, showing what it gave; only where it names none (pyftpdlib) LIST follows for the names.
TEST_F(FtpServerTest, OwnersComeFromTheFactsEachServerGives)
{
    const struct {
        const char *server;
        QByteArray mlsd; // empty: the test server's own MLSD
        QString owner, group;
        QStringList commands;
    } cases[] = {
        {"proftpd",
         "modify=20261216215432;perm=adfr;size=4;type=file;unique=FE00UAF6040;UNIX.group=0;UNIX.groupname=nogroup;"
         "UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=ftp; a.txt\r\n",
         "ftp", "nogroup", {"MLSD"}},
        {"pure-ftpd", "type=file;size=4;modify=20261216215432;UNIX.mode=0644;UNIX.uid=1000;UNIX.gid=100;unique=fe00gaf6040; a.txt\r\n",
         "1000", "100", {"MLSD"}},
        {"pyftpdlib", {}, "", "", {"MLSD", "LIST -a"}},
    };
    for (const auto &c : cases) {
        if (!c.mlsd.isEmpty())
            scratch.file("mlsd.txt", c.mlsd);
        FtpServerOptions options;
        options.cannedMLSD = c.mlsd.isEmpty() ? QString() : scratch("mlsd.txt");
        FtpServer server(root.path(), options);
        const QList<FileEntry> rows = FTPClient::list(site(server), "secret", true, FilerSortMode::name, false);
        const auto a = std::find_if(rows.cbegin(), rows.cend(), [](const FileEntry &e) { return e.name == "a.txt"; });
        ASSERT_NE(a, rows.cend()) << c.server;
        // pyftpdlib's LIST names the account that made the file.
        EXPECT_EQ(a->ownerName(), c.owner.isEmpty() ? QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name) : c.owner)
            << c.server;
        if (!c.group.isEmpty()) {
            EXPECT_EQ(a->groupName(), c.group) << c.server;
        } else {
            EXPECT_NE(a->groupName(), "-") << c.server;
        }
        EXPECT_EQ(server.commands({"MLSD", "LIST"}), c.commands) << c.server;
        FTPCurl::closeIdleConnections();
    }
}

// Every server's way of refusing to list a folder it may not read is said as such, and marked so
// that an upload knows nothing of what the folder holds; an empty folder there stays empty.
TEST_F(FtpServerTest, AFolderTheServerWillNotReadIsSaidUnlistableInEachServersWords)
{
    root.file("box/a.txt", "theirs");
    const struct {
        const char *server;
        const char *words;
    } cases[] = {
        {"vsftpd", "226 Transfer done (but failed to open directory)."},
        {"proftpd", "550 Unable to handle command"},
        {"pureftpd", "226 Sorry, we were unable to read [.]"},
    };
    for (const auto &c : cases) {
        FtpServerOptions options;
        options.unlistable = {"box"};
        options.unlistableAs = c.server;
        FtpServer server(root.path(), options);
        EXPECT_TRUE(FTPClient::list(site(server, "/sub"), "secret", true, FilerSortMode::name, false).isEmpty())
            << c.server;
        bool unlistable = false;
        QString message = "<no error>";
        try {
            FTPClient::listFolder(site(server, "/box"), "secret");
        } catch (const FTPClientError &e) {
            message = e.message();
            unlistable = e.folderUnlistable();
        }
        EXPECT_EQ(message, "box: " + AppLanguages::localized("ftp.list_refused").arg(c.words)) << c.server;
        EXPECT_TRUE(unlistable) << c.server;
        FTPCurl::closeIdleConnections();
    }
}

// A path with an empty piece is entered as it is, by the one CWD each listing sends (its LIST for
// owner names follows on the same connection, still there): its MLSD answer stands, on one login.
TEST_F(FtpServerTest, APathWithAnEmptyPieceKeepsItsMLSDListing)
{
    root.file("a/b/c.txt", "c");
    FtpServer server(root.path());
    for (int i = 0; i < 3; ++i) {
        const FTPClient::FTPFolderListing listing = FTPClient::listFolder(site(server, "/a//b"), "secret");
        ASSERT_EQ(listing.items.size(), 1);
        EXPECT_EQ(listing.items[0].name, "c.txt");
        EXPECT_TRUE(listing.items[0].perm.has_value()) << "the MLSD facts were lost";
    }
    EXPECT_EQ(server.logins(), 1);
    EXPECT_EQ(server.commands({"CWD"}), QStringList(3, "CWD /a//b"));
}

TEST_F(FtpServerTest, CancelStopsAListingOnTheMayHangLane)
{
    FtpServerOptions options;
    options.listing = "stall";
    FtpServer server(root.path(), options);
    // Far beyond the test's wait: only the cancel can end the request in time.
    FTPCurl::setListTimeoutForTesting(3600);
    QObject context;
    std::atomic<bool> started = false, ended = false;
    const FTPDirectoryLocation where = site(server);
    const CancelToken token = Jobs::run<int>(
        &context, JobLane::mayHang,
        [&, where](const CancelToken &t) {
            started = true;
            try {
                FTPClient::list(where, "secret", false, FilerSortMode::name, false, &t);
            } catch (const FTPClientError &) {
            }
            ended = true;
            return 0;
        },
        [](JobResult<int>) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() && server.logins() > 0; }, HangBound::milliseconds));
    token.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, HangBound::milliseconds));
}

TEST_F(FtpServerTest, ExplicitTLSTrustsOnlyTheGivenAuthority)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    FtpServerOptions options;
    options.certificate = pems.serverPem;
    FtpServer server(root.path(), options);
    FTPDirectoryLocation s = site(server);
    s.useExplicitTLS = true;
    EXPECT_EQ(names(FTPClient::list(s, "secret", false, FilerSortMode::name, false)).size(), 4);
    FTPClient::uploadFile(s, root("a.txt"), "/sub/up.txt", "secret");
    EXPECT_EQ(root.read("sub/up.txt"), "hello");
}

// Where every TLS data connection must resume the login's session, the connection after an upload
// is refused; such a server may close it before its refusal is read, so that the next upload
// breaks off as it sends. Either way the upload goes again, as it would on a fresh session.
TEST_F(FtpServerTest, UploadsGoOnWhereAServerRefusesADataConnectionThatDidNotResumeTheSession)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    FtpServerOptions options;
    options.certificate = pems.serverPem;
    options.refuseUnresumedData = true;
    FtpServer server(root.path(), options);
    FTPDirectoryLocation s = site(server);
    s.useExplicitTLS = true;
    // Large enough that the sending fails before the refusal comes.
    const QByteArray big(24 << 20, 'b');
    scratch.file("big.bin", big);
    FTPClient::uploadFile(s, root("a.txt"), "/sub/first.txt", "secret");
    EXPECT_EQ(failure([&] { FTPClient::uploadFile(s, scratch("big.bin"), "/sub/big.bin", "secret"); }), "<no error>");
    EXPECT_TRUE(root.read("sub/big.bin") == big);
    EXPECT_EQ(failure([&] { FTPClient::uploadFile(s, root("a.txt"), "/sub/third.txt", "secret"); }), "<no error>");
    EXPECT_EQ(root.read("sub/third.txt"), "hello");
}

// A TLS profile that cannot have TLS says why in words of its own, not in the server's answer to
// AUTH (which reads as a wrong password) nor in OpenSSL's alone, and sends no password. The hint
// to trust an authority of one's own stands only where that would help.
TEST_F(FtpServerTest, ATLSProfileThatGetsNoTrustedTLSSaysWhyAndSendsNoPassword)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    const QString noPassword = " " + AppLanguages::localized("ftp.no_password_sent");
    const QString ownAuthority = " " + AppLanguages::localized("ftp.certificate_own_authority");
    const auto untrusted = [](const char *reason) {
        return "/: " + AppLanguages::localized("ftp.certificate_untrusted").arg(AppLanguages::localized(reason));
    };
    const struct {
        const char *what;
        QString serverPem;
        QString trusted; // the authorities trusted; empty for the system's
        QString expected;
    } rows[] = {
        {"a self-signed certificate", pems.selfSignedPem, pems.caCertificate,
         untrusted("ftp.certificate_self_signed") + noPassword + ownAuthority},
        {"an authority the system does not know", pems.serverPem, {},
         untrusted("ftp.certificate_unknown_authority") + noPassword + ownAuthority},
        {"a certificate for another host name", pems.otherHostPem, pems.caCertificate,
         untrusted("ftp.certificate_other_host") + noPassword},
        {"a server without TLS", {}, pems.caCertificate,
         "/: " + AppLanguages::localized("ftp.tls_not_offered").arg("500 Command \"AUTH\" not understood.")},
    };
    for (const auto &row : rows) {
        FTPCurl::closeIdleConnections();
        FTPCurl::setCertificateAuthorityFile(row.trusted);
        FtpServerOptions options;
        options.certificate = row.serverPem;
        FtpServer server(root.path(), options);
        FTPDirectoryLocation s = site(server);
        s.useExplicitTLS = true;
        EXPECT_EQ(failure([&] { FTPClient::list(s, "secret", false, FilerSortMode::name, false); }), row.expected)
            << row.what;
        EXPECT_FALSE(server.commands().contains("PASS")) << row.what;
    }
}

// A data connection whose certificate is refused comes after the password went over the trusted
// control connection: the message must not say that none was sent, and it says why, also where
// the server offers EPSV (libcurl then reports a confused passive-mode reply in the refusal's place).
TEST_F(FtpServerTest, ARefusedDataConnectionCertificateDoesNotClaimThePasswordStayedHere)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    const QString expected = "/: " +
                             AppLanguages::localized("ftp.certificate_untrusted")
                                 .arg(AppLanguages::localized("ftp.certificate_self_signed")) +
                             " " + AppLanguages::localized("ftp.certificate_own_authority");
    for (const bool epsv : {false, true}) {
        SCOPED_TRACE(epsv ? "EPSV" : "PASV only");
        FtpServerOptions options;
        options.certificate = pems.serverPem;
        options.dataCertificate = pems.selfSignedPem;
        options.noEPSV = !epsv;
        FtpServer server(root.path(), options);
        FTPCurl::closeIdleConnections();
        FTPDirectoryLocation s = site(server);
        s.useExplicitTLS = true;
        // On a new connection and on the kept one.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(failure([&] { FTPClient::list(s, "secret", false, FilerSortMode::name, false); }), expected)
                << "round " << round;
        }
        EXPECT_TRUE(server.commands().contains("PASS"));
    }
}

// A transfer whose server goes silent ends in the program's words, not libcurl's.
TEST_F(FtpServerTest, AStalledTransferSaysSoInTheUsersLanguage)
{
    FTPCurl::setStallTimeoutForTesting(2);
    FtpServerOptions options;
    options.stallAfter = 64 << 10;
    FtpServer server(root.path(), options);
    root.file("big.bin", QByteArray(1 << 20, 'b'));
    const QString stalled = AppLanguages::localized("ftp.stalled").arg(2);
    EXPECT_EQ(failure([&] { FTPClient::downloadFile(site(server), "/big.bin", scratch("big.bin"), "secret"); }),
              "big.bin: " + stalled);
    // An upload small enough to sit whole in the socket buffers waits for a reply instead.
    for (const int size : {256 << 10, 8 << 20}) {
        scratch.file("up.bin", QByteArray(size, 'u'));
        EXPECT_EQ(failure([&] { FTPClient::uploadFile(site(server), scratch("up.bin"), "/up.bin", "secret"); }),
                  AppLanguages::localized("ftp.upload_failed").arg("up.bin", stalled))
            << size << " bytes";
    }
    FTPCurl::setStallTimeoutForTesting(0);
}

TEST_F(FtpServerTest, TransfersReportProgressAndAFailedDownloadLeavesNoFile)
{
    FtpServer server(root.path());
    const QByteArray big(3 << 20, 'q');
    root.file("big.bin", big);
    qint64 lastDone = 0, lastTotal = 0;
    const QString local = scratch("big.bin");
    FTPClient::downloadFile(site(server), "/big.bin", local, "secret", [&](qint64 done, qint64 total) {
        lastDone = std::max(lastDone, done);
        lastTotal = std::max(lastTotal, total);
        return false;
    });
    EXPECT_EQ(scratch.read("big.bin"), big);
    EXPECT_EQ(lastDone, big.size());

    qint64 sent = 0;
    FTPClient::uploadFile(site(server), local, "/sub/big up.bin", "secret", [&](qint64 done, qint64) {
        sent = std::max(sent, done);
        return false;
    });
    EXPECT_EQ(root.read("sub/big up.bin"), big);
    EXPECT_EQ(sent, big.size());

    scratch.file("old.txt", "old");
    EXPECT_NE(failure([&] { FTPClient::downloadFile(site(server), "/missing", scratch("old.txt"), "secret"); }),
              "<no error>");
    EXPECT_FALSE(scratch.exists("old.txt"));
    // Stopped by its progress callback: no partial file either.
    EXPECT_NE(failure([&] {
                  FTPClient::downloadFile(site(server), "/big.bin", scratch("stopped.bin"), "secret",
                                          [](qint64 done, qint64) { return done > 0; });
              }),
              "<no error>");
    EXPECT_FALSE(scratch.exists("stopped.bin"));
}

TEST_F(FtpServerTest, ACancelledTransferStopsAndTheAccountStaysUsable)
{
    FtpServer server(root.path());
    const QByteArray big(8 << 20, 'c');
    root.file("big.bin", big);
    scratch.file("up.bin", big);
    // Cancelled at the transfer's first progress report: mid-request, before it can finish.
    const auto cancelled = [&](const std::function<void(const FTPClient::ByteProgress &, const CancelToken *)> &run) {
        const CancelToken token;
        return failure([&] { run([&](qint64, qint64) { return token.cancel(), false; }, &token); });
    };
    EXPECT_NE(cancelled([&](const FTPClient::ByteProgress &p, const CancelToken *t) {
                  FTPClient::downloadFile(site(server), "/big.bin", scratch("cut.bin"), "secret", p, t);
              }),
              "<no error>");
    EXPECT_FALSE(scratch.exists("cut.bin"));
    EXPECT_NE(cancelled([&](const FTPClient::ByteProgress &p, const CancelToken *t) {
                  FTPClient::uploadFile(site(server), scratch("up.bin"), "/sub/up.bin", "secret", p, t);
              }),
              "<no error>");
    // The handles that were cut off serve the account's next requests in full.
    for (int i = 0; i < 2; ++i) {
        FTPClient::downloadFile(site(server), "/big.bin", scratch("whole.bin"), "secret");
        EXPECT_EQ(scratch.read("whole.bin"), big);
        FTPClient::uploadFile(site(server), scratch("up.bin"), "/sub/up.bin", "secret");
        EXPECT_EQ(root.read("sub/up.bin"), big);
    }
}

TEST_F(FtpServerTest, CommandsAndTheirReplies)
{
    FtpServer server(root.path());
    FTPClient::makeDirectory(site(server), "new dir/", "secret");
    EXPECT_TRUE(root.exists("new dir"));
    // Only the reply to the command comes back, never the greeting or the login's replies.
    const std::optional<QString> reply = FTPClient::quoteReply(site(server), "secret", "NOOP");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->startsWith("200")) << reply->toStdString();
    EXPECT_FALSE(reply->contains("230"));
    const std::optional<QString> refused = FTPClient::quoteReply(site(server), "secret", "AVBL");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("500")) << refused->toStdString();
    EXPECT_EQ(FTPClient::availableBytes(site(server), "secret"), std::nullopt);

    // The second of two commands is not sent after the first was refused.
    EXPECT_NE(failure([&] {
                  FTPClient::quote(site(server), "secret",
                                   {FTPClient::command("RMD", "/missing"), FTPClient::command("MKD", "/later")});
              }),
              "<no error>");
    EXPECT_FALSE(root.exists("later"));
    // A line break in a path never reaches the server.
    EXPECT_THROW(FTPClient::makeDirectory(site(server), "/x\r\nDELE /a.txt", "secret"), FTPClientError);
    EXPECT_THROW(FTPClient::list(site(server, "/sub\r\nDELE /a.txt"), "secret", false, FilerSortMode::name, false),
                 FTPClientError);
    EXPECT_TRUE(root.exists("a.txt"));
    EXPECT_EQ(FTPClient::command("DELE", "/a.txt"), "DELE /a.txt");
}

TEST_F(FtpServerTest, APathEndingInABlankKeepsTheServersReply)
{
    // The reply is the one to the command as sent, blank included.
    FtpServer server(root.path());
    root.file("tb /inside.txt", "i");
    const std::optional<QString> reply =
        FTPClient::quoteReply(site(server), "secret", FTPClient::command("DELE", "/tb "));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->startsWith("550 ")) << reply->toStdString();
    // So a tree delete tells the folder from a link, and a refusal comes in the server's words.
    for (const QString rights : {"elradfmwMT", "elr"}) {
        SCOPED_TRACE(rights.toStdString());
        TestDir served;
        served.folder("tb ");
        FtpServerOptions options;
        options.permissions = rights;
        FtpServer limited(served.path(), options);
        const QString message = failure([&] { FTPClient::removeTree(site(limited), "/tb ", true, "secret"); });
        if (rights.contains('d')) {
            EXPECT_EQ(message, "<no error>");
            EXPECT_FALSE(served.exists("tb "));
        } else {
            EXPECT_EQ(message, "tb : 550 Not enough privileges.");
        }
    }
    FTPClient::removeTree(site(server), "/tb ", true, "secret");
    EXPECT_FALSE(root.exists("tb "));
}

TEST_F(FtpServerTest, AListOnlyServersNamesStayExactlyAsTheyAre)
{
    // A name with a leading blank, its twin without one, and a name that reads like MLSD facts.
    root.file(" report.txt", "blank");
    root.file("report.txt", "plain");
    root.file("type=file;size=1; fake", "f");
    FtpServerOptions options;
    options.noMLSD = true;
    FtpServer server(root.path(), options);
    const QList<FileEntry> rows = FTPClient::list(site(server), "secret", false, FilerSortMode::name, false);
    QStringList paths;
    for (const FileEntry &e : rows)
        paths << *e.zipEntryPath();
    EXPECT_EQ(paths, (QStringList{"/sub", "/ report.txt", "/a.txt", "/my  file", "/notes ", "/report.txt",
                                  "/type=file;size=1; fake"}));

    FTPClient::removeTree(site(server), "/ report.txt", false, "secret");
    EXPECT_FALSE(root.exists(" report.txt"));
    EXPECT_EQ(root.read("report.txt"), "plain");
}

TEST_F(FtpServerTest, DotFilesAreAskedForOnceAndLISTAloneWhereTheOptionIsNotUnderstood)
{
    struct Row {
        const char *options; // how the server takes "LIST -a"
        QStringList lists;   // the LIST commands three listings send
    };
    const Row rows[] = {
        {"normal", {"LIST -a", "LIST -a", "LIST -a", "LIST -a"}},
        {"refuse", {"LIST -a", "LIST", "LIST", "LIST", "LIST"}},
        {"as-name", {"LIST -a", "LIST", "LIST", "LIST", "LIST"}},
    };
    root.file("sub/inner", "i");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.options);
        FTPCurl::closeIdleConnections();
        FtpServerOptions options;
        options.noMLSD = true;
        options.listOptions = row.options;
        FtpServer server(root.path(), options);
        for (const QString &folder : {QStringLiteral("/"), QStringLiteral("/sub"), QStringLiteral("/")})
            FTPClient::list(site(server, folder), "secret", true, FilerSortMode::name, false);
        EXPECT_EQ(names(FTPClient::list(site(server), "secret", true, FilerSortMode::name, false)).size(), 5);
        EXPECT_EQ(server.commands({"LIST"}).mid(0, row.lists.size()), row.lists);
    }
}

TEST_F(FtpServerTest, AServerThatHangsUpAtOnceIsSaidToHaveClosedTheConnection)
{
    // Accepts every connection and closes it before a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::atomic<bool> done = false;
    std::thread hangUp([&] {
        while (!done) {
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0)
                ::close(::accept(listener, nullptr, nullptr));
        }
    });
    FTPDirectoryLocation s;
    s.host = "127.0.0.1";
    s.port = ntohs(address.sin_port);
    s.user = "tester";
    s.path = "/pub";
    const QString message = failure([&] { FTPClient::list(s, "secret", false, FilerSortMode::name, false); });
    done = true;
    hangUp.join();
    ::close(listener);
    EXPECT_EQ(message, "pub: " + AppLanguages::localized("ftp.server_closed"));
}
