// The FTP copy through the application state against a real server: the queue cuts a batch
// before a conflict and asks after it, the four answers, names a pane hides or a copy repeats,
// server to server, drops from other applications, delete, rename and create on the server, what
// a copy left out, said when it ends, what an overwrite would delete for good on a server, and a
// folder made anew under the name of one listed.
#include "Features/Ftp/Ftp.h"

#include "FtpTransferFixture.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Transfer/WrittenByBatch.h"
#include "State/AppState.h"
#include "ScopedEnv.h"
#include "SettledJobs.h"
#include "StateFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace {

class FtpCopyQueueTest : public FtpTransferFixture {
protected:
    FtpCopyQueueTest() : settings(config.folder("config") + "/settings.json")
    {
        state.setAppLanguage(AppLanguage::english);
        ftp().setSecretStore(secrets);
    }
    Ftp &ftp() { return state.ftp(); }
    // A server whose password the keyring holds.
    FTPDirectoryLocation known(FtpServer &server, const QString &path = "/")
    {
        const FTPDirectoryLocation site = siteOf(server, path);
        EXPECT_TRUE(ftp().credentialStore().savePassword(
            "secret", FTPCredentialStore::account(site.host, site.port, site.user)));
        return site;
    }
    PendingFTPCopy uploadOf(const FTPDirectoryLocation &site, const QStringList &sources)
    {
        PendingFTPCopy copy;
        copy.localSources = sources;
        copy.destSite = site;
        copy.destRemotePath = site.path;
        return copy;
    }
    PendingFTPCopy downloadOf(const FTPDirectoryLocation &site, const QList<FTPRemoteItem> &items, const QString &to)
    {
        PendingFTPCopy copy;
        copy.items = items;
        copy.sourceSite = site;
        copy.destLocal = to;
        return copy;
    }
    // Until the copy asks or has ended and its progress display is gone.
    void settle()
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                return !state.isTransferring() &&
                       (!ftp().pendingFTPCopy->has_value() || ftp().pendingFTPCopy.get()->conflict());
            },
            60000));
    }
    void start(const PendingFTPCopy &copy)
    {
        ftp().pendingFTPCopy = copy;
        ftp().confirmPendingFTPCopy();
        settle();
    }
    void answer(const QString &choice)
    {
        ASSERT_TRUE(ftp().ftpCopyInConflict()) << choice.toStdString();
        if (choice.startsWith("overwrite"))
            ftp().confirmFTPCopyOverwrite(choice.endsWith("all"));
        else
            ftp().skipFTPCopyConflict(choice.endsWith("all"));
        settle();
    }

    // The message a call leaves once its background work has ended, or "<no error>".
    QString errorAfter(const std::function<void()> &call)
    {
        state.errorMessage = std::nullopt;
        call();
        EXPECT_TRUE(settleJobs());
        return state.errorMessage->value_or("<no error>");
    }

    TestDir config;
    ScopedSettings settings;
    AppState state;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
};

} // namespace

TEST_F(FtpCopyQueueTest, CutsABatchBeforeAConflictAndAsksAboutAHiddenName)
{
    FtpServer server(root.path());
    root.file(".htaccess", "old rules");
    for (const QString name : {"a", "b", ".htaccess", "d"})
        scratch.file(name, "new " + name.toUtf8());
    // A pane that hides dot-files shows the destination: the server's names decide anyway.
    state.setShowHiddenFiles(false);
    state.setLocation(FilerLocation::ftp(known(server)), PaneSide::right);
    start(uploadOf(known(server), {scratch("a"), scratch("b"), scratch(".htaccess"), scratch("d")}));

    ASSERT_TRUE(ftp().ftpCopyInConflict());
    EXPECT_EQ(ftp().pendingFTPCopy.get()->conflict()->destination, known(server, "/.htaccess").displayPath());
    EXPECT_EQ(namesIn(root), (QStringList{".htaccess", "a", "b"})) << "the free names went first";
    EXPECT_EQ(root.read(".htaccess"), "old rules");
    answer("overwrite");
    EXPECT_FALSE(ftp().pendingFTPCopy->has_value());
    EXPECT_EQ(root.read(".htaccess"), "new .htaccess");
    EXPECT_EQ(root.read("d"), "new d");
    EXPECT_EQ(namesIn(root), (QStringList{".htaccess", "a", "b", "d"}));
    EXPECT_FALSE(state.errorMessage->has_value());
}

