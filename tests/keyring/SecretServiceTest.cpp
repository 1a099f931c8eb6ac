// The password store against a real keyring. Run through tests/support/with-private-keyring.sh
// (the SecretService cases) and with a session bus address that leads nowhere (NoSecretService).
#include "Features/Ftp/Ftp.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/JobRuntime.h"
#include "Platform/SecretStore.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "TestProgramMain.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// Runs a keyring call the way the program must: on the job runtime, the main thread waiting on
// its event loop.
template <typename T>
T onJob(std::function<T()> call)
{
    QObject context;
    std::optional<JobResult<T>> result;
    Jobs::run<T>(
        &context, JobLane::mayHang, [call](const CancelToken &) { return call(); },
        [&](JobResult<T> r) { result = std::move(r); });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "the keyring did not answer";
    if (!result || !result->ok()) {
        ADD_FAILURE() << "the keyring call failed";
        return T();
    }
    return result->value();
}

FTPConnectionProfile profile(const QString &host, int port, const QString &user, const QString &path)
{
    FTPConnectionProfile p;
    p.id = QUuid::createUuid();
    p.host = host;
    p.port = port;
    p.user = user;
    p.initialPath = path;
    return p;
}

// A state on settings of its own, in a file, and its handle on the keyring.
struct KeyringBench {
    TestDir dir;
    ScopedSettings settings{dir.folder("config") + "/settings.json"};
    AppState state;
    const FTPCredentialStore store = state.ftp().credentialStore();
};

} // namespace

TEST(SecretService, PasswordsLiveInTheKeyringOnly)
{
    const QString missing = qEnvironmentVariable("QUORIN_KEYRING_MISSING");
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed";
    ASSERT_EQ(qgetenv("QUORIN_PRIVATE_KEYRING"), "1")
        << "run through tests/support/with-private-keyring.sh, never against the user's keyring";

    KeyringBench bench;
    const FTPCredentialStore &store = bench.store;
    // A second handle reads what the keyring holds, not what a first one might remember.
    const FTPCredentialStore reader(SecretStore::secretService());

    const FTPConnectionProfile a = profile("files.example", 21, QString::fromUtf8("änna"), "/pub");
    const FTPConnectionProfile b = profile("files.example", 21, QString::fromUtf8("änna"), "/incoming");
    const QString account = FTPCredentialStore::account(a);
    EXPECT_FALSE(onJob<std::optional<QString>>([&] { return reader.loadPassword(account); }));

    for (const QString &password : {QString::fromUtf8("Geheim-パスワード-🔑"), QString()}) {
        SCOPED_TRACE(password.isEmpty() ? "empty" : "non-ASCII");
        ASSERT_TRUE(onJob<bool>([&] { return store.savePassword(password, account); }));
        const auto loaded = onJob<std::optional<QString>>([&] { return reader.loadPassword(account); });
        ASSERT_TRUE(loaded) << "an empty password is a password, not none";
        EXPECT_EQ(*loaded, password);
    }

    // Both profiles name one account: a save through either is the password of both, and it
    // stays while one of them still needs it.
    const QString shared = QString::fromUtf8("Geheim-パスワード-🔑");
    ASSERT_TRUE(onJob<bool>([&] { return store.savePassword(shared, FTPCredentialStore::account(b)); }));
    EXPECT_EQ(onJob<std::optional<QString>>([&] { return reader.loadPassword(account); }), shared);
    EXPECT_FALSE(onJob<bool>([&] { return store.deletePasswordUnlessShared(account, {b}); }));
    EXPECT_EQ(onJob<std::optional<QString>>([&] { return reader.loadPassword(FTPCredentialStore::account(b)); }), shared);

    bench.state.ftp().ftpProfiles = QList<FTPConnectionProfile>{a, b};
    bench.state.ftp().storeFtpProfiles();
    QFile file(bench.dir("config/settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("files.example")) << "the profiles were written";
    EXPECT_FALSE(bytes.contains(shared.toUtf8())) << "the settings file holds no password";

    EXPECT_TRUE(onJob<bool>([&] { return store.deletePasswordUnlessShared(account, {}); }));
    EXPECT_FALSE(onJob<std::optional<QString>>([&] { return reader.loadPassword(account); }));
}

TEST(NoSecretService, SavingFailsAndNothingIsKeptElsewhere)
{
    ASSERT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nonexistent/quorin-test-bus")
        << "run with a session bus address that leads nowhere";
    KeyringBench bench;
    const FTPCredentialStore &store = bench.store;
    const QString account = FTPCredentialStore::account("h", 21, "u");

    EXPECT_FALSE(onJob<bool>([&] { return store.savePassword("secret", account); }));
    EXPECT_FALSE(onJob<std::optional<QString>>([&] { return store.loadPassword(account); }));
    onJob<bool>([&] {
        store.deletePassword(account);
        return true;
    });
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese, AppLanguage::german})
        EXPECT_NE(AppLanguages::localized("ftp.save_failed", language), "ftp.save_failed");
    for (const QString &name : QDir(bench.dir("config")).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(bench.dir("config/" + name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret")) << name.toStdString();
    }
}

int main(int argc, char **argv)
{
    return runTestProgram<QGuiApplication>(argc, argv);
}
