// The FTP client against vsftpd, a server that lists with LIST only and hides dot-files from a
// plain LIST: every name as it is, dot-files in copies and deletes, links deleted and never walked,
// links it will not send left out of a copy and named, uploads into an anonymous drop-box and a
// drop box it may not read, a merge up over items of the other kind, a folder made anew under a
// listed one's name, and explicit TLS with a certificate authority made for the test.
#include "Services/Ftp/FTPTreeTransfers.h"

#include "FtpServerFixture.h"
#include "FtpTransferFixture.h"
#include "Models/AppLanguage.h"
#include "Models/Paths.h"
#include "Services/Transfer/TransferMeter.h"
#include "VsftpdFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>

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
    // The batch that uploads the sources into a folder over explicit TLS.
    static FTPTransfers::Batch uploadOverTLS(const Vsftpd &server, const QStringList &sources, const QString &into)
    {
        FTPTransfers::Batch batch;
        batch.localSources = sources;
        batch.destSite = siteOf(server, into);
        batch.destSite->useExplicitTLS = true;
        batch.destPassword = password;
        batch.destRemotePath = into;
        batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1);
        return batch;
    }
    // Root's drop box, once the server runs: "drop" and its a.txt become root's, the folder one the
    // account may write into and enter but not read.
    void makeRootsDropBox()
    {
        for (const char *item : {"drop", "drop/a.txt"})
            ASSERT_EQ(::chown(root(item).toLocal8Bit().constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(root("drop").toLocal8Bit().constData(), 0733), 0);
        ASSERT_EQ(::chmod(root("drop/a.txt").toLocal8Bit().constData(), 0644), 0);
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

// vsftpd's session stays in the folder a CWD entered: a folder renamed aside and made anew under
// its name after a listing is listed again by its path, not as the kept connection left it.
TEST_F(FtpVsftpdTest, AFolderMadeAnewUnderTheNameOfOneListedIsListedByItsPath)
{
    root.file("site/old.txt", "old");
    Vsftpd server(root.path());
    EXPECT_EQ(paths(FTPClient::list(siteOf(server, "/site"), password, true, FilerSortMode::name, false)),
              QStringList{"/site/old.txt"});
    ASSERT_EQ(::rename(QFile::encodeName(root("site")).constData(), QFile::encodeName(root("site.aside")).constData()), 0);
    root.file("site/outside.txt", "server's");
    server.handToServer();
    EXPECT_EQ(paths(FTPClient::list(siteOf(server, "/site"), password, true, FilerSortMode::name, false)),
              QStringList{"/site/outside.txt"});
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

TEST_F(FtpVsftpdTest, LinksAreDeletedNeverWalked)
{
    root.file("pub/keep/precious.txt", "p");
    root.file("pub/doomed/file.txt", "d");
    root.symlink("pub/doomed/link", "../keep");
    Vsftpd server(root.path());

    FTPClient::removeTree(siteOf(server), "/pub/doomed", true, password);
    EXPECT_FALSE(root.exists("pub/doomed"));
    EXPECT_EQ(root.read("pub/keep/precious.txt"), "p");
}

TEST_F(FtpVsftpdTest, ACopyLeavesOutTheLinksTheServerWillNotSendAndNamesThem)
{
    // vsftpd's LIST says "l" but not where a link leads: one to a file comes as that file, one to
    // a folder or to nothing is refused, left out and named. A pipe, listed as one ("p"), is never
    // asked for (vsftpd would refuse it, ending the copy): it is left out and named.
    QStringList files;
    for (int i = 0; i < 17; ++i)
        files << QString("%1/f%2.txt").arg(i % 3 ? "docs" : "img").arg(i, 2, 10, QChar('0'));
    for (const QString &file : files)
        root.file("pub/site/" + file, file.toUtf8());
    root.symlink("pub/site/up", "..");
    root.symlink("pub/site/self", ".");
    root.symlink("pub/site/docs/dangling", "nowhere");
    root.symlink("pub/site/docs/same.txt", "f01.txt");
    root.fifo("pub/site/img/pipe");
    // Any other refusal still ends the copy: a file the server may not read.
    root.file("pub/locked/secret.txt", "s");
    root.file("pub/locked/open.txt", "o");
    Vsftpd server(root.path());
    ASSERT_EQ(::chmod(root("pub/locked/secret.txt").toLocal8Bit().constData(), 0), 0);

    QStringList notes;
    ASSERT_EQ(outcome(download(server, "/pub/site"), &notes), "<no error>");
    for (const QString &file : files)
        EXPECT_EQ(scratch.read("site/" + file), file.toUtf8()) << file.toStdString();
    EXPECT_EQ(scratch.read("site/docs/same.txt"), "docs/f01.txt");
    EXPECT_EQ(namesIn(scratch, "site"), (QStringList{"docs", "img"}));
    const QString refused = AppLanguages::localized("ftp.link_left_out");
    EXPECT_EQ(notes, (QStringList{refused.arg("/pub/site/docs/dangling", "550 Failed to open file."),
                                  AppLanguages::localized("copy.special_skipped").arg("/pub/site/img/pipe"),
                                  refused.arg("/pub/site/self", "550 Failed to open file."),
                                  refused.arg("/pub/site/up", "550 Failed to open file.")}));
    EXPECT_EQ(server.commands().filter("pipe"), QStringList{});

    notes.clear();
    const QString failure = outcome(download(server, "/pub/locked"), &notes);
    EXPECT_EQ(failure, "secret.txt: 550 Failed to open file.");
    EXPECT_EQ(notes, QStringList{});
    EXPECT_EQ(namesIn(scratch), (QStringList{"site"})) << "a failed copy leaves nothing";
}

TEST_F(FtpVsftpdTest, UploadsIntoADropBoxLeaveNoTemporaryBehind)
{
    // An anonymous upload folder: storing a new file is allowed; renaming, deleting and writing
    // over a file are not.
    root.file("incoming/there.txt", "old");
    scratch.file("new.txt", "fresh");
    scratch.file("photos/a.jpg", "a");
    scratch.file("photos/sub/b.jpg", "b");
    scratch.file("there.txt", "newer");
    scratch.file("big.bin", QByteArray(8 << 20, 'b'));
    Vsftpd server(root.path(), {}, {"anon_other_write_enable=NO"});
    const auto upload = [&](const QStringList &names) {
        FTPTransfers::Batch batch;
        for (const QString &name : names)
            batch.localSources << scratch(name);
        batch.destSite = siteOf(server);
        batch.destPassword = password;
        batch.destRemotePath = "/incoming";
        batch.existing = {{"there.txt", false}};
        // A clock that lets every report through to the display.
        batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1, [t = 0.0]() mutable { return t += 1; });
        return batch;
    };

    ASSERT_EQ(outcome(upload({"new.txt", "photos"})), "<no error>");
    EXPECT_EQ(root.read("incoming/new.txt"), "fresh");
    EXPECT_EQ(root.read("incoming/photos/sub/b.jpg"), "b");
    EXPECT_EQ(namesIn(root, "incoming"), (QStringList{"new.txt", "photos", "there.txt"}));
    EXPECT_EQ(server.commands().filter(".Quorin-upload-"), QStringList{});

    // Nothing can take the place of a file there: the server says so, and nothing is left.
    FTPTransfers::Batch over = upload({"there.txt"});
    over.overwriteNames = {"there.txt"};
    EXPECT_EQ(outcome(over), AppLanguages::localized("ftp.upload_failed").arg("there.txt", "553 Could not create file."));
    EXPECT_EQ(root.read("incoming/there.txt"), "old");
    EXPECT_EQ(namesIn(root, "incoming"), (QStringList{"new.txt", "photos", "there.txt"}));

    // Stopped midway, the part sent stays under its own name, and the stop says so.
    FTPTransfers::Batch big = upload({"big.bin"});
    TransferMeter *meter = big.meter.get();
    big.meter->setOnChange([meter](const TransferProgress &p) {
        if (p.completed > 0)
            meter->cancel();
    });
    QStringList notes;
    EXPECT_EQ(outcome(big, &notes), "<cancelled>");
    EXPECT_EQ(notes, QStringList{AppLanguages::localized("ftp.partial_kept").arg("/incoming/big.bin")});
    EXPECT_LT(root.read("incoming/big.bin").size(), 8 << 20);
    EXPECT_EQ(namesIn(root, "incoming"), (QStringList{"big.bin", "new.txt", "photos", "there.txt"}));
}

// A drop box the account may write into but not read: vsftpd lists it as done with no lines and
// words saying it failed. The listing says the folder cannot be listed, and a copy into it still
// goes, as the server lets it.
TEST_F(FtpVsftpdTest, ADropBoxItMayNotReadIsSaidToBeUnlistable)
{
    root.folder("drop");
    scratch.file("new.txt", "fresh");
    Vsftpd server(root.path());
    // Writable and enterable, not readable, for the account the anonymous session runs as.
    ASSERT_EQ(::chown(root("drop").toLocal8Bit().constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(root("drop").toLocal8Bit().constData(), 0733), 0);
    EXPECT_EQ(failure([&] { FTPClient::list(siteOf(server, "/drop"), password, true, FilerSortMode::name, false); }),
              "drop: " + AppLanguages::localized("ftp.list_refused").arg("226 Transfer done (but failed to open directory)."));

    FTPTransfers::Batch batch;
    batch.localSources = {scratch("new.txt")};
    batch.destSite = siteOf(server);
    batch.destPassword = password;
    batch.destRemotePath = "/drop";
    batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1);
    EXPECT_EQ(outcome(batch), "<no error>");
    EXPECT_EQ(root.read("drop/new.txt"), "fresh");
}

// A drop box the account may write into but not read, holding root's file and one another
// anonymous user left there (which this vsftpd, with anon_other_write_enable, lets a STOR
// replace): asked of that one name, the server shows the file. An upload whose caller learned
// nothing of the folder asks each name itself, all on one login, and keeps and names both; a new
// name arrives. A merge into the drop box keeps what the server shows there and names it. Nothing
// of the copy's own is left in the folder.
TEST_F(FtpVsftpdTest, AnUploadIntoADropBoxNeverRenamesOverWhatItCannotSee)
{
    root.file("drop/a.txt", "root's");
    root.file("drop/other.txt", "another user's");
    root.folder("drop/sub");
    scratch.file("a.txt", "mine");
    scratch.file("other.txt", "mine");
    scratch.file("new.txt", "fresh");
    scratch.file("drop/a.txt", "mine");
    scratch.file("drop/b.txt", "merged");
    Vsftpd server(root.path());
    ASSERT_NO_FATAL_FAILURE(makeRootsDropBox());

    const struct {
        const char *path;
        FTPClient::ItemShown shown;
    } rows[] = {{"/drop/a.txt", FTPClient::ItemShown::file},
                {"/drop/other.txt", FTPClient::ItemShown::file},
                {"/drop/sub", FTPClient::ItemShown::folder},
                {"/drop/none", FTPClient::ItemShown::nothing}};
    QStringList paths;
    QList<FTPClient::ItemShown> expected;
    for (const auto &row : rows) {
        EXPECT_EQ(FTPClient::probeItem(siteOf(server), password, row.path), row.shown) << row.path;
        paths << row.path;
        expected << row.shown;
    }
    EXPECT_EQ(FTPClient::probeItems(siteOf(server), password, paths), expected);

    // Nothing learned of any name, as a caller that never asks, nor told that the folder cannot
    // be listed: the upload learns both itself.
    FTPTransfers::Batch batch;
    batch.localSources = {scratch("new.txt"), scratch("other.txt"), scratch("a.txt")};
    batch.destSite = siteOf(server);
    batch.destPassword = password;
    batch.destRemotePath = "/drop";
    batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1);
    const qsizetype before = server.commands().size();
    QStringList notes;
    EXPECT_EQ(outcome(batch, &notes), "<no error>");
    const QString kept = AppLanguages::localized("ftp.kept_unlisted");
    EXPECT_EQ(notes, (QStringList{kept.arg("/drop/other.txt"), kept.arg("/drop/a.txt")}));
    EXPECT_EQ(root.read("drop/a.txt"), "root's");
    EXPECT_EQ(root.read("drop/other.txt"), "another user's");
    EXPECT_EQ(root.read("drop/new.txt"), "fresh");
    const QStringList upload = server.commands().mid(before);
    EXPECT_EQ(upload.filter(QRegularExpression("^(STOR|APPE|RNFR|RNTO|DELE) ")), QStringList{"STOR /drop/new.txt"});
    const QRegularExpression question("^SIZE /drop/.*");
    EXPECT_EQ(upload.filter(question), (QStringList{"SIZE /drop/new.txt", "SIZE /drop/other.txt", "SIZE /drop/a.txt"}));
    const qsizetype first = upload.indexOf(question), last = upload.lastIndexOf(question);
    EXPECT_EQ(upload.mid(first, last - first).filter(QRegularExpression("^USER ")), QStringList{});

    FTPTransfers::Batch merge = batch;
    merge.localSources = {scratch("drop")};
    merge.destRemotePath = "/";
    merge.overwriteNames = {"drop"};
    merge.existing = {{"drop", true}};
    QStringList merged;
    EXPECT_EQ(outcome(merge, &merged), "<no error>");
    EXPECT_EQ(merged, QStringList{kept.arg("/drop/a.txt")});
    EXPECT_EQ(root.read("drop/a.txt"), "root's");
    EXPECT_EQ(root.read("drop/b.txt"), "merged");
    EXPECT_EQ(namesIn(root, "drop"), (QStringList{"a.txt", "b.txt", "new.txt", "other.txt", "sub"}));
    EXPECT_EQ(server.commands().filter(QRegularExpression("^RNTO ")), QStringList{});
}

// Through the library as the copy queue prepares a copy into a drop box (its listing refused, each
// name asked, root's a.txt found), but passed on with no grant: root's file is never renamed over
// nor written, stays byte for byte and is named as left as it is; the free name goes, and no name
// is asked again.
TEST_F(FtpVsftpdTest, AFileFoundInADropBoxThatNoGrantCoversIsNeverReplaced)
{
    root.file("drop/a.txt", "root's");
    scratch.file("a.txt", "mine");
    scratch.file("new.txt", "fresh");
    Vsftpd server(root.path());
    ASSERT_NO_FATAL_FAILURE(makeRootsDropBox());

    const FTPTransfers::DestinationNames found =
        FTPTransfers::destinationNames(siteOf(server, "/drop"), password, {"new.txt", "a.txt"});
    EXPECT_FALSE(found.listed);
    ASSERT_EQ(found.existing, (QHash<QString, bool>{{"a.txt", false}}));
    FTPTransfers::Batch batch;
    batch.localSources = {scratch("new.txt"), scratch("a.txt")};
    batch.destSite = siteOf(server);
    batch.destPassword = password;
    batch.destRemotePath = "/drop";
    batch.existing = found.existing;
    batch.asked = found.asked;
    batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1);
    const qsizetype before = server.commands().size();
    QStringList notes;
    EXPECT_EQ(outcome(batch, &notes), "<no error>");
    EXPECT_EQ(server.commands().mid(before).filter(QRegularExpression("^(MLST|SIZE|MDTM) ")), QStringList{})
        << "each name was asked once, before";
    EXPECT_EQ(notes, QStringList{AppLanguages::localized("ftp.kept_unlisted").arg("/drop/a.txt")});
    EXPECT_EQ(root.read("drop/a.txt"), "root's");
    EXPECT_EQ(root.read("drop/new.txt"), "fresh");
    EXPECT_EQ(namesIn(root, "drop"), (QStringList{"a.txt", "new.txt"}));
    EXPECT_EQ(server.commands().filter(QRegularExpression("^(RNTO|STOR /drop/a\\.txt)")), QStringList{});
}

