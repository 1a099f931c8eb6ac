// A server that does not lock its users into their home folder (vsftpd with local users and no
// chroot, proftpd without DefaultRoot): the login lands in /home/u, a relative path resolves from
// there and an absolute one from the server's root, and the same names exist in both places.
// Every listing, transfer and command names what the pane shows and nothing else; a profile opens
// at the login folder; what earlier versions stored, counted from the login folder, still names
// what it named.
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/Navigation.h"

#include "FtpTransferFixture.h"
#include "KeyBench.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "ScopedEnv.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "SettledJobs.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A server that takes connections (the kernel completes them) and never greets.
struct SilentServer {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    bool hasCaller() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
};

QStringList names(const QList<FileEntry> &rows)
{
    QStringList out;
    for (const FileEntry &e : rows)
        out << e.name;
    return out;
}

// The served root holds data/ twice: at the root and in the login folder, each marked by a file
// only it has and by contents that say where they are.
class FtpLoginFolder : public FtpTransferFixture {
protected:
    FtpLoginFolder() { options.loginFolder = "/home/u"; }
    // data/ twice: at the server's root and in the login folder, each marked by a file only it
    // has and by contents that say where they are. Anything else in the served folder goes.
    void populate()
    {
        for (const QString &name : QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QFileInfo(root(name)).isDir() ? (void)QDir(root(name)).removeRecursively() : (void)QFile::remove(root(name));
        for (const QString place : {"", "home/u/"}) {
            const QByteArray tag = place.isEmpty() ? "root" : "home";
            root.file(place + "data/f.txt", tag + " f");
            root.file(place + "data/r.txt", tag + " r");
            root.file(place + "data/tree/inner/g.txt", tag + " g");
            root.file(place + "data/only-" + tag + ".txt", tag);
            root.file(place + "data/reports/in.txt", tag + " report");
        }
    }
    void start()
    {
        populate();
        server = std::make_unique<FtpServer>(root.path(), options);
        bench = std::make_unique<KeyBench>(scratch.path());
        state().setAppLanguage(AppLanguage::english);
        ftp().setSecretStore(secrets);
        profile.id = QUuid::createUuid();
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = server->port();
        profile.user = options.user;
        profile.initialPath = QString();
        ftp().ftpProfiles = {profile};
        ftp().storeFtpProfiles();
        ASSERT_TRUE(ftp().credentialStore().savePassword("secret", FTPCredentialStore::account(profile)));
    }
    AppState &state() { return *bench->state; }
    Ftp &ftp() { return state().ftp(); }
    FTPDirectoryLocation site(const QString &path) const { return profile.location(path); }
    QStringList rows(PaneSide side = PaneSide::left) { return names(state().entries(side)); }
    // Until the pane has its server's rows (or failed) and nothing runs in the background.
    bool settled(PaneSide side = PaneSide::left)
    {
        return waitUntil([&] { return !ftp().isListingFTP(side); }) && settleJobs();
    }
    bool paneAt(const QString &path, PaneSide side = PaneSide::left)
    {
        return waitUntil([&] { return state().location(side) == FilerLocation::ftp(site(path)); }) &&
               settled(side);
    }
    // Until a copy or a delete has ended and its display is gone.
    void settleTransfer()
    {
        ASSERT_TRUE(waitUntil([&] { return !state().isTransferring() && !ftp().pendingFTPCopy->has_value(); }));
        ASSERT_TRUE(settleJobs());
    }
    // Where earlier versions kept their caches, keyed by paths counted from the login folder;
    // relative to the home folder.
    QString earlierCache(const QString &kind) const
    {
        return ".qttest/cache/Quorin/" + kind + "/" + profile.id.toString(QUuid::WithoutBraces).toUpper();
    }
    static QString hashOf(const QString &path)
    {
        return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
    }

    TestDir home;
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    FtpServerOptions options;
    std::unique_ptr<FtpServer> server;
    std::unique_ptr<KeyBench> bench;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    FTPConnectionProfile profile;
};

} // namespace

