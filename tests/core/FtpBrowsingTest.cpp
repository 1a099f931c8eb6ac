// A pane on a real server (pyftpdlib on 127.0.0.1): the placeholder of a folder never seen, the
// cached rows shown at once, the cursor rules, the mirror into the other pane, late answers
// dropped, a server that never answers left with Esc, a wrong or missing password, the
// re-listing after a change on the server; and the free space, the read-only refusals and the
// always-on preview of a pane on a server.
#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "FtpServerFixture.h"
#include "KeyBench.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "ScopedEnv.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "HangBound.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QStringList names(const QList<FileEntry> &rows)
{
    QStringList out;
    for (const FileEntry &e : rows)
        out << e.name;
    return out;
}

class FtpBrowsing : public ::testing::Test {
protected:
    FtpBrowsing()
    {
        local.folder("stay");
        local.file("here.txt", "x");
        server.folder("pub/alpha");
        server.folder("pub/beta");
        server.file("pub/alpha/inner.txt", "inner");
        server.file("pub/a.txt", "a");
        server.file("pub/b.txt", "b");
        server.file("pub/.dot", "d");
        FTPCurl::closeIdleConnections();
    }
    ~FtpBrowsing() override
    {
        Jobs::waitForIdle(HangBound::duration);
        FTPCurl::closeIdleConnections();
    }

    // A bench on the local folder, with a profile for the server and its password kept.
    void start(const FtpServerOptions &options = {}, const QString &password = QStringLiteral("secret"))
    {
        ftpServer = std::make_unique<FtpServer>(server.path(), options);
        bench = std::make_unique<KeyBench>(local.path());
        state().setAppLanguage(AppLanguage::english);
        ftp().setSecretStore(secrets);
        profile.id = QUuid::createUuid();
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = ftpServer->port();
        profile.user = options.user;
        profile.useExplicitTLS = false;
        ftp().ftpProfiles = {profile};
        ftp().storeFtpProfiles();
        ASSERT_TRUE(ftp().credentialStore().savePassword(password, FTPCredentialStore::account(profile)));
    }
    AppState &state() { return *bench->state; }
    Ftp &ftp() { return state().ftp(); }
    FilerLocation at(const QString &path) const { return FilerLocation::ftp(profile.location(path)); }
    QStringList rows(PaneSide side = PaneSide::left) { return names(state().entries(side)); }
    // Waits until the pane's listing has come (or failed) and no listing job runs.
    bool settled(PaneSide side = PaneSide::left)
    {
        return waitUntil([&] { return !ftp().isListingFTP(side); }) && Jobs::waitForIdle(HangBound::duration);
    }
    QString cursor(PaneSide side = PaneSide::left) { return bench->cursorName(side); }

    TestDir home;
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    TestDir local;
    TestDir server;
    std::unique_ptr<FtpServer> ftpServer;
    std::unique_ptr<KeyBench> bench;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    FTPConnectionProfile profile;
};

} // namespace

TEST_F(FtpBrowsing, AFolderNeverSeenShowsItsParentRowThenTheServersRowsInOrder)
{
    start();
    state().navigate(at("/pub"), PaneSide::left);
    EXPECT_EQ(rows(), QStringList{".."}) << "nothing is known of the folder yet";
    EXPECT_FALSE(ftp().ftpConnected(PaneSide::left));
    EXPECT_EQ(state().selection(PaneSide::left), 0);

    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"})) << "folders first, names in order";
    EXPECT_TRUE(ftp().ftpConnected(PaneSide::left));
    EXPECT_FALSE(state().errorMessage->has_value());
    EXPECT_TRUE(ftp().ftpChildExists(profile.id, "/pub/", ".dot")) << "hidden rows are cached, only not shown";
    EXPECT_FALSE(ftp().ftpChildExists(profile.id, "/pub", "A.TXT"));

    state().setShowHiddenFiles(true);
    state().refresh(PaneSide::left, true, false);
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", ".dot", "a.txt", "b.txt"})) << "from the cache, at once";

    // The root has no parent row: its placeholder is empty.
    state().navigate(at("/"), PaneSide::left, QStringLiteral("pub"));
    EXPECT_TRUE(rows().isEmpty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), QStringList{"pub"});
}

