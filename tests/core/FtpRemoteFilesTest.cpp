// Remote files in the viewer and the editor against a real server (pyftpdlib on 127.0.0.1): the
// download behind a cached copy, the editor's upload under a temporary name, an edit that never
// reached the server surviving a restart, and opens that supersede one another.
#include "Features/Editor/Editor.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Ftp/FTPDiskCaches.h"

#include "AppStateFixture.h"
#include "DialogAnswer.h"
#include "FtpServerFixture.h"
#include "MemorySecretStore.h"
#include "ScopedEnv.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QDir>
#include <QImage>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Cached copies are filed under a profile and a remote path together, so two ids are enough to
// tell whether a check on one profile's file is kept apart from another's.
const QUuid profileA("{0f8c2d3e-1a2b-4c5d-8e9f-0123456789ab}");
const QUuid profileB("{11111111-2222-3333-4444-555555555555}");
const QString previewOnly = QStringLiteral("This file is preview-only (not editable as text)");

// The keyring of the tests, counting how often it was asked for a password.
class CountingSecrets final : public SecretStore {
public:
    std::optional<QByteArray> lookup(const QString &service, const QString &account) override
    {
        // Counted before the keyring is asked, so a lookup that finds no password counts too. A
        // test can then show that no download was even prepared by comparing the count before and
        // after.
        ++lookups;
        return kept.lookup(service, account);
    }
    bool store(const QString &service, const QString &account, const QByteArray &secret) override
    {
        return kept.store(service, account, secret);
    }
    void clear(const QString &service, const QString &account) override { kept.clear(service, account); }

    std::atomic<int> lookups{0};
    MemorySecretStore kept;
};

// Each test plays the program's user: startProgram() makes the state, serve() starts a server and
// stores its password, and the test then drives Ftp, Viewer and Editor and runs the event loop
// until the outcome shows. The disk cache and the keyring belong to the fixture rather than to the
// state, which is what lets a test restart the program and find them again.
class FtpRemoteFiles : public ::testing::Test {
protected:
    // Kept connections belong to the process, not to a fixture, so a test begins by dropping
    // whatever the one before it left open.
    FtpRemoteFiles() { FTPCurl::closeIdleConnections(); }
    ~FtpRemoteFiles() override
    {
        // The order matters. The state goes first so that it starts no more work, then the jobs
        // still running finish, and only then are the connections they gave back closed. The
        // members are destroyed after this body, so the folder behind HOME is still there while
        // the jobs end.
        app.reset();
        Jobs::waitForIdle(HangBound::duration);
        FTPCurl::closeIdleConnections();
    }

    // The program starts (again): a new state on the same disk cache and keyring.
    void startProgram()
    {
        // Without this reset the new state would be built while the old one was still alive, since
        // make_unique runs before the assignment destroys the old object. A restart has to end one
        // program before the next begins.
        app.reset();
        app = std::make_unique<AppStateInTestDir>();
        ftp().setSecretStore(secrets);
    }
    AppState &state() { return *app->state; }
    Ftp &ftp() { return state().ftp(); }
    Viewer &viewer() { return state().viewer(); }
    Editor &editor() { return state().editor(); }