TEST_F(FtpCopyQueueTest, TheFourAnswers)
{
    struct Row {
        QStringList answers;
        QByteArray x, y, z; // what the local files hold afterwards
    };
    const QList<Row> rows{
        {{"overwrite", "skip all"}, "new", "old", "old"},
        {{"skip", "overwrite all"}, "old", "new", "new"},
        {{"overwrite all"}, "new", "new", "new"},
        {{"skip all"}, "old", "old", "old"},
    };
    FtpServer server(root.path());
    for (const QString name : {"x", "y", "z", "w"})
        root.file(name, "new");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answers.join(", ").toStdString());
        TestDir local;
        for (const QString name : {"x", "y", "z"})
            local.file(name, "old");
        start(downloadOf(known(server), {{"w", "/w", false}, {"x", "/x", false}, {"y", "/y", false}, {"z", "/z", false}},
                         local.path()));
        EXPECT_EQ(local.read("w"), "new") << "a free name is copied before the question";
        for (const QString &choice : row.answers)
            answer(choice);
        EXPECT_FALSE(ftp().pendingFTPCopy->has_value());
        EXPECT_EQ(local.read("x"), row.x);
        EXPECT_EQ(local.read("y"), row.y);
        EXPECT_EQ(local.read("z"), row.z);
        EXPECT_EQ(namesIn(local), (QStringList{"w", "x", "y", "z"}));
    }
}

// Two sources of one name in one copy: the second never replaces what the first wrote, and is not
// asked about: it is left out and named. What an earlier copy left there is asked about as any
// other item.
TEST_F(FtpCopyQueueTest, TwoSourcesOfOneNameNeverOverwriteEachOther)
{
    FtpServer server(root.path());
    scratch.file("one/same.txt", "first");
    scratch.file("two/same.txt", "second");
    start(uploadOf(known(server), {scratch("one/same.txt"), scratch("two/same.txt")}));
    EXPECT_FALSE(ftp().pendingFTPCopy->has_value());
    EXPECT_EQ(root.read("same.txt"), "first");
    const QString leftOut = WrittenByBatch::leftOutLine(scratch("two/same.txt"), "/same.txt", scratch("one/same.txt"));
    EXPECT_EQ(state.noteMessage->value_or("<none>"), leftOut);
    state.noteMessage = std::nullopt;

    start(uploadOf(known(server), {scratch("two/same.txt"), scratch("one/same.txt")}));
    answer("overwrite"); // the first over what the earlier copy wrote
    EXPECT_FALSE(ftp().pendingFTPCopy->has_value()) << "asked about what this copy wrote";
    EXPECT_EQ(root.read("same.txt"), "second");
    EXPECT_EQ(state.noteMessage->value_or("<none>"),
              WrittenByBatch::leftOutLine(scratch("one/same.txt"), "/same.txt", scratch("two/same.txt")));
}

TEST_F(FtpCopyQueueTest, ServerToServerAndADroppedUpload)
{
    TestDir otherRoot;
    FtpServer source(root.path());
    FtpServer destination(otherRoot.path());
    root.file("tree/inner/f.txt", "f");
    root.file("tree/.dot", "d");
    PendingFTPCopy copy = downloadOf(known(source), {{"tree", "/tree", true}}, {});
    copy.destLocal.reset();
    copy.destSite = known(destination);
    copy.destRemotePath = "/";
    start(copy);
    EXPECT_FALSE(state.errorMessage->has_value());
    EXPECT_EQ(otherRoot.read("tree/inner/f.txt"), "f");
    EXPECT_EQ(otherRoot.read("tree/.dot"), "d");
    EXPECT_TRUE(QDir(PrivateTempFolder::rootForTesting()).entryList({"Quorin-ftp-copy-*"}).isEmpty());

    // Dropped from another application: the vanished file is left out.
    scratch.file("dropped.txt", "dropped");
    ftp().presentFinderFTPUpload({scratch("dropped.txt"), scratch("vanished.txt")}, known(destination), "/",
                                 known(destination).displayPath());
    ASSERT_TRUE(ftp().pendingFTPCopy->has_value());
    EXPECT_EQ(ftp().pendingFTPCopy.get()->localSources, QStringList{scratch("dropped.txt")});
    // A second drop while one is pending does nothing.
    ftp().presentFinderFTPUpload({scratch("dropped.txt")}, known(source), "/", "elsewhere");
    EXPECT_EQ(ftp().pendingFTPCopy.get()->destinationLabel, known(destination).displayPath());
    ftp().confirmPendingFTPCopy();
    settle();
    EXPECT_EQ(otherRoot.read("dropped.txt"), "dropped");
    ftp().presentFinderFTPUpload({scratch("vanished.txt")}, known(destination), "/", "x");
    EXPECT_FALSE(ftp().pendingFTPCopy->has_value());
}

