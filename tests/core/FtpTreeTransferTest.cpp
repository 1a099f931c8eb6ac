// Tree transfers and copy batches against a real server: trees both ways byte for byte, a cancel
// in the middle of a big file, replacing what exists only once the new copy is whole, the order
// of a tree delete, names no command or local path may carry, a link loop, the copy between
// two servers through a private temporary folder, links that lead nowhere, pipes, sockets and
// devices that an upload never opens, a file cut short while it is uploaded, a server that renames
// nothing, one that stores some names under others, and a merge up that keeps what is of the other
// kind and asks once whether the server renames.
#include "Services/Ftp/FTPTreeTransfers.h"

#include "FtpTransferFixture.h"
#include "FuseMount.h"
#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Platform/PrivateTempFolder.h"
#include "ScopedEnv.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"
#include "Services/Transfer/WrittenByBatch.h"
#include "HangBound.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

class FtpTreeTransferTest : public FtpTransferFixture {
protected:
    // Every file below the folder by its relative path, with its SHA-256.
    static QMap<QString, QByteArray> digests(const QString &folder)
    {
        QMap<QString, QByteArray> result;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            result.insert(QDir(folder).relativeFilePath(path),
                          QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
        }
        return result;
    }
    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(36);
        for (char &c : bytes)
            c = char(generator.generate() & 0xff);
        return bytes;
    }
    // A tree with nested folders, a dot-file, an empty folder and a 3 MB file.
    static void makeTree(TestDir &dir, const QString &top)
    {
        dir.file(top + "/a.txt", "alpha");
        dir.file(top + "/.htaccess", "deny from all");
        dir.file(top + "/sub/deep/big.bin", randomBytes(3 << 20));
        dir.file(top + "/sub/note", "n");
        dir.folder(top + "/empty");
    }
    static std::shared_ptr<TransferMeter> meter() { return std::make_shared<TransferMeter>("COPY", "", 0, 1); }
    // A server as proftpd with ShowSymlinks off, leaving out the facts named.
    static FtpServerOptions linksHidden(const QString &hideFacts = {})
    {
        FtpServerOptions options;
        options.linksAsFolders = true;
        options.hideFacts = hideFacts;
        return options;
    }
    FTPTransfers::Batch download(FtpServer &server, QList<FTPRemoteItem> items, const QString &into)
    {
        FTPTransfers::Batch batch;
        batch.sourceSite = siteOf(server);
        batch.sourcePassword = "secret";
        batch.items = std::move(items);
        batch.destLocal = into;
        batch.meter = meter();
        return batch;
    }
    FTPTransfers::Batch upload(FtpServer &server, QStringList sources, const QString &into)
    {
        FTPTransfers::Batch batch;
        batch.localSources = std::move(sources);
        batch.destSite = siteOf(server);
        batch.destPassword = "secret";
        batch.destRemotePath = into;
        batch.meter = meter();
        return batch;
    }
    // A Unix socket bound at the path (and left there once closed); the path.
    static QString unixSocket(const QString &path)
    {
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        EXPECT_LT(size_t(native.size()), sizeof address.sun_path);
        std::copy_n(native.begin(), std::min(size_t(native.size()), sizeof address.sun_path - 1), address.sun_path);
        EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path.toStdString();
        ::close(sock);
        return path;
    }
    // What `call` gave, run on a thread of its own; none when it had not ended after a generous
    // ceiling. The thread is then abandoned (it holds nothing of the test's), so that a call stuck
    // for good, as in the open of a pipe, fails the test instead of hanging it.
    template <typename Result>
    static std::optional<Result> endsWithin(std::function<Result()> call)
    {
        auto ended = std::make_shared<std::promise<Result>>();
        std::future<Result> result = ended->get_future();
        std::thread([ended, call = std::move(call)] { ended->set_value(call()); }).detach();
        if (result.wait_for(HangBound::duration) != std::future_status::ready)
            return std::nullopt;
        return result.get();
    }
};

} // namespace

TEST_F(FtpTreeTransferTest, TreesGoBothWaysByteForByteWithTheirProgress)
{
    FtpServer server(root.path());
    makeTree(root, "tree");
    FTPTransfers::Batch down = download(server, {{"tree", "/tree", true}}, scratch("into"));
    scratch.folder("into");
    qint64 lastCompleted = 0, lastTotal = 0;
    // "Item N of M": the files finished and the one being written, from the first report on.
    QList<std::pair<int, int>> items;
    down.meter->setOnChange([&](const TransferProgress &p) {
        lastCompleted = p.completed, lastTotal = p.total;
        items.append({p.index, p.count});
    });
    ASSERT_EQ(outcome(down), "<no error>");
    for (const auto &[index, count] : items)
        EXPECT_TRUE(index >= 1 && index <= count) << index << " of " << count;
    EXPECT_EQ(items.value(items.size() - 1), std::make_pair(4, 4));
    EXPECT_EQ(digests(scratch("into/tree")), digests(root("tree")));
    EXPECT_TRUE(QDir(scratch("into/tree/empty")).exists());
    EXPECT_EQ(namesIn(scratch, "into"), QStringList{"tree"}) << "no temporary is left";
    EXPECT_EQ(lastTotal, (3 << 20) + 5 + 13 + 1);
    EXPECT_EQ(lastCompleted, lastTotal);

    root.folder("up");
    ASSERT_EQ(outcome(upload(server, {scratch("into/tree")}, "/up")), "<no error>");
    EXPECT_EQ(digests(root("up/tree")), digests(scratch("into/tree")));
    EXPECT_TRUE(QDir(root("up/tree/empty")).exists());
    EXPECT_EQ(namesIn(root, "up"), QStringList{"tree"});
}

// A download holds its temporaries locked while it writes them: a sweep of a run that cannot
// tell this process from a dead one (in another pid namespace) tries each and takes none.
TEST_F(FtpTreeTransferTest, ADownloadHoldsItsTemporariesAgainstASweep)
{
    FtpServer server(root.path());
    makeTree(root, "tree");
    root.file("one.bin", randomBytes(3 << 20));
    scratch.folder("into");
    FTPTransfers::Batch down = download(server, {{"tree", "/tree", true}, {"one.bin", "/one.bin", false}}, scratch("into"));
    // Every change notifies: the sweep looks in the middle of each file.
    down.meter = std::make_shared<TransferMeter>("COPY", "", 0, 1, [t = 0.0]() mutable { return t += 1; });
    QList<QByteArray> tried;
    QList<QByteArray> taken;
    down.meter->setOnChange([&](const TransferProgress &) {
        const UniqueFd folder(::open(scratch.native("into").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const QByteArray &name : scratch.rawNames("into")) {
            if (!TransferNames::isUnfinishedCopy(name) || tried.contains(name))
                continue;
            tried << name;
            if (TreeRemoval::removeUnclaimed(folder.get(), name.constData()))
                taken << name;
        }
    });
    ASSERT_EQ(outcome(down), "<no error>");
    EXPECT_GE(tried.size(), 2) << "a folder's and a file's temporary";
    EXPECT_EQ(taken, QList<QByteArray>{});
    EXPECT_EQ(digests(scratch("into/tree")), digests(root("tree")));
    EXPECT_EQ(scratch.read("into/one.bin"), root.read("one.bin"));
}

TEST_F(FtpTreeTransferTest, EscDuringTheBigFileLeavesNoPartialFileOnEitherSide)
{
    FtpServer server(root.path());
    makeTree(root, "tree");
    makeTree(scratch, "mine");
    scratch.folder("into");
    root.folder("up");
    for (const bool isDownload : {true, false}) {
        SCOPED_TRACE(isDownload ? "download" : "upload");
        FTPTransfers::Batch batch = isDownload ? download(server, {{"tree", "/tree", true}}, scratch("into"))
                                               : upload(server, {scratch("mine")}, "/up");
        TransferMeter *m = batch.meter.get();
        batch.meter->setOnChange([m](const TransferProgress &p) {
            if (p.name == "big.bin" && p.completed > 0)
                m->cancel();
        });
        EXPECT_EQ(outcome(batch), "<cancelled>");
        EXPECT_EQ(namesIn(scratch, "into"), QStringList{});
        EXPECT_TRUE(QTest::qWaitFor([&] { return namesIn(root, "up").isEmpty(); }, HangBound::milliseconds))
            << namesIn(root, "up").join(", ").toStdString();
    }
}

// A folder over a folder merges in both directions; a copy down merges only once it is complete,
// and one up that fails midway leaves what only the old folder held and no temporary anywhere.
TEST_F(FtpTreeTransferTest, AFolderOverAFolderMergesAndAFailureKeepsWhatOnlyTheOldOneHeld)
{
    const ScopedTrashHome trash;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the server drops the connection" : "complete");
        TestDir served, local;
        FtpServerOptions options;
        if (fails)
            options.dropAfter = 1 << 20;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        makeTree(served, "tree");
        local.file("tree/sub/old.txt", "old local");
        makeTree(local, "mine");
        served.file("mine/sub/old.txt", "old remote");

        FTPTransfers::Batch down = download(server, {{"tree", "/tree", true}}, local.path());
        down.overwriteNames = {"tree"};
        EXPECT_EQ(outcome(down) == "<no error>", !fails);
        FTPTransfers::Batch up = upload(server, {local("mine")}, "/");
        up.overwriteNames = {"mine"};
        up.existing = {{"mine", true}};
        EXPECT_EQ(outcome(up) == "<no error>", !fails);

        EXPECT_EQ(local.read("tree/sub/old.txt"), "old local");
        EXPECT_EQ(served.read("mine/sub/old.txt"), "old remote");
        if (fails) {
            EXPECT_EQ(namesIn(local, "tree"), QStringList{"sub"});
            EXPECT_EQ(namesIn(local, "tree/sub"), QStringList{"old.txt"});
        } else {
            QFile::remove(local("tree/sub/old.txt"));
            QFile::remove(served("mine/sub/old.txt"));
            EXPECT_EQ(digests(local("tree")), digests(served("tree")));
            EXPECT_EQ(digests(served("mine")), digests(local("mine")));
        }
        QStringList temporaries;
        for (const TestDir *dir : {&local, &served})
            for (QDirIterator it(dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                 it.hasNext();)
                if (const QString name = QFileInfo(it.next()).fileName();
                    FTPClient::isTemporaryUploadName(name) || TransferNames::isUnfinishedCopy(name.toUtf8()))
                    temporaries << it.filePath();
        EXPECT_EQ(temporaries, QStringList{});
    }
}

TEST_F(FtpTreeTransferTest, AFolderBeingReplacedStaysWhenTheNewOneCannotTakeItsPlace)
{
    TestDir served, local;
    FtpServerOptions options;
    options.refuseRename = true;
    FtpServer server(served.path(), options);
    FTPCurl::closeIdleConnections();
    local.file("mine", "a file in the folder's place");
    served.file("mine/old.txt", "old remote");
    FTPTransfers::Batch up = upload(server, {local("mine")}, "/");
    up.overwriteNames = {"mine"};
    up.existing = {{"mine", true}};
    EXPECT_NE(outcome(up), "<no error>");
    EXPECT_EQ(served.read("mine/old.txt"), "old remote");
}

// Inside a merge nobody was asked about a name the server holds, and a server has no Trash: an
// item there of the other kind (a folder with all it holds, a file where a folder would go) stays
// as it is at any depth, the new one is not written, and the copy names each. Items of the same
// kind are replaced and merged as before.
TEST_F(FtpTreeTransferTest, AMergeUpKeepsEveryItemOfTheOtherKindAndNamesIt)
{
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "server to server" : "upload");
        TestDir served, mine;
        FtpServer server(served.path());
        FtpServer source(mine.path());
        FTPCurl::closeIdleConnections();
        served.file("site/srvdir/x.txt", "x");
        served.file("site/srvfile", "a file");
        served.file("site/sub/deepdir/y.txt", "y");
        served.file("site/sub/deepfile", "a deep file");
        served.file("site/same.txt", "old");
        mine.file("site/srvdir", "a file where the server has a folder");
        mine.file("site/srvfile/inner.txt", "a folder where the server has a file");
        mine.file("site/sub/deepdir", "f");
        mine.file("site/sub/deepfile/z.txt", "z");
        mine.file("site/same.txt", "new");
        FTPTransfers::Batch batch = upload(server, {mine("site")}, "/");
        if (across) {
            batch.localSources.clear();
            batch.sourceSite = siteOf(source);
            batch.sourcePassword = "secret";
            batch.items = {{"site", "/site", true}};
        }
        batch.overwriteNames = {"site"};
        batch.existing = {{"site", true}};
        QStringList notes;
        EXPECT_EQ(outcome(batch, &notes), "<no error>");
        notes.sort();
        EXPECT_EQ(notes, (QStringList{AppLanguages::localized("ftp.kept_folder").arg("/site/srvdir"),
                                      AppLanguages::localized("ftp.kept_file").arg("/site/srvfile"),
                                      AppLanguages::localized("ftp.kept_folder").arg("/site/sub/deepdir"),
                                      AppLanguages::localized("ftp.kept_file").arg("/site/sub/deepfile")}));
        EXPECT_EQ(server.commands({"DELE", "RMD"}), QStringList{});
        EXPECT_EQ(served.read("site/srvdir/x.txt"), "x");
        EXPECT_EQ(served.read("site/srvfile"), "a file");
        EXPECT_EQ(served.read("site/sub/deepdir/y.txt"), "y");
        EXPECT_EQ(served.read("site/sub/deepfile"), "a deep file");
        EXPECT_EQ(served.read("site/same.txt"), "new");
        EXPECT_EQ(namesIn(served, "site"), (QStringList{"same.txt", "srvdir", "srvfile", "sub"}));
        EXPECT_EQ(namesIn(served, "site/sub"), (QStringList{"deepdir", "deepfile"}));
    }
}

