// The UI language choice and the lookup of every visible text by its localization key.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

enum class AppLanguage { system, japanese, english, german };

namespace AppLanguages {
inline constexpr AppLanguage all[] = {AppLanguage::system, AppLanguage::japanese, AppLanguage::english, AppLanguage::german};

QString rawValue(AppLanguage language);
std::optional<AppLanguage> fromRaw(const QString &raw);

// "ja", "en" or "de". For system: the first preferred language decides ("ja…" → ja, "de…" → de, else en).
QString lprojName(AppLanguage language);
QString lprojName(AppLanguage language, const QStringList &preferredLanguages);

// The locale the views format with.
QLocale resolvedLocale(AppLanguage language);
QLocale resolvedLocale(AppLanguage language, const QStringList &preferredLanguages);

// The language's name in the language menu, in the UI language stored under "appLanguage".
QString menuLabel(AppLanguage language);
QString menuLabel(AppLanguage language, const QString &uiLprojName);

// The language stored under "appLanguage"; system when absent or unknown.
AppLanguage stored();

// The text of a key in the language's string table; the key itself when the table lacks it.
QString localized(const QString &key, AppLanguage preference);
// The same, in the language stored under "appLanguage" (for code without the state at hand).
QString localized(const QString &key);

// The system's preferred UI languages, most preferred first.
QStringList systemPreferredLanguages();
} // namespace AppLanguages
