// Names on a server that are not UTF-8 (a folder of Latin-1 names) are kept as the bytes the server
// sent, as local names are: every command and URL names an entry by those bytes, a copy down writes
// them, an upload sends a local name's own, and two names that differ only in such bytes (a Latin-1
// "é" and a real U+FFFD) stay two entries in the pane, its tags, the caches and every command.
// pyftpdlib announces UTF8 (FEAT), vsftpd does not: both are treated alike.
#include "Features/Editor/Editor.h"
#include "Features/Ftp/Ftp.h"
#include "DialogAnswer.h"
#include "Features/Viewer/Viewer.h"
#include "FtpTransferFixture.h"
#include "KeyBench.h"
#include "MemorySecretStore.h"
#include "Models/Paths.h"
#include "Platform/FTPCredentialStore.h"
#include "ScopedEnv.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "VsftpdFixture.h"
#include "HangBound.h"

#include <QMap>
#include <QSet>
#include <sys/stat.h>

namespace {

// The Latin-1 "é" alone, the UTF-8 of U+FFFD that looks like it once decoded, bytes that are never
// UTF-8, a real "ü", and a folder of such a name.
const QByteArray latin1 = "caf\xE9.txt";
const QByteArray lookAlike = "caf\xEF\xBF\xBD.txt";
const QByteArray neverText = "\xFF\xFE.bin";
const QByteArray umlaut = "ok-\xC3\xBC.txt";
const QByteArray folder = "sub\xE9";

QString text(const QByteArray &bytes)
{
    return Paths::fromNative(bytes);
}

// A byte path as a test reads it: every byte that is not ASCII as \xHH.
QString shown(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes)
        out += uchar(c) < 0x80 ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    return out;
}

// Every item under a folder of a test folder, by the bytes of its path: "path=content", a folder
// "path/", sorted.
QStringList tree(const TestDir &dir, const QByteArray &top)
{
    QStringList out;
    for (const QByteArray &name : dir.rawNames(top)) {
        const QByteArray path = top + '/' + name;
        struct stat st {};
        ::lstat(dir.native(path).constData(), &st);
        if (S_ISDIR(st.st_mode))
            out << shown(path) + QLatin1Char('/') << tree(dir, path);
        else
            out << shown(path) + QLatin1Char('=') + QString::fromLatin1(dir.rawRead(path));
    }
    out.sort();
    return out;
}

// The served folder `top` with the names above.
void fill(TestDir &dir, const QByteArray &top)
{
    dir.rawFolder(top);
    dir.rawFile(top + '/' + latin1, "latin-1");
    dir.rawFile(top + '/' + lookAlike, "look-alike");
    dir.rawFile(top + '/' + neverText, "ff-fe");
    dir.rawFile(top + '/' + umlaut, "umlaut");
    dir.rawFile(top + "/plain.txt", "plain");
    dir.rawFolder(top + '/' + folder);
    dir.rawFile(top + '/' + folder + "/inner\xE9.txt", "inner");
}

// What `fill` made, seen by `tree` from `top`.
QStringList filled(const QByteArray &top)
{
    const QString t = shown(top);
    QStringList items{t + "/",
                      t + "/caf\\xe9.txt=latin-1",
                      t + "/caf\\xef\\xbf\\xbd.txt=look-alike",
                      t + "/ok-\\xc3\\xbc.txt=umlaut",
                      t + "/plain.txt=plain",
                      t + "/sub\\xe9/",
                      t + "/sub\\xe9/inner\\xe9.txt=inner",
                      t + "/\\xff\\xfe.bin=ff-fe"};
    items.sort();
    return items;
}

QStringList plus(QStringList list, const QStringList &more, const QStringList &less = {})
{
    list << more;
    for (const QString &gone : less)
        list.removeAll(gone);
    list.sort();
    return list;
}

class FtpByteNamesTest : public FtpTransferFixture {
protected:
    static constexpr const char *password = "secret";