// Whether the server renames is asked on a login of its own (its connection is closed, so that no
// RNFR stays pending): once for a merge of several folders, not once in each.
TEST_F(FtpTreeTransferTest, AMergeUpAsksOnceWhetherTheServerRenames)
{
    FtpServer server(root.path());
    for (const QString name : {"a", "b", "c"}) {
        root.file("site/" + name + "/f.txt", "old");
        scratch.file("site/" + name + "/f.txt", "new " + name.toUtf8());
        scratch.file("site/" + name + "/g.txt", "g");
    }
    FTPTransfers::Batch batch = upload(server, {scratch("site")}, "/");
    batch.overwriteNames = {"site"};
    batch.existing = {{"site", true}};
    ASSERT_EQ(outcome(batch), "<no error>");
    for (const QString name : {"a", "b", "c"})
        EXPECT_EQ(root.read("site/" + name + "/f.txt"), "new " + name.toUtf8());
    // Each file took its name by a rename; the logins came before the last of them.
    ASSERT_EQ(server.commands({"RNTO"}, 6).size(), 6);
    EXPECT_LE(server.logins(), 2);
}

TEST_F(FtpTreeTransferTest, ATreeDeleteGoesDepthFirstAndCountsFiles)
{
    FtpServer server(root.path());
    root.file("x/sub/f", "1");
    root.file("x/g", "2");
    root.file("x/.h", "3");
    TransferMeter meter("DELETE", "", 0, 1);
    FTPClient::removeTree(siteOf(server), "/x", true, "secret", &meter);
    EXPECT_FALSE(root.exists("x"));
    // Each folder is first offered to DELE, which would take only a link.
    EXPECT_EQ(server.commands({"DELE", "RMD"}, 7),
              (QStringList{"DELE /x", "DELE /x/sub", "DELE /x/sub/f", "RMD /x/sub", "DELE /x/.h", "DELE /x/g", "RMD /x"}));
    EXPECT_EQ(meter.snapshot().index, 3);

    TransferMeter cancelled("DELETE", "", 0, 1);
    cancelled.cancel();
    root.file("y", "kept");
    EXPECT_THROW(FTPClient::removeTree(siteOf(server), "/y", false, "secret", &cancelled), TransferCancelled);
    EXPECT_TRUE(root.exists("y"));
}

TEST_F(FtpTreeTransferTest, NamesThatCouldBreakOutAreRefusedAndLinksAreNotWalked)
{
    FtpServer server(root.path());
    root.file("y", "still here");
    scratch.file("x\r\nDELE y/inner", "i");
    // The name no command can carry is left out and named; nothing of it reaches the server.
    QStringList notes;
    EXPECT_EQ(outcome(upload(server, {scratch("x\r\nDELE y")}, "/"), &notes), "<no error>");
    EXPECT_EQ(notes, QStringList{AppLanguages::localized("ftp.unsendable_left_out")
                                     .arg(VisibleText::line(scratch("x\r\nDELE y")))});
    EXPECT_EQ(server.commands().filter(QRegularExpression("^(DELE|STOR|MKD) ")), QStringList{});
    EXPECT_EQ(root.read("y"), "still here");
    EXPECT_EQ(namesIn(root), QStringList{"y"});

    // A link to an ancestor inside an uploaded folder is not followed.
    scratch.file("loop/file", "f");
    scratch.symlink("loop/up", "..");
    scratch.symlink("loop/self", ".");
    ASSERT_EQ(outcome(upload(server, {scratch("loop")}, "/")), "<no error>");
    EXPECT_EQ(namesIn(root, "loop"), QStringList{"file"});
    EXPECT_EQ(FTPTransfers::localPlan(scratch("loop"), true).files, 1);

    const LocalPath folder = LocalPath::fromString(scratch.path());
    const QStringList refused{"", ".", "..", "a/b", "a\rb", "a\nb", QString("a") + QChar(0) + "b", "/etc"};
    for (const QString &name : refused)
        EXPECT_THROW(FTPTransfers::localChild(folder, name), FTPClientError) << name.toStdString();
    EXPECT_EQ(FTPTransfers::localChild(folder, "..a").path(), scratch("..a"));
}

TEST_F(FtpTreeTransferTest, ServerToServerGoesThroughATemporaryFolderRemovedOnEveryPath)
{
    TestDir otherRoot;
    FtpServerOptions failing;
    failing.dropAfter = 1 << 20;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the source drops the connection" : "complete");
        TestDir sourceRoot;
        FtpServer source(sourceRoot.path(), fails ? failing : FtpServerOptions{});
        FtpServer destination(otherRoot.path());
        makeTree(sourceRoot, "tree");
        sourceRoot.file("z.txt", "zed");
        otherRoot.file("z.txt", "old");
        FTPTransfers::Batch batch = download(source, {{"tree", "/tree", true}, {"z.txt", "/z.txt", false}}, {});
        batch.destLocal.reset();
        batch.destSite = siteOf(destination);
        batch.destPassword = "secret";
        batch.destRemotePath = "/";
        batch.overwriteNames = {"z.txt"};
        batch.existing = {{"z.txt", false}};
        EXPECT_EQ(outcome(batch) == "<no error>", !fails);
        if (fails) {
            EXPECT_EQ(namesIn(otherRoot), QStringList{"z.txt"});
            EXPECT_EQ(otherRoot.read("z.txt"), "old");
        } else {
            EXPECT_EQ(digests(otherRoot("tree")), digests(sourceRoot("tree")));
            EXPECT_EQ(otherRoot.read("z.txt"), "zed");
        }
        const QString temporary = PrivateTempFolder::rootForTesting();
        if (!temporary.isEmpty()) {
            EXPECT_TRUE(QDir(temporary).entryList({"Quorin-ftp-copy-*"}, QDir::AllEntries).isEmpty());
        }
        if (!fails) {
            otherRoot.file("z.txt", "old");
            QDir(otherRoot("tree")).removeRecursively();
        }
    }
}

TEST_F(FtpTreeTransferTest, LinksInsideATreeAreDeletedNeverWalked)
{
    // Links to folders: pyftpdlib gives them as folders in MLSD and as links only in LIST; with
    // `linksAsFolders` no listing tells them (proftpd with ShowSymlinks off).
    for (const bool linksAsFolders : {false, true}) {
        SCOPED_TRACE(linksAsFolders ? "links reported as folders" : "links marked in LIST");
        TestDir served, local;
        served.file("keep/precious1.txt", "1");
        served.file("keep/sub/precious2.txt", "2");
        served.file("keep2/x.txt", "x");
        served.file("doomed/file.txt", "d");
        served.symlink("doomed/link", "../keep");
        served.file("z/zfile", "z");
        served.symlink("z/up", "..");
        served.symlink("toplink", "keep");
        served.file("linktree/a.txt", "a");
        served.symlink("linktree/self", ".");
        FtpServerOptions options;
        options.linksAsFolders = linksAsFolders;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();

        FTPTransfers::Batch down = download(server, {{"linktree", "/linktree", true}}, local.path());
        ASSERT_EQ(outcome(down), "<no error>");
        EXPECT_EQ(namesIn(local, "linktree"), QStringList{"a.txt"}) << "the link to its own folder is not copied";

        for (const char *folder : {"/doomed", "/z", "/toplink"})
            FTPClient::removeTree(siteOf(server), folder, true, "secret");
        EXPECT_EQ(namesIn(served), (QStringList{"keep", "keep2", "linktree"}));
        EXPECT_EQ(served.read("keep/precious1.txt"), "1");
        EXPECT_EQ(served.read("keep/sub/precious2.txt"), "2");
        EXPECT_EQ(served.read("keep2/x.txt"), "x");
        EXPECT_LT(server.commands({"MLSD"}).size(), 12) << "no walk round a loop";
    }
}

