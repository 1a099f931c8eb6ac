/*
 * Maps a document's extension to a library and a pair of C function names, opens that library at
 * most once per path, and calls it for the text. The one-argument extract only supplies the
 * default folders; the other goes from libraryFor through load to the two dlsym lookups. A step
 * that finds nothing ends the call with nullopt, so a caller can't tell an unknown extension from
 * an absent library. The table of open handles is the state the calls share.
 */
#include "Platform/LegacyDocumentText.h"

#include "Models/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace LegacyDocumentText {

namespace {

// The members point to string literals, so a returned copy stays valid for the whole run.
struct Library {
    const char *fileName;
    const char *extractFunction;
    const char *freeFunction;
};

std::optional<Library> libraryFor(const QString &path)
{
    const QString extension = Paths::extension(path).toLower();
    if (extension == QLatin1String("lwp"))
        return Library{"libQRNLegacyText.so", "quorin_extract_lwp", "quorin_free_legacy"};
    if (extension == QLatin1String("pub"))
        return Library{"libQRNLegacyText.so", "quorin_extract_pub", "quorin_free_legacy"};
    for (const char *e : {"jtd", "jtdc", "jtt", "jttc"})
        if (extension == QLatin1String(e))
            return Library{"libQRNJtd.so", "quorin_extract_jtd", "quorin_free_jtd"};
    return std::nullopt;
}

// A library stays loaded once opened. The lock guards the table of opened libraries.
std::mutex handlesLock;
QHash<QString, void *> &openedHandles()
{
    static QHash<QString, void *> handles;
    return handles;
}

// Returns the first handle it gets, in folder order. A file that is present but fails to open
// doesn't end the search; the next folder is still tried.
void *load(const char *fileName, const QStringList &folders)
{
    for (const QString &folder : folders) {
        // Only an absolute path to an installed file: never the loader's own search path.
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(fileName));
        if (!QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile())
            continue;
        // Held across the lookup, dlopen and the insert, so two threads asking for the same path
        // can't both open it.
        std::lock_guard lock(handlesLock);
        if (void *handle = openedHandles().value(path))
            return handle;
        if (void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
            openedHandles().insert(path, handle);
            return handle;
        }
    }
    return nullptr;
}

} // namespace

QStringList libraryFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // The path is empty while no application object exists; going on would make the second entry
    // start at the root.
    if (programFolder.isEmpty())
        return {};
    return {programFolder, QDir::cleanPath(programFolder + QStringLiteral("/../lib/quorin"))};
}

std::optional<QString> extract(const QString &path)
{
    return extract(path, libraryFolders());
}

std::optional<QString> extract(const QString &path, const QStringList &folders)
{
    const auto library = libraryFor(path);
    if (!library)
        return std::nullopt;
    void *handle = load(library->fileName, folders);
    if (!handle)
        return std::nullopt;
    using ExtractFunction = int (*)(const char *path, char **text);
    using FreeFunction = void (*)(char *text);
    const auto extractText = reinterpret_cast<ExtractFunction>(::dlsym(handle, library->extractFunction));
    const auto freeText = reinterpret_cast<FreeFunction>(::dlsym(handle, library->freeFunction));
    if (!extractText)
        return std::nullopt;

    char *text = nullptr;
    const int status = extractText(Paths::toNative(path).constData(), &text);
    std::optional<QString> result;
    // Status 0 with a null pointer still counts as a failure, while an empty string gives a
    // present but empty result. fromUtf8 copies, so the text can be freed right after.
    if (status == 0 && text)
        result = QString::fromUtf8(text);
    if (text && freeText) // the library owns its string: hand it back even after a failure
        freeText(text);
    return result;
}

} // namespace LegacyDocumentText
