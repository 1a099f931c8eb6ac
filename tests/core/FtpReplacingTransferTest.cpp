// Overwriting one file on either side against a real server: the old copy stays whole until the
// new one is complete, whether the transfer succeeds, is cancelled, or the server drops the
// connection part way; a server that refuses the final rename is named with the temporary.
#include "Services/Ftp/FTPClient.h"

#include "FtpTransferFixture.h"
#include "Models/AppLanguage.h"
#include "Platform/JobRuntime.h"
#include "SmallVolume.h"

namespace {

class FtpReplacingTransferTest : public FtpTransferFixture {
protected:
    const QByteArray oldBytes = QByteArray("the old copy\n").repeated(10);
    const QByteArray newBytes = QByteArray(3 << 20, 'n');
};

// How a transfer ends early: the server drops the connection or goes silent, or the user cancels.
enum class Cut { dropped, stalled, cancelled };

} // namespace

TEST_F(FtpReplacingTransferTest, ReplacesBothWaysLeavingNoTemporary)
{
    FtpServer server(root.path());
    root.file("pub/r.bin", newBytes);
    scratch.file("r.bin", oldBytes);
    FTPClient::downloadFileReplacing(siteOf(server), "/pub/r.bin", scratch("r.bin"), "secret");
    EXPECT_TRUE(scratch.read("r.bin") == newBytes);
    EXPECT_EQ(namesIn(scratch), QStringList{"r.bin"});

    root.file("pub/up.txt", oldBytes);
    scratch.file("up.txt", "fresh");
    FTPClient::uploadFileReplacing(siteOf(server), scratch("up.txt"), "/pub/up.txt", "secret");
    EXPECT_EQ(root.read("pub/up.txt"), "fresh");
    EXPECT_EQ(namesIn(root, "pub"), (QStringList{"r.bin", "up.txt"}));
    // The server is asked first whether it renames in the folder; the question changes nothing.
    const QStringList renames = server.commands({"RNFR", "RNTO"}, 3);
    ASSERT_EQ(renames.size(), 3);
    EXPECT_EQ(renames[0], "RNFR /pub");
    EXPECT_TRUE(renames[1].startsWith("RNFR /pub/.Quorin-upload-")) << renames[1].toStdString();
    EXPECT_EQ(renames[2], "RNTO /pub/up.txt");
}

TEST_F(FtpReplacingTransferTest, AnInterruptedTransferLeavesTheOldCopiesWhole)
{
    FTPCurl::setStallTimeoutForTesting(2);
    for (const Cut cut : {Cut::dropped, Cut::stalled, Cut::cancelled}) {
        SCOPED_TRACE(cut == Cut::dropped ? "dropped by the server" : cut == Cut::stalled ? "silent server" : "cancelled");
        TestDir served, local;
        FtpServerOptions options;
        if (cut == Cut::dropped)
            options.dropAfter = 256 << 10;
        if (cut == Cut::stalled)
            options.stallAfter = 256 << 10;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        served.file("big.bin", newBytes);
        served.file("target.bin", oldBytes);
        local.file("big.bin", newBytes);
        local.file("target.bin", oldBytes);
        const CancelToken token;
        const FTPClient::ByteProgress progress = [&](qint64 done, qint64) {
            if (cut == Cut::cancelled && done >= (256 << 10))
                token.cancel();
            return false;
        };

        EXPECT_NE(failure([&] {
                      FTPClient::downloadFileReplacing(siteOf(server), "/big.bin", local("target.bin"), "secret",
                                                       progress, &token);
                  }),
                  "<no error>");
        EXPECT_TRUE(local.read("target.bin") == oldBytes);
        EXPECT_EQ(namesIn(local), (QStringList{"big.bin", "target.bin"}));

        EXPECT_NE(failure([&] {
                      FTPClient::uploadFileReplacing(siteOf(server), local("big.bin"), "/target.bin", "secret",
                                                     progress, &token);
                  }),
                  "<no error>");
        EXPECT_TRUE(served.read("target.bin") == oldBytes);
        // The temporary is gone once the server let go of it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return namesIn(served) == QStringList({"big.bin", "target.bin"}); }, 10000))
            << namesIn(served).join(", ").toStdString();
    }
    FTPCurl::setStallTimeoutForTesting(0);
}