TEST_F(FtpBrowsing, CachedRowsComeAtOnceAndTheCursorFollowsTheRules)
{
    start();
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    bench->putCursorOn("alpha");
    state().activate(PaneSide::left);
    EXPECT_EQ(rows(), QStringList{".."});
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "inner.txt"}));

    // Up again: the cached rows with the cursor on the folder just left, before and after the
    // server's answer.
    state().navigateToParent(PaneSide::left);
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"}));
    EXPECT_EQ(cursor(), "alpha");
    ASSERT_TRUE(settled());
    EXPECT_EQ(cursor(), "alpha");

    // The user moves while the listing comes: the fresh rows keep the cursor where it went. The
    // new file is there before the listing begins, which may read the folder at once: the cached
    // rows lack it, the fresh ones have it.
    server.file("pub/0new", "n"); // shifts the files one row down
    state().navigate(at("/pub/alpha"), PaneSide::left);
    state().navigateToParent(PaneSide::left);
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"}));
    EXPECT_EQ(cursor(), "alpha");
    state().moveSelection(2);
    EXPECT_EQ(cursor(), "a.txt");
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "0new", "a.txt", "b.txt"}));
    EXPECT_EQ(state().selection(PaneSide::left), 3) << "the index stays; the name would have led back to alpha";

    // The disk cache outlives the run: a new state shows the rows before the server answers.
    bench = std::make_unique<KeyBench>(local.path());
    state().ftp().setSecretStore(secrets);
    state().navigate(at("/pub"), PaneSide::left);
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "0new", "a.txt", "b.txt"}));
    EXPECT_TRUE(ftp().ftpConnected(PaneSide::left));
    ASSERT_TRUE(settled());
}

TEST_F(FtpBrowsing, BothPanesOnOneFolderShareTheFreshRowsKeepingTheOtherCursor)
{
    start();
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    state().navigate(at("/pub"), PaneSide::right);
    ASSERT_TRUE(settled(PaneSide::right));
    bench->putCursorOn("b.txt", PaneSide::right);
    const int rightIndex = state().selection(PaneSide::right);

    server.file("pub/c.txt", "c");
    state().refresh(PaneSide::left, true, true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(PaneSide::right), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(state().selection(PaneSide::right), rightIndex);

    // A change on the server: the folder is forgotten, both panes keep their rows meanwhile.
    ASSERT_TRUE(QFile::remove(server("pub/b.txt")) && QFile::remove(server("pub/c.txt")));
    bench->putCursorOn("c.txt", PaneSide::left);
    ftp().reloadFTPDirectory(profile.id, "/pub/", std::nullopt);
    EXPECT_FALSE(ftp().ftpListCache.contains({profile.id, "/pub"}));
    EXPECT_TRUE(ftp().ftpChildExists(profile.id, "/pub", "c.txt")) << "the rows shown still count";
    EXPECT_EQ(rows().size(), 6);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "a.txt"}));
    EXPECT_EQ(cursor(), "a.txt") << "no name given: the index, clamped";
    EXPECT_EQ(rows(PaneSide::right), rows());
}

TEST_F(FtpBrowsing, OnlyTheNewestListingOfAPaneIsInstalled)
{
    start();
    state().navigate(at("/pub/alpha"), PaneSide::left);
    state().navigate(at("/pub/beta"), PaneSide::left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().location(PaneSide::left), at("/pub/beta"));
    EXPECT_EQ(rows(), QStringList{".."}) << "beta is empty; alpha's answer never lands";
    EXPECT_TRUE(ftp().ftpConnected(PaneSide::left));
}

