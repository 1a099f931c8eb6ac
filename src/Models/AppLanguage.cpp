/*
 * Turns the language setting into the texts and the locale the program shows. A saved string
 * becomes a language, the language becomes a table name (ja, en or de), with the system's
 * preferred languages deciding where the choice is left to the system, and that table is read from
 * the resources at its first use. The overloads without a language list or a preference fetch
 * these themselves and pass them on.
 */
#include "Models/AppLanguage.h"

#include "Platform/SettingsStore.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace AppLanguages {

// These strings are what stored() reads back through fromRaw(): with one changed, a choice saved
// under the old string falls back to system.
QString rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system: return QStringLiteral("system");
    case AppLanguage::japanese: return QStringLiteral("japanese");
    case AppLanguage::english: return QStringLiteral("english");
    case AppLanguage::german: return QStringLiteral("german");
    }
    return {};
}

std::optional<AppLanguage> fromRaw(const QString &raw)
{
    for (AppLanguage l : all)
        if (rawValue(l) == raw)
            return l;
    return std::nullopt;
}

QStringList systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

// Only the first preferred language counts: "de-AT" gives de, but "fr-FR" followed by "de-DE"
// gives en.
QString lprojName(AppLanguage language, const QStringList &preferredLanguages)
{
    switch (language) {
    case AppLanguage::japanese: return QStringLiteral("ja");
    case AppLanguage::english: return QStringLiteral("en");
    case AppLanguage::german: return QStringLiteral("de");
    case AppLanguage::system: break;
    }
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first();
    if (first.startsWith(QLatin1String("ja")))
        return QStringLiteral("ja");
    if (first.startsWith(QLatin1String("de")))
        return QStringLiteral("de");
    return QStringLiteral("en");
}

QString lprojName(AppLanguage language)
{
    return lprojName(language, systemPreferredLanguages());
}

QLocale resolvedLocale(AppLanguage language, const QStringList &preferredLanguages)
{
    switch (language) {
    case AppLanguage::japanese: return QLocale(QStringLiteral("ja"));
    case AppLanguage::english: return QLocale(QStringLiteral("en"));
    case AppLanguage::german: return QLocale(QStringLiteral("de"));
    case AppLanguage::system: break;
    }
    // Unlike the texts, the locale isn't limited to three languages: with "fr-FR" first, texts are
    // English while the locale is French.
    if (preferredLanguages.isEmpty())
        return QLocale();
    return QLocale(preferredLanguages.first());
}

QLocale resolvedLocale(AppLanguage language)
{
    return resolvedLocale(language, systemPreferredLanguages());
}

// A setting that is missing or holds an unknown string counts as system.
AppLanguage stored()
{
    const auto raw = SettingsStore::shared().string(QStringLiteral("appLanguage"));
    return raw ? fromRaw(*raw).value_or(AppLanguage::system) : AppLanguage::system;
}

// Here ui is a table name as lprojName() returns it; any other value gets the English labels.
QString menuLabel(AppLanguage language, const QString &ui)
{
    const bool ja = ui == QLatin1String("ja");
    const bool de = ui == QLatin1String("de");
    switch (language) {
    case AppLanguage::system: return ja ? QStringLiteral("システム") : QStringLiteral("System");
    case AppLanguage::japanese: return ja ? QStringLiteral("日本語") : de ? QStringLiteral("Japanisch") : QStringLiteral("Japanese");
    case AppLanguage::english: return de ? QStringLiteral("Englisch") : QStringLiteral("English");
    case AppLanguage::german: return QStringLiteral("Deutsch");
    }
    return {};
}

QString menuLabel(AppLanguage language)
{
    return menuLabel(language, lprojName(stored()));
}

namespace {
// Tables are read once from the resources and never change afterwards.
const QHash<QString, QString> &table(const QString &lproj)
{
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> tables;
    QMutexLocker lock(&mutex);
    auto it = tables.find(lproj);
    if (it == tables.end()) {
        QHash<QString, QString> texts;
        QFile file(QStringLiteral(":/i18n/%1.json").arg(lproj));
        // A file that can't be opened leaves an empty table, which is kept too: it isn't tried
        // again, and localized() then returns its keys.
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject obj = QJsonDocument::fromJson(file.readAll()).object();
            // A value that isn't a string is stored as empty text, and hides the key.
            for (auto e = obj.begin(); e != obj.end(); ++e)
                texts.insert(e.key(), e.value().toString());
        }
        it = tables.insert(lproj, texts);
    }
    return *it;
}
} // namespace

QString localized(const QString &key, AppLanguage preference)
{
    return table(lprojName(preference)).value(key, key);
}

QString localized(const QString &key)
{
    return localized(key, stored());
}

} // namespace AppLanguages