// A drop box takes uploads it will not list: a copy into it, and a folder made there, go, nothing
// there being known to meet them.
TEST_F(FtpCopyQueueTest, ACopyIntoAFolderTheServerWillNotListGoes)
{
    root.folder("drop");
    FtpServerOptions options;
    options.unlistable = {"drop"};
    FtpServer server(root.path(), options);
    scratch.file("new.txt", "fresh");
    start(uploadOf(known(server, "/drop"), {scratch("new.txt")}));
    EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
    EXPECT_EQ(root.read("drop/new.txt"), "fresh");

    ftp().createRemoteItem(CreateItemKind::folder, known(server), "/drop", "made");
    EXPECT_TRUE(settleJobs());
    EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
    EXPECT_TRUE(QDir(root("drop/made")).exists());
}

// A folder the server will not list may still hold what an upload meets: each picked name is
// asked of the server, once and all on one login, and one it shows there is asked about, naming
// it, before anything replaces it; a free name goes first.
TEST_F(FtpCopyQueueTest, AnItemInAFolderTheServerWillNotListIsAskedAboutByName)
{
    scratch.file("a.txt", "mine");
    scratch.file("new.txt", "fresh");
    // Each server refuses such a listing its own way; none of them may pass for an empty folder.
    for (const QString style : {"vsftpd", "proftpd", "pureftpd"}) {
        for (const QString choice : {"skip", "overwrite"}) {
            SCOPED_TRACE((style + " " + choice).toStdString());
            root.file("drop/a.txt", "theirs");
            QFile::remove(root("drop/new.txt"));
            FtpServerOptions options;
            options.unlistable = {"drop"};
            options.unlistableAs = style;
            FtpServer server(root.path(), options);
            start(uploadOf(known(server, "/drop"), {scratch("new.txt"), scratch("a.txt")}));
            ASSERT_TRUE(ftp().ftpCopyInConflict());
            EXPECT_EQ(ftp().pendingFTPCopy.get()->conflict()->destination, known(server, "/drop/a.txt").displayPath());
            EXPECT_EQ(root.read("drop/new.txt"), "fresh");
            EXPECT_EQ(root.read("drop/a.txt"), "theirs");
            answer(choice);
            EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
            EXPECT_EQ(root.read("drop/a.txt"), choice == "skip" ? "theirs" : "mine");
            EXPECT_EQ(namesIn(root, "drop"), (QStringList{"a.txt", "new.txt"})); // no temporary left
            // Each name was asked once, when the copy was prepared, both on one login: the
            // batches, told which names were asked, ask none again.
            const QStringList log = server.commands();
            const QRegularExpression question("^(MLST|SIZE|MDTM|CWD) /drop/.*");
            QStringList asked = log.filter(question);
            asked.sort();
            EXPECT_EQ(asked, (QStringList{"CWD /drop/a.txt", "CWD /drop/new.txt", "MDTM /drop/a.txt", "MDTM /drop/new.txt",
                                          "MLST /drop/a.txt", "MLST /drop/new.txt", "SIZE /drop/a.txt",
                                          "SIZE /drop/new.txt"}));
            const qsizetype first = log.indexOf(question), last = log.lastIndexOf(question);
            EXPECT_EQ(log.mid(first, last - first).filter(QRegularExpression("^USER ")), QStringList{});
        }
    }
}

// Items of one name from two folders (a drop, search hits) going up in one copy: the second never
// replaces what the first wrote. Whatever was answered at a question about an item that was there
// ("Overwrite" or "Skip", once or for all), or with no question at all, it is left out unasked
// and named at the end with the first; the rest goes.
TEST_F(FtpCopyQueueTest, AnItemOfTheCopyNeverReplacesWhatAnEarlierOneWrote)
{
    scratch.file("c.txt", "new c");
    scratch.file("one/readme.txt", "first readme");
    scratch.file("two/readme.txt", "second readme");
    for (const QString choice : {"", "overwrite all", "skip all", "overwrite", "skip"}) {
        SCOPED_TRACE(choice.toStdString());
        TestDir served;
        served.folder("up");
        if (!choice.isEmpty())
            served.file("up/c.txt", "old c");
        FtpServer server(served.path());
        start(uploadOf(known(server, "/up"), {scratch("c.txt"), scratch("one/readme.txt"), scratch("two/readme.txt")}));
        if (!choice.isEmpty())
            answer(choice);
        EXPECT_FALSE(ftp().pendingFTPCopy->has_value()) << "asked about what the copy wrote";
        EXPECT_EQ(served.read("up/readme.txt"), "first readme");
        EXPECT_EQ(served.read("up/c.txt"), choice.startsWith("skip") ? "old c" : "new c");
        EXPECT_EQ(state.noteMessage->value_or("<none>"),
                  WrittenByBatch::leftOutLine(scratch("two/readme.txt"), "/up/readme.txt", scratch("one/readme.txt")));
        EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
        state.noteMessage = std::nullopt;
        if (ftp().ftpCopyInConflict())
            ftp().cancelPendingFTPCopy();
        settle();
    }
}