    // The one row of the listing of `folder` whose name has exactly these bytes.
    static FileEntry row(const FTPDirectoryLocation &site, const QByteArray &name)
    {
        QList<FileEntry> found;
        for (const FileEntry &e : FTPClient::list(site, password, true, FilerSortMode::name, false))
            if (Paths::toNative(e.name) == name)
                found << e;
        EXPECT_EQ(found.size(), 1) << "rows named " << shown(name).toStdString();
        return found.value(0);
    }
    static QString pathOf(const FTPDirectoryLocation &site, const QByteArray &name)
    {
        return row(site, name).zipEntryPath().value_or(QString());
    }
    static FTPRemoteItem item(const FileEntry &e)
    {
        return {e.name, e.zipEntryPath().value_or(QString()), e.isDirectory, e.size};
    }
    static std::shared_ptr<TransferMeter> meter() { return std::make_shared<TransferMeter>("COPY", "", 0, 1); }
    static FTPDirectoryLocation anonymousSite(const Vsftpd &server)
    {
        FTPDirectoryLocation site;
        site.profileID = QUuid("{7c1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");
        site.host = "127.0.0.1";
        site.port = server.port();
        site.user = "anonymous";
        return site;
    }
    // The copy down of the served folder `here`/d into the local folder `here`.
    FTPTransfers::Batch folderDown(const FTPDirectoryLocation &site, const QByteArray &here)
    {
        FTPDirectoryLocation parent = site;
        parent.path = text('/' + here);
        FTPTransfers::Batch batch;
        batch.sourceSite = parent;
        batch.sourcePassword = password;
        batch.items = {item(row(parent, "d"))};
        batch.destLocal = scratch.rawFolder(here);
        batch.meter = meter();
        return batch;
    }
};

} // namespace

// The bytes of a name go into the URL libcurl gets, into every command and into the disk caches'
// keys, never the UTF-8 of a stand-in character: "caf\xE9" is not "caf?" nor "caf\uFFFD".
TEST(FtpByteNames, URLsCommandsAndCacheKeysCarryTheNamesBytes)
{
    FTPDirectoryLocation site;
    site.host = "host";
    site.port = 21;
    const struct {
        QByteArray path;
        const char *url;
    } rows[] = {
        {"/d/" + latin1, "ftp://host:21/%2Fd/caf%E9.txt"},
        {"/d/" + lookAlike, "ftp://host:21/%2Fd/caf%EF%BF%BD.txt"},
        {"/" + neverText, "ftp://host:21/%2F%FF%FE.bin"},
        {"/" + umlaut, "ftp://host:21/%2Fok-%C3%BC.txt"},
        // The UTF-8 form of a lone surrogate is three bytes that are not UTF-8, each kept alone.
        {"/\xED\xB3\xA9", "ftp://host:21/%2F%ED%B3%A9"},
    };
    QSet<QString> hashes;
    for (const auto &r : rows) {
        const QString path = text(r.path);
        EXPECT_EQ(FTPClient::fileURL(site, path), r.url) << shown(r.path).toStdString();
        EXPECT_EQ(FTPClient::command("DELE", path), "DELE " + r.path) << shown(r.path).toStdString();
        hashes << FTPDiskCaches::pathHash(path);
    }
    site.path = text("/" + folder);
    EXPECT_EQ(FTPClient::listingURL(site), "ftp://host:21/%2Fsub%E9/");
    hashes << FTPDiskCaches::pathHash("/d/caf?.txt") << FTPDiskCaches::pathHash("/%3F.bin");
    EXPECT_EQ(hashes.size(), qsizetype(std::size(rows)) + 2) << "each name has a cache place of its own";
    EXPECT_NE(FTPFileDiskCache::storedFileURL(site.profileID, text("/d/" + latin1)),
              FTPFileDiskCache::storedFileURL(site.profileID, "/d/caf?.txt"));
    // A row's URL keys the mouse selection.
    EXPECT_NE(FTPClient::entryURL(site, text("/d/" + latin1)), FTPClient::entryURL(site, text("/d/" + lookAlike)));
}

