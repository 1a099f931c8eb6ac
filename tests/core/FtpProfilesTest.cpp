/*
 * Checks how FTP connection profiles are labelled, sorted, written to the settings as JSON and
 * read back, and how their passwords go to a separate secret store. Most tests share a fixture
 * that ties together a settings store, an application state and a secret store whose items can be
 * inspected. A test writes raw JSON or assigns a profile list, calls load or store, then compares
 * the raw settings, the returned list and the error message. Loading returns a list without
 * publishing it, so tests assign ftpProfiles themselves before storing. Reading the error also
 * clears it, so the order of those checks matters.
 */
#include "Features/Ftp/Ftp.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Leaves the TLS and passive switches at the type's own defaults, which the storage test below
// expects to be false and true. Tests that need other values set them on the result.
FTPConnectionProfile profile(const char *id, const QString &host, int port, const QString &user,
                             const QString &path = QString())
{
    FTPConnectionProfile p;
    p.id = QUuid::fromString(QString::fromLatin1(id));
    p.host = host;
    p.port = port;
    p.user = user;
    p.initialPath = path;
    return p;
}

const char *const idA = "0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB";
const char *const idB = "1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
// Written in lower case on purpose: ids are stored in upper case, so this one shows the conversion
// on saving and the tolerance for lower case on reading.
const char *const idC = "2c3d4e5f-6071-4283-94a5-b6c7d8e9f0a1";

// Builds the stored form by hand, with the id taken as raw text. That keeps the expected JSON
// independent of the code under test and lets tests write ids that are lower case or malformed.
QJsonObject stored(const char *id, const QString &host, int port, const QString &user, bool tls, bool passive,
                   const QString &path)
{
    return {{"id", id}, {"host", host}, {"port", port}, {"user", user},
            {"useExplicitTLS", tls}, {"usePassive", passive}, {"initialPath", path}};
}

// Reduces profiles to their ids, without braces and in upper case, so a test of order can compare
// plain strings. A lower-case constant must be upper-cased before it is compared with this.
QStringList ids(const QList<FTPConnectionProfile> &profiles)
{
    QStringList out;
    for (const FTPConnectionProfile &p : profiles)
        out << p.id.toString(QUuid::WithoutBraces).toUpper();
    return out;
}

// Members are built in the order they are declared and destroyed in reverse. The folder must come
// before the settings, whose path is made from it, and outlives them on the way down.
class FtpProfiles : public ::testing::Test {
protected:
    // On disk, the settings file lies alone in the folder "config".
    explicit FtpProfiles(bool onDisk = false)
        : settings(onDisk ? dir.folder("config") + "/settings.json" : QString())
    {
        state.setAppLanguage(AppLanguage::english);
        // The constructor body runs after every member is initialised, so secrets is already set
        // here although it is declared last.
        state.ftp().setSecretStore(secrets);
    }
    Ftp &ftp() { return state.ftp(); }
    SettingsStore &store() { return settings.store(); }
    // Takes the pending error and resets it, so a second call gives nothing unless a new error was
    // raised in between. Tests use this to tell one report from two.
    std::optional<QString> takeError()
    {
        std::optional<QString> message = state.errorMessage.get();
        state.errorMessage = std::nullopt;
        return message;
    }

    TestDir dir;
    ScopedSettings settings;
    AppState state;
    // Shared with the state, so a test can look at the stored bytes or make saves fail while the
    // code under test uses the same object.
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
};

} // namespace

