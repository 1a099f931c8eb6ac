/*
 * Checks how a language choice becomes a string table, a locale and the words shown. A raw
 * settings string is read as a language, which together with the system's preferred list picks the
 * table that texts come from. The last test walks the English table itself, so a new toolbar label
 * is covered without being listed here.
 */
#include "Models/AppLanguage.h"
#include "Platform/SettingsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(AppLanguage, FolderFromPreference)
{
    struct Row {
        AppLanguage language;
        QStringList preferred;
        const char *expected;
    };
    // With the system choice only the first preference counts: fr-FR before de-DE gives en,
    // although German has a table. An empty list and C end at en too.
    const Row rows[] = {
        {AppLanguage::japanese, {"de-DE"}, "ja"},
        {AppLanguage::english, {"ja-JP"}, "en"},
        {AppLanguage::german, {}, "de"},
        {AppLanguage::system, {"ja-JP", "en-US"}, "ja"},
        {AppLanguage::system, {"de-AT"}, "de"},
        {AppLanguage::system, {"fr-FR", "de-DE"}, "en"},
        {AppLanguage::system, {"en-GB"}, "en"},
        {AppLanguage::system, {}, "en"},
        {AppLanguage::system, {"C"}, "en"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(AppLanguages::lprojName(r.language, r.preferred), r.expected) << r.preferred.join(',').toStdString();
}

TEST(AppLanguage, LocaleFollowsTheSystemEvenWithoutATable)
{
    // The same fr-FR that gets English texts above keeps its French locale; an explicit choice
    // overrides the system's list.
    EXPECT_EQ(AppLanguages::resolvedLocale(AppLanguage::system, {"fr-FR"}).language(), QLocale::French);
    EXPECT_EQ(AppLanguages::resolvedLocale(AppLanguage::german, {"fr-FR"}).language(), QLocale::German);
}

TEST(AppLanguage, MenuLabels)
{
    EXPECT_EQ(AppLanguages::menuLabel(AppLanguage::english, "de"), "Englisch");
    EXPECT_EQ(AppLanguages::menuLabel(AppLanguage::system, "de"), "System");
    EXPECT_EQ(AppLanguages::menuLabel(AppLanguage::system, "ja"), QString::fromUtf8("システム"));
    EXPECT_EQ(AppLanguages::menuLabel(AppLanguage::japanese, "en"), "Japanese");
    EXPECT_EQ(AppLanguages::menuLabel(AppLanguage::german, "ja"), "Deutsch");

    // Without a second argument the label is worded in the stored language. A stored value that
    // names no language reads as the system choice.
    SettingsStore::shared().set("appLanguage", QString("german"));
    EXPECT_EQ(AppLanguages::menuLabel(AppLanguage::japanese), "Japanisch");
    SettingsStore::shared().set("appLanguage", QString("Klingon"));
    EXPECT_EQ(AppLanguages::stored(), AppLanguage::system);
    // The store is shared, so the key must not stay behind for later tests in this process.
    SettingsStore::shared().remove("appLanguage");
}

TEST(AppLanguage, LookupAndMissingKey)
{
    EXPECT_EQ(AppLanguages::localized("app.name", AppLanguage::german), "Quorin");
    EXPECT_EQ(AppLanguages::localized("no.such.key", AppLanguage::japanese), "no.such.key");
    EXPECT_EQ(AppLanguages::fromRaw("german"), AppLanguage::german);
    EXPECT_FALSE(AppLanguages::fromRaw("German"));
}

// The German legend once showed English words and clipped ones ("Lösch", "Versch"); only words
// both languages share may stay as they are in English.
TEST(AppLanguage, GermanLegendLabelsAreGerman)
{
    const QStringList shared = {"Filter", "Start", "Zip"};
    const QStringList clipped = {"Lösch", "Versch", "Entpack", "Betracht", "OrdLösch", "Umben", "Demark", "LokName"};
    QFile table(":/i18n/en.json");
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QJsonObject english = QJsonDocument::fromJson(table.readAll()).object();
    int labels = 0;
    for (auto it = english.begin(); it != english.end(); ++it) {
        if (!it.key().startsWith("toolbar."))
            continue;
        ++labels;
        const QString german = AppLanguages::localized(it.key(), AppLanguage::german);
        if (!shared.contains(it.value().toString())) {
            EXPECT_NE(german, it.value().toString()) << it.key().toStdString();
        }
        // Whole labels are compared, so a full word that merely begins with a clipped one passes.
        EXPECT_FALSE(clipped.contains(german)) << it.key().toStdString();
    }
    // Without this count the loop would pass unnoticed if no key matched the prefix.
    EXPECT_GT(labels, 20);
    // "Open with another application", not "with this one".
    EXPECT_TRUE(AppLanguages::localized("menu.exec", AppLanguage::japanese).startsWith("別の"));
}