TEST_F(FtpTreeTransferTest, ARefusedDeleteNeverReachesWhatALinkInTheTreeLeadsTo)
{
    // proftpd with ShowSymlinks off: the link in the folder of mode 555 looks like a folder, its
    // DELE is refused, and every file of what it leads to could be deleted. Each row leaves out
    // facts, so that each way of telling holds on its own.
    struct Row {
        const char *hideFacts;
        const char *stopsAt; // the item the failure names
    };
    for (const Row &row : {Row{"", "ro: "}, Row{"perm", "link: 550 /doomed2/ro/link: Permission denied"},
                           Row{"pdir", "ro: "}}) {
        SCOPED_TRACE(std::string("left out: ") + row.hideFacts);
        TestDir served;
        served.file("outside/keep/precious1.txt", "1");
        served.file("outside/keep/sub/precious2.txt", "2");
        served.file("doomed2/a.txt", "a");
        served.symlink("doomed2/ro/link", "../../outside/keep");
        served.setMode("doomed2/ro", 0555);
        FtpServer server(served.path(), linksHidden(row.hideFacts));
        FTPCurl::closeIdleConnections();

        const QString tree = failure([&] { FTPClient::removeTree(siteOf(server), "/doomed2", true, "secret"); });
        EXPECT_TRUE(tree.startsWith(row.stopsAt)) << tree.toStdString();
        // The link itself, picked in the folder that holds it.
        const QString link = failure([&] { FTPClient::removeTree(siteOf(server), "/doomed2/ro/link", true, "secret"); });
        EXPECT_TRUE(link.startsWith("link: ")) << link.toStdString();
        EXPECT_EQ(served.read("outside/keep/precious1.txt"), "1");
        EXPECT_EQ(served.read("outside/keep/sub/precious2.txt"), "2");
        EXPECT_TRUE(served.exists("doomed2/ro/link"));
        served.setMode("doomed2/ro", 0755);
    }
}

TEST_F(FtpTreeTransferTest, ACopyDownNeverEntersTheFolderItCopiesNorOneAboveIt)
{
    // Without pdir facts the folders above are asked for with MLST.
    for (const char *hideFacts : {"", "pdir"}) {
        SCOPED_TRACE(std::string("left out: ") + hideFacts);
        TestDir served, local;
        served.file("site.txt", "s");
        served.file("pub/p.txt", "p");
        served.file("pub/tree/a.txt", "a");
        served.file("pub/tree/sub/b.txt", "b");
        served.symlink("pub/tree/self", ".");
        served.symlink("pub/tree/up", "..");
        served.symlink("pub/tree/sub/top", "../../..");
        FtpServer server(served.path(), linksHidden(hideFacts));
        FTPCurl::closeIdleConnections();

        ASSERT_EQ(outcome(download(server, {{"tree", "/pub/tree", true}}, local.path())), "<no error>");
        EXPECT_EQ(digests(local.path()).keys(), (QStringList{"tree/a.txt", "tree/sub/b.txt"}));
        EXPECT_EQ(FTPTransfers::remotePlan(siteOf(server), "/pub/tree", true, "secret").files, 2);
    }
}

