/*
 * Checks how AppState loads its settings when it is constructed and stores them when they change.
 * A ScopedSettings is built before each AppState, and wanted values are put into its store in
 * between, because construction is the moment when they are read, validated and sometimes written
 * back. Results are read from the state's getters, from the store and from DOSTheme, whose theme
 * and font size are shared and outlive a single AppState. The last tests follow change signals and
 * the way trouble with the settings file reaches errorMessage.
 */
#include "Features/Navigation/Navigation.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(AppStateSettings, FirstStartOnAnEmptyStore)
{
    // Declared before the state here and in the other tests, so the state is destroyed first and
    // the store outlives it.
    ScopedSettings settings;
    AppState state;
    const QString home = QDir::cleanPath(QDir::homePath());
    EXPECT_EQ(state.location(PaneSide::left), FilerLocation::directory(home));
    EXPECT_EQ(state.location(PaneSide::right), FilerLocation::directory(home));
    EXPECT_TRUE(state.entries(PaneSide::left).isEmpty()) << "construction lists nothing";
    EXPECT_EQ(state.layoutMode.get(), LayoutMode::filerViewer);
    EXPECT_EQ(state.rightMode.get(), RightPaneMode::viewer);
    EXPECT_EQ(state.focusedSide(), PaneSide::left);
    EXPECT_EQ(state.sortMode(PaneSide::left), FilerSortMode::name);
    EXPECT_EQ(state.sortMode(PaneSide::right), FilerSortMode::name);
    EXPECT_FALSE(state.showHiddenFiles());
    EXPECT_TRUE(state.showLocalizedNames());
    EXPECT_FALSE(state.showAllFileExtensions());
    EXPECT_EQ(state.uiFontSize(), 13);
    EXPECT_EQ(state.appLanguage(), AppLanguage::system);
    // The default language is not just held in memory: construction also writes "system" to the
    // store.
    EXPECT_EQ(settings.store().string("appLanguage"), QString("system"));
    EXPECT_EQ(state.colorTheme(), ColorTheme::retro);
}