TEST_F(FtpLoginFolder, EveryListingTransferAndCommandActsOnWhatTheListingShowed)
{
    start();
    scratch.file("up.txt", "uploaded");
    scratch.file("uptree/x.txt", "x");
    const struct {
        const char *path, *place, *twin, *tag;
    } rows[] = {
        {"/data", "data/", "home/u/data/", "root"},
        {"/home/u/data", "home/u/data/", "data/", "home"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        populate();
        const QString place = row.place, twin = row.twin, tag = row.tag;
        const FTPDirectoryLocation folder = site(row.path);
        QList<FileEntry> listed;
        ASSERT_EQ(failure([&] { listed = FTPClient::list(folder, "secret", true, FilerSortMode::name, false); }),
                  "<no error>");
        ASSERT_TRUE(names(listed).contains("only-" + tag + ".txt")) << names(listed).join(' ').toStdString();
        const auto pathOf = [&](const QString &name) {
            for (const FileEntry &e : listed)
                if (e.name == name)
                    return *e.zipEntryPath();
            ADD_FAILURE() << "not listed: " << name.toStdString();
            return QString();
        };

        const QString downloads = scratch.folder(tag + "-down");
        PendingFTPCopy download;
        download.items = {{"f.txt", pathOf("f.txt"), false}, {"tree", pathOf("tree"), true}};
        download.sourceSite = folder;
        download.destLocal = downloads;
        ftp().pendingFTPCopy = download;
        ftp().confirmPendingFTPCopy();
        settleTransfer();
        EXPECT_EQ(scratch.read(tag + "-down/f.txt"), tag + " f");
        EXPECT_EQ(scratch.read(tag + "-down/tree/inner/g.txt"), tag + " g");

        PendingFTPCopy upload;
        upload.localSources = {scratch("up.txt"), scratch("uptree")};
        upload.destSite = folder;
        upload.destRemotePath = folder.path;
        ftp().pendingFTPCopy = upload;
        ftp().confirmPendingFTPCopy();
        settleTransfer();

        ftp().renameRemoteItem(folder, pathOf("r.txt"), "r2.txt");
        ASSERT_TRUE(settleJobs());
        ftp().createRemoteItem(CreateItemKind::folder, folder, folder.path, "made");
        ASSERT_TRUE(settleJobs());

        PendingDelete deletion;
        deletion.ftpSite = folder;
        deletion.ftpItems = {{"f.txt", pathOf("f.txt"), false}, {"tree", pathOf("tree"), true}};
        ftp().deleteRemoteItems(deletion);
        settleTransfer();
        EXPECT_FALSE(state().errorMessage->has_value()) << state().errorMessage->value_or("").toStdString();

        EXPECT_EQ(root.read(place + "up.txt"), "uploaded");
        EXPECT_EQ(root.read(place + "uptree/x.txt"), "x");
        EXPECT_EQ(root.read(place + "r2.txt"), tag + " r");
        EXPECT_TRUE(QDir(root(place + "made")).exists());
        EXPECT_FALSE(root.exists(place + "f.txt"));
        EXPECT_FALSE(root.exists(place + "tree"));
        EXPECT_FALSE(root.exists(place + "r.txt"));
        // The other place of the same names keeps all it had and gets nothing.
        for (const QString name : {"f.txt", "r.txt", "tree/inner/g.txt"})
            EXPECT_TRUE(root.exists(twin + name)) << name.toStdString();
        for (const QString name : {"up.txt", "uptree", "r2.txt", "made"})
            EXPECT_FALSE(root.exists(twin + name)) << name.toStdString();
    }
}

TEST_F(FtpLoginFolder, AProfileOpensAtTheLoginFolderAndShiftDDeletesTheFolderThePaneShows)
{
    start();
    ftp().openFTPProfile(profile);
    ASSERT_TRUE(paneAt("/home/u")) << "the login folder, by the server's own path";
    EXPECT_EQ(state().location(PaneSide::left).displayPath(false, false), "ftp://tester@127.0.0.1:" +
                                                                              QString::number(server->port()) + "/home/u");
    EXPECT_EQ(rows(), (QStringList{"..", "data"}));

    bench->putCursorOn("data");
    bench->send(press(Qt::Key_Return));
    ASSERT_TRUE(paneAt("/home/u/data"));
    bench->putCursorOn("reports");
    bench->send(letter('d', Shift));
    ASSERT_TRUE(state().fileOperations().pendingDelete->has_value());
    state().fileOperations().confirmPendingDelete();
    settleTransfer();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(state().errorMessage->has_value()) << state().errorMessage->value_or("").toStdString();
    EXPECT_FALSE(root.exists("home/u/data/reports"));
    EXPECT_EQ(root.read("data/reports/in.txt"), "root report");
    EXPECT_FALSE(rows().contains("reports")) << "the pane shows the change";

    // ".." leads on up to the server's root, whose folder of that name is another one.
    state().navigate(FilerLocation::ftp(site("/")), PaneSide::left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"data", "home"}));
}

