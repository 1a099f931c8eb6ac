#include "Platform/QuietWrites.h"

#include "Platform/PrivateFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace QuietWrites {

namespace {

struct Registry {
    QMutex lock; // guards files
    QHash<QString, int> files; // absolute path → number of registrations
};

// Never destroyed: stores held by static objects (the shared settings store among them) leave
// the registry in their destructors, which may run after any static of this file would be gone.
Registry &registry()
{
    static Registry *const r = new Registry;
    return *r;
}

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The folder with its links resolved, so that a pane on the folder by another way in still finds
// the file; as it is spelt when it does not exist (yet).
QString resolvedFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? absolute(folder) : canonical;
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

QHash<QByteArray, Item> itemsIn(const QString &folder)
{
    const QString wanted = resolvedFolder(folder);
    QHash<QByteArray, Item> items;
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    for (auto it = r.files.cbegin(); it != r.files.cend(); ++it) {
        const QFileInfo file(it.key());
        if (resolvedFolder(file.absolutePath()) != wanted)
            continue;
        items.insert(QFile::encodeName(file.fileName()), Item::file);
        items.insert(QFile::encodeName(QFileInfo(PrivateFileWriter::temporaryPathFor(it.key())).fileName()),
                     Item::temporary);
    }
    return items;
}

} // namespace QuietWrites