// A copy down follows no link to a folder, however the server lists it, and names each one it
// leaves out; its plan counts what arrives. pyftpdlib's MLSD gives a link by its target, and leaves
// out one that leads nowhere, which only LIST shows; proftpd with ShowSymlinks off shows no link
// anywhere, but a folder reached through one names as its parent the folder it really lies in.
// Where the parent facts name no folder at all, they tell nothing: every folder is copied.
TEST_F(FtpTreeTransferTest, ACopyDownNamesEveryLinkToAFolderItLeavesOut)
{
    TestDir served;
    served.file("outside/keep/k1", "1");
    served.file("outside/keep/sub/k2", "2");
    served.file("tree/a.txt", "a");
    served.file("tree/docs/d.txt", "d");
    served.symlink("tree/docs/alias", "../ro"); // inside the tree, met before the folder itself
    served.file("tree/ro/r.txt", "r");
    served.symlink("tree/ro/link", "../../outside/keep");
    served.symlink("tree/self", ".");
    served.symlink("tree/filelink", "a.txt");
    served.symlink("tree/dangling", "nowhere");
    // The first folder holds no other folder that shows what the server's parent facts are worth.
    served.file("lonely/f.txt", "f");
    served.symlink("lonely/link", "../outside/keep");

    const QString link = AppLanguages::localized("ftp.folder_link_left_out");
    const QString elsewhere = AppLanguages::localized("ftp.elsewhere_left_out");
    const QString repeat = AppLanguages::localized("ftp.repeat_left_out");
    const QStringList real{"lonely/f.txt", "tree/a.txt", "tree/docs/d.txt", "tree/filelink", "tree/ro/r.txt"};
    FtpServerOptions untrusted = linksHidden();
    untrusted.foreignParents = true;
    const struct {
        const char *server;
        FtpServerOptions options;
        QStringList files;
        QStringList notes;
    } rows[] = {
        {"pyftpdlib", {}, real,
         {link.arg("/tree/docs/alias"), link.arg("/tree/ro/link"), link.arg("/tree/self"),
          AppLanguages::localized("ftp.unlisted_link_left_out").arg("/tree/dangling"), link.arg("/lonely/link")}},
        {"links hidden", linksHidden(), real,
         {elsewhere.arg("/tree/docs/alias"), elsewhere.arg("/tree/ro/link"), repeat.arg("/tree/self"),
          elsewhere.arg("/lonely/link")}},
        {"parent facts that name no folder", untrusted,
         {"lonely/f.txt", "lonely/link/k1", "lonely/link/sub/k2", "tree/a.txt", "tree/docs/alias/link/k1",
          "tree/docs/alias/link/sub/k2", "tree/docs/alias/r.txt", "tree/docs/d.txt", "tree/filelink"},
         {repeat.arg("/tree/ro"), repeat.arg("/tree/self")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.server);
        FtpServer server(served.path(), row.options);
        FTPCurl::closeIdleConnections();
        TestDir local;
        QStringList notes;
        ASSERT_EQ(outcome(download(server, {{"tree", "/tree", true}, {"lonely", "/lonely", true}}, local.path()), &notes),
                  "<no error>");
        EXPECT_EQ(digests(local.path()).keys(), row.files);
        EXPECT_EQ(notes, row.notes);
        EXPECT_EQ(FTPTransfers::remotePlan(siteOf(server), "/tree", true, "secret").files +
                      FTPTransfers::remotePlan(siteOf(server), "/lonely", true, "secret").files,
                  row.files.size())
            << "the plan counts what arrives";
    }
}

TEST_F(FtpTreeTransferTest, ACopyDownListsEachFolderOnceAndAsksForLinksOnlyWhereTheyMayHide)
{
    TestDir served;
    served.file("plain/a.txt", "a");
    served.file("plain/one/1.txt", "1");
    served.file("plain/one/deeper/2.txt", "2");
    served.file("plain/two/3.txt", "3");
    served.file("linked/sub/s.txt", "s");
    served.symlink("linked/file-link", "sub/s.txt");
    served.symlink("linked/sub/gone", "nowhere");
    FtpServer server(served.path());
    // The folders each listing command went to: a listing reaches its folder by one CWD (none
    // where the session stands there already).
    int seen = 0;
    const auto listed = [&](const char *verb) {
        QStringList folders;
        QString at;
        const QStringList sent = server.commands();
        for (const QString &command : sent.mid(seen)) {
            if (command.startsWith("CWD "))
                at = command.mid(4);
            else if (command.section(' ', 0, 0) == verb)
                folders << at;
        }
        return folders;
    };
    int marks = 0;
    const auto copy = [&](const QString &name, const QStringList &files) {
        TestDir into;
        QStringList notes;
        EXPECT_EQ(outcome(download(server, {{name, "/" + name, true}}, into.path()), &notes), "<no error>");
        EXPECT_EQ(digests(into(name)).keys(), files);
        EXPECT_EQ(into.read(name + "/" + files.last()), served.read(name + "/" + files.last()));
        // A last command marks the end of what the server saw.
        FTPClient::quoteReply(siteOf(server), "secret", "NOOP");
        EXPECT_EQ(server.commands({"NOOP"}, ++marks).size(), marks);
        return notes;
    };

    // Nothing has shown yet how the server's MLSD treats links: LIST, which marks them, is asked
    // only where a link to a folder could pass for a folder.
    EXPECT_EQ(copy("plain", {"a.txt", "one/1.txt", "one/deeper/2.txt", "two/3.txt"}), QStringList{});
    EXPECT_EQ(listed("MLSD"), (QStringList{"/plain", "/plain/one", "/plain/one/deeper", "/plain/two"}));
    EXPECT_EQ(listed("LIST"), (QStringList{"/plain", "/plain/one"}));

    // pyftpdlib gives a link by its target and leaves one that leads nowhere out of MLSD: once a
    // listing has shown that, every folder is asked, and the link left out is named.
    seen = server.commands().size();
    EXPECT_EQ(copy("linked", {"file-link", "sub/s.txt"}),
              QStringList{AppLanguages::localized("ftp.unlisted_link_left_out").arg("/linked/sub/gone")});
    EXPECT_EQ(listed("MLSD"), (QStringList{"/linked", "/linked/sub"}));
    EXPECT_EQ(listed("LIST"), (QStringList{"/linked", "/linked/sub"}));
}

TEST_F(FtpTreeTransferTest, ADeleteThatCannotFinishNamesWhatIsLeft)
{
    // A link that leads nowhere is left out of MLSD: pyftpdlib's NLST names it; proftpd's
    // (`linksAsFolders`) does not, and the folder is said to hold what the server hides. The link
    // to the folder itself, met as the folder it is, goes.
    for (const bool linksAsFolders : {false, true}) {
        SCOPED_TRACE(linksAsFolders ? "links reported as folders" : "links marked in LIST");
        TestDir served;
        served.file("doomed/file.txt", "f");
        served.symlink("doomed/self", ".");
        served.symlink("doomed/dangling", "nowhere");
        FtpServer server(served.path(), linksAsFolders ? linksHidden() : FtpServerOptions{});
        FTPCurl::closeIdleConnections();

        const QString message = failure([&] { FTPClient::removeTree(siteOf(server), "/doomed", true, "secret"); });
        EXPECT_TRUE(message.startsWith("doomed: 550 ")) << message.toStdString();
        const QString said = AppLanguages::localized(linksAsFolders ? "ftp.delete_left_hidden" : "ftp.delete_left");
        EXPECT_TRUE(message.endsWith(linksAsFolders ? said : said.arg("dangling"))) << message.toStdString();
        EXPECT_EQ(namesIn(served, "doomed"), QStringList{"dangling"});
    }
}

TEST_F(FtpTreeTransferTest, AStoppedCopyListsNothingMoreWhilePlanning)
{
    FtpServer server(root.path());
    makeTree(root, "tree");
    FTPTransfers::Batch down = download(server, {{"tree", "/tree", true}}, scratch.path());
    down.meter->cancel();
    EXPECT_EQ(outcome(down), "<cancelled>");
    TransferMeter stopped("DELETE", "", 0, 1);
    stopped.cancel();
    EXPECT_THROW(FTPTransfers::remotePlan(siteOf(server), "/tree", true, "secret", &stopped), TransferCancelled);
    // A last command marks the end of what the server saw.
    FTPClient::quoteReply(siteOf(server), "secret", "NOOP");
    ASSERT_EQ(server.commands({"NOOP"}, 1).size(), 1);
    EXPECT_EQ(server.commands({"MLSD", "LIST"}), QStringList{});
    EXPECT_EQ(namesIn(scratch), QStringList{});
}

TEST_F(FtpTreeTransferTest, AFailureNamesItsItemInTheServersWords)
{
    {
        // A phantom entry, as a server that splits a name at CR LF lists it: no item of the
        // server's, it is named as absent, and the folder still comes.
        scratch.file("phantom.txt", "-rw-r--r-- 1 u g 5 Mar 3 2020 x\r\n");
        FtpServerOptions options;
        options.cannedList = scratch("phantom.txt");
        FtpServer server(root.path(), options);
        root.folder("evil");
        QStringList notes;
        EXPECT_EQ(outcome(download(server, {{"evil", "/evil", true}}, scratch.path()), &notes), "<no error>");
        EXPECT_TRUE(scratch.exists("evil"));
        EXPECT_EQ(notes, QStringList{AppLanguages::localized("ftp.absent_left_out").arg("/evil/x")});
        FTPCurl::closeIdleConnections();
    }
    // A file that is there but refused fails the copy, named in the server's words.
    root.file("locked/real.txt", "r");
    root.file("made/inside", "i");
    FtpServerOptions options;
    options.folderPermissions = {"locked=el"};
    FtpServer server(root.path(), options);
    const QString copy = outcome(download(server, {{"locked", "/locked", true}}, scratch.path()));
    EXPECT_TRUE(copy.startsWith("real.txt: 550 ")) << copy.toStdString();
    EXPECT_FALSE(scratch.exists("locked"));

    const QString made = failure([&] { FTPClient::makeDirectory(siteOf(server), "/made", "secret"); });
    EXPECT_TRUE(made.startsWith("made: 550 ")) << made.toStdString();
    const QString gone = failure([&] { FTPClient::removeTree(siteOf(server), "/gone.txt", false, "secret"); });
    EXPECT_TRUE(gone.startsWith("gone.txt: 550 ")) << gone.toStdString();
}

TEST_F(FtpTreeTransferTest, AFailedUploadSaysWhichFileAndLeavesNoPartialWhereTheServerAnswers)
{
    scratch.file("big.bin", randomBytes(3 << 20));
    enum class Fault { goneBefore, dropsTheTransfer, diesDuringTheTransfer, diesBeforeTheRename };
    for (const Fault fault :
         {Fault::goneBefore, Fault::dropsTheTransfer, Fault::diesDuringTheTransfer, Fault::diesBeforeTheRename}) {
        SCOPED_TRACE(int(fault));
        TestDir served;
        FtpServerOptions options;
        if (fault == Fault::dropsTheTransfer)
            options.dropAfter = 1 << 20;
        if (fault == Fault::diesDuringTheTransfer)
            options.stallAfter = 1 << 20;
        if (fault == Fault::diesBeforeTheRename)
            options.dieOn = QStringLiteral("RNFR");
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        FTPTransfers::Batch up = upload(server, {scratch("big.bin")}, "/");
        up.meter->setOnChange([&](const TransferProgress &p) {
            if (fault == Fault::diesDuringTheTransfer && p.completed >= (1 << 20))
                server.stop();
        });
        if (fault == Fault::goneBefore)
            server.stop();
        const QString message = outcome(up);
        // A server gone before the batch fails its first request: the look at the folder the
        // file was to go into, which names that folder.
        EXPECT_TRUE(message.startsWith(fault == Fault::goneBefore
                                           ? QStringLiteral("/: ")
                                           : AppLanguages::localized("ftp.upload_failed").arg("big.bin", "")))
            << message.toStdString();
        const QStringList left = namesIn(served);
        if (fault == Fault::dropsTheTransfer || fault == Fault::goneBefore) {
            EXPECT_EQ(left, QStringList{}) << "the server still answers, or never got anything";
            EXPECT_FALSE(message.contains(".Quorin-upload-")) << message.toStdString();
        } else {
            ASSERT_EQ(left.size(), 1) << "the server kept what it got";
            EXPECT_TRUE(left.first().startsWith(".Quorin-upload-"));
            EXPECT_TRUE(message.contains("\"/" + left.first() + "\"")) << message.toStdString();
        }
    }
}

TEST_F(FtpTreeTransferTest, ADownloadAsksTheSizeOnlyWhereTheProgressShowsIt)
{
    FtpServer server(root.path());
    root.file("pick/a.txt", "alpha");
    root.file("pick/b.txt", "bravo!");
    // The SIZE commands a download sent; a last command marks the end of what the server saw.
    int marks = 0;
    const auto sizesAsked = [&](const std::function<void()> &download) {
        const int before = server.commands({"SIZE"}).size();
        download();
        FTPClient::quoteReply(siteOf(server), "secret", "NOOP");
        server.commands({"NOOP"}, ++marks);
        return int(server.commands({"SIZE"}).size()) - before;
    };
    QList<qint64> totals;
    const FTPClient::ByteProgress progress = [&](qint64, qint64 total) {
        totals << total;
        return false;
    };
    const auto copy = [&](const QList<FTPRemoteItem> &items) {
        return [&, items] {
            TestDir into;
            FTPTransfers::Batch batch = download(server, items, into.path());
            // A clock that lets every report through to the display.
            batch.meter = std::make_shared<TransferMeter>("COPY", "", 0, 1, [t = 0.0]() mutable { return t += 1; });
            batch.meter->setOnChange([&](const TransferProgress &p) { totals << p.total; });
            EXPECT_EQ(outcome(batch), "<no error>");
            EXPECT_EQ(into.read("a.txt").size() + into.read("pick/a.txt").size(), 5);
        };
    };
    const struct {
        const char *what;
        std::function<void()> download;
        int sizes;
        qint64 shownTotal; // a total the progress showed on the way
    } cases[] = {
        {"a folder: its listing gave the whole total", copy({{"pick", "/pick", true}}), 0, 11},
        {"picked files: each file's size is the total shown",
         copy({{"a.txt", "/pick/a.txt", false}, {"b.txt", "/pick/b.txt", false}}), 2, 5},
        {"picked files whose listing gave their sizes: the whole total",
         copy({{"a.txt", "/pick/a.txt", false, 5}, {"b.txt", "/pick/b.txt", false, 6}}), 0, 11},
        {"one file shown with its total",
         [&] { FTPClient::downloadFile(siteOf(server), "/pick/a.txt", scratch("one.txt"), "secret", progress); }, 1,
         5},
        {"one file without progress",
         [&] { FTPClient::downloadFile(siteOf(server), "/pick/a.txt", scratch("one.txt"), "secret"); }, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        totals.clear();
        EXPECT_EQ(sizesAsked(c.download), c.sizes);
        if (c.shownTotal >= 0) {
            EXPECT_TRUE(totals.contains(c.shownTotal));
        }
    }
}

// A server that ends the session when a data connection is asked for, as pyftpdlib and vsftpd do
// when the loopback has no port left for it (every port waits out the close of an earlier
// transfer): each batch logs in again and goes on where it stopped.
TEST_F(FtpTreeTransferTest, ABatchGoesOnAfterTheServerDropsTheSessionBeforeATransfer)
{
    makeTree(root, "tree");
    for (const char *name : {"p1.txt", "p2.txt", "p3.txt", "p4.txt"})
        root.file(QStringLiteral("picked/") + name, name);
    makeTree(scratch, "up");
    FtpServerOptions options;
    options.dropSession = "EPSV:3,7,8,12,17";
    FtpServer server(root.path(), options);
    QList<FTPRemoteItem> picked;
    for (const char *name : {"p1.txt", "p2.txt", "p3.txt", "p4.txt"})
        picked << FTPRemoteItem{name, QStringLiteral("/picked/") + name, false, 6};
    TestDir into;
    ASSERT_EQ(outcome(download(server, picked, into.path())), "<no error>");
    ASSERT_EQ(outcome(download(server, {{"tree", "/tree", true}}, into.path())), "<no error>");
    ASSERT_EQ(outcome(upload(server, {scratch("up")}, "/")), "<no error>");
    EXPECT_EQ(digests(into("tree")), digests(root("tree")));
    EXPECT_EQ(into.read("p4.txt"), "p4.txt");
    EXPECT_EQ(digests(root("up")), digests(scratch("up")));
    // Every drop happened, and each cost a login.
    EXPECT_GE(server.commands({"EPSV"}, 17).size(), 17);
    EXPECT_GE(server.logins(), 6);
}

TEST_F(FtpTreeTransferTest, ADownloadThatEndsShortOfTheSizeItsServerAnnouncedFails)
{
    root.file("pick/a.txt", "alpha");
    for (const QString announce : {"exact", "more"}) {
        SCOPED_TRACE(announce.toStdString());
        FtpServerOptions options;
        options.announceSize = announce;
        FtpServer server(root.path(), options);
        FTPCurl::closeIdleConnections();
        TestDir into;
        const QString message = outcome(download(server, {{"pick", "/pick", true}}, into.path()));
        if (announce == "exact") {
            EXPECT_EQ(message, "<no error>");
            EXPECT_EQ(into.read("pick/a.txt"), "alpha");
        } else {
            EXPECT_TRUE(message.startsWith("a.txt: ")) << message.toStdString();
            EXPECT_EQ(namesIn(into), QStringList{}) << "no partial file";
        }
    }
}

TEST_F(FtpTreeTransferTest, APickedFileIsRenamedIntoPlaceOnItsUploadsOwnConnection)
{
    FtpServer server(root.path());
    root.file("up/old.txt", "old");
    scratch.file("new.txt", "new");
    scratch.file("old.txt", "newer");
    FTPTransfers::Batch up = upload(server, {scratch("new.txt"), scratch("old.txt")}, "/up");
    up.overwriteNames = {"old.txt"};
    up.existing = {{"old.txt", false}};
    ASSERT_EQ(outcome(up), "<no error>");
    EXPECT_EQ(root.read("up/new.txt"), "new");
    EXPECT_EQ(root.read("up/old.txt"), "newer");
    EXPECT_EQ(namesIn(root, "up"), (QStringList{"new.txt", "old.txt"}));

    // A new file too is written under a temporary name. The rename follows each upload at once,
    // and no upload needs a change of folder: STOR carries the file's whole path.
    ASSERT_EQ(server.commands({"RNTO"}, 2).size(), 2);
    const QStringList sent = server.commands();
    const QStringList fromFirstUpload = sent.mid(sent.indexOf(QRegularExpression("^STOR .*")));
    QStringList verbs, temporaries;
    for (const QString &command : fromFirstUpload) {
        verbs << command.section(' ', 0, 0);
        if (verbs.last() == "STOR") {
            EXPECT_TRUE(command.startsWith("STOR /up/")) << command.toStdString();
            temporaries << FTPClient::itemName(command.section(' ', 1));
        }
    }
    EXPECT_EQ(verbs, (QStringList{"STOR", "RNFR", "RNTO", "EPSV", "STOR", "RNFR", "RNTO"}));
    ASSERT_EQ(temporaries.size(), 2);
    EXPECT_TRUE(temporaries[0].startsWith(".Quorin-upload-")) << temporaries[0].toStdString();
    EXPECT_EQ(fromFirstUpload.filter(QRegularExpression("^RN")),
              (QStringList{"RNFR /up/" + temporaries[0], "RNTO /up/new.txt", "RNFR /up/" + temporaries[1],
                           "RNTO /up/old.txt"}));
}

TEST_F(FtpTreeTransferTest, AnUploadLeavesOutLinksThatLeadNowhereAndNamesThem)
{
    FtpServer server(root.path());
    makeTree(scratch, "mine");
    const QMap<QString, QByteArray> sent = digests(scratch("mine"));
    scratch.symlink("mine/sub/dangling", "nowhere");
    scratch.symlink("loose", "gone");
    QStringList notes;
    ASSERT_EQ(outcome(upload(server, {scratch("mine"), scratch("loose")}, "/"), &notes), "<no error>");
    EXPECT_EQ(digests(root("mine")), sent);
    EXPECT_EQ(namesIn(root), QStringList{"mine"});
    const QString nowhere = AppLanguages::localized("ftp.dangling_left_out");
    EXPECT_EQ(notes, (QStringList{nowhere.arg(scratch("loose")), nowhere.arg(scratch("mine/sub/dangling"))}));
}

// A pipe, a socket and a device, in a folder, through a link, or picked themselves, are never
// opened (the open of a pipe waits for a writer that never comes, where no Esc reaches it): the
// upload leaves them out of what it sends and of its plan, names them, and sends the rest.
TEST_F(FtpTreeTransferTest, AnUploadNeverOpensPipesSocketsOrDevicesAndNamesThem)
{
    FtpServer server(root.path());
    scratch.file("mine/a.txt", "alpha");
    scratch.file("mine/sub/b.txt", "beta");
    scratch.fifo("mine/pipe");
    unixSocket(scratch("mine/sub/sock"));
    scratch.symlink("mine/null", "/dev/null");
    scratch.symlink("mine/to-pipe", "pipe");
    scratch.fifo("picked");

    const FTPPlan plan = FTPTransfers::localPlan(scratch("mine"), true);
    EXPECT_EQ(plan.bytes, 9);
    EXPECT_EQ(plan.files, 2);

    struct Run {
        QString outcome;
        QStringList notes;
    };
    const FTPTransfers::Batch batch = upload(server, {scratch("mine"), scratch("picked"), "/dev/null"}, "/");
    const std::optional<Run> run = endsWithin<Run>([batch] {
        Run r;
        r.outcome = outcome(batch, &r.notes);
        return r;
    });
    ASSERT_TRUE(run) << "the upload never ended: it is stuck opening a pipe";
    EXPECT_EQ(run->outcome, "<no error>");
    EXPECT_EQ(namesIn(root), QStringList{"mine"});
    EXPECT_EQ(namesIn(root, "mine"), (QStringList{"a.txt", "sub"}));
    EXPECT_EQ(namesIn(root, "mine/sub"), QStringList{"b.txt"});
    EXPECT_EQ(root.read("mine/sub/b.txt"), "beta");
    // The display counted the two files and their bytes only.
    EXPECT_EQ(batch.meter->snapshot().count, 2);
    EXPECT_EQ(batch.meter->snapshot().total, 9);

    const QString special = AppLanguages::localized("ftp.special_left_out");
    QStringList said = run->notes;
    said.sort();
    QStringList expected{special.arg(scratch("picked")), special.arg("/dev/null"), special.arg(scratch("mine/pipe")),
                         special.arg(scratch("mine/sub/sock")), special.arg(scratch("mine/null")),
                         special.arg(scratch("mine/to-pipe"))};
    expected.sort();
    EXPECT_EQ(said, expected);
}

// A picked file, or a file of a picked folder or of one merging, that is gone when its turn comes
// (or already when the copy is planned) is named as not uploaded; the rest goes.
TEST_F(FtpTreeTransferTest, AnUploadNamesEveryLocalItemGoneBeforeItsTurn)
{
    FtpServer server(root.path());
    const QString gone = AppLanguages::localized("ftp.vanished_left_out");
    const struct {
        const char *what;
        const char *picked;
        QStringList starters; // the first of these to begin removes the others (none: all go before)
        QStringList goes;     // the one to remove
        bool merges;
    } rows[] = {
        {"gone before the copy", "a.txt", {}, {"b.txt"}, false},
        {"gone while another file went", "a.txt", {"a.txt"}, {"b.txt"}, false},
        {"gone from a folder", "tree", {"x.txt", "y.txt"}, {"tree/x.txt", "tree/y.txt"}, false},
        {"gone from a folder merging", "tree", {"x.txt", "y.txt"}, {"tree/x.txt", "tree/y.txt"}, true},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const auto &row = rows[i];
        SCOPED_TRACE(row.what);
        const QString into = QStringLiteral("r%1").arg(i);
        if (row.merges)
            root.file(into + "/tree/old.txt", "old");
        else
            root.folder(into);
        TestDir local;
        for (const QString file : {"a.txt", "b.txt", "tree/x.txt", "tree/y.txt"})
            local.file(file, file.toUtf8());
        const QStringList sources = QString(row.picked) == "a.txt" ? QStringList{local("a.txt"), local("b.txt")}
                                                                  : QStringList{local("tree")};
        FTPTransfers::Batch batch = upload(server, sources, "/" + into);
        if (row.merges) {
            batch.overwriteNames = {"tree"};
            batch.existing = {{"tree", true}};
        }
        // A folder's files come in the order the disk gives them: whichever begins first removes
        // the other.
        const auto removeOthers = [&local, goes = row.goes](const QString &started) {
            for (const QString &path : goes)
                if (Paths::lastComponent(path) != started)
                    QFile::remove(local(path));
        };
        if (row.starters.isEmpty())
            removeOthers({});
        else
            batch.meter->setOnChange([removeOthers, starters = row.starters, done = false](const TransferProgress &p) mutable {
                if (!done && starters.contains(p.name)) {
                    done = true;
                    removeOthers(p.name);
                }
            });
        QStringList notes;
        ASSERT_EQ(outcome(batch, &notes), "<no error>");
        QStringList removed;
        for (const QString &path : row.goes)
            if (!local.exists(path))
                removed << gone.arg(local(path));
        ASSERT_EQ(removed.size(), 1);
        EXPECT_EQ(notes, removed);
        EXPECT_EQ(namesIn(root, into).size(), 1) << namesIn(root, into).join(", ").toStdString();
        if (QString(row.picked) == "tree") {
            EXPECT_EQ(namesIn(root, into + "/tree").size(), row.merges ? 2 : 1);
        }
    }
}

// Every item a copy leaves out is named when it ends, the rest goes: a link to a folder inside a
// tree going up (never walked into, so that a link to a folder above it cannot loop), whether the
// tree goes new, merges, or merges into a folder the server will not list; a local name no
// command can carry, picked or inside a tree; and an entry the server lists as a pipe, socket or
// device, which a copy down never asks for.
TEST_F(FtpTreeTransferTest, EveryItemACopyLeavesOutIsNamed)
{
    const QString badName = QStringLiteral("bad\nname");
    const struct {
        const char *what;
        QStringList picked; // local paths going up, or the remote folder coming down
        const char *into;   // the remote folder an upload goes into; none: a copy down
        bool merges;        // the picked folder merges into one of its name there
        bool unlistable;    // that folder is one the server will not list
        QString leftOut;    // the local path, or remote path, of the item left out
        const char *key;
        const char *folder; // where the rest arrived (remote, or local for a copy down)
        QStringList arrived;
    } rows[] = {
        {"a link to a folder in a new tree", {"linked"}, "/r0", false, false, "linked/link", "ftp.folder_link_left_out",
         "r0/linked", {"a.txt"}},
        {"a link to a folder in a tree merging", {"linked"}, "/r1", true, false, "linked/link", "ftp.folder_link_left_out",
         "r1/linked", {"a.txt", "old.txt"}},
        {"a link to a folder in a tree merging into a folder the server will not list", {"linked"}, "/r2", true, true,
         "linked/link", "ftp.folder_link_left_out", "r2/linked", {"a.txt", "old.txt"}},
        {"a name with a line break in a new tree", {"broken"}, "/r3", false, false, "broken/" + badName,
         "ftp.unsendable_left_out", "r3/broken", {"a.txt"}},
        {"a name with a line break in a tree merging", {"broken"}, "/r4", true, false, "broken/" + badName,
         "ftp.unsendable_left_out", "r4/broken", {"a.txt", "old.txt"}},
        {"a picked name with a line break", {"a.txt", badName}, "/r5", false, false, badName, "ftp.unsendable_left_out",
         "r5", {"a.txt"}},
        {"an entry listed as a pipe", {"/pub/tree"}, nullptr, false, false, "/pub/tree/pipe", "copy.special_skipped",
         "tree", {"a.txt"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestDir served, local;
        local.file("a.txt", "alpha");
        local.file(badName, "odd");
        local.file("elsewhere/inside.txt", "never sent");
        local.file("linked/a.txt", "alpha");
        local.symlink("linked/link", "../elsewhere");
        local.file("broken/a.txt", "alpha");
        local.file("broken/" + badName, "odd");
        FtpServerOptions options;
        FTPTransfers::Batch batch;
        if (row.into) {
            served.folder(QString(row.into).mid(1));
            if (row.merges) {
                const QString tree = QString(row.into).mid(1) + "/" + row.picked.first();
                served.file(tree + "/old.txt", "old");
                if (row.unlistable)
                    options.unlistable = {tree};
                batch.overwriteNames = {row.picked.first()};
                batch.existing = {{row.picked.first(), true}};
            }
        } else {
            // The server lists the tree with a pipe in it; what it holds under that name is a
            // file, which a download that asked for it would bring.
            served.file("pub/tree/a.txt", "alpha");
            served.file("pub/tree/pipe", "never asked for");
            options.cannedList = served.file("canned", "-rw-r--r-- 1 u g 5 Jan 1 2020 a.txt\r\n"
                                                      "prw-r--r-- 1 u g 0 Jan 1 2020 pipe\r\n");
        }
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        if (row.into) {
            QStringList sources;
            for (const QString &path : row.picked)
                sources << local(path);
            const FTPTransfers::Batch up = upload(server, sources, row.into);
            batch.localSources = up.localSources;
            batch.destSite = up.destSite;
            batch.destPassword = up.destPassword;
            batch.destRemotePath = up.destRemotePath;
            batch.meter = up.meter;
        } else {
            batch = download(server, {{"tree", row.picked.first(), true}}, local("down"));
            local.folder("down");
        }
        QStringList notes;
        EXPECT_EQ(outcome(batch, &notes), "<no error>");
        const QString path = row.into ? local(row.leftOut) : row.leftOut;
        EXPECT_EQ(notes, QStringList{AppLanguages::localized(row.key).arg(VisibleText::line(path))});
        EXPECT_EQ(row.into ? namesIn(served, row.folder) : namesIn(local, QString("down/") + row.folder), row.arrived);
        EXPECT_EQ(server.commands().filter(QRegularExpression("^(RETR|STOR|MKD) .*/(pipe|link|inside\\.txt)(/|$)")), QStringList{});
    }
}

// Items of one name from two folders (search hits, a drop) uploaded into one server folder: what
// the first wrote is never replaced by the second, whether both go in one batch or each in a batch
// of one copy with every name granted (as "Overwrite all" grants it), nor inside a folder that was
// there and both merge into. The second is left out and named with the first; the rest goes.
TEST_F(FtpTreeTransferTest, AnUploadNeverReplacesWhatTheSameCopyWrote)
{
    const struct {
        const char *what;
        bool twoBatches; // each folder's items in a batch of their own, every name granted
        bool docsThere;  // the server folder held a "docs" before, which both merge into
    } rows[] = {
        {"one batch", false, false},
        {"two batches, every name granted", true, false},
        {"two batches merging into a folder that was there", true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestDir served, local;
        local.file("one/readme.txt", "first readme");
        local.file("two/readme.txt", "second readme");
        local.file("one/docs/notes.txt", "first notes");
        local.file("two/docs/notes.txt", "second notes");
        local.file("two/docs/second.txt", "second");
        served.folder("up");
        if (row.docsThere)
            served.file("up/docs/old.txt", "old");
        FtpServer server(served.path());
        const auto written = std::make_shared<WrittenByBatch>();
        const auto batchOf = [&](const QStringList &sources, bool granted) {
            FTPTransfers::Batch batch = upload(server, sources, "/up");
            batch.written = written;
            if (granted) {
                batch.overwriteNames = {"readme.txt", "docs"};
                batch.existing = {{"readme.txt", false}, {"docs", true}};
            }
            return batch;
        };
        const QStringList first{local("one/readme.txt"), local("one/docs")};
        const QStringList second{local("two/readme.txt"), local("two/docs")};
        QStringList notes;
        if (row.twoBatches) {
            EXPECT_EQ(outcome(batchOf(first, row.docsThere), &notes), "<no error>");
            EXPECT_EQ(outcome(batchOf(second, true), &notes), "<no error>");
        } else {
            EXPECT_EQ(outcome(batchOf(first + second, false), &notes), "<no error>");
        }
        EXPECT_EQ(served.read("up/readme.txt"), "first readme");
        EXPECT_EQ(served.read("up/docs/notes.txt"), "first notes");
        // Only into a folder that was there does the second merge, around what the first put in.
        EXPECT_EQ(namesIn(served, "up/docs"),
                  (row.docsThere ? QStringList{"notes.txt", "old.txt", "second.txt"} : QStringList{"notes.txt"}));
        QStringList expected{WrittenByBatch::leftOutLine(local("two/readme.txt"), "/up/readme.txt", local("one/readme.txt"))};
        expected << (row.docsThere ? WrittenByBatch::leftOutLine(local("two/docs/notes.txt"), "/up/docs/notes.txt",
                                                                 local("one/docs/notes.txt"))
                                   : WrittenByBatch::leftOutLine(local("two/docs"), "/up/docs", local("one/docs")));
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(namesIn(served, "up"), (QStringList{"docs", "readme.txt"}));
    }
}

// A copy down onto a stick that folds names: remote items whose names differ in case only land on
// one name, at the top, inside a folder merging into one the stick had, and inside a folder coming
// down. What the copy wrote first is never replaced, with every name granted or none: the second
// is left out and named with the first, and the copy goes on.
TEST_F(FtpTreeTransferTest, ACopyDownNeverReplacesWhatItWroteUnderANameTheDiskFolds)
{
    for (const bool stickHeldThem : {false, true}) {
        SCOPED_TRACE(stickHeldThem ? "the stick held readme.txt and docs, every name granted" : "onto an empty stick");
        TestDir served, local;
        served.file("README.txt", "UPPER");
        served.file("Readme.txt", "lower");
        served.file("Docs/notes.txt", "first notes");
        served.file("DOCS/notes.txt", "second notes");
        served.file("DOCS/second.txt", "second");
        served.file("tree/A.txt", "upper a");
        served.file("tree/a.txt", "lower a");
        local.folder("stick");
        ASSERT_TRUE(FuseMount::makeFatImage(local("stick.img"), 16));
        FuseMount mount("fusefat", {"-f", "-o", "rw+", local("stick.img"), local("stick")});
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        if (stickHeldThem) {
            local.file("stick/readme.txt", "old readme");
            local.file("stick/docs/old.txt", "old");
        }
        FtpServer server(served.path());
        FTPTransfers::Batch batch = download(server,
                                             {{"README.txt", "/README.txt", false, 5},
                                              {"Readme.txt", "/Readme.txt", false, 5},
                                              {"Docs", "/Docs", true, std::nullopt},
                                              {"DOCS", "/DOCS", true, std::nullopt},
                                              {"tree", "/tree", true, std::nullopt}},
                                             local("stick"));
        if (stickHeldThem)
            batch.overwriteNames = {"README.txt", "Readme.txt", "Docs", "DOCS"};
        QStringList notes;
        EXPECT_EQ(outcome(batch, &notes), "<no error>");
        // The stick lists each under the name it kept.
        const auto listedAs = [&](const QString &folder, const QString &name) {
            const QStringList names = namesIn(local, folder);
            for (const QString &listed : names)
                if (listed.compare(name, Qt::CaseInsensitive) == 0)
                    return listed;
            return QString();
        };
        const QString readme = listedAs("stick", "readme.txt"), docs = listedAs("stick", "docs");
        EXPECT_EQ(local.read("stick/" + readme), "UPPER");
        EXPECT_EQ(local.read("stick/" + docs + "/notes.txt"), "first notes");
        EXPECT_EQ(namesIn(local, "stick/" + docs),
                  (stickHeldThem ? QStringList{"notes.txt", "old.txt", "second.txt"} : QStringList{"notes.txt"}));
        // Which of the tree's two the server lists first is its own order: that one stays.
        const QString kept = listedAs("stick/tree", "a.txt");
        ASSERT_FALSE(kept.isEmpty());
        const bool upperFirst = local.read("stick/tree/" + kept) == "upper a";
        const QString stick = local("stick");
        QStringList expected{
            WrittenByBatch::leftOutLine("/Readme.txt", stick + "/" + readme, "/README.txt"),
            WrittenByBatch::leftOutLine(upperFirst ? "/tree/a.txt" : "/tree/A.txt", stick + "/tree/" + kept,
                                        upperFirst ? "/tree/A.txt" : "/tree/a.txt")};
        expected << (stickHeldThem ? WrittenByBatch::leftOutLine("/DOCS/notes.txt", stick + "/" + docs + "/notes.txt",
                                                                 "/Docs/notes.txt")
                                   : WrittenByBatch::leftOutLine("/DOCS", stick + "/" + docs, "/Docs"));
        notes.sort();
        expected.sort();
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(namesIn(local, "stick").size(), 3) << "nothing else, no temporary left";
    }
}

// An item at the destination that no grant covers is never replaced, whatever the caller forgot:
// passed on as the copy queue prepares a copy (the folder listed; where the server will not list
// it, in any of the ways servers refuse, each name asked) or with nothing learned at all, a file
// and a folder there stay as they are, each new item of their names is left out and named, and
// the free name goes. The test server lets a plain STOR replace a file in a folder it will not
// list, as some real ones do: there the upload asks each name the caller did not, all on one login,
// and never a name twice.
TEST_F(FtpTreeTransferTest, AnItemNoGrantCoversIsNeverReplacedWhateverTheCallerForgot)
{
    scratch.file("new.txt", "fresh");
    scratch.file("a.txt", "mine");
    scratch.file("folder/inner.txt", "mine");
    const struct {
        const char *refusedAs; // how the server refuses to list the folder; "" lists it
        bool prepared;         // the names were learned as the copy queue learns them
    } rows[] = {{"", true},          {"", false},          {"vsftpd", true},   {"proftpd", true},
                {"pureftpd", true}, {"vsftpd", false},    {"proftpd", false}, {"pureftpd", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(*row.refusedAs ? row.refusedAs : "listed") + (row.prepared ? ", prepared" : ", nothing learned"));
        TestDir served;
        served.file("box/a.txt", "theirs");
        served.file("box/folder/old.txt", "theirs");
        FtpServerOptions options;
        if (*row.refusedAs) {
            options.unlistable = {"box"};
            options.unlistableAs = row.refusedAs;
        }
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        FTPTransfers::Batch batch = upload(server, {scratch("new.txt"), scratch("a.txt"), scratch("folder")}, "/box");
        if (row.prepared) {
            const FTPTransfers::DestinationNames found =
                FTPTransfers::destinationNames(siteOf(server, "/box"), "secret", {"new.txt", "a.txt", "folder"});
            EXPECT_EQ(found.listed, !*row.refusedAs);
            EXPECT_EQ(found.existing, (QHash<QString, bool>{{"a.txt", false}, {"folder", true}}));
            EXPECT_EQ(found.asked, *row.refusedAs ? (QSet<QString>{"new.txt", "a.txt", "folder"}) : QSet<QString>{});
            batch.existing = found.existing;
            batch.asked = found.asked;
        }
        const int loginsBefore = server.logins();
        const int asksBefore = server.commands({"MLST"}).size();
        QStringList notes;
        EXPECT_EQ(outcome(batch, &notes), "<no error>");
        const QString kept = AppLanguages::localized(*row.refusedAs ? "ftp.kept_unlisted" : "ftp.kept_unasked");
        EXPECT_EQ(notes, (QStringList{kept.arg("/box/a.txt"), kept.arg("/box/folder")}));
        EXPECT_EQ(served.read("box/a.txt"), "theirs");
        EXPECT_EQ(namesIn(served, "box/folder"), QStringList{"old.txt"});
        EXPECT_EQ(served.read("box/new.txt"), "fresh");
        EXPECT_EQ(namesIn(served, "box"), (QStringList{"a.txt", "folder", "new.txt"}));
        EXPECT_EQ(server.commands({"STOR", "APPE", "RNTO", "DELE", "MKD", "RMD"})
                      .filter(QRegularExpression("^\\w+ /box/(a\\.txt|folder)(/|$)")),
                  QStringList{});
        // Each name is asked once where the folder will not list, by the caller or else by the
        // upload, and the three on one login; a listed folder asks no name.
        QStringList asked = server.commands({"MLST"}).filter(QRegularExpression("^MLST /box/"));
        asked.sort();
        EXPECT_EQ(asked, *row.refusedAs ? (QStringList{"MLST /box/a.txt", "MLST /box/folder", "MLST /box/new.txt"})
                                        : QStringList{});
        EXPECT_EQ(server.commands({"MLST"}).size() - asksBefore, *row.refusedAs && !row.prepared ? 3 : 0);
        // The upload's logins: the look at the folder and the questions of three names, on one
        // (closed after the questions, whose CWD leaves it elsewhere), and the file it sends.
        EXPECT_LE(server.logins() - loginsBefore, 2);
    }
}

// The last guard: a file that became a pipe, socket or device after the upload looked at it is
// refused when it is opened, with a message that says why, and the open never waits; so is the
// saved copy of an edited remote file, sent through a temporary.
TEST_F(FtpTreeTransferTest, AnUploadRefusesToReadAnythingButARegularFile)
{
    FtpServer server(root.path());
    const QString why = AppLanguages::localized("ftp.local_special");
    const QString cases[] = {scratch.fifo("pipe"), unixSocket(scratch("sock")), QString("/dev/null"),
                             scratch.symlink("to-pipe", "pipe")};
    const FTPDirectoryLocation site = siteOf(server);
    for (const QString &local : cases) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(local.toStdString() + (replacing ? " through a temporary" : ""));
            const std::optional<QString> message = endsWithin<QString>([site, local, replacing] {
                return failure([&] {
                    if (replacing)
                        FTPClient::uploadFileReplacing(site, local, "/sent", "secret");
                    else
                        FTPClient::uploadFile(site, local, "/sent", "secret");
                });
            });
            ASSERT_TRUE(message) << "the upload never ended: it is stuck opening a pipe";
            EXPECT_EQ(*message, AppLanguages::localized("ftp.upload_failed").arg("sent", why));
        }
    }
    EXPECT_EQ(namesIn(root), QStringList{});
}

TEST_F(FtpTreeTransferTest, WhereTheServerRenamesNothingAnUploadGoesStraightToItsName)
{
    const QByteArray big = randomBytes(3 << 20);
    scratch.file("big.bin", big);
    makeTree(scratch, "mine");
    for (const bool drops : {false, true}) {
        SCOPED_TRACE(drops ? "the connection drops midway" : "complete");
        TestDir served;
        served.folder("box");
        FtpServerOptions options;
        options.permissions = "elrwm"; // stores and makes folders; renames and deletes nothing
        if (drops)
            options.dropAfter = 1 << 20;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        const QString message = outcome(upload(server, {scratch("big.bin"), scratch("mine")}, "/box"));
        EXPECT_EQ(server.commands({"RNTO"}), QStringList{});
        EXPECT_EQ(server.commands().filter(".Quorin-upload-"), QStringList{});
        if (!drops) {
            EXPECT_EQ(message, "<no error>");
            EXPECT_TRUE(served.read("box/big.bin") == big);
            EXPECT_EQ(digests(served("box/mine")), digests(scratch("mine")));
            continue;
        }
        // What the server kept of the file stays under its name: the message says so.
        const QString failed = AppLanguages::localized("ftp.upload_failed").arg("big.bin", "");
        EXPECT_TRUE(message.startsWith(failed)) << message.toStdString();
        EXPECT_TRUE(message.endsWith("\n" + AppLanguages::localized("ftp.partial_kept").arg("/box/big.bin")))
            << message.toStdString();
        EXPECT_EQ(namesIn(served, "box"), QStringList{"big.bin"});
        EXPECT_LT(served.read("box/big.bin").size(), big.size());
    }
}

// Where nothing can step aside, an old item that only a delete would clear (a file under a folder)
// is never deleted before its replacement is complete: the upload is refused and the old item
// stays as it was, even where the server would delete it. A folder over a folder merges, which
// deletes nothing: its new files go straight to their names.
TEST_F(FtpTreeTransferTest, WhereTheServerRenamesNothingNoOldItemIsDeletedAhead)
{
    makeTree(scratch, "mine");
    scratch.file("notes", "a file over a folder");
    for (const char *name : {"mine", "notes"}) {
        SCOPED_TRACE(name);
        TestDir served;
        served.file("box/mine/old.txt", "old");
        served.file("box/notes/kept.txt", "kept");
        FtpServerOptions options;
        options.permissions = "elrwmd"; // stores, makes folders and deletes; renames nothing
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        FTPTransfers::Batch batch = upload(server, {scratch(name)}, "/box");
        batch.overwriteNames = {name};
        batch.existing = {{"mine", true}, {"notes", true}};
        const bool merges = QString(name) == "mine";
        EXPECT_EQ(outcome(batch), merges ? "<no error>" : AppLanguages::localized("ftp.replace_needs_rename").arg(name));
        EXPECT_EQ(served.read("box/mine/old.txt"), "old");
        EXPECT_EQ(served.read("box/notes/kept.txt"), "kept");
        EXPECT_EQ(server.commands({"DELE", "RMD"}), QStringList{});
        if (merges) {
            QFile::remove(served("box/mine/old.txt"));
            EXPECT_EQ(digests(served("box/mine")), digests(scratch("mine")));
        } else {
            EXPECT_EQ(server.commands({"STOR"}), QStringList{});
        }
    }
}

// A server that refuses names beginning with a dot (pure-ftpd -x) refuses the hidden temporary
// before anything is written: the upload goes under the visible form of that name, asked hidden
// once per batch, and an overwrite still keeps the old file whole until the new one is complete.
TEST_F(FtpTreeTransferTest, WhereDotNamesAreRefusedTemporariesTakeTheirVisibleForm)
{
    const QByteArray big = randomBytes(3 << 20);
    scratch.file("new.txt", "new");
    scratch.file("over.bin", big);
    scratch.file("tree/a.txt", "alpha");
    scratch.file("tree/sub/b.txt", "beta");
    for (const bool drops : {false, true}) {
        SCOPED_TRACE(drops ? "the connection drops midway" : "complete");
        TestDir served;
        served.file("box/over.bin", "old");
        FtpServerOptions options;
        options.noDotNames = true;
        if (drops)
            options.dropAfter = 1 << 20;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        FTPTransfers::Batch batch = upload(server, {scratch("new.txt"), scratch("over.bin"), scratch("tree")}, "/box");
        batch.overwriteNames = {"over.bin"};
        batch.existing = {{"over.bin", false}};
        const QString message = outcome(batch);
        // Where each item was written before it took its name.
        QStringList hidden, visible;
        for (const QString &sent : server.commands({"STOR", "MKD"})) {
            const QString name = FTPClient::itemName(sent.section(' ', 1));
            if (FTPClient::isTemporaryUploadName(name))
                (name.startsWith('.') ? hidden : visible) << name;
        }
        EXPECT_EQ(hidden.size(), 1) << hidden.join(", ").toStdString();
        if (drops) {
            EXPECT_TRUE(message.startsWith(AppLanguages::localized("ftp.upload_failed").arg("over.bin", "")))
                << message.toStdString();
            EXPECT_EQ(served.read("box/over.bin"), "old");
            EXPECT_EQ(namesIn(served, "box"), (QStringList{"new.txt", "over.bin"})) << "no temporary is left";
            continue;
        }
        EXPECT_EQ(message, "<no error>");
        EXPECT_EQ(visible.size(), 3) << visible.join(", ").toStdString();
        EXPECT_EQ(served.read("box/new.txt"), "new");
        EXPECT_TRUE(served.read("box/over.bin") == big);
        EXPECT_EQ(digests(served("box/tree")), digests(scratch("tree")));
        EXPECT_EQ(namesIn(served, "box"), (QStringList{"new.txt", "over.bin", "tree"}));

        // The saved copy of an edited file takes the same way.
        scratch.file("edited.txt", "edited");
        FTPClient::uploadFileReplacing(siteOf(server), scratch("edited.txt"), "/box/new.txt", "secret");
        EXPECT_EQ(served.read("box/new.txt"), "edited");
        EXPECT_EQ(namesIn(served, "box"), (QStringList{"new.txt", "over.bin", "tree"}));
    }
}

// A server that stores a name with blanks at its ends under another one (pure-ftpd turns each into
// "_"): the copy says so by both names instead of reporting success, whether the item was renamed
// into place or written under its name in a new folder. Names no server changes cost no look
// afterwards: the upload's one look at its destination, before it writes, is all.
TEST_F(FtpTreeTransferTest, ANameTheServerStoresElsewhereIsSaidByBothNames)
{
    scratch.file("trail.txt ", "mine");
    scratch.file("tree/ lead.txt", "inner");
    scratch.file("dir /a.txt", "a");
    scratch.file("plain/b.txt", "b");
    FtpServerOptions options;
    options.blankEndsAsUnderscore = true;
    const struct {
        const char *source, *asked, *stored;
    } rows[] = {
        {"trail.txt ", "trail.txt ", "\"trail.txt_\""}, // picked, renamed into place
        {"tree", " lead.txt", "\"_lead.txt\""},          // in a new folder, written under its name
        {"dir ", "dir ", "\"dir_\""},                    // a picked folder, renamed into place
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.source);
        TestDir served;
        served.file("box/other.txt", "theirs");
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        EXPECT_EQ(outcome(upload(server, {scratch(row.source)}, "/box")),
                  AppLanguages::localized("ftp.stored_elsewhere").arg(row.asked, row.stored));
    }
    TestDir served;
    served.folder("box");
    FtpServer server(served.path(), options);
    FTPCurl::closeIdleConnections();
    EXPECT_EQ(outcome(upload(server, {scratch("plain")}, "/box")), "<no error>");
    // The upload's one look at its destination, and nothing more.
    EXPECT_EQ(server.commands({"CWD"}), QStringList{"CWD /box"});
}

// Where the folder already holds the item the server would store a name as (pure-ftpd turns blanks
// at a name's ends into "_"), nothing is written: a picked item, one merged into a folder and the
// editor's save are refused by both names, and that item stays byte for byte. What the server
// makes of such a name is learned by a probe of the same ends that leaves nothing behind, once per
// server for a whole batch; a server that keeps the name takes it beside its look-alike.
TEST_F(FtpTreeTransferTest, ANameTheServerWouldStoreOverAnotherItemIsRefusedBeforeAnythingIsWritten)
{
    scratch.file("trail.txt ", "mine");
    scratch.file("two.txt ", "mine too");
    scratch.file(" lead.txt", "mine");
    scratch.file("site/trail.txt ", "mine");
    FtpServerOptions pure;
    pure.blankEndsAsUnderscore = true;
    const struct {
        const char *source, *into, *asked, *theirs;
        bool merges, editorSave;
    } rows[] = {
        {"trail.txt ", "/box", "trail.txt ", "box/trail.txt_", false, false}, // renamed into place
        {" lead.txt", "/box", " lead.txt", "box/_lead.txt", false, false},     // a blank at the start
        {"site", "/", "trail.txt ", "site/trail.txt_", true, false},           // merged into a folder
        {"trail.txt ", "/box", "trail.txt ", "box/trail.txt_", false, true},   // saved from the editor
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.source) + (row.editorSave ? " (editor)" : ""));
        TestDir served;
        served.file("box/trail.txt_", "theirs");
        served.file("box/_lead.txt", "theirs");
        served.file("site/trail.txt_", "theirs");
        if (row.editorSave)
            served.file("box/trail.txt ", "opened");
        const QString folder = QString(row.theirs).section('/', 0, 0);
        const QStringList before = namesIn(served, folder);
        FtpServer server(served.path(), pure);
        FTPCurl::closeIdleConnections();
        const QString expected = AppLanguages::localized("ftp.would_store_over")
                                     .arg(row.asked, QStringLiteral("\"%1\"").arg(QString(row.theirs).section('/', 1)));
        if (row.editorSave) {
            EXPECT_EQ(failure([&] {
                          FTPClient::uploadFileReplacing(siteOf(server), scratch(row.source),
                                                         QString(row.into) + "/" + row.asked, "secret");
                      }),
                      expected);
            EXPECT_EQ(served.read("box/trail.txt "), "opened");
        } else {
            FTPTransfers::Batch batch = upload(server, {scratch(row.source)}, row.into);
            if (row.merges) {
                batch.overwriteNames = {row.source};
                batch.existing = {{row.source, true}};
            }
            EXPECT_EQ(outcome(batch), expected);
        }
        EXPECT_EQ(served.read(row.theirs), "theirs");
        EXPECT_EQ(namesIn(served, folder), before); // no probe, no temporary left
    }

    // A server that keeps the names: both go beside their look-alikes, asked by one probe.
    TestDir served;
    served.file("box/trail.txt_", "theirs");
    served.file("box/two.txt_", "theirs");
    FtpServer server(served.path());
    EXPECT_EQ(outcome(upload(server, {scratch("trail.txt "), scratch("two.txt ")}, "/box")), "<no error>");
    EXPECT_EQ(namesIn(served, "box"), (QStringList{"trail.txt ", "trail.txt_", "two.txt ", "two.txt_"}));
    EXPECT_EQ(served.read("box/trail.txt_"), "theirs");
    EXPECT_EQ(served.read("box/trail.txt "), "mine");
    EXPECT_EQ(server.commands({"STOR"}).filter("Quorin-probe-").size(), 1) << server.commands({"STOR"}).join(", ").toStdString();

    // A folder that takes new files but deletes none keeps the probe: that is said, and nothing
    // more is written.
    TestDir keeping;
    keeping.file("box/trail.txt_", "theirs");
    pure.folderPermissions = {"box=elrawfmMT"};
    FtpServer stubborn(keeping.path(), pure);
    FTPCurl::closeIdleConnections();
    const QString said = outcome(upload(stubborn, {scratch("trail.txt ")}, "/box"));
    const QStringList left = namesIn(keeping, "box").filter("Quorin-probe-");
    ASSERT_EQ(left.size(), 1) << said.toStdString();
    EXPECT_EQ(said, AppLanguages::localized("ftp.probe_kept").arg("/box/" + left.first()));
    EXPECT_EQ(keeping.read("box/trail.txt_"), "theirs");
    EXPECT_EQ(namesIn(keeping, "box").size(), 2);
}