TEST_F(FtpLoginFolder, StoredLocationsKeepNamingWhatTheyNamed)
{
    start();
    Navigation &nav = state().navigation();
    // A bookmark of a pane names the server's own path.
    state().navigate(FilerLocation::ftp(site("/data")), PaneSide::left);
    ASSERT_TRUE(settled());
    const std::optional<QString> stored = nav.bookmarkString(PaneSide::left);
    ASSERT_TRUE(stored);
    const QString id = profile.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(*stored, "qrn-ftp-folder:" + id + ":/data");

    const struct {
        QString bookmark;
        const char *opens, *shows;
    } bookmarks[] = {
        {*stored, "/data", "only-root.txt"},
        // Stored by earlier versions, whose paths libcurl walked from the login folder.
        {"qrn-ftp-jump:" + id + ":/data", "/home/u/data", "only-home.txt"},
        {"qrn-ftp-jump:" + id + ":/", "/home/u", "data"},
    };
    for (const auto &row : bookmarks) {
        SCOPED_TRACE(row.bookmark.toStdString());
        state().navigate(FilerLocation::directory(scratch.path()), PaneSide::left);
        nav.jumpToBookmarkedPath(row.bookmark);
        ASSERT_TRUE(paneAt(row.opens));
        EXPECT_TRUE(rows().contains(row.shows)) << rows().join(' ').toStdString();
    }

    // A pane pair of an earlier version opens its server side from the login folder too, now at
    // once: the login folder of the account is known for the rest of the run.
    state().navigate(FilerLocation::directory(scratch.path()), PaneSide::right);
    nav.openPanePair(PanePair{scratch.path(), "qrn-ftp-jump:" + id + ":/data/reports"});
    EXPECT_EQ(state().location(PaneSide::right), FilerLocation::ftp(site("/home/u/data/reports")));
    ASSERT_TRUE(settled(PaneSide::right));
    EXPECT_FALSE(state().errorMessage->has_value()) << state().errorMessage->value_or("").toStdString();
}

TEST_F(FtpLoginFolder, ListingsCachedUnderAPathsEarlierMeaningAreNeverShown)
{
    start();
    // As an earlier version left it: the rows of the login folder's data/ under the path "/data".
    const QJsonArray stale{QJsonObject{{"name", "stale-home-row.txt"}, {"remotePath", "/data/stale-home-row.txt"},
                                       {"isDirectory", false}, {"isHidden", false}, {"permissionMode", "-rw-r--r--"},
                                       {"owner", "-"}, {"group", "-"}}};
    home.file(earlierCache("ftp-list") + "/" + hashOf("/data") + ".json", QJsonDocument(stale).toJson());
    home.file(earlierCache("ftp-file") + "/" + hashOf("/data/f.txt") + "/f.txt", "home f");

    state().navigate(FilerLocation::ftp(site("/data")), PaneSide::left);
    EXPECT_EQ(rows(), QStringList{".."}) << "nothing is known of the server's /data yet";
    ASSERT_TRUE(settled());
    EXPECT_FALSE(rows().contains("stale-home-row.txt"));
    EXPECT_TRUE(rows().contains("only-root.txt"));
    EXPECT_FALSE(home.exists(earlierCache("ftp-list"))) << "swept with the first listing of the run";
    EXPECT_FALSE(home.exists(earlierCache("ftp-file"))) << "a copy that waits for nothing goes too";
    EXPECT_FALSE(FTPFileDiskCache::existingFile(profile.id, "/data/f.txt"));
}

TEST_F(FtpLoginFolder, AnEditSavedByAnEarlierVersionGoesUpToTheFileItWasOpenedFrom)
{
    start();
    root.file("notes/memo.txt", "root memo");
    root.file("home/u/notes/memo.txt", "home memo");
    // As an earlier version left an edit whose upload failed: a copy and its mark, by paths
    // counted from the login folder.
    const QString copy = earlierCache("ftp-file") + "/" + hashOf("/notes/memo.txt") + "/memo.txt";
    home.file(copy, "edited memo");
    const QJsonObject mark{{"profileID", profile.id.toString(QUuid::WithoutBraces).toUpper()},
                           {"host", profile.host}, {"port", profile.port}, {"user", profile.user},
                           {"explicitTLS", false}, {"passive", true}, {"path", "/notes"},
                           {"remotePath", "/notes/memo.txt"}};
    home.file(".qttest/cache/Quorin/ftp-pending/" + profile.id.toString(QUuid::WithoutBraces).toUpper() + "-" +
                  hashOf("/notes/memo.txt") + ".json",
              QJsonDocument(mark).toJson());

    // The first listing of the run sweeps the earlier caches, but not a copy that waits.
    state().navigate(FilerLocation::ftp(site("/")), PaneSide::left);
    ASSERT_TRUE(settled());
    ASSERT_EQ(ftp().pendingFTPUploads().size(), 1);
    EXPECT_TRUE(ftp().pendingFTPUploads().first().fromLoginFolder);

    int terminations = 0;
    QObject::connect(&state(), &AppState::applicationTerminationRequested, [&] { ++terminations; });
    ftp().uploadPendingFTPThenQuit();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; })) << state().errorMessage->value_or("").toStdString();
    EXPECT_EQ(root.read("home/u/notes/memo.txt"), "edited memo");
    EXPECT_EQ(root.read("notes/memo.txt"), "root memo");
    EXPECT_TRUE(ftp().pendingFTPUploads().isEmpty());
    EXPECT_FALSE(home.exists(copy));
}