// A folder the server will not list: the pane says so when it goes there. A copy into it then ends
// saying only what the copy has to say (a picked file gone before its turn), not the refusal
// again, and so does a file or folder made there and a rename there. A file made there, or an item
// renamed there, never takes the place of one the server shows when asked of that name.
TEST_F(FtpCopyQueueTest, InAFolderTheServerWillNotListTheRefusalIsSaidOnceAndNoShownNameIsTakenOver)
{
    root.file("drop/a.txt", "theirs");
    FtpServerOptions options;
    options.unlistable = {"drop"};
    FtpServer server(root.path(), options);
    const FTPDirectoryLocation drop = known(server, "/drop");
    state.navigate(FilerLocation::ftp(drop), PaneSide::right);
    EXPECT_TRUE(settleJobs());
    EXPECT_TRUE(state.errorMessage->value_or("").startsWith("drop: ")) << state.errorMessage->value_or("").toStdString();
    state.errorMessage = std::nullopt;

    scratch.file("new.txt", "fresh");
    scratch.file("gone.txt", "gone");
    const PendingFTPCopy copy = uploadOf(drop, {scratch("new.txt"), scratch("gone.txt")});
    QFile::remove(scratch("gone.txt"));
    start(copy);
    EXPECT_TRUE(settleJobs());
    EXPECT_EQ(root.read("drop/new.txt"), "fresh");
    EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
    EXPECT_EQ(state.noteMessage->value_or("<none>"), state.localized("ftp.vanished_left_out").arg(scratch("gone.txt")));
    state.noteMessage = std::nullopt;

    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::file, drop, "/drop", "a.txt"); }),
              "Already exists: a.txt");
    EXPECT_EQ(errorAfter([&] { ftp().renameRemoteItem(drop, "/drop/new.txt", "a.txt"); }), "Already exists: a.txt");
    EXPECT_EQ(root.read("drop/a.txt"), "theirs");
    EXPECT_EQ(root.read("drop/new.txt"), "fresh");

    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::file, drop, "/drop", "made.txt"); }), "<no error>");
    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::folder, drop, "/drop", "made"); }), "<no error>");
    EXPECT_EQ(errorAfter([&] { ftp().renameRemoteItem(drop, "/drop/made.txt", "renamed.txt"); }), "<no error>");
    EXPECT_EQ(namesIn(root, "drop"), (QStringList{"a.txt", "made", "new.txt", "renamed.txt"}));
    EXPECT_FALSE(ftp().ftpConnected(PaneSide::right));
}

// Overwriting a folder with a folder merges the two in every direction, as on a local disk: each
// file of the same name is replaced, subfolders merge, and what only the old folder holds stays
// where it was (a server has no Trash to take it back from).
TEST_F(FtpCopyQueueTest, OverwritingAFolderMergesItInEveryDirection)
{
    const ScopedTrashHome trash; // where a replaced local item would go
    TestDir otherRoot;
    FtpServer server(root.path());
    FtpServer other(otherRoot.path());
    for (TestDir *dir : {&scratch, &root}) {
        dir->file("new/site/index.html", "new index");
        dir->file("new/site/img/logo.png", "logo");
    }
    const struct {
        const char *direction;
        TestDir *where;
        const char *own; // what only the old folder holds
    } rows[] = {{"up", &root, "only-on-server.png"}, {"down", &scratch, "only-here.png"}, {"across", &otherRoot, "only-there.png"}};
    for (const auto &row : rows) {
        row.where->file("site/index.html", "old index");
        row.where->file(QString("site/img/") + row.own, "kept");
    }
    PendingFTPCopy across = downloadOf(known(server), {{"site", "/new/site", true}}, {});
    across.destLocal.reset();
    across.destSite = known(other);
    across.destRemotePath = "/";
    const PendingFTPCopy copies[] = {uploadOf(known(server), {scratch("new/site")}),
                                     downloadOf(known(server), {{"site", "/new/site", true}}, scratch.path()), across};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].direction);
        TestDir &where = *rows[i].where;
        start(copies[i]);
        answer("overwrite");
        EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
        EXPECT_EQ(where.read("site/index.html"), "new index");
        EXPECT_EQ(where.read("site/img/logo.png"), "logo");
        EXPECT_EQ(where.read(QString("site/img/") + rows[i].own), "kept");
        // Nothing else: no temporary is left behind on either side.
        EXPECT_EQ(namesIn(where, "site"), (QStringList{"img", "index.html"}));
        EXPECT_EQ(namesIn(where, "site/img"), (QStringList{"logo.png", rows[i].own}));
    }
}