    // The site carries no password: the program has to find it in the keyring by host, port and
    // user. The path is left unset too, and a test that lists a folder fills it in.
    static FTPDirectoryLocation siteOf(const FtpServer &server, const QUuid &profile = profileA)
    {
        FTPDirectoryLocation s;
        s.profileID = profile;
        s.host = "127.0.0.1";
        s.port = server.port();
        s.user = server.options().user;
        return s;
    }
    void keepPassword(const FtpServer &server)
    {
        // The account includes the port, so two servers running at once have a password each, and
        // a server that comes back on another port needs its own entry. A failed ASSERT here
        // leaves only this helper, not the calling test.
        ASSERT_TRUE(ftp().credentialStore().savePassword(
            server.options().password, FTPCredentialStore::account("127.0.0.1", server.port(), server.options().user)));
    }
    // A server on the folder (the served one by default) whose password the keyring keeps.
    std::unique_ptr<FtpServer> serve(const TestDir *root = nullptr, const FtpServerOptions &options = {})
    {
        // Call startProgram() before this: storing the password goes through the running program's
        // Ftp, and app is null until then.
        auto server = std::make_unique<FtpServer>((root ? *root : served).path(), options);
        keepPassword(*server);
        return server;
    }
    // A copy of a remote file as an earlier run left it in the file cache.
    QString cache(const QUuid &profile, const QString &remotePath, const QByteArray &bytes)
    {
        // Takes the two steps of staging and installing, so the copy lands where the program looks
        // for it. EXPECT is used because a function that returns a value cannot contain a fatal
        // ASSERT.
        const QString staging = FTPFileDiskCache::stagingURL(profile, remotePath);
        QFile file(staging);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closed before the install, so that the buffered bytes are in the file when it becomes
        // the cached copy.
        file.close();
        return FTPFileDiskCache::install(staging, profile, remotePath).file;
    }
    static QString copyOf(const QUuid &profile, const QString &remotePath)
    {
        // Gives the path whether or not a copy is there, so a test can also use it to check that
        // none was installed.
        return FTPFileDiskCache::storedFileURL(profile, remotePath);
    }
    static bool hasStagingFile(const QUuid &profile, const QString &remotePath)
    {
        // QDir leaves hidden files out unless asked, so the Hidden flag makes sure a staging file
        // with a leading dot is seen as well.
        return !QDir(FTPFileDiskCache::directoryURL(profile, remotePath))
                    .entryList({"*.partial"}, QDir::Files | QDir::Hidden)
                    .isEmpty();
    }
    // Runs the loop until the condition holds, noting every transfer title shown meanwhile.
    bool waitFor(const std::function<bool()> &condition)
    {
        // Titles are noted before the condition is tested, so a transfer still on show at the last
        // look is recorded too. The list grows over the whole test and is not cleared between
        // waits.
        return waitUntil([&] {
            if (const auto &progress = state().transferProgress.get(); progress && !titles.contains(progress->title))
                titles << progress->title;
            return condition();
        });
    }
    bool showsText(const QString &text)
    {
        // The text alone is not enough: a load still under way could replace it after the wait had
        // ended.
        return waitFor([&] { return editor().editorText.get() == text && !viewer().previewLoadTask.has_value(); });
    }
    // No error reads as an empty string, so comparing with QString() checks that nothing was
    // reported.
    QString error() const { return app->state->errorMessage->value_or(QString()); }
    QString dialogTitle() const
    {
        const auto dialog = app->state->activeDosDialog();
        return dialog ? dialog->title : QString();
    }
    void answer(const QString &id) { answerDosDialog(state(), id); }

    // The order of these members counts: HOME is set from the folder's path, so the folder comes
    // first. Destruction runs the other way, which puts HOME back before the folder goes.
    TestDir home;
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    TestDir served;
    // Shared with each Ftp that startProgram() makes, so passwords stored before a restart are
    // found after it.
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
    std::unique_ptr<AppStateInTestDir> app;
    QStringList titles;
};

} // namespace

// The automatic preview shows a cached copy without asking the server, which may hold a newer
// one: an edit of it fetches the server's copy first, so a save never sends the old text back.
TEST_F(FtpRemoteFiles, AnEditOfACopyTheServerWasNotAskedAboutFetchesTheServersCopyFirst)
{
    startProgram();
    served.file("memo.txt", "old\n");
    const auto server = serve();
    const FTPDirectoryLocation site = siteOf(*server);
    ftp().openFTPTransferFile(site, "memo.txt", "/memo.txt", false);
    ASSERT_TRUE(showsText("old\n"));
    served.file("memo.txt", "newer on the server\n");
    viewer().ftpCopyUnchecked = true; // as the automatic preview leaves it

    // The viewer already shows this file, and an edit would normally take that copy without a
    // download. The flag set above is what makes this one fetch again, hence two RETR in all: one
    // for the open, one for the edit.
    ftp().beginFTPEdit(site, "memo.txt", "/memo.txt");
    EXPECT_TRUE(showsText("newer on the server\n"));
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
    EXPECT_EQ(server->commands({"RETR"}, 2).size(), 2);
}

