// Overwriting one file on either side against a real server: the old copy stays whole until the
// new one is complete, whether the transfer succeeds, is cancelled, or the server drops the
// connection part way; a server that refuses the final rename is named with the temporary.
#include "Services/Ftp/FTPClient.h"

#include "FtpTransferFixture.h"
#include "Models/AppLanguage.h"
#include "Platform/JobRuntime.h"
#include "SmallVolume.h"
#include "HangBound.h"

#include <QFileInfo>

namespace {

class FtpReplacingTransferTest : public FtpTransferFixture {
protected:
    const QByteArray oldBytes = QByteArray("the old copy\n").repeated(10);
    const QByteArray newBytes = QByteArray(3 << 20, 'n');

    // The copy batch of the local file over its namesake in a remote folder.
    static FTPTransfers::Batch overwriting(FtpServer &server, const QString &local, const QString &folder,
                                           std::shared_ptr<TransferMeter> meter)
    {
        const QString name = QFileInfo(local).fileName();
        FTPTransfers::Batch batch;
        batch.localSources = {local};
        batch.destSite = siteOf(server);
        batch.destPassword = "secret";
        batch.destRemotePath = folder;
        batch.overwriteNames = {name};
        batch.existing = {{name, false}};
        batch.meter = std::move(meter);
        return batch;
    }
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
    // The server is asked first whether it lets the file being replaced be renamed; the question
    // changes nothing.
    const QStringList renames = server.commands({"RNFR", "RNTO"}, 3);
    ASSERT_EQ(renames.size(), 3);
    EXPECT_EQ(renames[0], "RNFR /pub/up.txt");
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return namesIn(served) == QStringList({"big.bin", "target.bin"}); }, HangBound::milliseconds))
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

// A common proftpd rule keeps the folders at the top from being renamed while their files rename
// freely. An overwrite there needs only that the file it replaces can be renamed: the old file
// stays whole until the new one is complete, whether the upload completes, the connection drops,
// the server dies or the user stops it, for the save of an edited file and for a copy alike.
TEST_F(FtpReplacingTransferTest, WhereOnlyTheFilesOfAFolderRenameAnOverwriteKeepsTheOldFileWhole)
{
    enum class End { complete, dropped, serverKilled, cancelled };
    scratch.file("upt.bin", newBytes);
    for (const bool save : {true, false}) {
        for (const End end : {End::dropped, End::serverKilled, End::cancelled, End::complete}) {
            SCOPED_TRACE(std::string(save ? "save, " : "copy, ") +
                         (end == End::complete  ? "complete"
                          : end == End::dropped ? "dropped by the server"
                          : end == End::serverKilled ? "the server dies"
                                                     : "cancelled"));
            TestDir served;
            served.file("dest/upt.bin", oldBytes);
            FtpServerOptions options;
            options.fixedTopItems = true;
            if (end == End::dropped)
                options.dropAfter = 256 << 10;
            FtpServer server(served.path(), options);
            FTPCurl::closeIdleConnections();
            const CancelToken token;
            // A clock that moves on at every look, so that every byte count reaches the callback.
            const auto meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1, [now = 0.0]() mutable { return now += 10; });
            const auto cut = [&](qint64 done) {
                if (done < (256 << 10))
                    return;
                if (end == End::serverKilled)
                    server.stop();
                if (end == End::cancelled) {
                    token.cancel();
                    meter->cancel();
                }
            };
            QString message;
            if (save) {
                message = failure([&] {
                    FTPClient::uploadFileReplacing(siteOf(server), scratch("upt.bin"), "/dest/upt.bin", "secret",
                                                   [&](qint64 done, qint64) { return cut(done), false; }, &token);
                });
            } else {
                meter->setOnChange([&](const TransferProgress &progress) { cut(progress.completed); });
                message = outcome(overwriting(server, scratch("upt.bin"), "/dest", meter));
            }
            if (end != End::complete) {
                EXPECT_NE(message, "<no error>");
                EXPECT_TRUE(served.read("dest/upt.bin") == oldBytes) << served.read("dest/upt.bin").size() << " bytes";
                continue;
            }
            EXPECT_EQ(message, "<no error>");
            EXPECT_TRUE(served.read("dest/upt.bin") == newBytes);
            EXPECT_EQ(namesIn(served, "dest"), QStringList{"upt.bin"});
            // Asked of the file being replaced, once, never of its folder.
            const QStringList renames = server.commands({"RNFR"}, 2);
            EXPECT_EQ(renames.value(0), "RNFR /dest/upt.bin");
            EXPECT_TRUE(renames.value(1).startsWith("RNFR /dest/.Quorin-upload-")) << renames.join(", ").toStdString();
        }
    }
}

// Where no file of the folder can be renamed (pyftpdlib's rights for that folder without "f"), no
// overwrite can keep the old file: one that fails says so, and names what is left of the file.
TEST_F(FtpReplacingTransferTest, WhereNoFileOfTheFolderRenamesAFailedOverwriteSaysTheOldFileIsLost)
{
    scratch.file("upt.bin", newBytes);
    const struct {
        const char *rights;
        bool save;
        QString left; // what the message says is left
    } rows[] = {
        {"elrwd", true, AppLanguages::localized("ftp.partial_deleted").arg("/dest/upt.bin")},
        {"elrw", false, AppLanguages::localized("ftp.partial_kept").arg("/dest/upt.bin")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rights);
        TestDir served;
        served.file("dest/upt.bin", oldBytes);
        FtpServerOptions options;
        options.folderPermissions = {QStringLiteral("dest=") + row.rights};
        options.dropAfter = 256 << 10;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        QString message;
        if (row.save) {
            message = failure(
                [&] { FTPClient::uploadFileReplacing(siteOf(server), scratch("upt.bin"), "/dest/upt.bin", "secret"); });
        } else {
            message = outcome(overwriting(server, scratch("upt.bin"), "/dest", std::make_shared<TransferMeter>("UPLOAD", "", 0, 1)));
        }
        EXPECT_TRUE(message.startsWith(AppLanguages::localized("ftp.upload_failed").arg("upt.bin", "")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith("\n" + AppLanguages::localized("ftp.overwrite_unsafe").arg("/dest") + "\n" + row.left))
            << message.toStdString();
        EXPECT_EQ(server.commands().filter(".Quorin-upload-"), QStringList{});
    }
}

// Only a name of the exact shape of an upload's temporary, hidden or visible, is taken for one:
// a user's look-alike is the user's file.
TEST_F(FtpReplacingTransferTest, OnlyTheExactShapeIsTakenForAnUploadsTemporary)
{
    const struct {
        QString name;
        bool temporary;
    } rows[] = {
        {FTPClient::temporaryUploadName(), true},
        {FTPClient::temporaryUploadName(true), true},
        {".Quorin-upload-0123456789abcdef.part", true},
        {"Quorin-upload-0123456789abcdef.part", true},
        {"Quorin-upload-notes.part", false},
        {".Quorin-upload-0123456789ABCDEF.part", false},
        {".Quorin-upload-0123456789abcde.part", false},
        {"Quorin-upload-0123456789abcdef.partial", false},
        {"..Quorin-upload-0123456789abcdef.part", false},
        {"My Quorin-upload-0123456789abcdef.part", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FTPClient::isTemporaryUploadName(row.name), row.temporary) << row.name.toStdString();
    EXPECT_FALSE(FTPClient::temporaryUploadName(true).startsWith('.'));
}