// vsftpd lists with LIST only and forks a process per login: a merge up keeps every item of the
// other kind there, names each, and asks once, not in each folder, whether files can be renamed.
TEST_F(FtpVsftpdTest, AMergeUpKeepsItemsOfTheOtherKindAndAsksOnceWhetherFilesRename)
{
    root.file("pub/site/srvdir/x.txt", "x");
    root.file("pub/site/srvfile", "a file");
    root.symlink("pub/site/linkdir", "srvdir");
    scratch.file("site/srvdir", "a file where the server has a folder");
    scratch.file("site/srvfile/inner.txt", "a folder where the server has a file");
    scratch.file("site/linkdir/inner.txt", "a folder where the server has a link to one");
    for (const QString name : {"a", "b", "c"}) {
        root.file("pub/site/" + name + "/f.txt", "old");
        scratch.file("site/" + name + "/f.txt", "new " + name.toUtf8());
    }
    Vsftpd server(root.path());
    FTPTransfers::Batch batch;
    batch.localSources = {scratch("site")};
    batch.destSite = siteOf(server, "/pub");
    batch.destPassword = password;
    batch.destRemotePath = "/pub";
    batch.overwriteNames = {"site"};
    batch.existing = {{"site", true}};
    batch.meter = std::make_shared<TransferMeter>("UPLOAD", "", 0, 1);
    QStringList notes;
    ASSERT_EQ(outcome(batch, &notes), "<no error>");
    notes.sort();
    EXPECT_EQ(notes, (QStringList{AppLanguages::localized("ftp.kept_link").arg("/pub/site/linkdir"),
                                  AppLanguages::localized("ftp.kept_folder").arg("/pub/site/srvdir"),
                                  AppLanguages::localized("ftp.kept_file").arg("/pub/site/srvfile")}));
    EXPECT_EQ(root.read("pub/site/srvdir/x.txt"), "x");
    EXPECT_EQ(root.read("pub/site/srvfile"), "a file");
    EXPECT_FALSE(root.exists("pub/site/srvdir/inner.txt"));
    for (const QString name : {"a", "b", "c"})
        EXPECT_EQ(root.read("pub/site/" + name + "/f.txt"), "new " + name.toUtf8());
    EXPECT_EQ(server.commands().filter(QRegularExpression("^(DELE|RMD) ")), QStringList{});
    EXPECT_LE(server.commands().filter(QRegularExpression("^USER ")).size(), 2);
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

// vsftpd as it ships: every TLS data connection must resume the login's TLS session. Under TLS
// 1.3 the data connection after an upload could not, and the next file was refused ("522").
TEST_F(FtpVsftpdTest, CopiesUpOverTLSWhereEveryDataConnectionMustResumeTheSession)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    root.folder("pub");
    QStringList picked, expected;
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        scratch.file("picked/" + name, name.toUtf8());
        scratch.file("tree/sub/" + name, name.toUtf8());
        picked << scratch("picked/" + name);
        expected << name;
    }
    Vsftpd server(root.path(), pems.serverPem, {"require_ssl_reuse=YES"});
    FTPDirectoryLocation site = siteOf(server, "/pub");
    site.useExplicitTLS = true;
    ASSERT_EQ(outcome(uploadOverTLS(server, picked, "/pub")), "<no error>");
    ASSERT_EQ(outcome(uploadOverTLS(server, {scratch("tree")}, "/pub")), "<no error>");
    EXPECT_EQ(namesIn(root, "pub"), expected + QStringList{"tree"});
    EXPECT_EQ(namesIn(root, "pub/tree/sub"), expected);
    EXPECT_EQ(root.read("pub/tree/sub/f11.txt"), "f11.txt");
    // And what was uploaded comes back down over the same kind of connection.
    EXPECT_EQ(paths(FTPClient::list(site, password, true, FilerSortMode::name, false)).size(), 13);
}

