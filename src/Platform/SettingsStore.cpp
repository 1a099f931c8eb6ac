/*
 * Holds the settings as JSON objects in memory and rewrites the whole file concerned when a value
 * changes. One key lives in a file of its own beside the settings file, read at its first use.
 * Both objects are guarded by m_mutex: methods ending in Locked expect the caller to hold it, and
 * messages are built after its release because translating them reads settings again. A settings
 * file that cannot be read at construction is renamed out of the way or, failing that, left
 * unwritten. An empty path gives a store in memory only.
 */
#include "Platform/SettingsStore.h"

#include "Models/AppLanguage.h"
#include "Platform/PrivateFileWriter.h"
#include "Platform/QuietWrites.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
// Also the name of the key's own file, less ".json": with another text here, the existing file
// would no longer be found.
const QString accessMemoryKey = QStringLiteral("fileAccessMemory.v1");

// Returned by reference so that replaceShared can assign to it; hold sharedSlotMutex while using
// it.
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

// Loading takes no lock, as no other thread can have the store yet. The file in m_filePath may end
// up renamed by this.
SettingsStore::SettingsStore(const QString &filePath)
    : m_filePath(filePath)
{
    load();
    if (!m_filePath.isEmpty()) {
        QuietWrites::add(m_filePath);
        QuietWrites::add(apartFilePath());
    }
}

// Registrations are counted, so each one made by the constructor is given back once, under the
// same path.
SettingsStore::~SettingsStore()
{
    if (!m_filePath.isEmpty()) {
        QuietWrites::remove(m_filePath);
        QuietWrites::remove(apartFilePath());
    }
}

bool SettingsStore::isApart(const QString &key)
{
    return key == accessMemoryKey;
}

// For "/a/settings.json" the last slash is at 2, so left(3) keeps "/a/" and the result is
// "/a/fileAccessMemory.v1.json". Without a slash the index is -1 and the name stands alone,
// relative to the working folder.
QString SettingsStore::apartFilePath() const
{
    const qsizetype slash = m_filePath.lastIndexOf(QLatin1Char('/'));
    return m_filePath.left(slash + 1) + accessMemoryKey + QStringLiteral(".json");
}

void SettingsStore::loadApartLocked()
{
    if (m_apartLoaded)
        return;
    // Set before the read, so that a missing or damaged file is not tried again at every access.
    m_apartLoaded = true;
    bool found = false;
    if (!m_filePath.isEmpty()) {
        struct stat st;
        const QString path = apartFilePath();
        // Only a plain file is read (a pipe would hang); a damaged one is a cache lost, no more.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            found = true;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
                if (doc.isObject())
                    m_apart = doc.object();
            }
        }
    }
    // A settings file of an earlier version held these keys itself: they move to their own file.
    bool moved = false;
    for (const QString &key : {accessMemoryKey}) {
        if (!m_values.contains(key))
            continue;
        // Taken out of m_values in both cases: when the key's own file exists, even a damaged one,
        // the old copy is dropped instead of replacing what that file holds.
        const QJsonValue value = m_values.take(key);
        if (!found)
            m_apart.insert(key, value);
        moved = true;
    }
    if (!moved)
        return;
    if (!found)
        writeApartLocked();
    // Shrunk only once the records are safe in their own file.
    if (m_lastWriteError.isEmpty())
        writeLocked();
}

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quorin/settings.json");
}

// The reference does not keep the store alive; the slot does. Code that may outlast a
// replaceShared should hold sharedHandle instead.
SettingsStore &SettingsStore::shared()
{
    return *sharedHandle();
}

std::shared_ptr<SettingsStore> SettingsStore::sharedHandle()
{
    QMutexLocker lock(&sharedSlotMutex());
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<SettingsStore>(defaultFilePath());
    return slot;
}

