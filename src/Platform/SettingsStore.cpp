#include "Platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
std::shared_ptr<SettingsStore> &sharedSlot()
{
    static std::shared_ptr<SettingsStore> store;
    return store;
}
QMutex &sharedSlotMutex()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

SettingsStore::SettingsStore(const QString &filePath)
    : m_filePath(filePath)
{
    load();
}

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quorin/settings.json");
}

SettingsStore &SettingsStore::shared()
{
    QMutexLocker lock(&sharedSlotMutex());
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<SettingsStore>(defaultFilePath());
    return *slot;
}

std::shared_ptr<SettingsStore> SettingsStore::replaceShared(std::shared_ptr<SettingsStore> store)
{
    QMutexLocker lock(&sharedSlotMutex());
    auto previous = sharedSlot();
    sharedSlot() = std::move(store);
    return previous;
}

void SettingsStore::load()
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A damaged file reads as empty settings; it is replaced by the next write.
    if (doc.isObject())
        m_values = doc.object();
}

bool SettingsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QJsonValue SettingsStore::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

std::optional<bool> SettingsStore::boolean(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<double> SettingsStore::number(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonArray> SettingsStore::array(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

std::optional<QJsonObject> SettingsStore::object(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

void SettingsStore::set(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd() && *it == value && it->type() == value.type())
        return;
    m_values.insert(key, value);
    writeLocked();
}

void SettingsStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    writeLocked();
}

int SettingsStore::writeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeCount;
}

QString SettingsStore::lastWriteError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastWriteError;
}

void SettingsStore::writeLocked()
{
    if (m_filePath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastWriteError = file.errorString();
        return;
    }
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        m_lastWriteError = file.errorString();
        return;
    }
    m_lastWriteError.clear();
    ++m_writeCount;
}
