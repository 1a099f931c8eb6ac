// The user's settings: one JSON object in the config folder, written atomically on every change.
// Values keep their JSON type across a round trip; a typed read of a value of another type gives
// nothing, as if the key were absent. Thread-safe: every access takes the store's mutex.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

class SettingsStore {
public:
    // An empty path keeps the settings in memory only.
    explicit SettingsStore(const QString &filePath = QString());

    // The process-wide store at <config>/Quorin/settings.json, created on first use.
    static SettingsStore &shared();
    // Replaces the process-wide store (tests); returns the previous one.
    static std::shared_ptr<SettingsStore> replaceShared(std::shared_ptr<SettingsStore> store);
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const; // Undefined when absent
    std::optional<bool> boolean(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QJsonArray> array(const QString &key) const;
    std::optional<QJsonObject> object(const QString &key) const;

    // Stores the value and writes the file, unless the key already holds an equal value.
    void set(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    // How many times the file has been written since the store was created.
    int writeCount() const;
    // The message of the last failed write, empty when the last write succeeded.
    QString lastWriteError() const;

private:
    void load();
    void writeLocked(); // caller holds m_mutex

    mutable QMutex m_mutex; // guards every field below
    QString m_filePath;
    QJsonObject m_values;
    int m_writeCount = 0;
    QString m_lastWriteError;
};