TEST(FtpProfileLabels, ListAndVolumeLabels)
{
    struct Row {
        FTPConnectionProfile profile;
        const char *list;
        const char *volume;
    };
    // The list label always shows the port and adds two spaces and the path only when there is
    // one. The volume label drops both. An empty user also drops the "@", and an IPv6 host gets no
    // brackets, so "::1" with port 990 ends in "::1:990".
    const Row rows[] = {
        {profile(idA, "h", 21, "u", "/pub"), "u@h:21  /pub", "u@h"},
        {profile(idA, "h", 21, "", ""), "h:21", "h"},
        {profile(idA, "ftp.example.org", 2121, "", "pub/in"), "ftp.example.org:2121  pub/in", "ftp.example.org"},
        {profile(idA, "::1", 990, "anna", ""), "anna@::1:990", "anna@::1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.list);
        EXPECT_EQ(row.profile.listLabel(), row.list);
        EXPECT_EQ(row.profile.volumeLabel(), row.volume);
    }
}

TEST_F(FtpProfiles, StoredAsTheDocumentedJsonInProfileOrder)
{
    FTPConnectionProfile b = profile(idB, "zeta.example", 21, "", "");
    b.useExplicitTLS = true;
    b.usePassive = false;
    // Given in the wrong order on purpose: zeta comes before alpha here, and storing must swap
    // them both in the settings and in the published list.
    ftp().ftpProfiles = QList<FTPConnectionProfile>{b, profile(idC, "alpha.example", 2121, "anna", "/pub")};
    ftp().storeFtpProfiles();

    EXPECT_EQ(ids(ftp().ftpProfiles), (QStringList{QString(idC).toUpper(), idB})) << "the published list is sorted too";
    const QJsonArray expected{stored("2C3D4E5F-6071-4283-94A5-B6C7D8E9F0A1", "alpha.example", 2121, "anna", false, true, "/pub"),
                              stored(idB, "zeta.example", 21, "", true, false, "")};
    EXPECT_EQ(store().value("ftpProfiles"), expected) << "upper-case ids, integer ports, exactly the seven keys";
    EXPECT_EQ(ftp().loadFtpProfiles(), ftp().ftpProfiles.get());

    // A later version's extra keys, another key order and a lower-case id still read.
    QJsonObject later = stored(idC, "h", 21, "u", true, true, "/");
    later.insert("keepAlive", 30);
    store().set("ftpProfiles", QJsonArray{later});
    const auto loaded = ftp().loadFtpProfiles();
    // Must stop the test on failure, because first() may not be called on an empty list.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().id, QUuid::fromString(QString(idC)));
    EXPECT_FALSE(takeError());
}

TEST_F(FtpProfiles, AnUnreadableListIsKeptAsideAndToldOnceBeforeASaveReplacesIt)
{
    const QJsonObject good = stored(idA, "h", 21, "u", true, true, "/pub");
    // Each helper changes a copy of the good object, so a row has a single fault and its failure
    // points at one rule.
    const auto without = [&](const char *key) {
        QJsonObject o = good;
        o.remove(key);
        return o;
    };
    // Inserting under an existing key replaces its value, so the object keeps its seven keys and
    // only the type or content is wrong.
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject o = good;
        o.insert(key, value);
        return o;
    };
    struct Row {
        const char *label;
        QJsonValue value;
    };
    // One bad element makes the whole list unreadable: in the second row the first element is
    // good, yet the load must return nothing. The last row holds text that looks like JSON, which
    // still isn't an array.
    const Row rows[] = {
        {"an element lacks initialPath", QJsonArray{without("initialPath")}},
        {"the second element lacks its id", QJsonArray{good, without("id")}},
        {"port as text", QJsonArray{with("port", "21")}},
        {"port not whole", QJsonArray{with("port", 21.5)}},
        {"switch as a number", QJsonArray{with("usePassive", 1)}},
        {"malformed id", QJsonArray{with("id", "0F8C2D3E-1A2B-4C5D-8E9F-0123456789")}},
        {"id in braces", QJsonArray{with("id", QString("{") + idA + "}")}},
        {"element not an object", QJsonArray{"h"}},
        {"not an array", QJsonValue(QString("[{\"host\":\"h\"}]"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Copies pile up under this key, as the end of the test shows, so it is cleared to let
        // each row expect exactly one.
        store().remove("ftpProfiles.unreadable");
        store().set("ftpProfiles", row.value);

        EXPECT_TRUE(ftp().loadFtpProfiles().isEmpty());
        EXPECT_EQ(store().value("ftpProfiles"), row.value) << "left in place";
        // The key holds an array of kept values, so an unreadable list appears as an array inside
        // an array.
        EXPECT_EQ(store().value("ftpProfiles.unreadable"), QJsonArray{row.value}) << "and kept aside exactly";
        const auto told = takeError();
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->contains("ftpProfiles.unreadable")) << told->toStdString();
        // The bad value is still in place, so this load fails again, but it must neither return
        // profiles nor raise the message a second time.
        EXPECT_TRUE(ftp().loadFtpProfiles().isEmpty());
        EXPECT_FALSE(takeError()) << "told once";
    }

    // Saving a new list replaces the unreadable one; the copy stays.
    const QJsonValue last = rows[std::size(rows) - 1].value;
    ftp().ftpProfiles = QList<FTPConnectionProfile>{profile(idB, "new.example", 21, "")};
    ftp().storeFtpProfiles();
    EXPECT_EQ(ftp().loadFtpProfiles(), ftp().ftpProfiles.get());
    EXPECT_EQ(store().value("ftpProfiles.unreadable"), QJsonArray{last});
    EXPECT_FALSE(takeError());

    // A save that no load preceded still keeps an unreadable list first.
    const QJsonValue damaged = QJsonArray{without("host")};
    store().set("ftpProfiles", damaged);
    // The published list still holds new.example, so this saves without any load having seen the
    // damaged value. The new copy is appended after the earlier one instead of replacing it.
    ftp().storeFtpProfiles();
    EXPECT_EQ(store().value("ftpProfiles.unreadable"), (QJsonArray{last, damaged}));
    EXPECT_TRUE(takeError());
}

TEST_F(FtpProfiles, LegacyProfileMigratesOnce)
{
    // The port and passive keys are left out on purpose, so the migrated profile has to fall back
    // to 21 and true for them.
    store().set("ftpHost", " \tftp.example.org\n");
    store().set("ftpUser", " anna ");
    store().set("ftpExplicitTLS", false);
    store().set("ftpInitialPath", " pub/ ");
    // An unreadable list is kept aside before the migrated one takes its place.
    const QJsonValue damaged = QJsonArray{QJsonObject{{"host", "old.example"}}};
    store().set("ftpProfiles", damaged);

    const auto migrated = ftp().loadFtpProfiles();
    ASSERT_EQ(migrated.size(), 1);
    const FTPConnectionProfile &p = migrated.first();
    EXPECT_FALSE(p.id.isNull());
    EXPECT_EQ(p.host, "ftp.example.org") << "the host alone is trimmed";
    EXPECT_EQ(p.user, " anna ");
    EXPECT_EQ(p.initialPath, " pub/ ");
    EXPECT_EQ(p.port, 21) << "no stored port";
    EXPECT_FALSE(p.useExplicitTLS) << "a stored false counts";
    EXPECT_TRUE(p.usePassive) << "no stored passive flag";
    for (const char *key : {"ftpHost", "ftpPort", "ftpUser", "ftpExplicitTLS", "ftpPassive", "ftpInitialPath"})
        EXPECT_FALSE(store().contains(key)) << key;
    EXPECT_EQ(store().value("ftpProfiles.unreadable"), QJsonArray{damaged});
    EXPECT_TRUE(takeError());
    // The old keys hold no id, so one is made during migration. Getting the same id again shows
    // that the migrated profile was saved, not rebuilt on each load.
    EXPECT_EQ(ftp().loadFtpProfiles(), migrated) << "a second load reads the same profile, same id";
    EXPECT_TRUE(ftp().ftpProfiles->isEmpty()) << "loading does not publish";
}

TEST_F(FtpProfiles, LegacyKeysThatGiveNoProfileStay)
{
    struct Row {
        const char *label;
        QJsonValue host;
    };
    // The first host is empty once trimmed and the second is a number, so neither yields a host to
    // migrate. The old keys must then survive and no list may be written.
    const Row rows[] = {{"host of spaces", QJsonValue(QString(" \n "))}, {"host not text", QJsonValue(42)}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        store().set("ftpHost", row.host);
        store().set("ftpPort", 0);
        EXPECT_TRUE(ftp().loadFtpProfiles().isEmpty());
        EXPECT_EQ(store().value("ftpHost"), row.host);
        EXPECT_TRUE(store().contains("ftpPort"));
        EXPECT_FALSE(store().contains("ftpProfiles"));
    }
    // A stored port of 0 is a port, not an absent one.
    store().set("ftpHost", "h");
    // The port of 0 is still there from the loop, since the failed migrations left it. value(0) is
    // used because it gives a default profile on an empty list, where indexing would be out of
    // range.
    EXPECT_EQ(ftp().loadFtpProfiles().value(0).port, 0);
}

TEST(FtpProfileOrder, HostThenUserThenPortStable)
{
    // Hosts that differ only in letter case are the same host; digit runs compare by value.
    const QList<FTPConnectionProfile> given{
        profile("00000000-0000-4000-8000-000000000001", "host10", 21, ""),
        profile("00000000-0000-4000-8000-000000000002", "HOST2", 2121, "bob"),
        profile("00000000-0000-4000-8000-000000000003", "host2", 21, "bob"),
        profile("00000000-0000-4000-8000-000000000004", "Host2", 990, ""),
        profile("00000000-0000-4000-8000-000000000005", "host2", 21, "bob"),
        profile("00000000-0000-4000-8000-000000000006", "alpha", 21, "zed"),
    };
    // The last digit of each id gives its place in the input. Alpha (6) leads, then the host2
    // group, then host10 (1), as 2 is less than 10. Within host2 the empty user (4) comes before
    // bob despite its higher port 990, so user outranks port. For bob, port 21 precedes 2121 (2),
    // and the equal profiles 3 and 5 keep their given order.
    const QStringList expected{"00000000-0000-4000-8000-000000000006", "00000000-0000-4000-8000-000000000004",
                               "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000005",
                               "00000000-0000-4000-8000-000000000002", "00000000-0000-4000-8000-000000000001"};
    EXPECT_EQ(ids(Ftp::sortedFtpProfiles(given)), expected);
}

TEST_F(FtpProfiles, PasswordsRoundTripExactly)
{
    const FTPCredentialStore credentials = ftp().credentialStore();
    const QString account = FTPCredentialStore::account("h", 21, "u");
    EXPECT_FALSE(credentials.loadPassword(account)) << "none stored yet";
    // The last literal is split after its hex escapes because the letter "a" is itself a hex digit
    // and would otherwise be read as part of the escape.
    for (const QString &password : {QString(), QString::fromUtf8("pässwörd-パスワード-🔑"), QString(" spaced "),
                                    QString::fromUtf8("\xEF\xBB\xBF" "after a byte-order mark")}) {
        SCOPED_TRACE(password.toStdString());
        ASSERT_TRUE(credentials.savePassword(password, account));
        const auto loaded = credentials.loadPassword(account);
        ASSERT_TRUE(loaded) << "an empty password is a password, not none";
        EXPECT_EQ(*loaded, password);
        EXPECT_EQ(secrets->items().at({"Quorin", account}), password.toUtf8());
    }
    // Bytes that are not UTF-8 give no password rather than a mangled one.
    secrets->store("Quorin", account, QByteArray("caf\xE9", 4));
    EXPECT_FALSE(credentials.loadPassword(account));

    // A refused save reports false and leaves the earlier password.
    ASSERT_TRUE(credentials.savePassword("old", account));
    secrets->refuseSaves(true);
    EXPECT_FALSE(credentials.savePassword("new", account));
    EXPECT_EQ(credentials.loadPassword(account), QString("old"));
    EXPECT_NE(state.localized("ftp.save_failed"), "ftp.save_failed");
}

// The account text is made from host, port and user only. Path, TLS switch and profile id play no
// part, so two profiles can point to one password, and deleting it must take the remaining
// profiles into account.
TEST_F(FtpProfiles, ProfilesOfOneAccountShareItsPassword)
{
    const FTPConnectionProfile a = profile(idA, "h", 21, "u", "/pub");
    FTPConnectionProfile b = profile(idB, "h", 21, "u", "/incoming");
    // Makes the two profiles differ in TLS as well as in id and path, so equal accounts prove that
    // none of these counts.
    b.useExplicitTLS = !a.useExplicitTLS;
    const FTPConnectionProfile otherPort = profile(idC, "h", 2121, "u");
    EXPECT_EQ(FTPCredentialStore::account(a), "quorin://ftps/h:21/u") << "ftps whatever the profile uses";
    EXPECT_EQ(FTPCredentialStore::account(b), FTPCredentialStore::account(a));
    EXPECT_EQ(FTPCredentialStore::account("h", 21, ""), "quorin://ftps/h:21/");

    const FTPCredentialStore credentials = ftp().credentialStore();
    ASSERT_TRUE(credentials.savePassword("first", FTPCredentialStore::account(a)));
    ASSERT_TRUE(credentials.savePassword("second", FTPCredentialStore::account(b)));
    ASSERT_TRUE(credentials.savePassword("own", FTPCredentialStore::account(otherPort)));
    EXPECT_EQ(credentials.loadPassword(FTPCredentialStore::account(a)), QString("second"));
    // Three saves leave two items: "second" overwrote "first" under the shared account, and port
    // 2121 has its own.
    EXPECT_EQ(secrets->items().size(), 2u);

    // Removing a's profile keeps the password b still needs; removing b's too drops it.
    EXPECT_FALSE(credentials.deletePasswordUnlessShared(FTPCredentialStore::account(a), {b, otherPort}));
    EXPECT_EQ(credentials.loadPassword(FTPCredentialStore::account(b)), QString("second"));
    EXPECT_TRUE(credentials.deletePasswordUnlessShared(FTPCredentialStore::account(b), {otherPort}));
    EXPECT_FALSE(credentials.loadPassword(FTPCredentialStore::account(b)));
    EXPECT_EQ(credentials.loadPassword(FTPCredentialStore::account(otherPort)), QString("own"));
}

namespace {
class FtpProfilesOnDisk : public FtpProfiles {
protected:
    // Passing true gives the settings a real file path. The base constructor's default leaves the
    // path empty for the other tests.
    FtpProfilesOnDisk() : FtpProfiles(true) {}
};
} // namespace

TEST_F(FtpProfilesOnDisk, TheSettingsFileNeverHoldsAPassword)
{
    const QString password = QString::fromUtf8("Geheim-パス-4711");
    const FTPConnectionProfile p = profile(idA, "files.example", 21, "anna", "/pub");
    ASSERT_TRUE(ftp().credentialStore().savePassword(password, FTPCredentialStore::account(p)));
    ftp().ftpProfiles = QList<FTPConnectionProfile>{p};
    // The folder is read right after this call, so the file must already be written when it
    // returns.
    ftp().storeFtpProfiles();

    int files = 0;
    // Hidden files and subfolders are searched too, so a password left in a temporary or backup
    // copy would also be found. The loop needs no step expression because next() advances the
    // iterator.
    for (QDirIterator it(dir("config"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (file.fileName().endsWith("settings.json")) {
            ++files;
            EXPECT_TRUE(bytes.contains("files.example")) << "the profile was written";
        }
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << file.fileName().toStdString();
    }
    // Without this count, an empty folder would pass, as the loop would have checked nothing.
    EXPECT_EQ(files, 1);
}
