// The passwords of FTP servers: one keyring item per server account (host, port and user),
// shared by every profile with those three values. Passwords are never kept anywhere else.
// A copyable handle on the secret store: the calls block (see SecretStore.h), so a caller copies
// the handle into a job and runs them on the job runtime, never on the main thread.
#pragma once

#include "Models/FTPConnectionProfile.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class SecretStore;

class FTPCredentialStore {
public:
    explicit FTPCredentialStore(std::shared_ptr<SecretStore> secrets);

    // "quorin://ftps/host:port/user", built from the raw values without escaping, and with
    // "ftps" for plain FTP too, so that the account of a stored password never changes.
    static QString account(const QString &host, qint64 port, const QString &user);
    static QString account(const FTPConnectionProfile &profile);

    // The stored password (an empty one included); none when there is none, the keyring cannot
    // be read, or what is stored is not UTF-8 text.
    std::optional<QString> loadPassword(const QString &account) const;
    // Stores the password exactly as given, in place of the account's earlier one; false when
    // the keyring refused it or cannot be reached.
    bool savePassword(const QString &password, const QString &account) const;
    void deletePassword(const QString &account) const;
    // Deletes the account's password unless one of the remaining profiles still uses the account;
    // true when it was deleted.
    bool deletePasswordUnlessShared(const QString &account, const QList<FTPConnectionProfile> &remaining) const;

private:
    std::shared_ptr<SecretStore> m_secrets;
};
