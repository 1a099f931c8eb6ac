#include "Platform/SettingsStore.h"
#include "TestDir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

TEST(SettingsStore, TypesSurviveARoundTripThroughTheFile)
{
    TestDir dir;
    const QString path = dir("cfg/settings.json");
    {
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

TEST(SettingsStore, WrongTypeReadsAsAbsent)
{
    SettingsStore store;
    store.set("showHiddenFiles", QString("true"));
    store.set("uiFontSize", true);
    store.set("jumpBookmarks", QJsonObject{});
    EXPECT_TRUE(store.contains("showHiddenFiles"));
    EXPECT_FALSE(store.boolean("showHiddenFiles"));
    EXPECT_FALSE(store.number("uiFontSize"));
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
    EXPECT_EQ(store.writeCount(), 2);
    store.set("a", true); // same JSON number? no: another type is a change
    store.remove("missing");
    store.remove("a");
    EXPECT_EQ(store.writeCount(), 4);
    EXPECT_TRUE(store.lastWriteError().isEmpty());
}

TEST(SettingsStore, DamagedFileReadsAsEmptyAndIsReplaced)
{
    TestDir dir;
    const QString path = dir.file("settings.json", "{ not json");
    SettingsStore store(path);
    EXPECT_FALSE(store.contains("a"));
    store.set("a", QString("x"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object().value("a"), "x");
}

TEST(SettingsStore, ConcurrentWritersLoseNothing)
{
    TestDir dir;
    SettingsStore store(dir("settings.json"));
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&store, t] {
            for (int i = 0; i < 25; ++i)
                store.set(QString("k%1-%2").arg(t).arg(i), i);
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    SettingsStore reread(dir("settings.json"));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.number(QString("k%1-%2").arg(t).arg(i)), i);
}