TEST(AppStateSettings, StoredValuesAreValidated)
{
    // One case: `stored` goes into the store before the state is built, and `check` then inspects
    // the finished state.
    struct Row {
        const char *label;
        QJsonObject stored;
        std::function<void(AppState &)> check;
    };
    // The font rows show that a size is neither rounded nor converted: 15 becomes 13 although 16
    // is accepted, and the text "16" also gives 13.
    const Row rows[] = {
        {"font 15 → 13", {{"uiFontSize", 15}}, [](AppState &s) { EXPECT_EQ(s.uiFontSize(), 13); }},
        {"font 0 → 13", {{"uiFontSize", 0}}, [](AppState &s) { EXPECT_EQ(s.uiFontSize(), 13); }},
        {"font -12 → 13", {{"uiFontSize", -12}}, [](AppState &s) { EXPECT_EQ(s.uiFontSize(), 13); }},
        {"font as text → 13", {{"uiFontSize", "16"}}, [](AppState &s) { EXPECT_EQ(s.uiFontSize(), 13); }},
        {"font 16", {{"uiFontSize", 16}}, [](AppState &s) {
             EXPECT_EQ(s.uiFontSize(), 16);
             // No setter ran here, so loading alone hands the size to DOSTheme. That is why the
             // test resets it at its end.
             EXPECT_EQ(DOSTheme::currentFontSize(), 16);
         }},
        {"legacy sort size", {{"filerSortMode", "size"}}, [](AppState &s) {
             // The key without a side feeds the left pane only; the right one stays at name.
             EXPECT_EQ(s.sortMode(PaneSide::left), FilerSortMode::size);
             EXPECT_EQ(s.sortMode(PaneSide::right), FilerSortMode::name);
         }},
        {"bad left sort, legacy timestamp", {{"filerSortMode.left", "newest"}, {"filerSortMode", "timestamp"}},
         [](AppState &s) { EXPECT_EQ(s.sortMode(PaneSide::left), FilerSortMode::timestamp); }},
        {"stored sorts", {{"filerSortMode.left", "size"}, {"filerSortMode.right", "timestamp"}}, [](AppState &s) {
             // With a key for each side, both panes load independently.
             EXPECT_EQ(s.sortMode(PaneSide::left), FilerSortMode::size);
             EXPECT_EQ(s.sortMode(PaneSide::right), FilerSortMode::timestamp);
         }},
        {"booleans", {{"showHiddenFiles", true}, {"showLocalizedNames", false}, {"showAllFileExtensions", true}, {"alwaysPreviewMode", true}},
         [](AppState &s) {
             EXPECT_TRUE(s.showHiddenFiles());
             EXPECT_FALSE(s.showLocalizedNames());
             EXPECT_TRUE(s.showAllFileExtensions());
             EXPECT_TRUE(s.alwaysPreviewMode());
         }},
        {"boolean of the wrong type is absent", {{"showHiddenFiles", "yes"}, {"showLocalizedNames", 0}},
         [](AppState &s) {
             // Neither value is converted. Read loosely, "yes" would give true and 0 would give
             // false, the opposite of both defaults expected here.
             EXPECT_FALSE(s.showHiddenFiles());
             EXPECT_TRUE(s.showLocalizedNames());
         }},
        {"language german", {{"appLanguage", "german"}}, [](AppState &s) { EXPECT_EQ(s.appLanguage(), AppLanguage::german); }},
        {"unknown language → system, written back", {{"appLanguage", "French"}}, [](AppState &s) {
             EXPECT_EQ(s.appLanguage(), AppLanguage::system);
             // The lambda cannot see the loop's `settings`, so it reads the shared store, where
             // "French" has been replaced.
             EXPECT_EQ(SettingsStore::shared().string("appLanguage"), QString("system"));
         }},
        {"theme Light is retro", {{"colorTheme", "Light"}}, [](AppState &s) { EXPECT_EQ(s.colorTheme(), ColorTheme::retro); }},
        {"theme dark", {{"colorTheme", "dark"}}, [](AppState &s) { EXPECT_EQ(s.colorTheme(), ColorTheme::dark); }},
        {"repeated bookmark is de-duplicated and written back", {{"jumpBookmarks", QJsonArray{"/tmp/a/", "/tmp/b", "/tmp/a", "/tmp/./b"}}},
         [](AppState &s) {
             // Paths are cleaned before they are compared: "/tmp/a/" becomes "/tmp/a" and
             // "/tmp/./b" becomes "/tmp/b", so four entries shrink to two, in order of first
             // appearance.
             EXPECT_EQ(s.navigation().jumpBookmarks(), (QStringList{"/tmp/a", "/tmp/b"}));
             EXPECT_EQ(SettingsStore::shared().array("jumpBookmarks"), (QJsonArray{"/tmp/a", "/tmp/b"}));
         }},
        {"a number among the bookmarks drops the list", {{"jumpBookmarks", QJsonArray{"/tmp/a", 3}}}, [](AppState &s) {
             // One wrong element rejects the whole list; "/tmp/a" is not rescued from it.
             EXPECT_TRUE(s.navigation().jumpBookmarks().isEmpty());
             EXPECT_EQ(SettingsStore::shared().array("jumpBookmarks")->size(), 2) << "nothing is written";
         }},
        {"pane pairs: half pair skipped, repeat removed in memory only",
         {{"panePairs", QJsonArray{QJsonObject{{"left", "/a"}}, QJsonObject{{"left", "/a"}, {"right", "/b"}},
                                   QJsonObject{{"left", "/a/"}, {"right", "/b"}}}}},
         [](AppState &s) {
             // Of three stored pairs, the first lacks its right side and the third equals the
             // second once "/a/" is cleaned, which leaves one.
             ASSERT_EQ(s.navigation().panePairs().size(), 1);
             EXPECT_EQ(s.navigation().panePairs()[0], (PanePair{"/a", "/b"}));
             // Unlike the bookmarks, the shortened list is not written back, so the store still
             // has all three.
             EXPECT_EQ(SettingsStore::shared().array("panePairs")->size(), 3);
         }},
        {"pane pairs with a non-string value are ignored", {{"panePairs", QJsonArray{QJsonObject{{"left", "/a"}, {"right", 2}}}}},
         [](AppState &s) { EXPECT_TRUE(s.navigation().panePairs().isEmpty()); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        // A new store for each row keeps one row's values from leaking into the next.
        ScopedSettings settings;
        for (auto it = r.stored.begin(); it != r.stored.end(); ++it)
            settings.store().set(it.key(), it.value());
        AppState state;
        r.check(state);
    }
    // Rows above leave DOSTheme with other values, such as size 16 or the dark theme, so the
    // defaults are put back for later tests.
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    DOSTheme::setCurrentFontSize(13);
}

TEST(AppStateSettings, StartupFolderMustBeAnExistingFolder)
{
    TestDir dir;
    dir.folder("start");
    dir.file("file.txt");
    const QString home = QDir::cleanPath(QDir::homePath());
    // Each pair is the stored path and the folder expected. A trailing slash is dropped, while a
    // path that is missing or names a plain file falls back to home.
    const std::pair<QString, QString> rows[] = {
        {dir("start"), dir("start")}, {dir("start/"), dir("start")}, {dir("file.txt"), home}, {dir("missing"), home}, {"", home},
    };
    for (const auto &[stored, expected] : rows) {
        ScopedSettings settings;
        settings.store().set("startupDirectory", stored);
        AppState state;
        // This loop sets no trace label, so the stored path is added to the failure text.
        EXPECT_EQ(state.location(PaneSide::right).url, expected) << stored.toStdString();
    }
}

TEST(AppStateSettings, SettersStoreAtOnce)
{
    ScopedSettings settings;
    AppState state;
    state.setUiFontSize(18);
    state.setShowHiddenFiles(true);
    state.setColorTheme(ColorTheme::light);
    state.setAppLanguage(AppLanguage::japanese);
    state.setSortMode(FilerSortMode::timestamp, PaneSide::right);
    // No events are processed between the setters and these checks, so a setter that only queued
    // its write would fail.
    EXPECT_EQ(settings.store().number("uiFontSize"), 18);
    EXPECT_EQ(DOSTheme::currentFontSize(), 18);
    EXPECT_EQ(settings.store().boolean("showHiddenFiles"), true);
    EXPECT_EQ(settings.store().string("colorTheme"), QString("light"));
    EXPECT_EQ(DOSTheme::currentTheme(), ColorTheme::light);
    EXPECT_EQ(settings.store().string("appLanguage"), QString("japanese"));
    EXPECT_EQ(settings.store().string("filerSortMode.right"), QString("timestamp"));
    // These setters also reset the shared DOSTheme values for the tests that follow.
    state.setColorTheme(ColorTheme::retro);
    state.setUiFontSize(13);
}

TEST(AppStateSettings, ChangesAreCoalescedIntoOneSignal)
{
    ScopedSettings settings;
    AppState state;
    // The trailing underscore avoids Qt's `signals` macro.
    int signals_ = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++signals_; });
    // Three changes in different places, both panes and the error message, are made before the
    // event loop gets a turn.
    state.pane(PaneSide::left).selection = 3;
    state.pane(PaneSide::right).selection = 4;
    state.errorMessage = QString("x");
    processPendingEvents();
    EXPECT_EQ(signals_, 1);
}