// Follows one file through viewing, editing and saving, and checks at each step both what the
// program shows and what the server was told.
TEST_F(FtpRemoteFiles, ViewEditAndSaveUploadTheTextInItsEncodingUnderATemporaryName)
{
    startProgram();
    served.file("notes.txt", "caf\xc3\xa9\n");
    const auto server = serve();
    const FTPDirectoryLocation site = siteOf(*server);

    ftp().openFTPTransferFile(site, "notes.txt", "/notes.txt", false);
    ASSERT_TRUE(showsText(QString::fromUtf8("caf\xc3\xa9\n")));
    EXPECT_TRUE(titles.contains("DOWNLOAD"));
    EXPECT_TRUE(viewer().viewerFromFTP);
    EXPECT_EQ(viewer().ftpEditPath, "/notes.txt");
    // The editor works on the local copy while ftpEditPath keeps the remote name. A save needs
    // both: the one to read from, the other to send to.
    EXPECT_EQ(editor().editorURL.get(), copyOf(profileA, "/notes.txt"));
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);

    // The viewer shows this file already: the editor takes the same copy, with no download.
    ftp().beginFTPEdit(site, "notes.txt", "/notes.txt");
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
    EXPECT_TRUE(viewer().viewerFromFTP);
    EXPECT_EQ(server->commands({"RETR"}).size(), 1);

    editor().updateEditorText(QString::fromUtf8("caf\xc3\xa9 au lait\n"));
    // The file arrived as UTF-8, where é is the two bytes c3 a9. Saved as Windows-1252 it is the
    // single byte e9, so the bytes expected on the server differ from the old ones in more than
    // the added words.
    editor().chooseSaveEncoding(TextFileEncodings::rawValue(TextFileEncoding::windows1252));
    editor().saveEditor();
    // Also ends on an error, so a failed save shows its message at once instead of running into
    // the time limit.
    ASSERT_TRUE(waitFor([&] { return !editor().isDirty || state().errorMessage->has_value(); })) << error().toStdString();
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(titles.contains("UPLOAD"));
    EXPECT_EQ(served.read("notes.txt"), QByteArray("caf\xe9 au lait\n"));
    // Written beside the old file, then renamed over it: a broken upload never destroys it. The
    // server was asked first whether it renames there.
    const QStringList renames = server->commands({"RNFR", "RNTO"}, 3);
    // The question about the old file, then the RNFR and RNTO of the real rename. The middle
    // command names the temporary, so only the first and the last are compared here.
    ASSERT_EQ(renames.size(), 3);
    EXPECT_EQ(renames[0], "RNFR /notes.txt");
    EXPECT_EQ(renames[2], "RNTO /notes.txt");
    EXPECT_FALSE(FTPFileDiskCache::hasPendingUpload(profileA, "/notes.txt"));
    EXPECT_TRUE(ftp().pendingFTPUploads().isEmpty());
}

TEST_F(FtpRemoteFiles, ReopenShowsTheCachedCopyAtOnceAndReloadsOnlyWhatChangedOnTheServer)
{
    startProgram();
    served.file("a.txt", "one\n");
    served.file("b.txt", "bee\n");
    const auto server = serve();
    const FTPDirectoryLocation site = siteOf(*server);
    ftp().openFTPTransferFile(site, "a.txt", "/a.txt", false);
    ASSERT_TRUE(showsText("one\n"));
    ftp().openFTPTransferFile(site, "b.txt", "/b.txt", false);
    ASSERT_TRUE(showsText("bee\n"));
    // The text can show before the transfer is marked as ended. Waiting for that keeps the
    // reopening below apart from the download of b.txt.
    ASSERT_TRUE(waitFor([&] { return !state().isTransferring(); }));

    ftp().openFTPTransferFile(site, "a.txt", "/a.txt", false);
    // Before any answer from the keyring or the server.
    EXPECT_EQ(editor().editorURL.get(), copyOf(profileA, "/a.txt"));
    EXPECT_TRUE(viewer().viewerFromFTP);
    ASSERT_TRUE(showsText("one\n"));
    // Taken once the cached copy has loaded. If the refresh loaded the same bytes again, the
    // number would move on.
    const int generation = viewer().previewLoadGeneration;
    EXPECT_EQ(server->commands({"RETR"}, 3).size(), 3) << "the copy is refreshed behind the view";
    ASSERT_TRUE(waitFor([&] { return !state().isTransferring(); }));
    // A reload queued at the end of the transfer would run here, before the generation is
    // compared.
    processPendingEvents();
    EXPECT_EQ(viewer().previewLoadGeneration, generation) << "an unchanged copy is not loaded again";

    // The new text is four bytes long, just like the old one, so a change of size cannot be what
    // gives it away.
    served.file("a.txt", "two\n");
    ftp().openFTPTransferFile(site, "a.txt", "/a.txt", false);
    ASSERT_TRUE(showsText("two\n"));
    EXPECT_EQ(QFile(copyOf(profileA, "/a.txt")).size(), 4);
}