// Where a picked item would take the place of one of the other kind on a server, the question
// says what would be deleted for good; a copy down, whose replaced items go to the Trash, and an
// item of the same kind say only that the name exists. Inside a merge nobody is asked: what is of
// the other kind there stays, and the copy ends with a note that names it.
TEST_F(FtpCopyQueueTest, TheQuestionSaysWhatAServerWouldLoseForGoodAndAMergeNamesWhatItKept)
{
    FtpServer server(root.path());
    root.file("srvdir/x.txt", "x");
    root.file("srvfile", "server file");
    root.file("same", "old");
    scratch.file("up/srvdir", "a file");
    scratch.file("up/srvfile/inner", "a folder");
    scratch.file("up/same", "new");
    scratch.file("down/srvdir", "a local file");
    const QString folderLost = state.localized("ftp.replace_folder_for_good");
    const QString fileLost = state.localized("ftp.replace_file_for_good");
    const struct {
        const char *what;
        PendingFTPCopy copy;
        QString said; // after "already exists"
    } rows[] = {
        {"a file over a server folder", uploadOf(known(server), {scratch("up/srvdir")}), "\n\n" + folderLost},
        {"a folder over a server file", uploadOf(known(server), {scratch("up/srvfile")}), "\n\n" + fileLost},
        {"a file over a server file", uploadOf(known(server), {scratch("up/same")}), ""},
        {"a server folder over a local file", downloadOf(known(server), {{"srvdir", "/srvdir", true}}, scratch("down")), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        start(row.copy);
        ASSERT_TRUE(ftp().ftpCopyInConflict());
        const QString message = ftp().copyQuestion()->message;
        EXPECT_TRUE(message.endsWith("already exists" + row.said)) << message.toStdString();
        ftp().cancelPendingFTPCopy();
    }
    EXPECT_EQ(root.read("srvdir/x.txt"), "x");
    EXPECT_EQ(root.read("srvfile"), "server file");

    root.file("site/srvdir/x.txt", "x");
    root.file("site/same", "old");
    scratch.file("site/srvdir", "a file");
    scratch.file("site/same", "new");
    start(uploadOf(known(server), {scratch("site")}));
    EXPECT_TRUE(ftp().copyQuestion()->message.endsWith("already exists"));
    answer("overwrite");
    EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
    EXPECT_EQ(state.noteMessage->value_or(""), state.localized("ftp.kept_folder").arg("/site/srvdir"));
    EXPECT_EQ(root.read("site/srvdir/x.txt"), "x");
    EXPECT_EQ(root.read("site/same"), "new");
}

// An answer for all given where only an item of the same kind was at stake never deletes a server
// item of the other kind: that one still asks, with its warning. An answer for all given at such a
// question covers the later ones; a skip for all deletes nothing.
TEST_F(FtpCopyQueueTest, AnAnswerForAllGivenAtASameKindConflictNeverDeletesAServerItemOfTheOtherKind)
{
    FtpServer server(root.path());
    scratch.file("a.txt", "new a");
    scratch.file("site", "a file");
    scratch.file("srvfile/inner", "a folder");
    const QString folderLost = state.localized("ftp.replace_folder_for_good");
    const QString fileLost = state.localized("ftp.replace_file_for_good");
    const struct {
        const char *what;
        QStringList sources;
        QStringList answers;
        QStringList warnings; // what each question said would be lost for good
        bool siteReplaced;
    } rows[] = {
        {"overwrite all, then skip at the warning", {"a.txt", "site"}, {"overwrite all", "skip"}, {"", folderLost}, false},
        {"overwrite all, then overwrite at the warning", {"a.txt", "site"}, {"overwrite all", "overwrite"}, {"", folderLost}, true},
        {"skip all", {"a.txt", "site"}, {"skip all"}, {""}, false},
        {"overwrite all at a warning", {"srvfile", "a.txt", "site"}, {"overwrite all"}, {fileLost}, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString into = QString("/row%1").arg(n++);
        root.file(into + "/a.txt", "old a");
        root.file(into + "/site/x.txt", "x");
        root.file(into + "/srvfile", "server file");
        QStringList sources;
        for (const QString &name : row.sources)
            sources << scratch(name);
        start(uploadOf(known(server, into), sources));
        QStringList warnings;
        for (const QString &choice : row.answers) {
            if (!ftp().ftpCopyInConflict())
                break;
            const QString message = ftp().copyQuestion()->message;
            warnings << (message.endsWith(folderLost) ? folderLost : message.endsWith(fileLost) ? fileLost : "");
            answer(choice);
        }
        EXPECT_EQ(warnings, row.warnings);
        EXPECT_FALSE(ftp().pendingFTPCopy->has_value()) << "a question after the last answer";
        EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
        EXPECT_EQ(root.read(into + "/a.txt"), row.answers.first() == "skip all" ? "old a" : "new a");
        if (row.siteReplaced)
            EXPECT_EQ(root.read(into + "/site"), "a file");
        else
            EXPECT_EQ(root.read(into + "/site/x.txt"), "x");
    }
}

TEST_F(FtpCopyQueueTest, DeleteRenameAndCreateOnTheServer)
{
    FtpServer server(root.path());
    root.file("x/sub/f", "1");
    root.file("x/g", "2");
    root.file("keep", "k");
    root.file(".profile", "mine");
    const FTPDirectoryLocation site = known(server);
    PendingDelete deletion;
    deletion.ftpSite = site;
    deletion.ftpItems = {{"x", "/x", true}, {"gone", "/gone", false}};
    ftp().deleteRemoteItems(deletion);
    ASSERT_TRUE(waitUntil([&] { return !state.isTransferring() && state.errorMessage->has_value(); }));
    EXPECT_FALSE(root.exists("x"));
    // Each folder is first offered to DELE, which takes only a link.
    EXPECT_EQ(server.commands({"DELE", "RMD"}, 6).mid(0, 6),
              (QStringList{"DELE /x", "DELE /x/sub", "DELE /x/sub/f", "RMD /x/sub", "DELE /x/g", "RMD /x"}));
    EXPECT_TRUE(state.errorMessage.get()->startsWith("gone: ")) << state.errorMessage.get()->toStdString();
    state.errorMessage = std::nullopt;

    EXPECT_EQ(errorAfter([&] { ftp().renameRemoteItem(site, "/keep", "  kept "); }), "<no error>");
    EXPECT_EQ(root.read("kept"), "k");
    EXPECT_EQ(errorAfter([&] { ftp().renameRemoteItem(site, "/kept", ".."); }), state.localized("zip.invalid"));
    EXPECT_NE(errorAfter([&] { ftp().renameRemoteItem(site, "/kept", "a\r\nDELE kept"); }), "<no error>");
    EXPECT_NE(errorAfter([&] { ftp().renameRemoteItem(site, "/missing", "other"); }), "<no error>");
    EXPECT_EQ(root.read("kept"), "k");
    // Most servers let a rename replace what has the new name, a hidden one too.
    EXPECT_EQ(errorAfter([&] { ftp().renameRemoteItem(site, "/kept", ".profile"); }), "Already exists: .profile");
    EXPECT_EQ(root.read(".profile"), "mine");
    EXPECT_EQ(root.read("kept"), "k");

    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::folder, site, "/", "new dir"); }), "<no error>");
    EXPECT_TRUE(QDir(root("new dir")).exists());
    EXPECT_NE(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::folder, site, "/", "new dir"); }), "<no error>");
    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::file, site, "/new dir", "empty.txt"); }),
              "<no error>");
    EXPECT_EQ(root.read("new dir/empty.txt"), "");
    // A hidden name the pane may not show still exists: creating it never empties it.
    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::file, site, "/", ".profile"); }),
              "Already exists: .profile");
    EXPECT_EQ(root.read(".profile"), "mine");
    EXPECT_EQ(errorAfter([&] { ftp().createRemoteItem(CreateItemKind::file, site, "/", "a:b"); }),
              state.localized("zip.invalid"));
    EXPECT_TRUE(QDir(PrivateTempFolder::rootForTesting()).entryList({"Quorin-ftp-new-*"}).isEmpty());
}