// vsftpd as it ships, with files large enough that a TLS 1.3 upload's data connection can lose its
// tail as it closes (the server then answers "426 Failure reading network stream."): every batch
// completes, each file whole.
TEST_F(FtpVsftpdTest, PickedFilesOfSomeSizeGoUpWholeOverTLS)
{
    TestDir certs;
    const TestCertificates pems = TestCertificates::make(certs);
    FTPCurl::setCertificateAuthorityFile(pems.caCertificate);
    root.folder("pub");
    QStringList picked;
    QList<QByteArray> contents;
    for (int i = 0; i < 4; ++i) {
        QByteArray bytes((150 + 16 * i) << 10, Qt::Uninitialized);
        for (qsizetype b = 0; b < bytes.size(); ++b)
            bytes[b] = char((b * 7 + i) & 0xff);
        contents << bytes;
        picked << scratch.file(QStringLiteral("p%1.bin").arg(i + 1), bytes);
    }
    Vsftpd server(root.path(), pems.serverPem, {"require_ssl_reuse=YES"});
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        FTPTransfers::Batch batch = uploadOverTLS(server, picked, "/pub");
        if (round > 0) {
            for (int i = 0; i < 4; ++i)
                batch.overwriteNames << QStringLiteral("p%1.bin").arg(i + 1);
            for (const QString &name : batch.overwriteNames)
                batch.existing.insert(name, false);
        }
        ASSERT_EQ(outcome(batch), "<no error>");
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(root.read(QStringLiteral("pub/p%1.bin").arg(i + 1)) == contents[i]) << "p" << i + 1;
        EXPECT_EQ(namesIn(root, "pub"), (QStringList{"p1.bin", "p2.bin", "p3.bin", "p4.bin"}));
    }
}

// A folder entered costs what it must on a server without MLSD: once the server has said it does
// not know MLSD, each listing is one CWD, the data connection and LIST, nothing asked twice.
TEST_F(FtpVsftpdTest, EachListingAfterTheFirstSendsOneCWDAndLISTAlone)
{
    for (const char *folder : {"a", "b", "c"})
        root.file(QStringLiteral("pub/%1/x.txt").arg(folder), "x");
    Vsftpd server(root.path());
    FTPClient::list(siteOf(server, "/pub"), password, true, FilerSortMode::name, false);
    const qsizetype before = server.commands().size();
    for (const char *folder : {"a", "b", "c"})
        EXPECT_EQ(FTPClient::list(siteOf(server, QStringLiteral("/pub/%1").arg(folder)), password, true, FilerSortMode::name, false).size(), 1);
    const QStringList sent = server.commands().mid(before);
    EXPECT_EQ(sent, (QStringList{"CWD /pub/a", "EPSV", "LIST -a", "CWD /pub/b", "EPSV", "LIST -a", "CWD /pub/c", "EPSV",
                                 "LIST -a"}));
}
