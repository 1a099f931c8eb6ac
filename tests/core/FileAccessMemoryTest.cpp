#include "AccessMemoryFixture.h"
#include "Services/FileSystemService.h"

#include <QJsonObject>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileAccessMemory::Record;

class AccessMemory : public AccessMemoryFixture {
protected:
    static std::optional<QJsonObject> stored() { return SettingsStore::shared().object("fileAccessMemory.v1"); }
    static QJsonObject storedRecord(bool readable, bool writable, const QString &mode)
    {
        return {{"readable", readable}, {"writable", writable}, {"mode", mode}, {"owner", "alice"}, {"group", "staff"}};
    }
};

} // namespace

TEST_F(AccessMemory, OnlyFolderRecordsAreStored)
{
    dir.folder("sub");
    dir.setMode("sub", 0755);
    dir.file("file");
    list(dir.path());
    const std::optional<QJsonObject> records = stored();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->keys(), QStringList({dir("sub")}));
    const QJsonObject sub = records->value(dir("sub")).toObject();
    EXPECT_EQ(sub.value("mode").toString(), "drwxr-xr-x");
    EXPECT_TRUE(sub.value("readable").toBool());
    EXPECT_TRUE(sub.value("writable").toBool());
    EXPECT_TRUE(sub.value("owner").isString());
    EXPECT_TRUE(sub.value("group").isString());
    // The file's record lives in memory only.
    EXPECT_TRUE(FileAccessMemory::cached(dir("file")));
}

TEST_F(AccessMemory, StoredRecordsComeBackAtTheNextStart)
{
    dir.folder("sub");
    auto store = std::make_shared<SettingsStore>();
    store->set("fileAccessMemory.v1", QJsonObject{{dir("sub"), storedRecord(false, true, "d-w-------")}});
    useStore(store);

    const QList<FileEntry> rows = list(dir.path());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[1].isReadable);
    EXPECT_EQ(rows[1].permissionMode, "d-w-------");
    EXPECT_EQ(rows[1].ownerName, "alice");
    // A path given in another spelling finds the same record.
    EXPECT_EQ(FileAccessMemory::cached(dir("sub") + "/./")->group, "staff");
}

TEST_F(AccessMemory, DamagedStoredDataIsIgnoredAndNotReadAgain)
{
    auto store = std::make_shared<SettingsStore>();
    QJsonObject incomplete = storedRecord(true, true, "drwx------");
    incomplete.remove("group");
    store->set("fileAccessMemory.v1", QJsonObject{{"/good", storedRecord(true, true, "drwx------")}, {"/bad", incomplete}});
    useStore(store);
    EXPECT_FALSE(FileAccessMemory::cached("/good"));

    store->set("fileAccessMemory.v1", QJsonObject{{"/good", storedRecord(true, true, "drwx------")}});
    EXPECT_FALSE(FileAccessMemory::cached("/good"));
    FileAccessMemory::resetForTesting();
    EXPECT_TRUE(FileAccessMemory::cached("/good"));
}

TEST_F(AccessMemory, InvalidationTakesTheSubtreeButNotNamesakes)
{
    const Record folder{true, true, "drwxr-xr-x", "-", "-"};
    const QStringList paths = {"/data/photos", "/data/photos/2020", "/data/photos/2020/a.jpg", "/data/photos-old", "/data"};
    for (const QString &p : paths)
        FileAccessMemory::store(folder, p, true);

    FileAccessMemory::invalidateSubtree("/data/photos/");
    for (const QString &p : paths) {
        const bool gone = p.startsWith("/data/photos") && !p.startsWith("/data/photos-old");
        EXPECT_EQ(!FileAccessMemory::cached(p), gone) << p.toStdString();
    }
    EXPECT_EQ(stored()->keys(), QStringList({"/data", "/data/photos-old"}));

    // Everything lies below the root.
    FileAccessMemory::invalidateSubtree("/");
    EXPECT_FALSE(FileAccessMemory::cached("/data"));
    EXPECT_FALSE(FileAccessMemory::cached("/data/photos-old"));
    EXPECT_TRUE(stored()->isEmpty());
}

// A pane showing the settings folder watches it: a write on every listing would list it again
// for ever.
TEST_F(AccessMemory, ListingAgainWritesNothing)
{
    auto store = std::make_shared<SettingsStore>(dir("config/settings.json"));
    useStore(store);
    dir.folder("config/sub");
    dir.file("config/file");

    list(dir("config"));
    const int afterFirst = store->writeCount();
    EXPECT_EQ(afterFirst, 1);
    list(dir("config"));
    list(dir.path());
    EXPECT_EQ(store->writeCount(), afterFirst + 1); // the listing of the parent adds "config" itself
    const int settled = store->writeCount();
    list(dir("config"));
    list(dir.path());
    EXPECT_EQ(store->writeCount(), settled);

    // Forgetting a file changes nothing that is stored.
    FileAccessMemory::invalidateSubtree(dir("config/file"));
    EXPECT_EQ(store->writeCount(), settled);
    // Storing an equal folder record with persist neither.
    FileAccessMemory::store(*FileAccessMemory::cached(dir("config/sub")), dir("config/sub"), true);
    EXPECT_EQ(store->writeCount(), settled);
}

// Settings are JSON text, which cannot hold a name's bytes that are not UTF-8: such a folder's
// record, stored, came back at the next start as the record of its look-alike.
TEST_F(AccessMemory, AFolderNamedWithBytesThatAreNotUtf8IsNotStored)
{
    const QString settingsFile = dir("settings.json");
    useStore(std::make_shared<SettingsStore>(settingsFile));
    dir.rawFolder("dir\xFF\xFE");
    ::chmod(dir.native("dir\xFF\xFE").constData(), 0700);
    dir.folder("plain");
    list(dir.path());
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->keys(), QStringList({dir("plain")}));

    ::rmdir(dir.native("dir\xFF\xFE").constData());
    dir.rawFolder("dir\xEF\xBF\xBD\xEF\xBF\xBD");
    ::chmod(dir.native("dir\xEF\xBF\xBD\xEF\xBF\xBD").constData(), 0755);
    useStore(std::make_shared<SettingsStore>(settingsFile));
    for (const FileEntry &row : list(dir.path())) {
        if (row.name.startsWith("dir")) {
            EXPECT_EQ(row.permissionMode, "drwxr-xr-x");
        }
    }
}
