// A secret store in memory for tests of what the keyring keeps: a map under a lock, which can be
// told to refuse saves as a keyring that is locked or absent does; and one whose lookups wait.
#pragma once

#include "Platform/SecretStore.h"

#include <QMutex>
#include <QSemaphore>
#include <map>
#include <memory>
#include <utility>

class MemorySecretStore final : public SecretStore {
public:
    std::optional<QByteArray> lookup(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_items.find({service, account});
        if (it == m_items.end())
            return std::nullopt;
        return it->second;
    }
    bool store(const QString &service, const QString &account, const QByteArray &secret) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_refuseSaves)
            return false;
        m_items[{service, account}] = secret;
        return true;
    }
    void clear(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        m_items.erase({service, account});
    }

    void refuseSaves(bool refuse)
    {
        QMutexLocker lock(&m_mutex);
        m_refuseSaves = refuse;
    }
    // What the keyring holds: (service, account) → secret bytes.
    std::map<std::pair<QString, QString>, QByteArray> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

private:
    mutable QMutex m_mutex; // guards both fields
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    bool m_refuseSaves = false;
};

// A keyring that answers lookups only when the test lets it, as a locked one waits for the user.
class HeldSecretStore final : public SecretStore {
public:
    explicit HeldSecretStore(std::shared_ptr<MemorySecretStore> inner) : m_inner(std::move(inner)) {}
    std::optional<QByteArray> lookup(const QString &service, const QString &account) override
    {
        m_release.acquire();
        return m_inner->lookup(service, account);
    }
    bool store(const QString &service, const QString &account, const QByteArray &secret) override
    {
        return m_inner->store(service, account, secret);
    }
    void clear(const QString &service, const QString &account) override { m_inner->clear(service, account); }
    void release() { m_release.release(); }

private:
    std::shared_ptr<MemorySecretStore> m_inner;
    QSemaphore m_release;
};
