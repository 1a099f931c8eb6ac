/*
 * Builds the list of applications offered for a file and keeps the choices made before. A file is
 * reduced to a key for its kind, and that key selects one list of application paths in a single
 * stored dictionary. Looking up applications merges this list with the desktop's candidates;
 * remembering a choice rewrites the list and stores the whole dictionary again. Paths are
 * standardized on both ways, because they are compared as plain strings.
 */
#include "Features/Navigation/OpenWithSupport.h"

#include "Models/Paths.h"
#include "Platform/SettingsStore.h"
#include "Services/Listing/FileSystemPosix.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace OpenWithSupport {

namespace {
const QString recentKey = QStringLiteral("openWithRecentByExtension");

// The whole stored dictionary; empty when it is not, as a whole, a dictionary of string lists.
QJsonObject loadAllRecent()
{
    const auto stored = SettingsStore::shared().object(recentKey);
    if (!stored)
        return {};
    // One malformed entry discards everything: if "txt" holds a list of strings but "md" holds a
    // number, the result is empty for both. The next remembered choice then replaces the stored
    // value.
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().isArray())
            return {};
        for (const QJsonValue &v : it.value().toArray())
            if (!v.isString())
                return {};
    }
    return *stored;
}
} // namespace

QString preferenceKey(const QString &filePath)
{
    if (FileSystemPosix::isDirectory(filePath))
        return QStringLiteral("/");
    // Only the last component counts, so a dot in a parent folder's name does not pass for an
    // extension.
    const QString extension = Paths::extension(Paths::lastComponent(filePath)).toLower();
    return extension.isEmpty() ? QStringLiteral(".") : extension;
}

QStringList loadRecentPaths(const QString &key)
{
    QStringList paths;
    for (const QJsonValue &v : loadAllRecent().value(key).toArray())
        paths << v.toString();
    return paths;
}

// Example: the desktop lists A, B, C with B as default, and the remembered paths are C, X. The
// order becomes C, B, A; X is skipped because it is not listed.
QList<OpenWithApp> ordered(const DesktopApplications::Candidates &candidates, const QStringList &recentPaths)
{
    QHash<QString, QString> names; // path → name; the first listing of a path wins
    QStringList listed;
    for (const DesktopApplications::Application &app : candidates.all) {
        const QString path = Paths::standardized(app.path);
        if (!names.contains(path)) {
            names.insert(path, app.name);
            listed << path;
        }
    }
    if (listed.isEmpty())
        return {};
    QStringList recent;
    for (const QString &path : recentPaths)
        if (names.contains(path) && !recent.contains(path))
            recent << path;
    const std::optional<QString> byDefault = candidates.defaultPath ? std::optional(Paths::standardized(*candidates.defaultPath)) : std::nullopt;

    QStringList order = recent;
    if (byDefault && names.contains(*byDefault) && !order.contains(*byDefault))
        order << *byDefault;
    for (const QString &path : listed)
        if (!order.contains(path))
            order << path;

    QList<OpenWithApp> apps;
    for (const QString &path : order) {
        const QString name = names.value(path).trimmed();
        // A blank name falls back to the last component of the path. Without a default the
        // optional is empty and equals no path, so no row is marked.
        apps.append({path, name.isEmpty() ? Paths::lastComponent(path) : name, byDefault == path, recent.contains(path)});
    }
    return apps;
}

QList<OpenWithApp> applications(const QString &filePath)
{
    return ordered(DesktopApplications::forFile(filePath), loadRecentPaths(preferenceKey(filePath)));
}

void rememberChoice(const QString &appPath, const QString &filePath)
{
    const QString key = preferenceKey(filePath);
    const QString path = Paths::standardized(appPath);
    QJsonObject all = loadAllRecent();
    QStringList list;
    // The earlier mention is left out before the path goes to the front, so choosing C from A, B,
    // C gives C, A, B without a duplicate.
    for (const QJsonValue &v : all.value(key).toArray())
        if (v.toString() != path)
            list << v.toString();
    list.prepend(path);
    if (list.size() > recentLimit)
        list.resize(recentLimit);
    // This also covers the path just added: an application that no longer exists is not
    // remembered.
    list.removeIf([](const QString &p) { return !FileSystemPosix::itemExists(p); });
    all.insert(key, QJsonArray::fromStringList(list));
    SettingsStore::shared().set(recentKey, all);
}

} // namespace OpenWithSupport
