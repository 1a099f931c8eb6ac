/*
 * Drives the FTP connection prompt of an AppState through key events and direct calls, then checks
 * the form fields, the profile list, the settings file and the secret store. A form is filled,
 * confirmed and then waited for, because keyring requests finish after the call that started them.
 * Profiles and passwords are kept apart: a password is found by host, port and user, so two
 * profiles may share one. The fixture gives each test its own folder, settings and store, and one
 * test also opens profiles against a running FTP server.
 */
#include "Features/Ftp/Ftp.h"
#include "FtpServerFixture.h"
#include "KeyBench.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPCurl.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QDirIterator>
#include <QFile>
#include <QSemaphore>
#include <gtest/gtest.h>

namespace {

// Each call makes a new id, so two profiles with equal host, port and user remain separate list
// entries while sharing one password account. The tests on shared passwords depend on this.
FTPConnectionProfile profile(const QString &host, int port, const QString &user)
{
    FTPConnectionProfile p;
    p.id = QUuid::createUuid();
    p.host = host;
    p.port = port;
    p.user = user;
    return p;
}

class FtpPrompt : public ::testing::Test {
protected:
    FtpPrompt() : settings(dir.folder("config") + "/settings.json")
    {
        state.setAppLanguage(AppLanguage::english);
        ftp().setSecretStore(secrets);
    }
    // Pooled connections close with the test's server: left to the process's exit, their handles
    // are dropped unfreed.
    void TearDown() override { FTPCurl::closeIdleConnections(); }
    Ftp &ftp() { return state.ftp(); }
    // Passes on the handler's answer: true means the key was consumed, false that it is left for
    // the text field to type.
    bool key(int qtKey, const QString &text = QString()) { return state.handleKeyEvent(press(qtKey, {}, text)); }
    // Call this after the step that starts keyring work: with none running it returns at once. A
    // timeout fails the test but only leaves this helper, so the lines after the call still run.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !ftp().ftpKeyringBusy; })); }
    // Saves profiles and their passwords as an earlier session left them.
    void keep(const QList<FTPConnectionProfile> &profiles, const QMap<QString, QString> &passwords = {})
    {
        // The map runs from account to password, while savePassword takes the password first,
        // hence value before key.
        for (auto it = passwords.begin(); it != passwords.end(); ++it)
            ASSERT_TRUE(ftp().credentialStore().savePassword(it.value(), it.key()));
        ftp().ftpProfiles = profiles;
        ftp().storeFtpProfiles();
    }
    // Sets the fields directly, without key events. The folder and the two switches stay as
    // openFtpForm left them.
    void fill(const QString &host, const QString &port, const QString &user, const QString &password)
    {
        ftp().ftpHostText = host;
        ftp().ftpPortText = port;
        ftp().ftpUserText = user;
        ftp().ftpPasswordText = password;
    }
    // An empty optional means that no password is stored, which differs from a stored empty one.
    std::optional<QString> stored(const QString &host, int port, const QString &user)
    {
        return ftp().credentialStore().loadPassword(FTPCredentialStore::account(host, port, user));
    }

    // Declaration order matters here: settings is built from dir, and both must exist before state
    // is constructed. Destruction runs the other way, so the folder outlives the state that uses
    // it.
    TestDir dir;
    ScopedSettings settings;
    AppState state;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
};

} // namespace

