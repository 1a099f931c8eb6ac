/*
 * Keeps FTP passwords in the secret store, each under a fixed service name and an account string
 * derived from host, port and user. Loading, saving and deleting must all use the same string, so
 * callers get it from account(). Text goes in as UTF-8 and is checked on the way out.
 */
#include "Platform/FTPCredentialStore.h"

#include "Platform/SecretStore.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
// Part of every lookup key: with another value, passwords already stored would no longer be found.
const QString service = QStringLiteral("Quorin");
}

FTPCredentialStore::FTPCredentialStore(std::shared_ptr<SecretStore> secrets)
    : m_secrets(std::move(secrets))
{
}

QString FTPCredentialStore::account(const QString &host, qint64 port, const QString &user)
{
    return QStringLiteral("quorin://ftps/") + host + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + user;
}

QString FTPCredentialStore::account(const FTPConnectionProfile &profile)
{
    return account(profile.host, profile.port, profile.user);
}

std::optional<QString> FTPCredentialStore::loadPassword(const QString &account) const
{
    const std::optional<QByteArray> data = m_secrets->lookup(service, account);
    if (!data)
        return std::nullopt;
    // A leading byte-order mark is part of the password, not a marker to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*data);
    // A password that is not UTF-8 would be sent mangled: it counts as none.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool FTPCredentialStore::savePassword(const QString &password, const QString &account) const
{
    return m_secrets->store(service, account, password.toUtf8());
}

void FTPCredentialStore::deletePassword(const QString &account) const
{
    m_secrets->clear(service, account);
}

bool FTPCredentialStore::deletePasswordUnlessShared(const QString &account, const QList<FTPConnectionProfile> &remaining) const
{
    // The list must already lack the profile being removed, or that profile itself would count as
    // a user of the account and keep the password. An empty list shares nothing.
    const bool shared = std::any_of(remaining.begin(), remaining.end(),
                                    [&](const FTPConnectionProfile &p) { return FTPCredentialStore::account(p) == account; });
    if (shared)
        return false;
    deletePassword(account);
    return true;
}