TEST_F(FtpCopyQueueTest, ADeleteCutShortByADeadServerSaysHowFarItGotWhateverTheReloadSays)
{
    FtpServerOptions options;
    options.dieOn = "RMD"; // once the first folder is emptied
    FtpServer server(root.path(), options);
    root.file("x/sub/f1", "1");
    root.file("x/sub/f2", "2");
    for (const QString name : {"g1", "g2", "g3"})
        root.file("x/" + name, "g");
    root.file("y", "y");
    const FTPDirectoryLocation site = known(server);
    state.setLocation(FilerLocation::ftp(site), PaneSide::left); // re-listed after the delete
    PendingDelete deletion;
    deletion.ftpSite = site;
    deletion.ftpItems = {{"x", "/x", true}, {"y", "/y", false}};
    ftp().deleteRemoteItems(deletion);
    ASSERT_TRUE(waitUntil([&] { return !state.isTransferring() && state.errorMessage->has_value(); }));
    ASSERT_TRUE(settleJobs()); // the re-listing has failed by now
    const QString message = state.errorMessage->value_or("");
    const QStringList lines = message.split('\n');
    EXPECT_TRUE(message.startsWith("sub: ")) << message.toStdString();
    EXPECT_EQ(lines.last(), state.localized("ftp.delete_progress").arg(2).arg(6)) << message.toStdString();
    EXPECT_EQ(lines.size(), 2) << "no item is tried once the server is gone: " << message.toStdString();
    EXPECT_TRUE(root.exists("y"));
}