TEST_F(FtpBrowsing, AServerThatNeverAnswersIsLeftWithEscOrByGoingElsewhere)
{
    FtpServerOptions options;
    options.listing = QStringLiteral("stall");
    start(options);
    bench->putCursorOn("here.txt");

    state().navigate(at("/pub"), PaneSide::left);
    EXPECT_EQ(rows(), QStringList{".."});
    EXPECT_TRUE(ftp().isListingFTP(PaneSide::left));
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_FALSE(ftp().isListingFTP(PaneSide::left));
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(local.path())) << "back where it came from";
    EXPECT_EQ(cursor(), "here.txt");
    // The cancelled listing lets go of its thread well before its own time limit.
    EXPECT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_FALSE(state().errorMessage->has_value());

    // Or the user simply goes on: the pane follows at once.
    state().navigate(at("/pub"), PaneSide::left);
    state().navigate(FilerLocation::directory(local.path() + "/stay"), PaneSide::left);
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(local.path() + "/stay"));
    EXPECT_TRUE(rows().contains(".."));
    EXPECT_TRUE(Jobs::waitForIdle(HangBound::duration)) << "the listing of the folder left stops";
}

// The state goes while its pane lists a folder on a server that answers late, or while it makes
// a folder there (a command handed no token of its own): the work goes with it, instead of
// running on, on a thread of its own, until the server is done.
TEST_F(FtpBrowsing, AStateThatGoesTakesItsPanesListingWithIt)
{
    for (const bool listing : {true, false}) {
        SCOPED_TRACE(listing ? "a listing" : "a folder made");
        FtpServerOptions options;
        options.replyDelayMs = 1000; // each further command waits that long again
        start(options);
        if (listing)
            state().navigate(at("/pub"), PaneSide::left);
        else
            state().ftp().createRemoteItem(CreateItemKind::folder, profile.location("/pub"), "/pub", "made");
        ASSERT_TRUE(waitUntil([&] { return !ftpServer->commands({"USER"}).isEmpty(); })) << "the work is under way";
        bench.reset();
    // Asked without a wait: the state's end itself waited. (The runtime's count of running jobs
    // lags a job's end by the last steps of its thread, after all it held is gone.)
        EXPECT_TRUE(Jobs::endJobsOf(nullptr, std::chrono::milliseconds(0))) << "no job of the state runs once it is gone";
    }
}

TEST_F(FtpBrowsing, ALockedKeyringNeverHoldsTheWindow)
{
    start();
    auto held = std::make_shared<HeldSecretStore>(secrets);
    ftp().setSecretStore(held);
    bench->putCursorOn("here.txt");

    state().navigate(at("/pub"), PaneSide::left);
    EXPECT_EQ(rows(), QStringList{".."}) << "the placeholder, while the keyring waits";
    EXPECT_TRUE(bench->send(press(Qt::Key_Escape)));
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(local.path()));
    held->release();
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(local.path())) << "its late answer is dropped";

    state().navigate(at("/pub"), PaneSide::left);
    held->release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"}));
}

TEST_F(FtpBrowsing, AListingFollowsItsPaneAcrossAnExchange)
{
    start();
    auto held = std::make_shared<HeldSecretStore>(secrets);
    ftp().setSecretStore(held);
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().navigate(at("/pub"), PaneSide::left);
    state().swapDualFilerPanes();
    held->release();
    ASSERT_TRUE(settled(PaneSide::right));
    EXPECT_EQ(state().location(PaneSide::right), at("/pub"));
    EXPECT_EQ(rows(PaneSide::right), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"}));
    EXPECT_TRUE(ftp().ftpConnected(PaneSide::right));
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(local.path()));
}

TEST_F(FtpBrowsing, AWrongPasswordShowsTheServersRefusal)
{
    start({}, QStringLiteral("wrong"));
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(state().errorMessage->has_value());
    EXPECT_FALSE(state().errorMessage->value().isEmpty());
    EXPECT_NE(*state().errorMessage.get(), state().localized("ftp.no_password_list"));
    EXPECT_FALSE(ftp().ftpConnected(PaneSide::left));
    EXPECT_EQ(rows(), QStringList{".."});
}