TEST_F(FtpRemoteFiles, APictureOpensInTheViewerOnlyWhenAnEditWasAsked)
{
    startProgram();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // QImage picks the format from the file's suffix, so the server holds a real PNG.
    ASSERT_TRUE(picture.save(served("pic.png")));
    const auto server = serve();

    ftp().beginFTPEdit(siteOf(*server), "pic.png", "/pic.png");
    // The message is the sign that the download has ended and the program has found the content
    // cannot be edited as text.
    ASSERT_TRUE(waitFor([&] { return state().errorMessage->has_value(); }));
    EXPECT_EQ(error(), previewOnly);
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::preview);
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
    EXPECT_TRUE(viewer().viewerFromFTP);
}

TEST_F(FtpRemoteFiles, AnEditThatNeverReachedTheServerSurvivesARestartAndIsOfferedAgain)
{
    startProgram();
    served.file("memo.txt", "draft\n");
    auto server = serve();
    ftp().beginFTPEdit(siteOf(*server), "memo.txt", "/memo.txt");
    ASSERT_TRUE(showsText("draft\n"));
    ASSERT_EQ(state().rightMode.get(), RightPaneMode::editor);

    // Remembered because the server object is about to go, and the quit question further down must
    // still name this port.
    const int port = server->port();
    server.reset(); // the server stops
    editor().updateEditorText("final\n");
    editor().saveEditor();
    ASSERT_TRUE(waitFor([&] { return state().errorMessage->has_value(); }));
    EXPECT_FALSE(error().isEmpty());
    // The failed save keeps the editor dirty and leaves a pending upload on the disk. The second
    // is what the restarted program finds, since the editor's own state is lost with the old one.
    EXPECT_TRUE(editor().isDirty);
    EXPECT_EQ(served.read("memo.txt"), "draft\n");
    EXPECT_TRUE(FTPFileDiskCache::hasPendingUpload(profileA, "/memo.txt"));

    startProgram();
    // Quitting asks; uploading to a server that is still down reports it and the program stays.
    state().beginQuitConfirm();
    EXPECT_EQ(dialogTitle(), "UPLOAD");
    // The question names where the edit goes: the server and the whole path, not the name alone.
    EXPECT_EQ(state().activeDosDialog()->message,
              state().localized("ftp.quit_pending_upload").arg("ftp://tester@127.0.0.1:" + QString::number(port) + "/memo.txt"));
    answer("save");
    // Waits for the transfer to end as well as for the message, so that no upload is still under
    // way when the file is reopened.
    ASSERT_TRUE(waitFor([&] { return state().errorMessage->has_value() && !state().isTransferring(); }));
    EXPECT_FALSE(state().quitIsConfirmed);
    // Cleared so that the check at the end of the test sees only errors raised from here on.
    state().errorMessage = std::nullopt;

    // The server is back (on another port). Reopening shows the saved text at once, asks nothing
    // of the server and offers the upload.
    const auto again = serve();
    // Same profile and path but another port: the pending edit is still found, because the cache
    // files it by profile and path alone.
    const FTPDirectoryLocation site = siteOf(*again);
    const int lookups = secrets->lookups;
    ftp().openFTPTransferFile(site, "memo.txt", "/memo.txt", false);
    ASSERT_TRUE(showsText("final\n"));
    EXPECT_EQ(dialogTitle(), "UPLOAD");
    EXPECT_EQ(secrets->lookups, lookups) << "no download is even prepared";
    EXPECT_FALSE(state().isTransferring());

    answer("yes");
    ASSERT_TRUE(waitFor([&] { return served.read("memo.txt") == "final\n" && !state().isTransferring(); }));
    EXPECT_FALSE(FTPFileDiskCache::hasPendingUpload(profileA, "/memo.txt"));
    EXPECT_TRUE(ftp().pendingFTPUploads().isEmpty());
    EXPECT_EQ(error(), QString());
    // The server still held "draft" until the upload. A download at any point could have put that
    // text in place of the saved edit.
    EXPECT_EQ(again->commands({"RETR"}).size(), 0);
}