// A delete that stops at a link to a folder elsewhere counts what it was to delete without the
// files behind the link: the link's own DELE, where the facts let it be tried, and never what it
// leads to. proftpd with ShowSymlinks off reports the link as a folder; in a folder of mode 555
// it is refused, as is everything else there.
TEST_F(FtpCopyQueueTest, ADeleteThatStopsAtALinkCountsOnlyWhatItWouldDelete)
{
    const struct {
        const char *hideFacts;
        int planned;
    } rows[] = {{"", 2}, {"perm", 3}}; // without perm facts the link's DELE is tried
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("left out: ") + row.hideFacts);
        TestDir served;
        served.file("outside/keep/k1", "1");
        served.file("outside/keep/k2", "2");
        served.file("outside/keep/sub/k3", "3");
        served.file("doomed/f1", "f");
        served.file("doomed/f2", "f");
        served.symlink("doomed/link", "../outside/keep");
        served.setMode("doomed", 0555);
        FtpServerOptions options;
        options.linksAsFolders = true;
        options.hideFacts = row.hideFacts;
        FtpServer server(served.path(), options);
        FTPCurl::closeIdleConnections();
        PendingDelete deletion;
        deletion.ftpSite = known(server);
        deletion.ftpItems = {{"doomed", "/doomed", true}};
        state.errorMessage = std::nullopt;
        ftp().deleteRemoteItems(deletion);
        ASSERT_TRUE(waitUntil([&] { return !state.isTransferring() && state.errorMessage->has_value(); }));
        const QString message = state.errorMessage->value_or("");
        EXPECT_TRUE(message.startsWith("link: ")) << message.toStdString();
        EXPECT_TRUE(message.endsWith("\n" + state.localized("ftp.delete_progress").arg(0).arg(row.planned)))
            << message.toStdString();
        EXPECT_EQ(namesIn(served, "doomed"), (QStringList{"f1", "f2", "link"}));
        EXPECT_EQ(namesIn(served, "outside/keep"), (QStringList{"k1", "k2", "sub"}));
        served.setMode("doomed", 0755);
        ASSERT_TRUE(settleJobs());
    }
}

TEST_F(FtpCopyQueueTest, EscDuringABigFileEndsTheCopyQuietlyWithTheOldFileWhole)
{
    // The server goes silent part way, so that Esc surely comes in the middle of the file.
    FtpServerOptions options;
    options.stallAfter = 1 << 20;
    FtpServer server(root.path(), options);
    root.file("big.bin", QByteArray(3 << 20, 'n'));
    scratch.file("big.bin", "old");
    start(downloadOf(known(server), {{"big.bin", "/big.bin", false}}, scratch.path()));
    ftp().confirmFTPCopyOverwrite(false);
    ASSERT_TRUE(waitUntil([&] {
        const auto progress = state.transferProgress.get();
        return progress && progress->name == "big.bin" && progress->completed > 0;
    }));
    state.cancelTransfer();
    settle();
    EXPECT_FALSE(ftp().pendingFTPCopy->has_value());
    EXPECT_FALSE(state.errorMessage->has_value());
    EXPECT_EQ(scratch.read("big.bin"), "old");
    EXPECT_EQ(namesIn(scratch), QStringList{"big.bin"});
}

// What a copy left out is a note once it completed, in either direction, and shown as one; with
// the failure that ended a copy, it goes before that failure in the error.
TEST_F(FtpCopyQueueTest, WhatACopyLeftOutIsANoteWhenItCompletesAndPartOfTheErrorWhenItFails)
{
    // A server that lists with LIST only marks links without saying where they lead.
    FtpServerOptions options;
    options.noMLSD = true;
    FtpServer server(root.path(), options);
    root.file("site/a.txt", "a");
    root.file("site/docs/b.txt", "b");
    root.symlink("site/up", "..");
    root.symlink("site/nowhere", "gone");
    const QString left = state.localized("ftp.link_left_out");
    const QStringList notes{left.arg("/site/nowhere", "550 No such file or directory."),
                            left.arg("/site/up", "550 Is a directory.")};
    const auto shown = [&] {
        const std::optional<DosDialog> dialog = state.activeDosDialog();
        return dialog ? dialog->title + ": " + dialog->message : QString("<none>");
    };

    TestDir first, second;
    start(downloadOf(known(server), {{"site", "/site", true}}, first.path()));
    EXPECT_EQ(shown(), "NOTE: " + notes.join('\n'));
    EXPECT_FALSE(state.errorMessage->has_value());
    EXPECT_EQ(first.read("site/docs/b.txt"), "b");
    EXPECT_EQ(namesIn(first, "site"), (QStringList{"a.txt", "docs"}));

    state.noteMessage = std::nullopt;
    scratch.file("mine/a.txt", "a");
    scratch.fifo("mine/pipe");
    scratch.symlink("mine/dangling", "gone");
    start(uploadOf(known(server, "/site"), {scratch("mine")}));
    EXPECT_EQ(root.read("site/mine/a.txt"), "a");
    EXPECT_TRUE(shown().startsWith("NOTE: ")) << shown().toStdString();
    QStringList said = state.noteMessage->value_or("").split('\n');
    said.sort();
    EXPECT_EQ(said, (QStringList{state.localized("ftp.dangling_left_out").arg(scratch("mine/dangling")),
                                 state.localized("ftp.special_left_out").arg(scratch("mine/pipe"))}));
    EXPECT_FALSE(state.errorMessage->has_value());

    state.noteMessage = std::nullopt;
    // Picked on its own, a link is no part of a tree: its refusal ends the copy.
    start(downloadOf(known(server), {{"site", "/site", true}, {"nowhere", "/site/nowhere", false}}, second.path()));
    EXPECT_EQ(shown(), "ERROR: " + (notes + QStringList{"nowhere: 550 No such file or directory."}).join('\n'));
    EXPECT_FALSE(state.noteMessage->has_value());
    EXPECT_EQ(namesIn(second), QStringList{"site"});
}