// A folder the account may not list is said to be so, as vsftpd lists a drop box (no lines, and a
// success whose words say it failed): not shown as an empty folder.
TEST_F(FtpBrowsing, AFolderTheServerWillNotListIsSaidNotShownEmpty)
{
    server.folder("pub/drop");
    FtpServerOptions options;
    options.unlistable = {"pub/drop"};
    start(options);
    state().navigate(at("/pub/drop"), PaneSide::left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().errorMessage.get(),
              "drop: " + state().localized("ftp.list_refused").arg("226 Transfer done (but failed to open directory)."));
    EXPECT_FALSE(ftp().ftpConnected(PaneSide::left));
    EXPECT_EQ(rows(), QStringList{".."});
}

TEST_F(FtpBrowsing, ADeletedSecretKeepsTheCachedRowsAndSaysSo)
{
    start();
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    ftp().credentialStore().deletePassword(FTPCredentialStore::account(profile));

    state().refresh(PaneSide::left, true, true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().errorMessage.get(), state().localized("ftp.no_password_list"));
    EXPECT_EQ(state().dosDialogActionIndex.get(), 0);
    EXPECT_FALSE(ftp().ftpConnected(PaneSide::left));
    EXPECT_EQ(rows(), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"}));

    // A folder never listed empties to its parent row.
    state().errorMessage = std::nullopt;
    state().navigate(at("/pub/beta"), PaneSide::left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), QStringList{".."});
    EXPECT_EQ(state().errorMessage.get(), state().localized("ftp.no_password_list"));

    // Shift asks for the free space: the message says that is what could not be done.
    state().errorMessage = std::nullopt;
    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    ASSERT_TRUE(waitUntil([&] { return state().errorMessage->has_value(); }));
    EXPECT_EQ(state().errorMessage.get(), state().localized("ftp.no_password_free_space"));
}

TEST_F(FtpBrowsing, BookmarksPanePairsAndTheVolumePickerReachTheServer)
{
    start();
    Navigation &nav = state().navigation();
    nav.jumpToBookmarkedPath(Navigation::ftpBookmarkString(profile.location("/pub/alpha")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), (QStringList{"..", "inner.txt"}));

    nav.openPanePair(PanePair{local.path(), Navigation::ftpBookmarkString(profile.location("/pub"))});
    ASSERT_TRUE(settled(PaneSide::right));
    EXPECT_EQ(state().layoutMode.get(), LayoutMode::dualFiler);
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(local.path()));
    EXPECT_EQ(rows(PaneSide::right), (QStringList{"..", "alpha", "beta", "a.txt", "b.txt"}));

    profile.initialPath = QStringLiteral("pub/alpha/");
    nav.volumePickerItems = {VolumePickerEntry::ofProfile(profile)};
    nav.isVolumePickerOpen = true;
    nav.confirmVolumePicker(0);
    ASSERT_TRUE(waitUntil([&] { return state().location(state().focusedSide()) == at("/pub/alpha"); }))
        << "the login folder is asked first";
    ASSERT_TRUE(settled(state().focusedSide()));
    EXPECT_EQ(rows(state().focusedSide()), (QStringList{"..", "inner.txt"}));
}

TEST_F(FtpBrowsing, ShiftShowsTheFreeSpaceOfTheServerOncePerPress)
{
    FtpServerOptions options;
    options.availableBytes = QStringLiteral("1610612736");
    start(options);
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().navigate(at("/pub"), PaneSide::left);
    state().navigate(at("/pub/alpha"), PaneSide::right);
    ASSERT_TRUE(settled() && settled(PaneSide::right));
    const auto revision = [&] { return ftp().ftpFreeSpaceRevision.get(); };

    state().updateModifierFlags(press(Qt::Key_Shift, Command | Shift));
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(revision(), 0) << "Shift with Command asks nothing";

    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    ASSERT_TRUE(waitUntil([&] { return revision() == 1; }));
    EXPECT_EQ(state().statusFreeSpaceLabel(), state().localized("status.free") + "tester@127.0.0.1 1.5G");
    // Another folder of the same server while Shift stays held: the same figure, no new request.
    state().setFocusedSide(PaneSide::right);
    EXPECT_EQ(ftp().currentFTPFreeSpaceText(), QString("tester@127.0.0.1 1.5G"));
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(revision(), 1);

    state().updateModifierFlags(press(Qt::Key_Shift, {}));
    EXPECT_FALSE(state().statusFreeSpaceLabel().has_value());
    EXPECT_TRUE(ftp().ftpFreeSpaceFetchKey.isEmpty());
    // Pressed again: the figure held shows at once, and the server is asked again.
    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    EXPECT_EQ(ftp().currentFTPFreeSpaceText(), QString("tester@127.0.0.1 1.5G"));
    ASSERT_TRUE(waitUntil([&] { return revision() == 2; }));
}