TEST_F(FtpRemoteFiles, OpeningAnotherFileStopsTheDownloadBeforeAndRemovesItsStagingFile)
{
    startProgram();
    TestDir slowRoot;
    // The server goes silent after 64 of these 8192 bytes, so the download cannot finish and stays
    // under way until something stops it.
    slowRoot.file("big.txt", QByteArray(8192, 'a'));
    FtpServerOptions stalling;
    stalling.stallAfter = 64;
    const auto slow = serve(&slowRoot, stalling);
    served.file("b.txt", "bee\n");
    const auto quick = serve();

    ftp().openFTPTransferFile(siteOf(*slow), "big.txt", "/big.txt", false);
    // Both are awaited so that the second open meets a download that has really begun and has a
    // staging file to remove.
    ASSERT_TRUE(waitFor([&] { return hasStagingFile(profileA, "/big.txt") && state().isTransferring(); }));
    EXPECT_TRUE(viewer().isViewerLoading);

    ftp().openFTPTransferFile(siteOf(*quick, profileB), "b.txt", "/b.txt", false);
    ASSERT_TRUE(showsText("bee\n"));
    // The stopped download ends on its own job, possibly after the new text shows, so its clean-up
    // is waited for rather than checked at once.
    ASSERT_TRUE(waitFor([&] { return !hasStagingFile(profileA, "/big.txt") && !state().isTransferring(); }));
    EXPECT_EQ(editor().editorURL.get(), copyOf(profileB, "/b.txt"));
    EXPECT_EQ(viewer().ftpEditPath, "/b.txt");
    // An incomplete file must never be installed: a later open would show it as a whole copy.
    EXPECT_FALSE(QFile::exists(copyOf(profileA, "/big.txt")));
    EXPECT_EQ(error(), QString());
}

TEST_F(FtpRemoteFiles, EscDuringAFirstDownloadClearsTheLoadingStateSilently)
{
    startProgram();
    served.file("big.txt", QByteArray(8192, 'a'));
    FtpServerOptions stalling;
    stalling.stallAfter = 64;
    const auto slow = serve(nullptr, stalling);

    ftp().openFTPTransferFile(siteOf(*slow), "big.txt", "/big.txt", false);
    // No copy of this file is cached, so the viewer has nothing to show meanwhile and stands in
    // its loading state.
    ASSERT_TRUE(waitFor([&] { return viewer().isViewerLoading && state().isTransferring(); }));
    EXPECT_EQ(viewer().viewerSkipReason.get(), state().localized("ftp.loading"));
    state().cancelTransfer();
    ASSERT_TRUE(waitFor([&] { return !viewer().isViewerLoading && !state().isTransferring(); }));
    EXPECT_EQ(error(), QString());
    // The loading notice goes with the cancel; left behind, it would announce a download that no
    // longer exists.
    EXPECT_FALSE(viewer().viewerSkipReason->has_value());
    EXPECT_FALSE(viewer().viewerFromFTP);
    EXPECT_FALSE(hasStagingFile(profileA, "/big.txt"));
}

