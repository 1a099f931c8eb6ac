/*
 * Checks a settings store that keeps typed JSON values in a file, mostly by writing through one
 * store and reading with a second on the same path, because a value still in the first one's
 * memory proves nothing about the file. A store deals with what it finds at its path when it is
 * constructed, moving aside what it cannot read. Changed values reach the disk while the store is
 * still alive, and setting an equal value writes nothing. Further tests cover the split into two
 * files, file modes, writers on several threads and the exit of a separate process.
 */
#include "Platform/SettingsStore.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(SettingsStore, TypesSurviveARoundTripThroughTheFile)
{
    TestDir dir;
    const QString path = dir("cfg/settings.json");
    {
        // The scope ends this store before the next one opens the file.
        SettingsStore store(path);
        store.set("uiFontSize", 16.0);
        store.set("showHiddenFiles", true);
        store.set("colorTheme", QString("dark"));
        store.set("jumpBookmarks", QJsonArray{"/a", "/b"});
        store.set("panePairs", QJsonArray{QJsonObject{{"left", "/a"}, {"right", "/b"}}});
        store.set("fileAccessMemory.v1", QJsonObject{{"v", 1}});
    }
    SettingsStore store(path);
    EXPECT_EQ(store.number("uiFontSize"), 16.0);
    EXPECT_EQ(store.boolean("showHiddenFiles"), true);
    EXPECT_EQ(store.string("colorTheme"), QString("dark"));
    EXPECT_EQ(store.array("jumpBookmarks"), (QJsonArray{"/a", "/b"}));
    EXPECT_EQ(store.array("panePairs")->at(0).toObject().value("right"), "/b");
    EXPECT_EQ(store.object("fileAccessMemory.v1")->value("v"), 1);
}

// Nothing is converted on reading: the string "true" is no boolean, and the boolean true is no
// number. The key itself still counts as present.
TEST(SettingsStore, WrongTypeReadsAsAbsent)
{
    SettingsStore store;
    store.set("showHiddenFiles", QString("true"));
    store.set("uiFontSize", true);
    store.set("jumpBookmarks", QJsonObject{});
    EXPECT_TRUE(store.contains("showHiddenFiles"));
    EXPECT_FALSE(store.boolean("showHiddenFiles"));
    EXPECT_FALSE(store.number("uiFontSize"));
    // The getter gives an optional, so false means no value, not an empty array.
    EXPECT_FALSE(store.array("jumpBookmarks"));
    EXPECT_FALSE(store.string("missing"));
}

TEST(SettingsStore, WritesOnlyWhenAValueChanges)
{
    TestDir dir;
    SettingsStore store(dir("settings.json"));
    store.set("a", 1);
    store.set("a", 1);
    store.set("b", QJsonArray{1, 2});
    store.set("b", QJsonArray{1, 2});
    // One write for the first "a" and one for the first "b"; the two repeats add none.
    EXPECT_EQ(store.writeCount(), 2);
    store.set("a", true); // same JSON number? no: another type is a change
    store.remove("missing");
    store.remove("a");
    // Changing "a" from 1 to true is the third write and removing it the fourth. Removing a key
    // that is not there costs none.
    EXPECT_EQ(store.writeCount(), 4);
    EXPECT_TRUE(store.lastWriteError().isEmpty());
}

// The access memory can hold thousands of folder records: they live in a file of their own, so
// that changing a setting writes a small file, and a settings file of an earlier version that
// still holds them gives them over without losing any.
TEST(SettingsStore, TheAccessMemoryIsKeptInAFileOfItsOwn)
{
    TestDir dir;
    const QString path = dir("cfg/settings.json");
    // Reads the raw JSON without a store, since the store would hide which of the two files holds
    // a value.
    const auto read = [](const QString &name) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    QJsonObject records;
    for (int i = 0; i < 2000; ++i)
        records.insert(QString("/home/anna/folder%1").arg(i), QJsonObject{{"mode", "drwx------"}});
    {
        SettingsStore store(path);
        store.set("fileAccessMemory.v1", records);
        store.set("colorTheme", QString("dark"));
    }
    EXPECT_EQ(read(path), (QJsonObject{{"colorTheme", "dark"}})) << "a setting's write leaves the records out";
    // The second file is named after the key and stands beside the settings file, with the records
    // under that same key inside.
    EXPECT_EQ(read(dir("cfg/fileAccessMemory.v1.json")).value("fileAccessMemory.v1").toObject(), records);
    EXPECT_EQ(SettingsStore(path).object("fileAccessMemory.v1"), records);

    // An earlier settings file with the records inside.
    QFile::remove(dir("cfg/fileAccessMemory.v1.json"));
    // With the records' own file removed above, they can only come from this one.
    dir.file("cfg/settings.json", QJsonDocument(QJsonObject{{"colorTheme", "dark"}, {"fileAccessMemory.v1", records}}).toJson());
    {
        // Nothing is set in this scope: opening and reading alone must move the records out of the
        // settings file.
        SettingsStore store(path);
        EXPECT_EQ(store.string("colorTheme"), QString("dark"));
        EXPECT_EQ(store.object("fileAccessMemory.v1"), records);
    }
    EXPECT_EQ(read(path), (QJsonObject{{"colorTheme", "dark"}}));
    EXPECT_EQ(SettingsStore(path).object("fileAccessMemory.v1"), records);
}