// Each row works on a served folder of its own holding the names above; afterwards both sides hold
// byte for byte what they held or what was asked, and the look-alike of a name acted on is untouched.
TEST_F(FtpByteNamesTest, ListCopyRenameAndDeleteNameTheEntryByItsBytes)
{
    FtpServerOptions options;
    options.namesAsBytes = true;
    FtpServer server(root.path(), options);
    struct Row {
        const char *what;
        std::function<void(const QByteArray &top, const FTPDirectoryLocation &at)> act;
        QStringList server; // the served tree afterwards
        QStringList local;  // what the local side then holds
    };
    const auto download = [&](const FTPDirectoryLocation &at, const QList<FTPRemoteItem> &items, const QByteArray &to) {
        FTPTransfers::Batch batch;
        batch.sourceSite = at;
        batch.sourcePassword = password;
        batch.items = items;
        batch.destLocal = scratch.rawFolder(to);
        batch.meter = meter();
        EXPECT_EQ(outcome(batch), "<no error>");
    };
    const auto upload = [&](const FTPDirectoryLocation &at, const QStringList &sources,
                            const QSet<QString> &overwrite = {}) {
        FTPTransfers::Batch batch;
        batch.destSite = at;
        batch.destPassword = password;
        batch.destRemotePath = at.path;
        batch.localSources = sources;
        batch.overwriteNames = overwrite;
        for (const QString &name : overwrite)
            batch.existing.insert(name, false);
        batch.meter = meter();
        EXPECT_EQ(outcome(batch), "<no error>");
    };
    const QList<Row> rows{
        {"list: one row per name, its own id and path",
         [&](const QByteArray &top, const FTPDirectoryLocation &at) {
             const QList<FileEntry> listed = FTPClient::list(at, password, true, FilerSortMode::name, false);
             QStringList names;
             QSet<QString> ids;
             for (const FileEntry &e : listed) {
                 names << shown(Paths::toNative(e.name));
                 ids << e.id;
                 EXPECT_EQ(Paths::toNative(*e.zipEntryPath()), top + '/' + Paths::toNative(e.name));
             }
             names.sort();
             EXPECT_EQ(names, (QStringList{"\\xff\\xfe.bin", "caf\\xe9.txt", "caf\\xef\\xbf\\xbd.txt", "ok-\\xc3\\xbc.txt",
                                           "plain.txt", "sub\\xe9"}));
             EXPECT_EQ(ids.size(), listed.size());
         },
         {}, {}},
        {"copy down the folder",
         [&](const QByteArray &top, const FTPDirectoryLocation &at) {
             FTPDirectoryLocation parent = at; // the folder as its parent lists it
             parent.path = text(top.left(top.lastIndexOf('/')));
             download(at, {item(row(parent, "d"))}, top.mid(1, top.indexOf('/', 1) - 1));
         },
         {}, {"*"}},
        {"copy down picked files",
         [&](const QByteArray &top, const FTPDirectoryLocation &at) {
             download(at, {item(row(at, latin1)), item(row(at, neverText))}, top.mid(1, top.indexOf('/', 1) - 1));
         },
         {}, {"caf\\xe9.txt=latin-1", "\\xff\\xfe.bin=ff-fe"}},
        {"copy up a file and a folder",
         [&](const QByteArray &top, const FTPDirectoryLocation &at) {
             const QByteArray here = top.mid(1, top.indexOf('/', 1) - 1);
             scratch.rawFolder(here);
             scratch.rawFolder(here + "/up\xFF");
             scratch.rawFile(here + "/up\xFF/in\xFE.txt", "in");
             upload(at, {scratch.rawFile(here + "/new\xE9.txt", "new"), text(scratch.native(here + "/up\xFF"))});
         },
         {"/new\\xe9.txt=new", "/up\\xff/", "/up\\xff/in\\xfe.txt=in"}, {"new\\xe9.txt=new", "up\\xff/", "up\\xff/in\\xfe.txt=in"}},
        {"copy up over the Latin-1 file",
         [&](const QByteArray &top, const FTPDirectoryLocation &at) {
             const QByteArray here = top.mid(1, top.indexOf('/', 1) - 1);
             scratch.rawFolder(here);
             upload(at, {scratch.rawFile(here + '/' + latin1, "replaced")}, {text(latin1)});
         },
         {"/caf\\xe9.txt=replaced", "-/caf\\xe9.txt=latin-1"}, {"caf\\xe9.txt=replaced"}},
        {"rename the Latin-1 file",
         [&](const QByteArray &top, const FTPDirectoryLocation &at) {
             FTPClient::quote(at, password,
                              {FTPClient::command("RNFR", pathOf(at, latin1)),
                               FTPClient::command("RNTO", text(top + "/caf\xE9-2.txt"))});
         },
         {"/caf\\xe9-2.txt=latin-1", "-/caf\\xe9.txt=latin-1"}, {}},
        {"delete the Latin-1 file",
         [&](const QByteArray &, const FTPDirectoryLocation &at) {
             FTPClient::removeTree(at, pathOf(at, latin1), false, password);
         },
         {"-/caf\\xe9.txt=latin-1"}, {}},
        {"delete the folder of such a name",
         [&](const QByteArray &, const FTPDirectoryLocation &at) {
             FTPClient::removeTree(at, pathOf(at, folder), true, password);
         },
         {"-/sub\\xe9/", "-/sub\\xe9/inner\\xe9.txt=inner"}, {}},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.what);
        const QByteArray here = QByteArray::number(i);
        const QByteArray top = '/' + here + "/d";
        root.rawFolder(here);
        fill(root, here + "/d");
        r.act(top, siteOf(server, text(top)));

        // "/x" adds x to the folder, "-/x" takes it away; "*" is the whole folder, copied down.
        QStringList more, less;
        for (const QString &change : r.server)
            (change.startsWith('-') ? less : more) << shown(here + "/d") + change.mid(change.startsWith('-') ? 1 : 0);
        EXPECT_EQ(tree(root, here), plus(filled(here + "/d"), more, less));
        QStringList local;
        for (const QString &item : r.local)
            local << (item == "*" ? filled(here + "/d") : QStringList{shown(here) + '/' + item});
        local.sort();
        EXPECT_EQ(tree(scratch, here), local);
    }
}