TEST_F(FtpCopyQueueTest, AMissingPasswordSaysWhatWasNotDone)
{
    FtpServer server(root.path());
    root.file("a.txt", "a");
    const FTPDirectoryLocation site = siteOf(server); // no password kept for it
    scratch.file("up.txt", "u");
    const auto outcome = [&](const std::function<void()> &call) {
        state.errorMessage = std::nullopt;
        call();
        EXPECT_TRUE(waitUntil([&] { return state.errorMessage->has_value(); }));
        EXPECT_TRUE(settleJobs());
        ftp().cancelPendingFTPCopy();
        return state.errorMessage->value_or("<no error>");
    };
    const auto copy = [&](const PendingFTPCopy &pending) {
        ftp().pendingFTPCopy = pending;
        ftp().confirmPendingFTPCopy();
    };
    EXPECT_EQ(outcome([&] { copy(downloadOf(site, {{"a.txt", "/a.txt", false}}, scratch.path())); }),
              state.localized("ftp.no_password_download"));
    EXPECT_EQ(outcome([&] { copy(uploadOf(site, {scratch("up.txt")})); }), state.localized("ftp.no_password_upload"));
    PendingDelete deletion;
    deletion.ftpSite = site;
    deletion.ftpItems = {{"a.txt", "/a.txt", false}};
    EXPECT_EQ(outcome([&] { ftp().deleteRemoteItems(deletion); }), state.localized("ftp.no_password_change"));
    EXPECT_EQ(outcome([&] { ftp().renameRemoteItem(site, "/a.txt", "b.txt"); }),
              state.localized("ftp.no_password_change"));
    EXPECT_EQ(root.read("a.txt"), "a");
    EXPECT_FALSE(scratch.exists("a.txt"));
}

// A folder renamed aside on the server and made anew under its name (as web deploys do) after a
// kept connection listed it: a server whose session stays in the folder it entered (vsftpd)
// shows the old one to a listing that sends no CWD. A Refresh shows the new folder's items, and a
// copy up asks before it replaces one of them.
TEST_F(FtpCopyQueueTest, AFolderSwappedOnTheServerIsListedByItsPath)
{
    FtpServerOptions options;
    options.cwdByInode = true;
    FtpServer server(root.path(), options);
    scratch.file("outside.txt", "local");
    const auto names = [&](const QString &folder) {
        QStringList out;
        for (const FileEntry &e : FTPClient::list(known(server, "/" + folder), "secret", true, FilerSortMode::name, false))
            out << e.name;
        return out;
    };
    // Listed, then swapped behind the listing's back.
    const auto swap = [&](const QString &folder) {
        root.file(folder + "/old.txt", "old");
        EXPECT_EQ(names(folder), QStringList{"old.txt"});
        ASSERT_EQ(::rename(QFile::encodeName(root(folder)).constData(), QFile::encodeName(root(folder + ".aside")).constData()), 0);
        root.file(folder + "/outside.txt", "server's");
    };
    swap("refreshed");
    EXPECT_EQ(names("refreshed"), QStringList{"outside.txt"});

    swap("copied");
    start(uploadOf(known(server, "/copied"), {scratch("outside.txt")}));
    EXPECT_TRUE(ftp().ftpCopyInConflict());
    if (ftp().ftpCopyInConflict())
        answer("skip");
    EXPECT_EQ(root.read("copied/outside.txt"), "server's");
    EXPECT_EQ(root.read("copied.aside/old.txt"), "old");
}