TEST_F(FtpBrowsing, OfTwoServersAskedWhileShiftIsHeldTheLaterWins)
{
    FtpServerOptions options;
    options.availableBytes = QStringLiteral("1024");
    start(options);
    FtpServerOptions otherOptions;
    otherOptions.availableBytes = QStringLiteral("2048");
    FtpServer other(server.path(), otherOptions);
    FTPConnectionProfile second = profile;
    second.id = QUuid::createUuid();
    second.port = other.port();
    ASSERT_TRUE(ftp().credentialStore().savePassword("secret", FTPCredentialStore::account(second)));
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().navigate(at("/pub"), PaneSide::left);
    state().navigate(FilerLocation::ftp(second.location("/pub")), PaneSide::right);
    ASSERT_TRUE(settled() && settled(PaneSide::right));

    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    state().setFocusedSide(PaneSide::right);
    EXPECT_FALSE(ftp().currentFTPFreeSpaceText().has_value());
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    ASSERT_TRUE(waitUntil([&] { return ftp().ftpFreeSpaceRevision.get() >= 1; }));
    processPendingEvents();
    EXPECT_EQ(ftp().ftpFreeSpaceRevision.get(), 1) << "the first server's answer came too late to count";
    EXPECT_EQ(ftp().currentFTPFreeSpaceText(), QString("tester@127.0.0.1 2.0K"));
}