// A server that lists with LIST alone sends names as bytes in its ls -l lines too: pyftpdlib
// without MLSD, and vsftpd.
TEST_F(FtpByteNamesTest, LISTAnswersKeepTheBytesToo)
{
    const auto check = [&](const FTPDirectoryLocation &site, const QByteArray &here) {
        FTPDirectoryLocation at = site;
        at.path = text('/' + here + "/d");
        const FTPTransfers::Batch batch = folderDown(site, here);
        EXPECT_EQ(outcome(batch), "<no error>");
        EXPECT_EQ(tree(scratch, here), filled(here + "/d"));
        FTPClient::removeTree(at, pathOf(at, latin1), false, password);
        EXPECT_EQ(tree(root, here), plus(filled(here + "/d"), {}, {shown(here) + "/d/caf\\xe9.txt=latin-1"}));
    };
    root.rawFolder("0");
    fill(root, "0/d");
    FtpServerOptions options;
    options.namesAsBytes = true;
    options.noMLSD = true;
    {
        SCOPED_TRACE("pyftpdlib without MLSD");
        FtpServer server(root.path(), options);
        check(siteOf(server), "0");
        EXPECT_FALSE(server.commands({"LIST"}).isEmpty());
    }
    if (const QString reason = Vsftpd::skipReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    SCOPED_TRACE("vsftpd");
    FTPCurl::closeIdleConnections();
    root.rawFolder("1");
    fill(root, "1/d");
    Vsftpd server(root.path());
    const FTPDirectoryLocation site = anonymousSite(server);
    check(site, "1");
}

namespace {

// A pane, the viewer and the bookmarks on a server whose names are bytes.
class FtpByteNamesPane : public ::testing::Test {
protected:
    FtpByteNamesPane() { FTPCurl::closeIdleConnections(); }
    ~FtpByteNamesPane() override
    {
        Jobs::waitForIdle(HangBound::duration);
        FTPCurl::closeIdleConnections();
    }
    void start()
    {
        FtpServerOptions options;
        options.namesAsBytes = true;
        server = std::make_unique<FtpServer>(served.path(), options);
        bench = std::make_unique<KeyBench>(local.path());
        state().setAppLanguage(AppLanguage::english);
        ftp().setSecretStore(secrets);
        profile.id = QUuid::createUuid();
        profile.host = "127.0.0.1";
        profile.port = server->port();
        profile.user = options.user;
        ftp().ftpProfiles = {profile};
        ftp().storeFtpProfiles();
        ASSERT_TRUE(ftp().credentialStore().savePassword(options.password, FTPCredentialStore::account(profile)));
    }
    AppState &state() { return *bench->state; }
    Ftp &ftp() { return state().ftp(); }
    FilerLocation at(const QByteArray &path) const { return FilerLocation::ftp(profile.location(text(path))); }
    bool settled()
    {
        return waitUntil([&] { return !ftp().isListingFTP(PaneSide::left) && !state().isTransferring(); }) &&
               Jobs::waitForIdle(HangBound::duration);
    }
    // The names of rows, as their bytes.
    static QStringList names(const QList<FileEntry> &rows)
    {
        QStringList out;
        for (const FileEntry &e : rows)
            out << shown(Paths::toNative(e.name));
        return out;
    }
    // The pane's rows by their bytes, sorted: two look-alikes collate alike and keep the server's order.
    QStringList rows()
    {
        QStringList out = names(state().entries(PaneSide::left));
        out.sort();
        return out;
    }
    int rowOf(const QByteArray &name)
    {
        const QList<FileEntry> shownRows = state().displayedEntries(PaneSide::left);
        for (int i = 0; i < shownRows.size(); ++i)
            if (Paths::toNative(shownRows[i].name) == name)
                return i;
        return -1;
    }

    TestDir home;
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    TestDir local;
    TestDir served;
    std::unique_ptr<FtpServer> server;
    std::unique_ptr<KeyBench> bench;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    FTPConnectionProfile profile;
};

} // namespace

TEST_F(FtpByteNamesPane, LookAlikesStayApartInRowsTagsDeletesBookmarksAndTheListingCache)
{
    fill(served, "d");
    served.rawFolder("x\xE9");
    served.rawFile("x\xE9/one");
    served.rawFolder("x?");
    served.rawFile("x?/two");
    start();
    state().navigate(at("/d"), PaneSide::left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "\\xff\\xfe.bin", "caf\\xe9.txt", "caf\\xef\\xbf\\xbd.txt", "ok-\\xc3\\xbc.txt",
                                   "plain.txt", "sub\\xe9"}));
    QStringList cached = names(FTPListDiskCache::load(profile.location("/d")).value_or(QList<FileEntry>()));
    cached.sort();
    EXPECT_EQ(QStringList{".."} + cached, rows()) << "the listing on disk keeps the names' bytes";

    // Tagged and deleted, as Space and d do: the Latin-1 file goes, its look-alike stays.
    state().setSelection(rowOf(latin1), PaneSide::left, true);
    bench->send(press(Qt::Key_Space, {}, " "));
    ASSERT_EQ(state().tags(PaneSide::left).size(), 1);
    bench->send(letter('d'));
    answerDosDialog(state(), "yes");
    ASSERT_TRUE(waitUntil([&] { return !served.rawExists("d/" + latin1) && rowOf(latin1) < 0; }))
        << state().errorMessage->value_or("").toStdString();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(state().errorMessage->has_value()) << state().errorMessage->value_or("").toStdString();
    EXPECT_EQ(served.rawRead("d/" + lookAlike), "look-alike");
    EXPECT_EQ(server->commands({"DELE"}), QStringList{text("DELE /d/" + latin1)});

    // A bookmark into a folder of such a name lists that folder.
    state().navigation().jumpToBookmarkedPath(Navigation::ftpBookmarkString(profile.location(text("/d/" + folder))));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "inner\\xe9.txt"}));

    // Two folders whose names differ in such a byte keep two listings on disk.
    for (const QByteArray path : {"/x\xE9", "/x?"}) {
        state().navigate(at(path), PaneSide::left);
        ASSERT_TRUE(settled());
    }
    EXPECT_EQ(rows(), (QStringList{"..", "two"}));
    EXPECT_EQ(names(FTPListDiskCache::load(profile.location(text("/x\xE9"))).value_or(QList<FileEntry>())),
              QStringList{"one"});
}