TEST_F(FtpRemoteFiles, OpensWithoutAServer)
{
    startProgram();
    FTPDirectoryLocation site;
    site.profileID = profileA;
    site.host = "127.0.0.1";
    // No password is stored for this site, and each open or save below ends before a connection is
    // needed, so the port is not put to use.
    site.port = 1;
    site.user = "nobody";

    // Names that cannot be a file open nothing.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        ftp().openFTPTransferFile(site, name, "/pub/" + name, false);
        EXPECT_EQ(error(), state().localized("ftp.file")) << name.toStdString();
        EXPECT_FALSE(editor().editorURL->has_value()) << name.toStdString();
        state().errorMessage = std::nullopt;
    }

    // Without a stored password a cached copy still opens; nothing is downloaded.
    cache(profileA, "/c.txt", "cached\n");
    ftp().openFTPTransferFile(site, "c.txt", "/c.txt", false);
    ASSERT_TRUE(showsText("cached\n"));
    // Waited for separately, because the cached text shows first and the missing password is
    // reported on its own.
    ASSERT_TRUE(waitFor([&] { return state().errorMessage->has_value(); }));
    EXPECT_EQ(error(), state().localized("ftp.no_password_download"));
    EXPECT_TRUE(viewer().viewerFromFTP);
    EXPECT_FALSE(state().isTransferring());

    // A save cannot reach the server either, and says so.
    state().errorMessage = std::nullopt;
    // The callback ignores the result; the test reads the outcome from the error message.
    ftp().uploadFTPEditor(site, "/c.txt", copyOf(profileA, "/c.txt"), [](bool) {});
    ASSERT_TRUE(waitFor([&] { return state().errorMessage->has_value(); }));
    EXPECT_EQ(error(), state().localized("ftp.no_password_upload"));
}

TEST_F(FtpRemoteFiles, UnsavedTextOfAnotherFileIsAskedAboutBeforeARemoteFileOpens)
{
    startProgram();
    const QString local = app->dir.file("local.txt", "mine\n");
    editor().openEditor(local);
    editor().updateEditorText("mine, changed\n");
    const QString copy = cache(profileA, "/c.txt", "cached\n");
    FTPDirectoryLocation site;
    site.profileID = profileA;
    site.host = "127.0.0.1";

    ftp().openFTPTransferFile(site, "c.txt", "/c.txt", false);
    // While the question is open nothing has moved: the editor keeps the local file, and the
    // viewer has not taken on the remote path.
    EXPECT_TRUE(editor().pendingExitEditorToViewer);
    EXPECT_EQ(editor().editorURL.get(), local);
    EXPECT_FALSE(viewer().viewerFromFTP);
    EXPECT_TRUE(viewer().ftpEditPath.isEmpty());

    // Whatever the answer, the remote copy never shows as a plain local file, whose saves would
    // never reach the server.
    answer("discard");
    processPendingEvents();
    // Compared as optionals, so an editor left with no file at all passes too. Only the cached
    // copy itself is ruled out.
    EXPECT_NE(editor().editorURL.get(), std::optional<QString>(copy));
}

TEST_F(FtpRemoteFiles, AFinishedDownloadNeverReplacesUnsavedOrNewerText)
{
    startProgram();
    FTPDirectoryLocation shown;
    shown.profileID = profileA;
    shown.host = "127.0.0.1";
    // The state of a viewer on a remote file is set by hand, since the decision under test needs
    // no server or transfer, only what is shown, whether it is dirty and how old the copy is.
    viewer().viewerFromFTP = true;
    viewer().ftpEditSite = shown;
    viewer().ftpEditPath = "/c.txt";
    editor().editorURL = cache(profileA, "/c.txt", "cached\n");
    // The copy was written just before this moment. A start 60 seconds earlier therefore makes the
    // copy newer than the download, and one 60 seconds later makes it older.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    FTPDirectoryLocation otherProfile = shown;
    otherProfile.profileID = profileB;

    const struct {
        const char *what;
        bool dirty;
        FTPDirectoryLocation site;
        // The site and path are weighed before anything else: the last two rows have a dirty
        // editor and an early start, yet nothing is discarded, because the download is for a file
        // that is not on show.
        QString remotePath;
        QDateTime started;
        bool discard;
    } rows[] = {
        {"the copy was written after the download began", false, shown, "/c.txt", now.addSecs(-60), true},
        {"the copy is older than the download", false, shown, "/c.txt", now.addSecs(60), false},
        {"the editor holds unsaved text", true, shown, "/c.txt", now.addSecs(60), true},
        {"another remote file is shown", true, shown, "/d.txt", now.addSecs(-60), false},
        {"another profile's file is shown", true, otherProfile, "/c.txt", now.addSecs(-60), false},
    };
    for (const auto &row : rows) {
        editor().isDirty = row.dirty;
        EXPECT_EQ(ftp().ftpDownloadShouldDiscard(row.site, row.remotePath, row.started), row.discard) << row.what;
    }
}

