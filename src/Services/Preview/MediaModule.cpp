#include "Services/Preview/MediaModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace MediaModule {

namespace {

constexpr const char *moduleFile = "/libquorin_media.so";

// The program's own folder, then the one above it (the tests and benchmarks run from folders
// below the program's): never a folder named by the environment, the build or the current directory.
QStringList candidates()
{
    QStringList paths;
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty())
        paths << programFolder + QLatin1String(moduleFile) << programFolder + QLatin1String("/..") + QLatin1String(moduleFile);
    return paths;
}

const Api *load()
{
    for (const QString &path : candidates()) {
        if (!QFileInfo(path).isFile())
            continue;
        // Kept loaded for the rest of the process: previews come back to it.
        QLibrary library(path);
        using Entry = const Api *(*)();
        if (const auto entry = reinterpret_cast<Entry>(library.resolve("quorin_media_api")))
            return entry();
    }
    return nullptr;
}

} // namespace

const Api *api()
{
    // A function-local static: loaded once, whichever thread asks first.
    static const Api *const loaded = load();
    return loaded;
}

} // namespace MediaModule