TEST(FtpPortText, OnlyDecimalNumbersFrom1To65535)
{
    // An empty optional marks text that must be refused. A leading plus is accepted, but a space
    // is not: trimming is left to the caller, as the test that saves " 2121 " as 2121 shows. The
    // twenty-digit row must be refused as too large, not wrapped into some valid port.
    const struct {
        const char *text;
        std::optional<int> port;
    } rows[] = {
        {"21", 21},   {"+21", 21},         {"2121", 2121},          {"65535", 65535},       {"1", 1},
        {"0", {}},    {"65536", {}},       {"21a", {}},             {"", {}},               {"-21", {}},
        {"+", {}},    {"0x15", {}},        {"99999999999999999999", {}}, {"٢١", {}},     {" 21", {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Ftp::parseFtpPort(QString::fromUtf8(row.text)), row.port) << row.text;
}

// The highlight moves round a ring of the profiles plus the new row, which is an empty
// ftpEditingID. With no profiles the ring has one place, so Down stays there; with two, Down
// visits a, b, the new row and a again.
TEST_F(FtpPrompt, ListKeysWrapOverTheProfilesAndTheNewRow)
{
    ftp().beginFtpConnectPrompt();
    ASSERT_TRUE(ftp().isFtpConnectPromptOpen);
    EXPECT_FALSE(ftp().ftpEditingID->has_value()) << "no profiles: the new row is highlighted";
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_FALSE(ftp().ftpEditingID->has_value());
    ftp().endFtpConnectPrompt();

    const FTPConnectionProfile a = profile("a.example", 21, "u"), b = profile("b.example", 21, "u");
    keep({a, b});
    ftp().beginFtpConnectPrompt();
    EXPECT_EQ(ftp().ftpEditingID.get(), a.id);
    key(Qt::Key_Down);
    EXPECT_EQ(ftp().ftpEditingID.get(), b.id);
    key(Qt::Key_Down);
    EXPECT_FALSE(ftp().ftpEditingID->has_value()) << "after the last profile comes the new row";
    key(Qt::Key_Down);
    EXPECT_EQ(ftp().ftpEditingID.get(), a.id) << "and then the first again";
    key(Qt::Key_Up);
    EXPECT_FALSE(ftp().ftpEditingID->has_value());
    EXPECT_TRUE(key(Qt::Key_X, "x")) << "the list takes every key";
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(ftp().isFtpConnectPromptOpen);
}

// The form's rows are numbered 0 to 6, with the host at 0, the TLS switch at 4, the passive switch
// at 5 and the folder at 6. Space is consumed on the switches and must reach the text fields as a
// character.
TEST_F(FtpPrompt, FormKeysMoveWrapToggleAndLetTextThrough)
{
    ftp().beginFtpConnectPrompt();
    ASSERT_TRUE(key(Qt::Key_Return));
    ASSERT_TRUE(ftp().ftpFormOpen);
    EXPECT_EQ(ftp().ftpFormField.get(), 0);
    EXPECT_EQ(ftp().ftpPortText.get(), "21");
    EXPECT_TRUE(ftp().ftpUseExplicitTLS && ftp().ftpUsePassive);

    EXPECT_FALSE(key(Qt::Key_Space, " ")) << "Space on the host row is typed into the field";
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(ftp().ftpFormField.get(), 6) << "up from the host wraps to the folder";
    key(Qt::Key_Down);
    EXPECT_EQ(ftp().ftpFormField.get(), 0);
    // Four steps from row 0 reach row 4, the TLS switch.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Down);
    EXPECT_TRUE(key(Qt::Key_Space, " "));
    EXPECT_FALSE(ftp().ftpUseExplicitTLS);
    key(Qt::Key_Down);
    key(Qt::Key_Space, " ");
    EXPECT_FALSE(ftp().ftpUsePassive);
    key(Qt::Key_Down);
    EXPECT_FALSE(key(Qt::Key_Space, " "));
    // Both switches were turned off above, so a Space on the folder row that still toggled one
    // would show here.
    EXPECT_TRUE(ftp().ftpUsePassive.get() == false && ftp().ftpUseExplicitTLS.get() == false);

    ftp().ftpPasswordText = "typed";
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(ftp().ftpFormOpen);
    EXPECT_TRUE(ftp().isFtpConnectPromptOpen);
    EXPECT_TRUE(ftp().ftpPasswordText->isEmpty()) << "a typed password leaves memory with the form";
}

// The first row has both a blank host and a bad port and expects the host warning, which fixes the
// order of the checks. A refused confirm leaves the form open, so one openFtpForm serves all the
// rows.
TEST_F(FtpPrompt, ConfirmChecksTheHostThenThePort)
{
    ftp().beginFtpConnectPrompt();
    ftp().openFtpForm();
    const struct {
        const char *host, *port, *warning;
    } rows[] = {
        {"   ", "junk", "ftp.invalid_host"}, {"h", "0", "ftp.invalid_port"},   {"h", "65536", "ftp.invalid_port"},
        {"h", "21a", "ftp.invalid_port"},    {"h", "", "ftp.invalid_port"},    {"h", " \n", "ftp.invalid_port"},
    };
    for (const auto &row : rows) {
        fill(row.host, row.port, "u", "p");
        ftp().confirmFtpConnectPrompt();
        settle();
        EXPECT_EQ(ftp().ftpConnectWarning.get(), state.localized(row.warning)) << row.host << "|" << row.port;
        EXPECT_TRUE(ftp().ftpFormOpen);
    }
    EXPECT_TRUE(ftp().ftpProfiles->isEmpty());
    // The input is checked before anything is saved, so refused forms leave neither a profile nor
    // a password behind.
    EXPECT_TRUE(secrets->items().empty());
}

TEST_F(FtpPrompt, SavingANewProfileKeepsItsPasswordOnlyInTheKeyring)
{
    // The outer spaces and the non-Latin letters show that the password is neither trimmed nor
    // altered, unlike the host, port, user and folder.
    const QString password = QString::fromUtf8(" Geheim-パス ");
    ftp().beginFtpConnectPrompt();
    ftp().openFtpForm();
    fill("  files.example \n", " 2121 ", " anna ", password);
    ftp().ftpInitialPathText = " pub/ ";
    ftp().confirmFtpConnectPrompt();
    settle();
    ASSERT_FALSE(ftp().ftpFormOpen) << ftp().ftpConnectWarning->toStdString();
    ASSERT_EQ(ftp().ftpProfiles->size(), 1);
    const FTPConnectionProfile saved = ftp().ftpProfiles->first();
    EXPECT_EQ(saved.host, "files.example");
    EXPECT_EQ(saved.port, 2121);
    EXPECT_EQ(saved.user, "anna");
    EXPECT_EQ(saved.initialPath, "pub/") << "trimmed, not normalized";
    EXPECT_EQ(ftp().ftpEditingID.get(), saved.id);
    EXPECT_EQ(stored("files.example", 2121, "anna"), password) << "the password is kept exactly as typed";
    EXPECT_TRUE(ftp().ftpPasswordText->isEmpty());

    QFile file(dir("config") + "/settings.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Finding the host proves that the profile was written, so the missing password below means
    // something. The search uses the plain ASCII part of the password, which JSON escaping of the
    // other letters could not hide.
    EXPECT_TRUE(bytes.contains("files.example"));
    EXPECT_FALSE(bytes.contains("Geheim"));

    // Reopening the form reads the password from the keyring again.
    ftp().openFtpForm();
    // The field was cleared by the save and is filled only when the keyring answers, so reading it
    // before this wait could find it empty.
    settle();
    EXPECT_EQ(ftp().ftpPasswordText.get(), password);
}

// The profile joins the list only if its password could be stored; otherwise the list would hold
// an entry that cannot log in.
TEST_F(FtpPrompt, ARefusedPasswordLeavesTheFormOpenAndTheListAlone)
{
    secrets->refuseSaves(true);
    ftp().beginFtpConnectPrompt();
    ftp().openFtpForm();
    fill("h", "21", "u", "p");
    ftp().confirmFtpConnectPrompt();
    settle();
    EXPECT_TRUE(ftp().ftpFormOpen);
    EXPECT_EQ(ftp().ftpConnectWarning.get(), state.localized("ftp.save_failed"));
    EXPECT_TRUE(ftp().ftpProfiles->isEmpty());
}

TEST_F(FtpPrompt, EditingMovesThePasswordAndKeepsOneStillShared)
{
    const FTPConnectionProfile a = profile("a.example", 21, "u"), twin = profile("a.example", 21, "u"),
                               lone = profile("z.example", 21, "u");
    // Three profiles but two passwords: a and twin have the same host, port and user, and so the
    // same account.
    keep({a, twin, lone}, {{FTPCredentialStore::account(a), "shared"}, {FTPCredentialStore::account(lone), "lone"}});
    ftp().beginFtpConnectPrompt();

    // Moving a to another host keeps the old password: twin still logs in with it.
    ftp().ftpEditingID = a.id;
    ftp().openFtpForm();
    settle();
    EXPECT_EQ(ftp().ftpPasswordText.get(), "shared");
    ftp().ftpHostText = "b.example";
    ftp().confirmFtpConnectPrompt();
    settle();
    ASSERT_FALSE(ftp().ftpFormOpen);
    // Confirming an edit replaces the profile instead of adding one, so the count stays at three.
    EXPECT_EQ(ftp().ftpProfiles->size(), 3);
    EXPECT_EQ(stored("a.example", 21, "u"), QString("shared"));
    EXPECT_EQ(stored("b.example", 21, "u"), QString("shared"));

    // Moving lone, whose account nobody else uses, removes its old password.
    ftp().ftpEditingID = lone.id;
    ftp().openFtpForm();
    settle();
    ftp().ftpHostText = "y.example";
    ftp().confirmFtpConnectPrompt();
    settle();
    EXPECT_FALSE(stored("z.example", 21, "u"));
    EXPECT_EQ(stored("y.example", 21, "u"), QString("lone"));
}

TEST_F(FtpPrompt, DeletingKeepsASharedPasswordAndMovesTheHighlight)
{
    const FTPConnectionProfile a = profile("a.example", 21, "u"), twin = profile("a.example", 21, "u"),
                               c = profile("c.example", 21, "u");
    keep({a, twin, c}, {{FTPCredentialStore::account(a), "shared"}, {FTPCredentialStore::account(c), "own"}});
    ftp().beginFtpConnectPrompt();
    // A copy taken before any deletion, so that order[1] still names the second profile after the
    // live list has shrunk.
    const QList<FTPConnectionProfile> order = ftp().ftpProfiles;

    ftp().ftpEditingID = order.last().id;
    EXPECT_TRUE(key(Qt::Key_Delete));
    // The password is removed by background work that may outlast the key press, so the store is
    // read only once the job runtime is idle.
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(ftp().ftpProfiles->size(), 2);
    EXPECT_EQ(ftp().ftpEditingID.get(), order[1].id) << "the new last profile";
    EXPECT_FALSE(stored("c.example", 21, "u"));

    // Two profiles of one account remain. This press removes one and must keep the password; the
    // next removes its last user, and the password goes too.
    key(Qt::Key_Delete);
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_EQ(stored("a.example", 21, "u"), QString("shared")) << "the other profile still needs it";
    key(Qt::Key_Delete);
    ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
    EXPECT_FALSE(stored("a.example", 21, "u"));
    EXPECT_FALSE(ftp().ftpEditingID->has_value()) << "the new row, once the list is empty";
    EXPECT_TRUE(key(Qt::Key_Delete)) << "on the new row nothing happens";
    EXPECT_TRUE(ftp().loadFtpProfiles().isEmpty());
}

// A sort picker and a pending error each keep the prompt shut; the request is dropped, not queued
// for later.
TEST_F(FtpPrompt, OpensOnlyWhenNothingElseAsks)
{
    state.isSortPickerOpen = true;
    ftp().beginFtpConnectPrompt();
    EXPECT_FALSE(ftp().isFtpConnectPromptOpen);
    state.isSortPickerOpen = false;
    state.reportError("busy");
    ftp().beginFtpConnectPrompt();
    EXPECT_FALSE(ftp().isFtpConnectPromptOpen) << "a dialog is waiting for an answer";
}

// The start folder counts from the folder the server logs the account into, as it always has:
// the pane's paths are the server's own, and on a server that does not lock its users into their
// home folder that folder is not "/".
TEST_F(FtpPrompt, AProfileOpensInThePaneTheLayoutGivesAtItsFolderFromTheLoginFolder)
{
    TestDir served;
    for (const char *folder : {"home/u/pub", "home/u/a/b", "srv"})
        served.folder(folder);
    FtpServerOptions options;
    options.loginFolder = "/home/u";
    FtpServer server(served.path(), options);
    FTPConnectionProfile p = profile("127.0.0.1", server.port(), "tester");
    keep({p}, {{FTPCredentialStore::account(p), "secret"}});
    // The folder is resolved against the login folder /home/u, even with a leading slash: " /a/b/
    // " gives /home/u/a/b and "/" gives /home/u itself. "../../srv" climbs two levels to the root
    // and ends at /srv. In the viewer and gallery layouts the left pane is expected although the
    // right one has the focus.
    const struct {
        LayoutMode layout;
        PaneSide focused, expected;
        const char *folder, *path;
    } rows[] = {
        {LayoutMode::dualFiler, PaneSide::right, PaneSide::right, "", "/home/u"},
        {LayoutMode::dualFiler, PaneSide::left, PaneSide::left, "pub/", "/home/u/pub"},
        {LayoutMode::filerViewer, PaneSide::right, PaneSide::left, " /a/b/ ", "/home/u/a/b"},
        {LayoutMode::filerGallery, PaneSide::right, PaneSide::left, "/", "/home/u"},
        {LayoutMode::dualFiler, PaneSide::left, PaneSide::left, "../../srv", "/srv"},
    };
    for (const auto &row : rows) {
        state.layoutMode = row.layout;
        state.setFocusedSide(row.focused);
        p.initialPath = row.folder;
        ftp().openFTPProfile(p);
        ASSERT_TRUE(waitUntil([&] { return state.location(row.expected).isFTP(); })) << row.folder;
        const FilerLocation &at = state.location(row.expected);
        EXPECT_EQ(at.ftpLocation.path, row.path) << row.folder;
        EXPECT_EQ(at.ftpLocation.profileID, p.id);
        EXPECT_EQ(at.ftpLocation.port, server.port());
        // The location changes before the listing has ended, so a listing error could still arrive
        // until this wait is over.
        ASSERT_TRUE(waitUntil([&] { return !ftp().isListingFTP(row.expected); }));
        EXPECT_FALSE(state.errorMessage->has_value()) << state.errorMessage->value_or("").toStdString();
        // Puts the pane back on a local folder. Otherwise the next row's wait for an FTP location
        // could be met by this row's.
        state.navigate(FilerLocation::directory(dir.path()), row.expected);
    }
}

TEST_F(FtpPrompt, AMissingPasswordIsReportedAndAnEmptyOneIsAPassword)
{
    const FTPDirectoryLocation site = profile("h", 21, "u").location("/");
    EXPECT_FALSE(ftp().ftpPassword(site));
    ASSERT_TRUE(waitUntil([&] { return state.errorMessage->has_value(); }));
    EXPECT_EQ(*state.errorMessage.get(), state.localized("ftp.no_password"));

    ASSERT_TRUE(ftp().credentialStore().savePassword(QString(), FTPCredentialStore::account("h", 21, "u")));
    // A missing optional never equals a QString, so this passes only if a password was found and
    // it is empty.
    EXPECT_EQ(ftp().ftpPassword(site), QString());
}

TEST_F(FtpPrompt, ASlowKeyringNeitherBlocksNorLosesTheStoredPassword)
{
    const FTPConnectionProfile a = profile("a.example", 21, "u");
    keep({a}, {{FTPCredentialStore::account(a), "kept"}});
    // Wraps the store that already holds "kept". Saving first and swapping afterwards means that
    // only the prompt's own requests are held back.
    auto held = std::make_shared<HeldSecretStore>(secrets);
    ftp().setSecretStore(held);
    ftp().beginFtpConnectPrompt();
    ftp().openFtpForm();
    EXPECT_TRUE(ftp().ftpFormOpen) << "the form opens while the keyring still thinks";
    // The password field is still empty at this point; saving now would replace "kept" with
    // nothing.
    ftp().confirmFtpConnectPrompt();
    EXPECT_TRUE(ftp().ftpFormOpen) << "no save with a password that has not arrived yet";

    held->release();
    settle();
    EXPECT_EQ(ftp().ftpPasswordText.get(), "kept");
    ftp().confirmFtpConnectPrompt();
    settle();
    EXPECT_FALSE(ftp().ftpFormOpen);
    EXPECT_EQ(secrets->items().at({"Quorin", FTPCredentialStore::account(a)}), "kept");

    // A password typed before the stored one arrives wins.
    ftp().openFtpForm();
    // The load started by openFtpForm is still held, so its answer comes after this text and must
    // not overwrite it.
    ftp().ftpPasswordText = "typed";
    held->release();
    settle();
    EXPECT_EQ(ftp().ftpPasswordText.get(), "typed");
    ftp().endFtpConnectPrompt();
}