// A probe the server refuses for a reason of its own (a quota) shows nothing of what it makes of
// such a name: the upload is refused, saying why, and the look-alike stays byte for byte. An empty
// probe that a run stopped midway left in the folder goes with the next run's; a file of its shape
// that the listing gives no size for stays.
TEST_F(FtpTreeTransferTest, ARefusedNameProbeLeavesTheNameUnknownAndALeftoverProbeGoes)
{
    scratch.file("trail.txt ", "mine");
    TestDir served;
    served.file("box/trail.txt_", "theirs");
    FtpServerOptions pure;
    pure.blankEndsAsUnderscore = true;
    pure.refuseStore = {"Quorin-probe-=552 Disk quota exceeded."};
    {
        FtpServer server(served.path(), pure);
        FTPCurl::closeIdleConnections();
        const QString said = outcome(upload(server, {scratch("trail.txt ")}, "/box"));
        EXPECT_TRUE(said.startsWith(AppLanguages::localized("ftp.may_store_over").arg("trail.txt ", "\"trail.txt_\"")))
            << said.toStdString();
        EXPECT_TRUE(said.contains("552 Disk quota exceeded.")) << said.toStdString();
        EXPECT_EQ(server.commands({"RNTO"}), QStringList{});
    }
    EXPECT_EQ(served.read("box/trail.txt_"), "theirs");
    EXPECT_EQ(namesIn(served, "box"), QStringList{"trail.txt_"});

    served.file("box/.Quorin-probe-0123456789abcdef_", "");
    pure.refuseStore.clear();
    {
        FtpServer server(served.path(), pure);
        FTPCurl::closeIdleConnections();
        EXPECT_EQ(outcome(upload(server, {scratch("trail.txt ")}, "/box")),
                  AppLanguages::localized("ftp.would_store_over").arg("trail.txt ", "\"trail.txt_\""));
    }
    EXPECT_EQ(served.read("box/trail.txt_"), "theirs");
    EXPECT_EQ(namesIn(served, "box"), QStringList{"trail.txt_"});

    // Where the listing gives no sizes, a file of a probe's shape may hold anyone's data: it stays.
    served.file("box/.Quorin-probe-0123456789abcdef_", "someone's");
    pure.noSizeFact = true;
    FtpServer sizeless(served.path(), pure);
    FTPCurl::closeIdleConnections();
    EXPECT_EQ(outcome(upload(sizeless, {scratch("trail.txt ")}, "/box")),
              AppLanguages::localized("ftp.would_store_over").arg("trail.txt ", "\"trail.txt_\""));
    EXPECT_EQ(served.read("box/.Quorin-probe-0123456789abcdef_"), "someone's");
    EXPECT_EQ(namesIn(served, "box"), (QStringList{".Quorin-probe-0123456789abcdef_", "trail.txt_"}));
    EXPECT_EQ(sizeless.commands({"DELE"}).filter("0123456789abcdef"), QStringList{});
}

