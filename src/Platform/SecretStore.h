// Secrets kept by the desktop's keyring, each under a service and an account text. There is no
// fallback store: when the keyring cannot keep a secret, saving fails and nothing is written
// anywhere else.
// Every call may block: it is a D-Bus round trip to the keyring, which may also wait for the
// user to unlock it. Run the calls on the job runtime, never on the main thread. An
// implementation may be called from several threads at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret kept for the account; none when there is none or the keyring cannot be read.
    virtual std::optional<QByteArray> lookup(const QString &service, const QString &account) = 0;
    // Keeps the secret for the account in place of any earlier one; false when the keyring
    // refused it or cannot be reached.
    virtual bool store(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // Removes every secret kept for the account; a failure is not reported.
    virtual void clear(const QString &service, const QString &account) = 0;

    // The Secret Service of the session bus (the desktop's keyring). Making it does not yet talk
    // to the bus.
    static std::shared_ptr<SecretStore> secretService();
};