// The viewer shows each of two look-alikes from a copy of its own, named by the remote name's bytes.
TEST_F(FtpByteNamesPane, EachLookAlikeIsViewedFromACopyOfItsOwn)
{
    fill(served, "d");
    start();
    const FTPDirectoryLocation site = profile.location("/d");
    for (const auto &[name, content] :
         {std::pair<QByteArray, QString>{latin1, "latin-1"}, std::pair<QByteArray, QString>{lookAlike, "look-alike"}}) {
        SCOPED_TRACE(shown(name).toStdString());
        ftp().openFTPTransferFile(site, text(name), text("/d/" + name), false);
        ASSERT_TRUE(waitUntil(
            [&] {
                return state().errorMessage->has_value() ||
                       (state().editor().editorText.get() == content && !state().viewer().previewLoadTask.has_value());
            },
            30000));
        EXPECT_FALSE(state().errorMessage->has_value()) << state().errorMessage->value_or("").toStdString();
        state().errorMessage = std::nullopt;
        const QString copy = FTPFileDiskCache::storedFileURL(profile.id, text("/d/" + name));
        EXPECT_EQ(state().editor().editorURL.get(), copy);
        EXPECT_EQ(Paths::toNative(Paths::lastComponent(copy)), name);
    }
    EXPECT_EQ(served.rawRead("d/" + latin1), "latin-1");
}

