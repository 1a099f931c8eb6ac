// Uploads that must go again against a real server: a TLS 1.3 upload that loses its tail goes again
// under TLS 1.2; the second attempt writes under a name of its own, or deletes what the broken first
// one left under the name, so that it never waits on what that one holds; a second attempt that
// cannot reach the server says what the first left and whether the old file is whole; and a
// failure that sent nothing names no leftover.
#include "Services/Ftp/FTPTreeTransfers.h"

#include "FtpTransferFixture.h"
#include "Models/AppLanguage.h"
#include "Services/Transfer/TransferMeter.h"

#include <QRandomGenerator>

namespace {

// Seconds without a byte after which a transfer that waits on what a cut session holds fails.
constexpr long stallOfAHold = 60;

class FtpUploadRetryTest : public FtpTransferFixture {
protected:
    void SetUp() override
    {
        FtpTransferFixture::SetUp();
        pems = TestCertificates::make(certs);
        FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    }
    void TearDown() override
    {
        FTPCurl::setCertificateAuthorityFile({});
        FTPCurl::setStallTimeoutForTesting(0);
        FtpTransferFixture::TearDown();
    }
    static QByteArray randomBytes(int size, quint32 seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(seed);
        for (char &c : bytes)
            c = char(generator.generate() & 0xff);
        return bytes;
    }
    FtpServerOptions overTLS() const
    {
        FtpServerOptions options;
        options.certificate = pems.serverPem;
        return options;
    }
    static FTPDirectoryLocation tlsSite(FtpServer &server)
    {
        FTPDirectoryLocation site = siteOf(server);
        site.useExplicitTLS = true;
        return site;
    }
    static FTPTransfers::Batch upload(FtpServer &server, const QStringList &sources, const QString &into)
    {
        FTPTransfers::Batch batch;
        batch.localSources = sources;
        batch.destSite = tlsSite(server);
        batch.destPassword = "secret";
        batch.destRemotePath = into;
        batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1);
        return batch;
    }
    // The names of the upload temporaries a folder of the served side holds.
    QStringList temporariesIn(const QString &folder) const
    {
        QStringList found = namesIn(root, folder);
        found.removeIf([](const QString &name) { return !FTPClient::isTemporaryUploadName(name); });
        return found;
    }

    TestDir certs;
    TestCertificates pems;
};

} // namespace

// libcurl 7.88 resets a TLS 1.3 upload's data connection as it closes it, now and then before the
// server has read all of it: vsftpd then answers "426 Failure reading network stream.". The upload
// goes again under TLS 1.2, where that cannot happen, and so do the uploads after it.
TEST_F(FtpUploadRetryTest, ATLS13UploadThatLosesItsTailGoesAgainUnderTLS12)
{
    FtpServerOptions options = overTLS();
    options.cutTLS13Uploads = 64 << 10;
    root.file("pub/p2.bin", "the old p2");
    FtpServer server(root.path(), options);
    QStringList picked;
    QList<QByteArray> sent;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("p%1.bin").arg(i + 1);
        sent << randomBytes((150 + 16 * i) << 10, quint32(i + 1));
        picked << scratch.file(name, sent.last());
    }
    FTPTransfers::Batch batch = upload(server, picked, "/pub");
    batch.overwriteNames = {"p2.bin"};
    batch.existing = {{"p2.bin", false}};
    ASSERT_EQ(outcome(batch), "<no error>");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(root.read(QStringLiteral("pub/p%1.bin").arg(i + 1)) == sent[i]) << "p" << i + 1;
    EXPECT_EQ(namesIn(root, "pub"), (QStringList{"p1.bin", "p2.bin", "p3.bin", "p4.bin"}));
}

// A cut that breaks only this side of the data connection leaves the server writing the first
// attempt's file and holding it (vsftpd's lock_upload_files) until that session ends, minutes
// later. The second attempt writes under a fresh temporary name, and the first one's goes.
TEST_F(FtpUploadRetryTest, ASecondAttemptNeverWaitsOnWhatTheFirstOneHolds)
{
    // A STOR that waits on the hold would stall; this limit makes that a failure, one that a busy
    // machine's pauses of the server never reach.
    FTPCurl::setStallTimeoutForTesting(stallOfAHold);
    FtpServerOptions options = overTLS();
    options.holdCutUpload = 256 << 10;
    root.file("pub/big.bin", "the old copy");
    const QByteArray fresh = randomBytes(16 << 20, 7);
    scratch.file("big.bin", fresh);
    FtpServer server(root.path(), options);
    EXPECT_EQ(failure([&] {
                  FTPClient::uploadFileReplacing(tlsSite(server), scratch("big.bin"), "/pub/big.bin", "secret");
              }),
              "<no error>");
    EXPECT_TRUE(root.read("pub/big.bin") == fresh);
    const QStringList stored = server.commands({"STOR"});
    ASSERT_EQ(stored.size(), 2) << stored.join(", ").toStdString();
    EXPECT_NE(stored[0], stored[1]);
    EXPECT_EQ(temporariesIn("pub"), QStringList{}) << "the first attempt's temporary is removed";
}