// Hands the old store back, so that its destructor does not run under the slot's mutex. After a
// null store, the next sharedHandle makes a default one again.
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
    const QByteArray encoded = QFile::encodeName(m_filePath);
    struct stat st;
    // stat follows links, so a link to a settings file elsewhere is accepted, and one that points
    // nowhere counts as a first start.
    if (::stat(encoded.constData(), &st) != 0) {
        // No file yet is a first start; anything else leaves a file we cannot judge.
        if (errno != ENOENT)
            keepAside(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // A folder or a device in the file's place is no settings file, and opening a pipe would hang.
    if (!S_ISREG(st.st_mode)) {
        keepAside(QStringLiteral("not a file"));
        return;
    }
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        keepAside(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // A read that fails midway still returns the bytes it got, so the error state has to be asked
    // for separately.
    if (file.error() != QFileDevice::NoError) {
        keepAside(file.errorString());
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        keepAside(QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
        return;
    }
    if (!doc.isObject()) {
        keepAside(QStringLiteral("not a JSON object"));
        return;
    }
    // Reached only with a complete object; every earlier return leaves m_values empty.
    m_values = doc.object();
}

// Moves the unreadable file out of the way under a dated name, so that the user's bookmarks and
// profiles in it can still be recovered by hand. When even that fails, the file stays and the
// store keeps its settings in memory only.
void SettingsStore::keepAside(const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_filePath + QStringLiteral(".broken-") + stamp;
    // rename would silently replace an existing target, so a free name is looked for: base, then
    // base-2, base-3 and so on. lstat counts a link that points nowhere as taken too.
    QString target = base;
    struct stat st;
    for (int n = 2; ::lstat(QFile::encodeName(target).constData(), &st) == 0; ++n)
        target = base + QStringLiteral("-%1").arg(n);
    StartupProblem problem{reason, QString(), QString()};
    if (std::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(target).constData()) == 0) {
        problem.keptAs = target;
    } else {
        problem.renameError = QString::fromLocal8Bit(std::strerror(errno));
        // m_values is empty now, so without this flag the next set would overwrite the unreadable
        // file with a single key.
        m_writesRefused = true;
    }
    m_startupProblem = problem;
}

std::optional<QString> SettingsStore::takeStartupProblem()
{
    std::optional<StartupProblem> problem;
    {
        QMutexLocker lock(&m_mutex);
        // Swapped out, so the problem is reported once and a second call returns nothing.
        problem.swap(m_startupProblem);
    }
    if (!problem)
        return std::nullopt;
    // Looked up without the lock: the language is itself a setting of the shared store.
    if (!problem->keptAs.isEmpty())
        return AppLanguages::localized(QStringLiteral("settings.kept_aside")).arg(problem->reason, problem->keptAs);
    return AppLanguages::localized(QStringLiteral("settings.not_saved"))
        .arg(m_filePath, problem->reason, problem->renameError);
}

bool SettingsStore::contains(const QString &key) const
{
    return !value(key).isUndefined();
}

// A missing key gives an undefined value. The const_cast is needed because the first read of the
// apart key loads its file and may even write both files to move old records.
QJsonValue SettingsStore::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    if (isApart(key)) {
        const_cast<SettingsStore *>(this)->loadApartLocked();
        return m_apart.value(key);
    }
    return m_values.value(key);
}

// Like the getters below, it converts nothing: a stored string "true" gives none, just as a
// missing key does.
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
    // QJsonValue has one number type, so whole numbers pass this test as well.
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
    std::optional<QString> failure;
    {
        QMutexLocker lock(&m_mutex);
        const bool apart = isApart(key);
        if (apart)
            loadApartLocked();
        QJsonObject &values = apart ? m_apart : m_values;
        // Setting what is already there ends here without a write.
        const auto it = values.constFind(key);
        if (it != values.constEnd() && *it == value && it->type() == value.type())
            return;
        // The value stays in memory even if the write fails; as a write carries the whole object,
        // the next successful one saves it too.
        values.insert(key, value);
        failure = apart ? writeApartLocked() : writeLocked();
    }
    // Called after the block has released m_mutex, which reportFailure locks again.
    reportFailure(failure);
}

void SettingsStore::remove(const QString &key)
{
    std::optional<QString> failure;
    {
        QMutexLocker lock(&m_mutex);
        const bool apart = isApart(key);
        if (apart)
            loadApartLocked();
        QJsonObject &values = apart ? m_apart : m_values;
        if (!values.contains(key))
            return;
        values.remove(key);
        failure = apart ? writeApartLocked() : writeLocked();
    }
    reportFailure(failure);
}

void SettingsStore::setWriteFailureHandler(WriteFailureHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_onWriteFailure = std::move(handler);
}

void SettingsStore::reportFailure(const std::optional<QString> &reason)
{
    if (!reason)
        return;
    // Copied under the lock and called without it, so the handler may itself use the store.
    WriteFailureHandler handler;
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        handler = m_onWriteFailure;
        path = m_failedPath;
    }
    // Outside the lock: the language of the message is itself a setting.
    if (handler)
        handler(AppLanguages::localized(QStringLiteral("settings.write_failed")).arg(path, *reason));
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

std::optional<QString> SettingsStore::writeLocked()
{
    if (m_filePath.isEmpty())
        return std::nullopt;
    if (m_writesRefused) {
        // The user was told at start that changes will not be saved.
        m_lastWriteError = QStringLiteral("The settings file could not be read and is not written over");
        return std::nullopt;
    }
    return writeFileLocked(m_filePath, m_values);
}

// m_writesRefused is not asked here: it protects the settings file alone.
std::optional<QString> SettingsStore::writeApartLocked()
{
    if (m_filePath.isEmpty())
        return std::nullopt;
    return writeFileLocked(apartFilePath(), m_apart);
}

std::optional<QString> SettingsStore::writeFileLocked(const QString &path, const QJsonObject &values)
{
    // Only the first failure of a series is returned, so the user is not told at every change:
    // three failures in a row give the reason, then nothing twice. A success clears the error, and
    // the next failure is reported again.
    const bool wasFailing = !m_lastWriteError.isEmpty();
    if (auto failed = PrivateFileWriter::write(path, QJsonDocument(values).toJson(QJsonDocument::Indented))) {
        m_lastWriteError = *failed;
        m_failedPath = path;
        if (wasFailing)
            return std::nullopt;
        return *failed;
    }
    m_lastWriteError.clear();
    // Counts successful writes of either file.
    ++m_writeCount;
    return std::nullopt;
}