TEST_F(FtpLoginFolder, TheWaitForTheLoginFolderIsLeftWithEscAndAMissingPasswordIsSaid)
{
    start();
    // A server that takes the connection and never greets.
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    FTPConnectionProfile mute = profile;
    mute.id = QUuid::createUuid();
    mute.port = silent.port;
    ASSERT_TRUE(ftp().credentialStore().savePassword("secret", FTPCredentialStore::account(mute)));
    const FilerLocation before = state().location(PaneSide::left);
    ftp().openFTPProfile(mute);
    EXPECT_TRUE(ftp().isListingFTP(PaneSide::left));
    EXPECT_EQ(state().location(PaneSide::left), before) << "the pane moves once the server named the folder";
    ASSERT_TRUE(waitUntil([&] { return silent.hasCaller(); }));
    bench->send(press(Qt::Key_Escape));
    EXPECT_FALSE(ftp().isListingFTP(PaneSide::left));
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(state().location(PaneSide::left), before);
    EXPECT_FALSE(state().errorMessage->has_value());

    FTPConnectionProfile unknown = profile;
    unknown.user = "nobody";
    ftp().openFTPProfile(unknown);
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(state().errorMessage->value_or(""), state().localized("ftp.no_password_list"));
    EXPECT_EQ(state().location(PaneSide::left), before);
}

// Servers name the login folder in other forms than RFC 959's. One unquoted is read where the
// server confirms the reading (a blank may belong to the folder's name or begin the server's
// words after it); one that names no folder from the root (a drive, a relative path, a quote left
// single), and one no single reading of which the server confirms, is refused for every path
// counted from the login folder, which "/" or a reading up to a blank would turn into another
// folder: a profile's folder, a bookmark of an earlier version, and an edit an earlier version
// left waiting, which would otherwise be written over that folder's file of the same name.
// A server that names its folders by their bytes names the login folder so too: read as UTF-8, the
// Latin-1 "/home/caf\xE9" would become "/home/caf\uFFFD", the folder of another name beside it.
TEST_F(FtpLoginFolder, ALoginFolderWhoseNameIsNotUTF8IsThatFolderAndNoLookAlike)
{
    for (const char *form : {"quoted", "unquoted"}) {
        SCOPED_TRACE(form);
        FTPCurl::closeIdleConnections();
        options.namesAsBytes = true;
        options.pwdForm = form;
        options.loginFolder = Paths::fromNative("/home/caf\xE9");
        start();
        for (const QByteArray &home : {QByteArray("home/caf\xE9"), QByteArray("home/caf\xEF\xBF\xBD")}) {
            for (const QByteArray &folder : {home, home + "/data"})
                if (!root.rawExists(folder))
                    root.rawFolder(folder);
        }
        root.rawFile("home/caf\xE9/data/only-latin1.txt", "latin-1");
        root.rawFile("home/caf\xEF\xBF\xBD/data/only-look-alike.txt", "look-alike");
        FTPConnectionProfile inData = profile;
        inData.initialPath = "data";
        ftp().openFTPProfile(inData);
        ASSERT_TRUE(settleJobs());
        ASSERT_TRUE(paneAt(options.loginFolder + "/data")) << state().errorMessage->value_or("").toStdString();
        EXPECT_TRUE(rows().contains("only-latin1.txt")) << rows().join(' ').toStdString();
        EXPECT_FALSE(rows().contains("only-look-alike.txt"));
    }
}