// The same cut where the second attempt cannot take a name of its own: a file of a folder the copy
// made, and a new file in a folder that renames nothing. What the first attempt wrote there is
// deleted first, and the new file under that name is not the one the dead session holds.
TEST_F(FtpUploadRetryTest, ASecondAttemptUnderTheSameNameFirstDeletesWhatTheFirstOneLeft)
{
    FTPCurl::setStallTimeoutForTesting(stallOfAHold);
    // Larger than what the system's buffers take ahead of a busy server's reads (about 5 MB on
    // loopback): the cut meets the client while it still sends, not waiting for a reply to a file
    // it already handed over whole.
    const QByteArray fresh = randomBytes(16 << 20, 11);
    scratch.file("tree/big.bin", fresh);
    scratch.file("big.bin", fresh);
    struct Row {
        const char *name;
        const char *source;
        const char *uploaded;
        QStringList permissions;
    } const rows[] = {
        {"a file of an uploaded folder", "tree", "pub/tree/big.bin", {}},
        {"a new file where nothing is renamed", "big.bin", "pub/big.bin", {"pub=elrwd"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestDir served;
        served.file("pub/other.txt", "other");
        FtpServerOptions options = overTLS();
        options.holdCutUpload = 256 << 10;
        options.folderPermissions = row.permissions;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        ASSERT_EQ(outcome(upload(server, {scratch(row.source)}, "/pub")), "<no error>");
        EXPECT_TRUE(served.read(row.uploaded) == fresh);
        const QStringList stored = server.commands({"STOR"});
        ASSERT_EQ(stored.size(), 2) << stored.join(", ").toStdString();
        EXPECT_EQ(stored[0], stored[1]);
    }
}

// The server dies in the middle of an overwrite over TLS: the second attempt under TLS 1.2 cannot
// connect, and the message is the first attempt's: what it may have left on the server, and
// whether the file it was to replace is whole.
TEST_F(FtpUploadRetryTest, ASecondAttemptThatCannotConnectTellsWhatTheFirstLeft)
{
    const QByteArray old = "the old copy\n";
    const QByteArray big = randomBytes(8 << 20, 3);
    scratch.file("save.bin", big);
    for (const bool renames : {true, false}) {
        SCOPED_TRACE(renames ? "the folder renames" : "the folder renames nothing");
        TestDir served;
        served.file("dest/save.bin", old);
        FtpServerOptions options = overTLS();
        if (!renames)
            options.folderPermissions = {"dest=elrw"};
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        const QString message = failure([&] {
            FTPClient::uploadFileReplacing(tlsSite(server), scratch("save.bin"), "/dest/save.bin", "secret",
                                           [&](qint64 done, qint64) {
                                               if (done >= (1 << 20))
                                                   server.stop();
                                               return false;
                                           });
        });
        EXPECT_TRUE(message.startsWith(AppLanguages::localized("ftp.upload_failed").arg("save.bin", "")))
            << message.toStdString();
        EXPECT_FALSE(message.contains("Couldn't connect")) << message.toStdString();
        if (renames) {
            EXPECT_EQ(served.read("dest/save.bin"), old);
            const QStringList left = namesIn(served, "dest");
            ASSERT_EQ(left.size(), 2) << left.join(", ").toStdString();
            const QString temporary = left.first() == "save.bin" ? left.last() : left.first();
            EXPECT_TRUE(message.contains(AppLanguages::localized("ftp.partial_left").arg("/dest/" + temporary)))
                << message.toStdString();
            EXPECT_TRUE(message.contains(AppLanguages::localized("ftp.replaced_file_whole").arg("/dest/save.bin")))
                << message.toStdString();
        } else {
            EXPECT_TRUE(message.contains(AppLanguages::localized("ftp.overwrite_unsafe").arg("/dest")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(AppLanguages::localized("ftp.partial_left").arg("/dest/save.bin")))
                << message.toStdString();
        }
    }
}

// An upload whose first request never got through to the server (its certificate was refused,
// or it died at the question that comes before anything is written) names nothing that could
// remain on it; the hidden form of a temporary a dot-name-refusing server never made above all.
TEST_F(FtpUploadRetryTest, AnUploadThatSentNothingNamesNoLeftover)
{
    scratch.file("one.txt", "one");
    scratch.file("tree/a.txt", "alpha");
    const struct {
        const char *what;
        bool untrusted; // the server's certificate is self-signed
        QString dieOn;  // the server ends at this command
        QString source;
    } rows[] = {
        {"refused certificate, a file", true, {}, "one.txt"},
        {"refused certificate, a folder", true, {}, "tree"},
        {"gone at the rename question, a folder", false, "RNFR", "tree"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestDir served;
        served.folder("pub");
        FtpServerOptions options = overTLS();
        if (row.untrusted)
            options.certificate = pems.selfSignedPem;
        options.dieOn = row.dieOn;
        options.noDotNames = true;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        const QString message = outcome(upload(server, {scratch(row.source)}, "/pub"));
        EXPECT_NE(message, "<no error>");
        EXPECT_FALSE(message.contains("Quorin-upload-")) << message.toStdString();
        EXPECT_EQ(namesIn(served, "pub"), QStringList{});
        if (row.untrusted) {
            EXPECT_FALSE(server.commands().contains("PASS"));
        }
    }
}