TEST_F(FtpBrowsing, AServerWithoutAFigureIsAskedOncePerPress)
{
    start();
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    ASSERT_TRUE(waitUntil([&] { return ftp().ftpFreeSpaceRevision.get() == 1; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(state().statusFreeSpaceLabel().has_value());
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(ftp().ftpFreeSpaceRevision.get(), 1) << "no retry while Shift stays held";
    state().updateModifierFlags(press(Qt::Key_Shift, {}));
    state().updateModifierFlags(press(Qt::Key_Shift, Shift));
    ASSERT_TRUE(waitUntil([&] { return ftp().ftpFreeSpaceRevision.get() == 2; }));
}

TEST_F(FtpBrowsing, LocalOnlyCommandsAndMovesRefuseAServerPane)
{
    start();
    state().applyLayoutMode(LayoutMode::dualFiler);
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    bench->putCursorOn("a.txt");
    AppState &s = state();
    const struct {
        const char *name;
        std::function<void()> start;
        std::function<bool()> opened;
    } commands[] = {
        {"attributes", [&] { s.fileOperations().beginAttributePrompt(); }, [&] { return s.fileOperations().isAttributePromptOpen.get(); }},
        {"open with", [&] { s.navigation().beginOpenWith(); }, [&] { return s.navigation().isOpenWithPickerOpen.get(); }},
        {"wildcard tags", [&] { s.fileOperations().beginWildcardTagPrompt(); }, [&] { return s.fileOperations().isWildcardPromptOpen.get(); }},
        {"extract", [&] { s.archives().requestExtract(); }, [&] { return s.archives().isExtracting; }},
        {"compress", [&] { s.archives().requestZipCompress(); }, [&] { return s.archives().isZipNamePromptOpen.get(); }},
        {"move", [&] { s.fileOperations().beginCopyMove(CopyMoveKind::move); }, [&] { return s.fileOperations().pendingCopyMove->has_value(); }},
        {"tree", [&] { s.folderTree().toggleTreeMode(); }, [&] { return s.folderTree().isTreeMode(PaneSide::left); }},
        {"gallery", [&] { s.gallery().toggleGallery(); }, [&] { return s.gallery().isGallery(PaneSide::left); }},
        {"startup folder", [&] { s.navigation().setStartupDirectoryFromCurrent(); },
         [&] { return bench->settings.store().string("startupDirectory") != local.path(); }},
        {"move onto the server", [&] { s.setFocusedSide(PaneSide::right); s.fileOperations().beginCopyMove(CopyMoveKind::move); },
         [&] { return s.fileOperations().pendingCopyMove->has_value(); }},
    };
    for (const auto &command : commands) {
        s.errorMessage = std::nullopt;
        s.dosDialogActionIndex = 1;
        command.start();
        EXPECT_EQ(s.errorMessage.get(), s.localized("ftp.readonly")) << command.name;
        EXPECT_EQ(s.dosDialogActionIndex.get(), 0) << command.name;
        EXPECT_FALSE(command.opened()) << command.name;
    }

    // A move is blocked from the server pane and towards it, but not towards a viewer.
    EXPECT_TRUE(ftp().ftpBlocksMove(PaneSide::left));
    EXPECT_TRUE(ftp().ftpBlocksMove(PaneSide::right));
    s.applyLayoutMode(LayoutMode::filerViewer);
    s.setLocation(s.location(PaneSide::left), PaneSide::right);
    s.setLocation(FilerLocation::directory(local.path()), PaneSide::left);
    EXPECT_FALSE(ftp().ftpBlocksMove(PaneSide::left)) << "the right side, once on the server, shows the viewer";
}

// A row whose name holds a CR cannot be renamed, as no command can name it: the refusal names that
// row, and no prompt offers the name of another file.
TEST_F(FtpBrowsing, ARowWhoseNameHoldsACarriageReturnIsRefusedRenamingNamingIt)
{
    server.file("pub/report.txt\r", "cr");
    FtpServerOptions options;
    options.namesAsBytes = true;
    start(options);
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    bench->putCursorOn("report.txt\r");
    ASSERT_EQ(cursor(), "report.txt\r");
    state().fileOperations().beginRenamePrompt();
    EXPECT_FALSE(state().fileOperations().isRenamePromptOpen.get());
    EXPECT_EQ(state().errorMessage->value_or(""),
              QStringLiteral("report.txt\uFFFD: ") + state().localized("ftp.unsafe_command"));
}

TEST_F(FtpBrowsing, TheAlwaysOnPreviewShowsOnlyCachedCopies)
{
    start();
    state().navigate(at("/pub"), PaneSide::left);
    ASSERT_TRUE(settled());
    // b.txt was opened in an earlier run: its copy is in the file cache.
    const QString staging = FTPFileDiskCache::stagingURL(profile.id, "/pub/b.txt");
    {
        QFile f(staging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("cached b") == 8);
    }
    const QString cached = FTPFileDiskCache::install(staging, profile.id, "/pub/b.txt").file;
    state().setAlwaysPreviewMode(true);
    Viewer &viewer = state().viewer();
    const QString notice = state().localized("ftp.no_preview");

    bench->putCursorOn("a.txt");
    EXPECT_EQ(viewer.viewerSkipReason.get(), notice);
    EXPECT_FALSE(state().editor().editorURL->has_value());
    EXPECT_FALSE(viewer.viewerFromFTP);
    EXPECT_FALSE(FTPFileDiskCache::existingFile(profile.id, "/pub/a.txt")) << "nothing is downloaded";

    bench->putCursorOn("b.txt");
    EXPECT_EQ(state().editor().editorURL.get(), cached);
    EXPECT_TRUE(viewer.viewerFromFTP);
    EXPECT_EQ(viewer.ftpEditPath, "/pub/b.txt");
    EXPECT_FALSE(viewer.viewerSkipReason->has_value());
    ASSERT_TRUE(waitUntil([&] { return state().editor().editorText.get() == "cached b"; }));

    for (const char *name : {"..", "alpha"}) {
        bench->putCursorOn(name);
        EXPECT_EQ(viewer.viewerSkipReason.get(), notice) << name;
        EXPECT_FALSE(viewer.viewerFromFTP) << name;
    }
}