TEST_F(FtpLoginFolder, APWDAnswerOfAnotherFormIsReadOrRefusedButNeverTakenForAnotherFolder)
{
    const struct {
        const char *form, *loginFolder;
        const char *answer; // the refused answer; null where the form is read
    } forms[] = {
        {"unquoted", "/home/u", nullptr},
        {"unquoted", "/home/john smith", nullptr},
        {"unquoted-bare", "/home/john smith", nullptr},
        // Answers the login folder after a CWD anywhere: "/home/john" seems confirmed as well.
        {"unquoted-fixed", "/home/john smith", "257 /home/john smith is the current directory."},
        {"drive", "/home/u", "257 \"C:/home/u\" is the current directory."},
        {"relative", "/home/u", "257 \"home/u\" is the current directory."},
        {"undoubled-quote", "/home/u\"x", "257 \"/home/u\"x\" is the current directory."},
    };
    for (const auto &row : forms) {
        SCOPED_TRACE(std::string(row.form) + " " + row.loginFolder);
        FTPCurl::closeIdleConnections();
        QDir(home(".qttest/cache/Quorin")).removeRecursively();
        options.pwdForm = row.form;
        options.loginFolder = row.loginFolder;
        start();
        root.file(QString(row.loginFolder).mid(1) + "/data/only-login.txt", "login");
        root.file("notes/memo.txt", "root memo");
        root.file(QString(row.loginFolder).mid(1) + "/notes/memo.txt", "login memo");
        // The folder named by the login folder's path up to its blank.
        root.file("home/john/data/only-john.txt", "john");
        root.file("home/john/notes/memo.txt", "john memo");
        // An edit an earlier version left waiting, by paths counted from the login folder.
        const QString id = profile.id.toString(QUuid::WithoutBraces).toUpper();
        home.file(earlierCache("ftp-file") + "/" + hashOf("/notes/memo.txt") + "/memo.txt", "edited memo");
        const QJsonObject mark{{"profileID", id}, {"host", profile.host}, {"port", profile.port},
                               {"user", profile.user}, {"explicitTLS", false}, {"passive", true},
                               {"path", "/notes"}, {"remotePath", "/notes/memo.txt"}};
        home.file(".qttest/cache/Quorin/ftp-pending/" + id + "-" + hashOf("/notes/memo.txt") + ".json",
                  QJsonDocument(mark).toJson());
        const QString server = "ftp://tester@127.0.0.1:" + QString::number(profile.port);

        // The quit question says where the edit goes, as counted from the login folder.
        state().beginQuitConfirm();
        const std::optional<DosDialog> question = state().activeDosDialog();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title, "UPLOAD");
        EXPECT_TRUE(question->message.contains("\n" + server + " ~/notes/memo.txt\n")) << question->message.toStdString();
        state().pendingQuit = false;

        const FilerLocation before = state().location(PaneSide::left);
        FTPConnectionProfile inData = profile;
        inData.initialPath = "data";
        ftp().openFTPProfile(inData);
        ASSERT_TRUE(settleJobs());
        const QString refusal = row.answer ? state().localized("ftp.login_folder_unknown").arg(row.answer) : QString();
        if (!row.answer) {
            ASSERT_TRUE(paneAt(QString(row.loginFolder) + "/data"));
            EXPECT_TRUE(rows().contains("only-login.txt")) << rows().join(' ').toStdString();
        } else {
            EXPECT_EQ(state().errorMessage->value_or(""), refusal);
            EXPECT_EQ(state().location(PaneSide::left), before);
            state().errorMessage = std::nullopt;
            state().navigation().jumpToBookmarkedPath("qrn-ftp-jump:" + id + ":/data");
            ASSERT_TRUE(settleJobs());
            EXPECT_EQ(state().errorMessage->value_or(""), refusal);
            EXPECT_EQ(state().location(PaneSide::left), before);
            state().errorMessage = std::nullopt;
        }

        int terminations = 0;
        QObject::connect(&state(), &AppState::applicationTerminationRequested, [&] { ++terminations; });
        ftp().uploadPendingFTPThenQuit();
        ASSERT_TRUE(waitUntil([&] { return terminations == 1 || state().errorMessage->has_value(); }));
        ASSERT_TRUE(settleJobs());
        EXPECT_EQ(root.read("notes/memo.txt"), "root memo");
        EXPECT_EQ(root.read("home/john/notes/memo.txt"), "john memo");
        if (!row.answer) {
            EXPECT_EQ(terminations, 1) << state().errorMessage->value_or("").toStdString();
            EXPECT_EQ(root.read(QString(row.loginFolder).mid(1) + "/notes/memo.txt"), "edited memo");
        } else {
            EXPECT_EQ(terminations, 0);
            EXPECT_EQ(state().errorMessage->value_or(""), refusal);
            EXPECT_EQ(root.read(QString(row.loginFolder).mid(1) + "/notes/memo.txt"), "login memo");
            EXPECT_EQ(ftp().pendingFTPUploads().size(), 1) << "the edit still waits";
        }
    }
}