// A folder of a merge that renames nothing, inside one that renames: there the refused rename
// takes the temporary away and the item goes under its own name, as into any folder that renames
// nothing, and the merge goes on: every file arrives, and nothing of the copy's own stays.
TEST_F(FtpTreeTransferTest, ASubfolderThatRenamesNothingTakesItsItemsUnderTheirOwnNames)
{
    TestDir served, mine;
    served.file("site/a.txt", "old");
    served.file("site/up/old.txt", "kept");
    mine.file("site/a.txt", "new");
    mine.file("site/up/new.txt", "fresh");
    mine.file("site/up/more/inner.txt", "inner");
    mine.file("site/z.txt", "last");
    mine.file("first.txt", "first");
    FtpServerOptions options;
    options.folderPermissions = {"site/up=elradmwMT"}; // all but renaming
    FtpServer server(served.path(), options);
    FTPCurl::closeIdleConnections();
    // The first file teaches the copy that files rename, before the merge reaches "up".
    FTPTransfers::Batch batch = upload(server, {mine("first.txt"), mine("site")}, "/");
    batch.overwriteNames = {"site"};
    batch.existing = {{"site", true}};
    EXPECT_EQ(outcome(batch), "<no error>");
    EXPECT_EQ(served.read("site/a.txt"), "new");
    EXPECT_EQ(served.read("site/up/old.txt"), "kept");
    EXPECT_EQ(served.read("site/up/new.txt"), "fresh");
    EXPECT_EQ(served.read("site/up/more/inner.txt"), "inner");
    EXPECT_EQ(served.read("site/z.txt"), "last");
    QStringList temporaries;
    for (QDirIterator it(served.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        if (FTPClient::isTemporaryUploadName(QFileInfo(it.next()).fileName()))
            temporaries << it.filePath();
    EXPECT_EQ(temporaries, QStringList{});
}

// A local file cut short while it is uploaded (opened again with O_TRUNC and being written anew)
// fails its upload saying so, and the file it was to replace stays as it was.
TEST_F(FtpTreeTransferTest, AFileCutShortWhileItIsUploadedFailsSayingSoAndReplacesNothing)
{
    FtpServer server(root.path());
    scratch.file("big.bin", randomBytes(16 << 20));
    root.file("big.bin", "old");
    bool cut = false;
    QString message = "<no error>";
    try {
        FTPClient::uploadFileReplacing(siteOf(server), scratch("big.bin"), "/big.bin", "secret", [&](qint64 done, qint64 total) {
            if (!cut && done > 0 && done < total) {
                cut = true;
                scratch.file("big.bin", "the first lines again\n");
            }
            return false;
        });
    } catch (const UserError &e) {
        message = e.message();
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(message.toStdString(), "The upload of \"big.bin\" failed: it got shorter while it was read");
    EXPECT_TRUE(QTest::qWaitFor([&] { return namesIn(root) == QStringList{"big.bin"}; }, HangBound::milliseconds)) << namesIn(root).join(", ").toStdString();
    EXPECT_EQ(root.read("big.bin"), "old");
}
