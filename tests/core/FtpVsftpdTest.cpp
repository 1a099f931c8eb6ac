// The FTP client against vsftpd, a server that lists with LIST only and hides dot-files from a
// plain LIST: every name as it is, dot-files in copies and deletes, links deleted and never walked,
// failures that name their item, and explicit TLS with a certificate authority made for the test.
#include "Services/Ftp/FTPTreeTransfers.h"

#include "FtpServerFixture.h"
#include "FtpTransferFixture.h"
#include "Models/Paths.h"
#include "Services/Transfer/TransferMeter.h"
#include "VsftpdFixture.h"

#include <QRegularExpression>

namespace {

class FtpVsftpdTest : public FtpTransferFixture {
protected:
    void SetUp() override
    {
        FtpTransferFixture::SetUp();
        if (const QString reason = Vsftpd::skipReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
    void TearDown() override
    {
        FTPCurl::setCertificateAuthorityFile({});
        FtpTransferFixture::TearDown();
    }
    static FTPDirectoryLocation siteOf(const Vsftpd &server, const QString &path = QStringLiteral("/"))
    {
        FTPDirectoryLocation s;
        s.profileID = QUuid(QStringLiteral("{7c1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.user = QStringLiteral("anonymous");
        s.path = path;
        return s;
    }
    static QStringList paths(const QList<FileEntry> &rows)
    {
        QStringList out;
        for (const FileEntry &e : rows)
            out << *e.zipEntryPath();
        return out;
    }
    FTPTransfers::Batch download(const Vsftpd &server, const QString &remotePath)
    {
        FTPTransfers::Batch batch;
        batch.sourceSite = siteOf(server);
        batch.sourcePassword = QStringLiteral("guest");
        batch.items = {{Paths::lastComponent(remotePath), remotePath, true}};
        batch.destLocal = scratch.path();
        batch.meter = std::make_shared<TransferMeter>(QStringLiteral("COPY"), QString(), 0, 1);
        return batch;
    }
    static constexpr const char *password = "guest";
};

} // namespace

TEST_F(FtpVsftpdTest, EveryNameAndEveryDotFileIsListed)
{
    root.file("pub/ report.txt", "blank");
    root.file("pub/report.txt", "plain");
    root.file("pub/type=file;size=1; fake", "f");
    root.file("pub/.hidden", "h");
    root.folder("pub/sub");
    Vsftpd server(root.path());
    const QList<FileEntry> rows = FTPClient::list(siteOf(server, "/pub"), password, true, FilerSortMode::name, false);
    EXPECT_EQ(paths(rows), (QStringList{"/pub/sub", "/pub/ report.txt", "/pub/.hidden", "/pub/report.txt",
                                        "/pub/type=file;size=1; fake"}));
    EXPECT_TRUE(server.commands().contains("LIST -a")) << server.commands().join(" | ").toStdString();
    EXPECT_FALSE(server.commands().contains("LIST")) << "vsftpd takes the option: never asked twice";

    FTPClient::removeTree(siteOf(server), "/pub/ report.txt", false, password);
    EXPECT_FALSE(root.exists("pub/ report.txt"));
    EXPECT_EQ(root.read("pub/report.txt"), "plain");
}

TEST_F(FtpVsftpdTest, CopiesAndDeletesTakeDotFilesAlong)
{
    root.file("pub/tree/.htaccess", "deny");
    root.file("pub/tree/sub/.keep", "");
    root.file("pub/tree/a.txt", "alpha");
    Vsftpd server(root.path());
    ASSERT_EQ(outcome(download(server, "/pub/tree")), "<no error>");
    // The listing gave every size: no file is asked its size, and each one is held to the size
    // vsftpd announces as it starts sending.
    EXPECT_EQ(server.commands().filter(QRegularExpression("^SIZE ")), QStringList{});
    EXPECT_EQ(scratch.read("tree/.htaccess"), "deny");
    EXPECT_TRUE(scratch.exists("tree/sub/.keep"));
    EXPECT_EQ(scratch.read("tree/a.txt"), "alpha");

    FTPClient::removeTree(siteOf(server), "/pub/tree", true, password);
    EXPECT_FALSE(root.exists("pub/tree"));
}

TEST_F(FtpVsftpdTest, LinksAreDeletedNeverWalkedAndAFailureNamesItsItem)
{
    root.file("pub/keep/precious.txt", "p");
    root.file("pub/doomed/file.txt", "d");
    root.symlink("pub/doomed/link", "../keep");
    root.file("pub/linktree/a.txt", "a");
    root.symlink("pub/linktree/self", ".");
    Vsftpd server(root.path());

    FTPClient::removeTree(siteOf(server), "/pub/doomed", true, password);
    EXPECT_FALSE(root.exists("pub/doomed"));
    EXPECT_EQ(root.read("pub/keep/precious.txt"), "p");

    // vsftpd's LIST says "l" but not whether the link leads to a folder: it is taken as a file,
    // never entered, and the server's refusal of it ends the copy with its own words.
    const QString failure = outcome(download(server, "/pub/linktree"));
    EXPECT_TRUE(failure.startsWith("self: 550 ")) << failure.toStdString();
    EXPECT_EQ(namesIn(scratch), QStringList{}) << "a failed copy leaves nothing";
}

TEST_F(FtpVsftpdTest, ExplicitTLSWithTheTestsOwnAuthority)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    root.file("pub/a.txt", "over tls");
    Vsftpd server(root.path(), pems.serverPem);
    FTPDirectoryLocation site = siteOf(server, "/pub");
    site.useExplicitTLS = true;
    EXPECT_EQ(paths(FTPClient::list(site, password, true, FilerSortMode::name, false)), QStringList{"/pub/a.txt"});
    FTPClient::downloadFile(site, "/pub/a.txt", scratch("a.txt"), password);
    EXPECT_EQ(scratch.read("a.txt"), "over tls");
    FTPClient::uploadFile(site, scratch("a.txt"), "/pub/b.txt", password);
    EXPECT_EQ(root.read("pub/b.txt"), "over tls");

    // Without TLS the server lets no one in.
    site.useExplicitTLS = false;
    EXPECT_NE(failure([&] { FTPClient::list(site, password, true, FilerSortMode::name, false); }), "<no error>");
}
