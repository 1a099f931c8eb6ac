// The user's settings: one JSON object in the config folder, written atomically on every change
// and readable by the user alone. The access memory's records, which can run to megabytes, are
// kept in a file of their own beside it (read when first asked for), so that changing a setting
// does not write them again. A file that cannot be read is kept aside, never overwritten.
// Values keep their JSON type across a round trip; a typed read of a value of another type gives
// nothing, as if the key were absent. Thread-safe: every access takes the store's mutex.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SettingsStore {
public:
    // An empty path keeps the settings in memory only.
    explicit SettingsStore(const QString &filePath = QString());
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // The process-wide store at <config>/Quorin/settings.json, created on first use.
    static SettingsStore &shared();
    // The same store held for a while: background work keeps it alive across a replacement.
    static std::shared_ptr<SettingsStore> sharedHandle();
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

    // How many times a file has been written since the store was created.
    int writeCount() const;
    // The message of the last failed write, empty when the last write succeeded.
    QString lastWriteError() const;
    // Called (on the writing thread, outside the store's lock) when a write fails after one that
    // did not, with the user-visible message: a failing disk is told once, not at every change.
    using WriteFailureHandler = std::function<void(const QString &message)>;
    void setWriteFailureHandler(WriteFailureHandler handler);

    // What went wrong when the file was read at start (a damaged file kept aside, or one that
    // could not even be kept aside), in the UI language; given once, absent afterwards. The
    // state object shows it in its error box.
    std::optional<QString> takeStartupProblem();

private:
    struct StartupProblem {
        QString reason;      // why the file could not be read
        QString keptAs;      // where it was put aside; empty when that failed too
        QString renameError; // why it could not be put aside
    };

    void load();
    void keepAside(const QString &reason);
    static bool isApart(const QString &key);
    QString apartFilePath() const;
    // Caller holds m_mutex: reads the file of the keys kept apart once, taking over what an
    // older settings file still holds of them.
    void loadApartLocked();
    // Caller holds m_mutex; return the reason to report when this write began a failure.
    std::optional<QString> writeLocked();
    std::optional<QString> writeApartLocked();
    std::optional<QString> writeFileLocked(const QString &path, const QJsonObject &values);
    // Without the lock: hands the user-visible message for a failure reason to the handler.
    void reportFailure(const std::optional<QString> &reason);

    mutable QMutex m_mutex; // guards every field below
    QString m_filePath;
    QJsonObject m_values;
    QJsonObject m_apart; // the keys kept in their own file
    bool m_apartLoaded = false;
    int m_writeCount = 0;
    QString m_lastWriteError;
    QString m_failedPath; // of the last failed write
    WriteFailureHandler m_onWriteFailure;
    // Set when a file that could not be read is still in place: it is never written over.
    bool m_writesRefused = false;
    std::optional<StartupProblem> m_startupProblem;
};