TEST_F(FtpRemoteFiles, AfterASaveThePanesOnTheFolderListItAfreshWithTheFileUnderTheCursor)
{
    startProgram();
    served.file("pub/notes.txt", "first\n");
    served.file("pub/a.txt", "a\n");
    const auto server = serve();
    FTPDirectoryLocation site = siteOf(*server);
    // siteOf() leaves the path unset; the pane needs the folder it is to list.
    site.path = "/pub";
    const auto cursorName = [&] {
        const std::optional<FileEntry> entry = state().selectionEntry(PaneSide::left);
        return entry ? entry->name : QString();
    };
    const auto listed = [&](const QString &name) {
        for (const FileEntry &entry : state().entries(PaneSide::left))
            if (entry.name == name)
                return true;
        return false;
    };

    state().navigate(FilerLocation::ftp(site), PaneSide::left, QStringLiteral("notes.txt"));
    ASSERT_TRUE(waitFor([&] { return !ftp().isListingFTP(PaneSide::left) && cursorName() == "notes.txt"; }));
    state().setFocusedSide(PaneSide::left);
    state().activateSelection(); // Return
    ASSERT_TRUE(showsText("first\n"));
    editor().enterEditorMode(); // E
    ASSERT_EQ(state().rightMode.get(), RightPaneMode::editor);

    // Made after the first listing, so it can appear in the pane only if the folder is listed
    // again after the save.
    served.file("pub/later.txt", "made on the server meanwhile\n");
    state().setFocusedSide(PaneSide::left);
    // Moves the cursor off the file, so that finding it there at the end shows the fresh listing
    // put it back. The assertion below guards this against a change in the sort order.
    state().moveSelectionToStart();
    ASSERT_NE(cursorName(), "notes.txt");
    editor().updateEditorText("second\n");
    editor().saveEditor();
    ASSERT_TRUE(waitFor([&] { return !editor().isDirty || state().errorMessage->has_value(); })) << error().toStdString();
    EXPECT_EQ(served.read("pub/notes.txt"), "second\n");
    ASSERT_TRUE(waitFor([&] { return listed("later.txt") && !ftp().isListingFTP(PaneSide::left); }));
    EXPECT_EQ(cursorName(), "notes.txt");
}

TEST_F(FtpRemoteFiles, ChangesThrownAwayLeaveTheViewerOnTheRemoteFile)
{
    startProgram();
    cache(profileA, "/c.txt", "cached\n");
    FTPDirectoryLocation site;
    site.profileID = profileA;
    site.host = "127.0.0.1";
    ftp().beginFTPEdit(site, "c.txt", "/c.txt");
    // True at once, with no event loop run in between: the cached copy opens for editing before
    // the missing password is noticed.
    ASSERT_EQ(state().rightMode.get(), RightPaneMode::editor);
    // Waited for and cleared here, so that the message does not turn up in the middle of the steps
    // below.
    ASSERT_TRUE(waitFor([&] { return state().errorMessage->has_value(); })); // no password kept
    state().errorMessage = std::nullopt;

    editor().updateEditorText("changed\n");
    editor().requestExitEditorToViewer();
    answer("discard");
    // The copy on the disk was never written to, so throwing the changes away brings its text
    // back.
    ASSERT_TRUE(showsText("cached\n"));
    EXPECT_TRUE(viewer().viewerFromFTP) << "a later edit of the copy must still go to the server";
    // The header shows the remote address, not the path of the local copy. The site sets neither
    // user nor port, so neither appears in it.
    EXPECT_EQ(editor().editorHeaderPath(), std::optional<QString>("ftp://127.0.0.1/c.txt"));
}