// A file the store cannot read holds the user's bookmarks and profiles: it is kept aside under a
// dated name before anything is written, and the user is told once.
TEST(SettingsStore, AnUnreadableFileIsKeptAsideAndReportedOnce)
{
    struct Row {
        const char *label;
        QByteArray content;
    };
    // The rows fail in different ways: the top-level array is valid JSON but no object, and 1e400
    // is beyond the range of a double. The random bytes start with a zero, so their length is
    // given; read as a C string they would be empty.
    const Row rows[] = {
        {"trailing comma", R"({"jumpBookmarks": ["/srv"], "ftpProfiles": [{"host": "h"}], "uiFontSize": 16,})"},
        {"truncated", R"({"jumpBookmarks": ["/srv"], "uiFont)"},
        {"empty", ""},
        {"top-level array", R"(["/srv"])"},
        {"random bytes", QByteArray("\x00\xff\x13{\x80garbage", 12)},
        {"number out of range", R"({"uiFontSize": 1e400})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        TestDir dir;
        const QString path = dir.file("Quorin/settings.json", row.content);
        SettingsStore store(path);
        // Nothing is salvaged, even where the bookmarks stand complete before the damage.
        EXPECT_FALSE(store.contains("jumpBookmarks"));
        EXPECT_FALSE(dir.exists("Quorin/settings.json")) << "moved before anything is written";
        const QStringList kept = QDir(dir("Quorin")).entryList({"settings.json.broken-*"});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(dir.read("Quorin/" + kept[0]), row.content);

        // Taking the problem also clears it, so the second call below finds none.
        const std::optional<QString> problem = store.takeStartupProblem();
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(dir("Quorin/" + kept[0]))) << problem->toStdString();
        EXPECT_FALSE(store.takeStartupProblem());

        store.set("uiFontSize", 14);
        // A fresh store reads the new value, so the path holds a valid file again.
        EXPECT_EQ(SettingsStore(path).number("uiFontSize"), 14);
        EXPECT_EQ(dir.read("Quorin/" + kept[0]), row.content) << "the kept file is never written over";
    }
}

// The file "inner" makes settings.json a folder. Left there, it would block saving, as a file can
// neither be written to nor renamed over a folder. It is moved aside whole, with its content.
TEST(SettingsStore, AFolderInPlaceOfTheFileIsMovedAsideSoSettingsAreSaved)
{
    TestDir dir;
    dir.file("settings.json/inner", "x");
    SettingsStore store(dir("settings.json"));
    EXPECT_TRUE(store.takeStartupProblem());
    store.set("a", 1);
    EXPECT_TRUE(store.lastWriteError().isEmpty()) << store.lastWriteError().toStdString();
    EXPECT_EQ(SettingsStore(dir("settings.json")).number("a"), 1);
    const QStringList kept = QDir(dir.path()).entryList({"settings.json.broken-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(dir.read(kept[0] + "/inner"), "x");
}

TEST(SettingsStore, AValidFileIsReadWithoutAWordAndNotRewritten)
{
    TestDir dir;
    // The keys are out of alphabetical order on purpose of the check below: QJsonObject writes
    // them sorted, so even a rewrite with equal values would change these bytes.
    const QByteArray content = R"({"uiFontSize": 16, "jumpBookmarks": ["/srv"]})";
    const QString path = dir.file("settings.json", content);
    SettingsStore store(path);
    EXPECT_FALSE(store.takeStartupProblem());
    EXPECT_EQ(store.number("uiFontSize"), 16);
    // The 16 read from the file and the double 16.0 count as the same value, so no write follows.
    store.set("uiFontSize", 16.0);
    EXPECT_EQ(store.writeCount(), 0);
    EXPECT_EQ(dir.read("settings.json"), content);
}

// The file lists every folder the user has browsed.
TEST(SettingsStore, FileAndTheFoldersItMakesArePrivate)
{
    TestDir dir;
    // Neither folder exists yet, so the store has to make both.
    SettingsStore store(dir("config/Quorin/settings.json"));
    store.set("a", 1);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(dir("config/Quorin/settings.json")).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both levels are checked, since a mode given to the innermost folder only would leave
    // "config" to the umask.
    for (const char *folder : {"config", "config/Quorin"}) {
        ASSERT_EQ(::stat(QFile::encodeName(dir(folder)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // Nothing but the file is left behind.
    EXPECT_EQ(QDir(dir("config/Quorin")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"settings.json"});
}

// Four threads set 25 keys each, k0-0 to k3-24, with no key shared. If an older state were written
// after a newer one, some of the 100 would be absent from the file.
TEST(SettingsStore, ConcurrentWritersLoseNothing)
{
    TestDir dir;
    SettingsStore store(dir("settings.json"));
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // The store is shared by reference, but t is copied, because the loop changes it while the
        // thread runs.
        threads << QThread::create([&store, t] {
            for (int i = 0; i < 25; ++i)
                store.set(QString("k%1-%2").arg(t).arg(i), i);
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        // The caller owns a thread from QThread::create, and deleting one that still runs would
        // crash the program.
        t->wait();
        delete t;
    }
    SettingsStore reread(dir("settings.json"));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.number(QString("k%1-%2").arg(t).arg(i)), i);
}

TEST(SettingsStore, TheProgramQuitsCleanlyWithTheSharedStoreOnItsFile)
{
    // The shared store is destroyed among the static objects at exit and leaves the registry of
    // quiet writes then. Freed memory is filled with a pattern, so that a registry already gone
    // makes the program fail here too, not only under the address sanitizer.
    TestDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the probe's settings to the test folder, away from those of the user running the
    // tests.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir("config"));
    environment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(SETTINGS_QUIT_PROBE), QStringList());
    // False on a timeout and also when the probe could not be started.
    ASSERT_TRUE(probe.waitForFinished(HangBound::milliseconds));
    // Checked besides the exit code, which means nothing after a crash.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    // The folder was new, so 15 can only come from the probe: it did use the shared store on this
    // file before quitting.
    EXPECT_EQ(SettingsStore(dir("config/Quorin/settings.json")).number("uiFontSize"), 15.0);
}
