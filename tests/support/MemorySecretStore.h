// A secret store in memory for tests of what the keyring keeps: a map under a lock, which can be
// told to refuse saves as a keyring that is locked or absent does.
#pragma once

#include "Platform/SecretStore.h"

#include <QMutex>
#include <map>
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