TEST(AppStateSettings, ABrokenSettingsFileIsKeptAsideAndTheUserIsToldAtStart)
{
    TestDir dir;
    // Only the comma before the closing brace makes this invalid JSON.
    const QByteArray broken = "{\"uiFontSize\": 16, \"jumpBookmarks\": [\"/tmp\"],}";
    dir.file("settings.json", broken);
    ScopedSettings settings(dir("settings.json"));
    AppState state;
    ASSERT_TRUE(state.errorMessage->has_value()) << "the store's problem reaches the error box";
    // The kept copy's name has a varying ending, so it is found by pattern, and there must be
    // exactly one.
    const QStringList kept = QDir(dir.path()).entryList({"settings.json.broken-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(dir.read(kept.first()), broken);

    // A second state on the same store finds no problem left to report, because the first one has
    // already taken it.
    AppState again;
    EXPECT_FALSE(again.errorMessage->has_value()) << "told once";
}

TEST(AppStateSettings, AFailedSettingsWriteIsReportedOnceInTheErrorBox)
{
    TestDir dir;
    dir.folder("config");
    ScopedSettings settings(dir("config/settings.json"));
    AppState state;
    state.setShowHiddenFiles(true);
    // The first save works, so an error seen later can only come from the lost folder.
    ASSERT_FALSE(state.errorMessage->has_value());

    // The folder goes away and a file takes its name (even root cannot write there): the next
    // changes cannot be saved.
    ASSERT_TRUE(QDir(dir("config")).removeRecursively());
    dir.file("config", "not a folder");
    state.setShowHiddenFiles(false);
    // The report may arrive after the setter has returned, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return state.errorMessage->has_value(); }));
    EXPECT_TRUE(state.errorMessage->value().contains(dir("config/settings.json")));
    // Clearing the message by hand makes a second report visible if the next failing write
    // produced one.
    state.errorMessage = std::nullopt;
    state.setShowHiddenFiles(true);
    processPendingEvents();
    EXPECT_FALSE(state.errorMessage->has_value()) << "one message per failing streak";
}
