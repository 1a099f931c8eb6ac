// The saved connection profiles in the settings, and the handle on their passwords.
#include "Features/Ftp/Ftp.h"

#include "Platform/FTPCredentialStore.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"

#include <QJsonArray>

namespace {
const QString profilesKey = QStringLiteral("ftpProfiles");
// Where a stored list that could not be read is kept, exactly as it was stored.
const QString unreadableKey = QStringLiteral("ftpProfiles.unreadable");

// The single profile of earlier versions; read once to move it into the list, then removed.
const QString legacyHostKey = QStringLiteral("ftpHost");
const QString legacyPortKey = QStringLiteral("ftpPort");
const QString legacyUserKey = QStringLiteral("ftpUser");
const QString legacyTLSKey = QStringLiteral("ftpExplicitTLS");
const QString legacyPassiveKey = QStringLiteral("ftpPassive");
const QString legacyPathKey = QStringLiteral("ftpInitialPath");
} // namespace

QList<FTPConnectionProfile> Ftp::sortedFtpProfiles(QList<FTPConnectionProfile> profiles)
{
    return FTPConnectionProfiles::sorted(std::move(profiles));
}

QList<FTPConnectionProfile> Ftp::loadFtpProfiles()
{
    SettingsStore &store = SettingsStore::shared();
    if (auto stored = FTPConnectionProfiles::fromJson(store.value(profilesKey)))
        return sortedFtpProfiles(std::move(*stored));
    keepUnreadableProfilesAside();

    const QString host = store.string(legacyHostKey).value_or(QString()).trimmed();
    if (host.isEmpty())
        return {};
    FTPConnectionProfile profile;
    profile.id = QUuid::createUuid();
    profile.host = host;
    profile.port = FTPConnectionProfiles::portFromJson(store.value(legacyPortKey)).value_or(21);
    profile.user = store.string(legacyUserKey).value_or(QString());
    profile.useExplicitTLS = store.boolean(legacyTLSKey).value_or(true);
    profile.usePassive = store.boolean(legacyPassiveKey).value_or(true);
    profile.initialPath = store.string(legacyPathKey).value_or(QString());
    store.set(profilesKey, FTPConnectionProfiles::toJson({profile}));
    for (const QString &key : {legacyHostKey, legacyPortKey, legacyUserKey, legacyTLSKey, legacyPassiveKey, legacyPathKey})
        store.remove(key);
    return {profile};
}

void Ftp::storeFtpProfiles()
{
    ftpProfiles = sortedFtpProfiles(ftpProfiles.get());
    keepUnreadableProfilesAside();
    SettingsStore::shared().set(profilesKey, FTPConnectionProfiles::toJson(ftpProfiles.get()));
}

// A stored list that does not read would be lost at the next save, profiles and all: it is
// copied first, exactly as stored, and the user is told where. Each such value is kept and told
// once; a value already kept is neither copied nor told again.
void Ftp::keepUnreadableProfilesAside()
{
    SettingsStore &store = SettingsStore::shared();
    const QJsonValue stored = store.value(profilesKey);
    if (stored.isUndefined() || FTPConnectionProfiles::fromJson(stored))
        return;
    const QJsonValue earlier = store.value(unreadableKey);
    QJsonArray kept = earlier.isArray() ? earlier.toArray() : QJsonArray();
    if (!earlier.isUndefined() && !earlier.isArray())
        kept.append(earlier);
    if (kept.contains(stored))
        return;
    kept.append(stored);
    store.set(unreadableKey, kept);
    state().reportError(state().localized(QStringLiteral("ftp.profiles_unreadable")).arg(unreadableKey));
}

FTPCredentialStore Ftp::credentialStore() const
{
    return FTPCredentialStore(m_secrets);
}

void Ftp::setSecretStore(std::shared_ptr<SecretStore> store)
{
    m_secrets = std::move(store);
}