TEST_F(FtpReplacingTransferTest, ARefusedRenameKeepsTheOldFileAndNamesTheTemporary)
{
    FtpServerOptions options;
    options.refuseRename = true;
    FtpServer server(root.path(), options);
    root.file("keep.txt", oldBytes);
    scratch.file("keep.txt", "fresh");
    const QString message = failure(
        [&] { FTPClient::uploadFileReplacing(siteOf(server), scratch("keep.txt"), "/keep.txt", "secret"); });
    EXPECT_EQ(root.read("keep.txt"), oldBytes);
    const QStringList names = namesIn(root);
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    const QString temporary = names.first() == "keep.txt" ? names.last() : names.first();
    EXPECT_EQ(root.read(temporary), "fresh");
    EXPECT_TRUE(message.contains("/" + temporary)) << message.toStdString();
    EXPECT_TRUE(message.contains("/keep.txt")) << message.toStdString();
}

TEST_F(FtpReplacingTransferTest, AnUploadToAServerThatIsGoneSaysSoAndNamesWhatMayRemain)
{
    scratch.file("save.txt", newBytes);
    for (const bool midway : {false, true}) {
        SCOPED_TRACE(midway ? "the server dies midway" : "the server is gone beforehand");
        TestDir served;
        FtpServerOptions options;
        options.stallAfter = 256 << 10;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        if (!midway)
            server.stop();
        const QString message = failure([&] {
            FTPClient::uploadFileReplacing(siteOf(server), scratch("save.txt"), "/save.txt", "secret",
                                           [&](qint64 done, qint64) {
                                               if (done >= (256 << 10))
                                                   server.stop();
                                               return false;
                                           });
        });
        EXPECT_TRUE(message.startsWith(AppLanguages::localized("ftp.upload_failed").arg("save.txt", "")))
            << message.toStdString();
        const QStringList left = namesIn(served);
        if (midway) {
            ASSERT_EQ(left.size(), 1);
            EXPECT_TRUE(message.contains("\"/" + left.first() + "\"")) << message.toStdString();
        } else {
            EXPECT_EQ(left, QStringList{});
            EXPECT_FALSE(message.contains(".Quorin-upload-")) << "nothing can have reached the server";
        }
    }
}

// A local disk that fills up during a download is said with the system's reason, after the name
// of the file, as a local copy says it: a big file fails as it is written, a small one only when
// its last bytes go to the disk. The old file stays whole and nothing is left beside it.
TEST_F(FtpReplacingTransferTest, AFullLocalDiskIsSaidWithTheSystemsReason)
{
    SmallVolume volume(scratch.folder("vol"));
    if (!volume.isMounted())
        GTEST_SKIP() << SmallVolume::skipReason();
    FtpServer server(root.path());
    root.file("big", QByteArray(300 << 10, 'b'));
    root.file("small", QByteArray(3000, 's'));
    scratch.file("vol/big", oldBytes);
    scratch.file("vol/small", oldBytes);
    // The copy batch of one remote file onto its namesake in a local folder.
    const auto overwriting = [&](const QString &name, const QString &folder) {
        FTPTransfers::Batch batch;
        batch.sourceSite = siteOf(server);
        batch.sourcePassword = "secret";
        batch.items = {{name, "/" + name, false}};
        batch.destLocal = scratch(folder);
        batch.overwriteNames = {name};
        batch.meter = std::make_shared<TransferMeter>("COPY", "", 0, 1);
        return outcome(batch);
    };
    const struct {
        const char *name;
        qint64 free;
    } rows[] = {{"big", 64 << 10}, {"small", 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(volume.fillLeaving(row.free, QByteArray("filler-") + row.name));
        EXPECT_EQ(overwriting(row.name, "vol"), QString(row.name) + ": No space left on device");
        EXPECT_EQ(failure([&] {
                      FTPClient::downloadFileReplacing(siteOf(server), QStringLiteral("/") + row.name,
                                                       scratch("vol/") + row.name, "secret");
                  }),
                  QString(row.name) + ": No space left on device");
        EXPECT_TRUE(scratch.read(QStringLiteral("vol/") + row.name) == oldBytes);
    }
    EXPECT_EQ(namesIn(scratch, "vol"), (QStringList{"big", "filler-big", "filler-small", "small"}));

    // With no room for one more file the download cannot begin, and says which file it is for.
    SmallVolume noFiles(scratch.folder("full"), "size=1m,nr_inodes=16");
    ASSERT_TRUE(noFiles.isMounted());
    scratch.file("full/big", oldBytes);
    ASSERT_TRUE(noFiles.useUpFiles());
    EXPECT_EQ(overwriting("big", "full"),
              AppLanguages::localized("ftp.local_create_failed") + " " + scratch("full/big") + ": No space left on device");
    EXPECT_TRUE(scratch.read("full/big") == oldBytes);
}
