#include "Platform/QuietWrites.h"

#include "Platform/PrivateFileWriter.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace QuietWrites {

namespace {

struct Registry {
    QMutex lock; // guards files
    QHash<QString, int> files; // absolute path → number of registrations
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The folder's path with a closing "/", also for the root.
QString folderPrefix(const QString &folder)
{
    QString prefix = absolute(folder);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return prefix;
}

} // namespace

void add(const QString &filePath)
{
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    ++r.files[absolute(filePath)];
}

void remove(const QString &filePath)
{
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    const auto it = r.files.find(absolute(filePath));
    if (it != r.files.end() && --*it <= 0)
        r.files.erase(it);
}

bool anyIn(const QString &folder)
{
    const QString prefix = folderPrefix(folder);
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    for (auto it = r.files.cbegin(); it != r.files.cend(); ++it)
        if (it.key().startsWith(prefix) && it.key().indexOf(QLatin1Char('/'), prefix.size()) < 0)
            return true;
    return false;
}

Item classify(const QString &folder, const QString &name)
{
    const QString path = folderPrefix(folder) + name;
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    for (auto it = r.files.cbegin(); it != r.files.cend(); ++it) {
        if (it.key() == path)
            return Item::file;
        if (PrivateFileWriter::temporaryPathFor(it.key()) == path)
            return Item::temporary;
    }
    return Item::other;
}

} // namespace QuietWrites
