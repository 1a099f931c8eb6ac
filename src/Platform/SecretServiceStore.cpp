// The secret store on the freedesktop Secret Service, through libsecret's synchronous calls
// (each runs a private main context of its own, so they are safe on any worker thread).
// GLib's headers name struct members "signals", which Qt defines as a macro: they come first.
#include <libsecret/secret.h>

#include "Platform/SecretStore.h"

namespace {

// The program's own schema: items are found by service and account, never by another
// application's attributes.
const SecretSchema *schema()
{
    static const SecretSchema made = [] {
        SecretSchema s{};
        s.name = "org.quorin.Quorin.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &made;
}

class SecretServiceStore final : public SecretStore {
public:
    std::optional<QByteArray> lookup(const QString &service, const QString &account) override
    {
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        GError *error = nullptr;
        SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.constData(),
                                                                "account", a.constData(), nullptr);
        if (error)
            g_error_free(error);
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar *data = secret_value_get(value, &length);
        QByteArray secret(data, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return secret;
    }

    bool store(const QString &service, const QString &account, const QByteArray &secret) override
    {
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        // Keyring browsers show the label; it names the account, never the secret.
        const QByteArray label = (service + QLatin1Char(' ') + account).toUtf8();
        SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        GError *error = nullptr;
        const gboolean stored =
            secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr,
                                              &error, "service", s.constData(), "account", a.constData(), nullptr);
        secret_value_unref(value);
        const bool ok = stored && !error;
        if (error)
            g_error_free(error);
        return ok;
    }

    void clear(const QString &service, const QString &account) override
    {
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        GError *error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(),
                                   nullptr);
        if (error)
            g_error_free(error);
    }
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::secretService()
{
    return std::make_shared<SecretServiceStore>();
}