// A name holding a CR ("report.txt\r", as a script fed CR LF text makes one beside "report.txt")
// is a row of its own. No command can carry it (the protocol sends a CR in a path followed by a
// NUL, which neither a URL nor a command of libcurl can hold): a delete of that row is refused
// naming it, and never reaches the other file; a copy down of the folder brings the other file
// and names the one it left out. So with a name holding an LF, which is one row, not a row for
// each of its pieces, also where a piece looks like an entry of LIST or of MLSD: no phantom row
// stands for another item, and the copy brings every real file. Where the server sends the LF as
// a line end (proftpd's MLSD), a piece that reads as an entry is a row, which names no item: the
// copy names it as absent and still brings every real file. On pyftpdlib with MLSD, with LIST
// alone and with proftpd's MLSD, and on vsftpd.
TEST_F(FtpByteNamesTest, ANameHoldingACarriageReturnIsNeverTakenForAnother)
{
    const auto fillWithCR = [&](const QByteArray &here) {
        root.rawFolder(here);
        root.rawFolder(here + "/d");
        root.rawFile(here + "/d/report.txt", "real");
        root.rawFile(here + "/d/report.txt\r", "cr");
        // Some servers send an LF in a name as it is, splitting its listing line in two; the
        // second piece may look like an entry of its own, of a real file or of none.
        root.rawFile(here + "/d/a\nb.txt", "lf");
        root.rawFile(here + "/d/x\n-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt", "lf-list");
        root.rawFile(here + "/d/y\ntype=file;size=9; victim2.txt", "lf-mlsd");
        root.rawFile(here + "/d/victim.txt", "victim");
    };
    // `breaksAsLines`: the server's MLSD sends an LF in a name as CR LF, as proftpd's does.
    const auto check = [&](const FTPDirectoryLocation &site, const QByteArray &here,
                           const std::function<QStringList()> &deletions, bool breaksAsLines = false) {
        FTPDirectoryLocation at = site;
        at.path = text('/' + here + "/d");
        const FileEntry plain = row(at, "report.txt");
        const FileEntry cr = row(at, "report.txt\r");
        ASSERT_TRUE(cr.zipEntryPath().has_value());
        EXPECT_EQ(cr.zipEntryPath(), text('/' + here + "/d/report.txt\r"));
        EXPECT_NE(plain.zipEntryPath(), cr.zipEntryPath());
        QStringList listed;
        for (const FileEntry &e : FTPClient::list(at, password, true, FilerSortMode::name, false))
            listed << e.name;
        if (breaksAsLines)
            EXPECT_EQ(listed, (QStringList{"a\nb.txt", "report.txt", "report.txt\r", "victim.txt", "victim2.txt",
                                           "x\n-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt", "y"}));
        else
            EXPECT_EQ(listed, (QStringList{"a\nb.txt", "report.txt", "report.txt\r", "victim.txt",
                                           "x\n-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt", "y\ntype=file;size=9; victim2.txt"}));

        const QString refused = failure([&] { FTPClient::removeTree(at, *cr.zipEntryPath(), false, password); });
        EXPECT_TRUE(refused.startsWith(QStringLiteral("report.txt\uFFFD: "))) << refused.toStdString();
        EXPECT_EQ(deletions(), QStringList());

        const FTPTransfers::Batch batch = folderDown(site, here);
        QStringList notes;
        EXPECT_EQ(outcome(batch, &notes), "<no error>");
        const QString h = QString::fromLatin1(here);
        EXPECT_EQ(tree(scratch, here), (QStringList{h + "/d/", h + "/d/report.txt=real", h + "/d/victim.txt=victim"}));
        // Each note names the item it leaves out, and why.
        QStringList named;
        const QString lineBreak = AppLanguages::localized("ftp.unsendable_left_out").arg(QString());
        const QString absent = AppLanguages::localized("ftp.absent_left_out").arg(QString());
        for (const QString &note : notes)
            named << (note.endsWith(lineBreak)  ? note.chopped(lineBreak.size()) + " (line break)"
                      : note.endsWith(absent) ? note.chopped(absent.size()) + " (absent)"
                                              : note);
        named.sort();
        const QString d = text('/' + here + "/d/");
        if (breaksAsLines)
            EXPECT_EQ(named, (QStringList{d + text("a\xEF\xBF\xBD" "b.txt (line break)"), d + text("report.txt\xEF\xBF\xBD (line break)"),
                                          d + "victim2.txt (absent)",
                                          d + text("x\xEF\xBF\xBD-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt (line break)"),
                                          d + "y (absent)"}));
        else
            EXPECT_EQ(named, (QStringList{d + text("a\xEF\xBF\xBD" "b.txt (line break)"), d + text("report.txt\xEF\xBF\xBD (line break)"),
                                          d + text("x\xEF\xBF\xBD-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt (line break)"),
                                          d + text("y\xEF\xBF\xBDtype=file;size=9; victim2.txt (line break)")}));
        EXPECT_EQ(tree(root, here),
                  (QStringList{h + "/d/", h + "/d/a\nb.txt=lf", h + "/d/report.txt\r=cr", h + "/d/report.txt=real",
                               h + "/d/victim.txt=victim", h + "/d/x\n-rw-r--r-- 1 u g 9 Jan 1 2020 victim.txt=lf-list",
                               h + "/d/y\ntype=file;size=9; victim2.txt=lf-mlsd"}));
    };
    FtpServerOptions options;
    options.namesAsBytes = true;
    const struct {
        const char *what;
        bool noMLSD, breaksAsLines;
    } forms[] = {{"pyftpdlib", false, false}, {"pyftpdlib without MLSD", true, false}, {"proftpd's MLSD", false, true}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.what);
        const QByteArray here = QByteArray::number(&form - forms);
        fillWithCR(here);
        options.noMLSD = form.noMLSD;
        options.mlsdBreaksAsCRLF = form.breaksAsLines;
        FtpServer server(root.path(), options);
        check(siteOf(server), here, [&] { return server.commands({"DELE"}); }, form.breaksAsLines);
        FTPCurl::closeIdleConnections();
    }
    if (const QString reason = Vsftpd::skipReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    SCOPED_TRACE("vsftpd");
    fillWithCR("5");
    Vsftpd server(root.path());
    const FTPDirectoryLocation site = anonymousSite(server);
    check(site, "5", [&] {
        QStringList deletions;
        for (const QString &line : server.commands())
            if (line.startsWith(QLatin1String("DELE")))
                deletions << line;
        return deletions;
    });
}
