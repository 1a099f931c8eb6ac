#include "AccessMemoryFixture.h"
#include "Services/Listing/FileSystemService.h"
#include "StateFixture.h"

#include <QJsonObject>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileAccessMemory::Record;

class AccessMemory : public AccessMemoryFixture {
protected:
    // What the store holds once the waiting background write has run.
    static std::optional<QJsonObject> stored()
    {
        FileAccessMemory::flushPendingWrites();
        return SettingsStore::shared().object("fileAccessMemory.v1");
    }
    static int writesAfterFlush(const SettingsStore &store)
    {
        FileAccessMemory::flushPendingWrites();
        return store.writeCount();
    }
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
    EXPECT_EQ(rows[1].permissionMode(), "d-w-------");
    EXPECT_EQ(rows[1].ownerName(), "alice");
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

// A pane showing the settings folder watches it: a write on every listing or refresh would list
// it again for ever.
TEST_F(AccessMemory, ListingOrRefreshingAgainWritesNothing)
{
    auto store = std::make_shared<SettingsStore>(dir("config/settings.json"));
    useStore(store);
    dir.folder("config/sub");
    dir.file("config/file");

    list(dir("config"));
    EXPECT_EQ(writesAfterFlush(*store), 1);
    list(dir("config"));
    list(dir.path());
    EXPECT_EQ(writesAfterFlush(*store), 2); // the listing of the parent adds "config" itself
    list(dir("config"));
    list(dir.path());
    // A refresh forgets the records below the folder and finds the same ones again.
    FileAccessMemory::invalidateSubtree(dir("config"));
    list(dir("config"));
    FileAccessMemory::invalidateSubtree(dir.path());
    list(dir.path());
    list(dir("config"));
    EXPECT_EQ(writesAfterFlush(*store), 2);

    // Forgetting a file changes nothing that is stored.
    FileAccessMemory::invalidateSubtree(dir("config/file"));
    EXPECT_EQ(writesAfterFlush(*store), 2);
    // Storing an equal folder record with persist neither.
    FileAccessMemory::store(*FileAccessMemory::cached(dir("config/sub")), dir("config/sub"), true);
    EXPECT_EQ(writesAfterFlush(*store), 2);

    // A changed folder is written once, however many listings saw it.
    dir.setMode("config/sub", 0700);
    for (int i = 0; i < 5; ++i) {
        FileAccessMemory::invalidateSubtree(dir("config"));
        list(dir("config"));
    }
    EXPECT_EQ(store->writeCount(), 2) << "nothing is written on the listing's thread";
    EXPECT_EQ(writesAfterFlush(*store), 3);
    EXPECT_EQ(stored()->value(dir("config/sub")).toObject().value("mode"), "drwx------");
}

TEST_F(AccessMemory, ChangedRecordsAreWrittenInTheBackground)
{
    auto store = std::make_shared<SettingsStore>(dir("config/settings.json"));
    useStore(store);
    FileAccessMemory::setWriteDelayForTesting(std::chrono::milliseconds(10));
    dir.folder("a/sub");
    list(dir("a"));
    ASSERT_TRUE(waitUntil([&] { return store->writeCount() == 1; }));
    EXPECT_TRUE(SettingsStore(dir("config/settings.json")).object("fileAccessMemory.v1")->contains(dir("a/sub")));
}

// Folders such as /proc/PID come and go; their records must not pile up for ever.
TEST_F(AccessMemory, TheLeastRecentlyUsedFoldersAreForgottenPastTheLimit)
{
    const Record folder{true, true, "drwxr-xr-x", "-", "-"};
    const Record file{true, true, "-rw-r--r--", "-", "-"};
    const int limit = FileAccessMemory::folderRecordLimit;
    FileAccessMemory::store(folder, "/first", false);
    FileAccessMemory::store(folder, "/kept", false);
    FileAccessMemory::store(file, "/a-file", false);
    for (int i = 0; i < limit - 10; ++i)
        FileAccessMemory::store(folder, QString("/proc/%1").arg(i), false);
    // Used again, so it is among the most recent.
    EXPECT_TRUE(FileAccessMemory::cached("/kept"));
    for (int i = limit - 10; i < limit + 10; ++i)
        FileAccessMemory::store(folder, QString("/proc/%1").arg(i), true);

    const std::optional<QJsonObject> records = stored();
    ASSERT_TRUE(records);
    EXPECT_LE(records->size(), limit);
    EXPECT_GE(records->size(), limit * 8 / 10);
    EXPECT_FALSE(FileAccessMemory::cached("/first"));
    EXPECT_FALSE(records->contains("/first"));
    EXPECT_TRUE(FileAccessMemory::cached("/kept"));
    EXPECT_TRUE(records->contains(QString("/proc/%1").arg(limit + 9)));
    EXPECT_TRUE(FileAccessMemory::cached("/a-file")) << "files have a limit of their own";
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
            EXPECT_EQ(row.permissionMode(), "drwxr-xr-x");
        }
    }
}

// A listing of more files than the memory keeps puts in only those that stay: what stays must be
// what the plain least-recently-used trim keeps, the records the listing found in the memory too.
TEST_F(AccessMemory, AListingOfMoreFilesThanTheLimitKeepsItsLastOnes)
{
    const Record file{true, true, "-rw-r--r--", "-", "-"};
    const Record known{false, false, "----------", "-", "-"};
    const Record folder{true, true, "drwxr-xr-x", "-", "-"};
    FileAccessMemory::store(file, "/old/file", false);
    FileAccessMemory::store(folder, "/old/folder", false);
    FileAccessMemory::store(known, "/big/known-early", false);
    FileAccessMemory::store(known, "/big/known-late", false);
    const int limit = FileAccessMemory::otherRecordLimit;
    const int kept = limit - limit / 10;
    const int rows = limit + 1000;
    const auto pathOf = [rows](int i) {
        return i == 0 ? QString("/big/known-early") : i == rows - 1 ? QString("/big/known-late") : QString("/big/%1").arg(i);
    };
    {
        FileAccessMemory::Batch batch;
        const Record *made = batch.intern(file);
        for (int i = 0; i < rows; ++i) {
            const QString path = pathOf(i);
            const size_t hash = FileAccessMemory::hashOf(path);
            if (const Record *found = batch.cached(path, hash))
                EXPECT_EQ(*found, known) << path.toStdString();
            else
                batch.store(made, path, hash);
        }
    }
    EXPECT_FALSE(FileAccessMemory::cached("/old/file"));
    EXPECT_EQ(FileAccessMemory::cached("/old/folder"), folder) << "folders have a limit of their own";
    EXPECT_FALSE(FileAccessMemory::cached("/big/known-early"));
    EXPECT_EQ(FileAccessMemory::cached("/big/known-late"), known);
    EXPECT_FALSE(FileAccessMemory::cached(pathOf(rows - kept - 1)));
    EXPECT_EQ(FileAccessMemory::cached(pathOf(rows - kept)), file);
    EXPECT_EQ(FileAccessMemory::cached(pathOf(rows - 2)), file);
}
