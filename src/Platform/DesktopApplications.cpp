// GIO's headers name struct members "signals", which Qt defines as a macro: they come first.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "Platform/DesktopApplications.h"

#include "Models/AppLanguage.h"
#include "Models/Paths.h"
#include "Platform/ChildPathAlias.h"

#include <QMimeDatabase>
#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopApplications {

namespace {

// Enough of a file's head for the content sniffing of shared-mime-info.
constexpr qsizetype sniffBytes = 4096;

QByteArray headOf(const QByteArray &native)
{
    // Non-blocking, so that a FIFO that slipped past the type check cannot stall the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray data(sniffBytes, Qt::Uninitialized);
    const ssize_t got = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    // A failed read gives -1 and leaves no bytes; a file of 100 bytes shrinks the buffer from 4096
    // to 100.
    data.resize(got > 0 ? got : 0);
    return data;
}

QString contentTypeOf(const QString &path)
{
    const QByteArray native = Paths::toNative(path);
    struct stat st {};
    // Answered before the database is asked, since a folder named "photos.zip" would otherwise be
    // typed by its extension.
    if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return QStringLiteral("inode/directory");
    // After a failed stat the zeroed mode is not that of a regular file, so nothing is opened and
    // the name alone decides. Devices, sockets and FIFOs take the same way.
    const QByteArray head = S_ISREG(st.st_mode) ? headOf(native) : QByteArray();
    // By name and bytes only: the database never opens the file itself.
    return QMimeDatabase().mimeTypeForFileNameAndData(Paths::lastComponent(path), head).name();
}

QString pathOf(GAppInfo *info)
{
    // GAppInfo is an interface, and only a desktop entry has a file to name. The empty result
    // makes forFile() leave the application out.
    if (!G_IS_DESKTOP_APP_INFO(info))
        return {};
    const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    return file ? Paths::standardized(Paths::fromNative(QByteArray(file))) : QString();
}

QString messageOf(GError *error, const QString &fallback)
{
    // Copies the text and leaves the error to the caller, who still has to clear it. A null error
    // or a blank message gives the fallback.
    const QString text = error && error->message ? QString::fromUtf8(error->message).trimmed() : QString();
    return text.isEmpty() ? fallback : text;
}

GDesktopAppInfo *desktopEntry(const QString &appPath)
{
    // Null when the entry cannot be loaded; otherwise the caller owns the reference and must unref
    // it.
    return g_desktop_app_info_new_from_filename(Paths::toNative(appPath).constData());
}

QString notAnApplication(const QString &appPath)
{
    return AppLanguages::localized(QStringLiteral("launch.not_application")).arg(Paths::lastComponent(appPath));
}

bool inApplicationsFolder(const QString &path)
{
    // The user's data folder and each system one hold their entries in a subfolder named
    // "applications".
    QStringList folders{Paths::fromNative(QByteArray(g_get_user_data_dir()))};
    for (const char *const *dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        folders << Paths::fromNative(QByteArray(*dir));
    // The closing slash keeps the match to whole folder names:
    // "/usr/share/applications/kde/a.desktop" lies inside, "/usr/share/applications-old/a.desktop"
    // does not.
    for (const QString &folder : folders)
        if (path.startsWith(Paths::standardized(folder + QStringLiteral("/applications")) + QLatin1Char('/')))
            return true;
    return false;
}

} // namespace

Candidates forFile(const QString &filePath)
{
    const QByteArray type = contentTypeOf(filePath).toUtf8();
    Candidates candidates;
    // FALSE also accepts applications that take only local paths and no URIs. The returned
    // reference is owned here and released below.
    if (GAppInfo *byDefault = g_app_info_get_default_for_type(type.constData(), FALSE)) {
        const QString path = pathOf(byDefault);
        if (!path.isEmpty())
            candidates.defaultPath = path;
        g_object_unref(byDefault);
    }
    GList *all = g_app_info_get_all_for_type(type.constData());
    for (GList *item = all; item; item = item->next) {
        GAppInfo *info = G_APP_INFO(item->data);
        const QString path = pathOf(info);
        if (!path.isEmpty())
            candidates.all.append({path, QString::fromUtf8(g_app_info_get_name(info))});
    }
    // Frees the list together with the reference it holds on each entry; the paths and names were
    // already copied into QStrings.
    g_list_free_full(all, g_object_unref);
    return candidates;
}

std::optional<QString> openFile(const QString &appPath, const QString &filePath)
{
    GDesktopAppInfo *info = desktopEntry(appPath);
    if (!info)
        return notAnApplication(appPath);
    GError *error = nullptr;
    std::optional<QString> failure;
    // The file's exact bytes, percent-encoded: the application gets it as one argument, whatever
    // its name holds (spaces, quotes, a leading dash, shell characters, bytes that are not UTF-8).
    char *uri = g_filename_to_uri(Paths::toNative(Paths::standardized(filePath)).constData(), nullptr, &error);
    if (!uri) {
        failure = messageOf(error, notAnApplication(appPath));
    } else {
        // A list of one element on the stack, with no next or previous: GIO only reads it, so just
        // the URI needs freeing afterwards.
        GList uris{uri, nullptr, nullptr};
        if (!g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error))
            failure = messageOf(error, notAnApplication(appPath));
        g_free(uri);
    }
    // Does nothing when no error was set. It may come only after messageOf() has copied the text.
    g_clear_error(&error);
    g_object_unref(info);
    return failure;
}

bool isApplication(const QString &path)
{
    const QByteArray native = Paths::toNative(path);
    struct stat st {};
    // stat follows links, so a link to an executable counts, while a folder, whose execute bit
    // only means it may be entered, does not.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const bool executable = ::access(native.constData(), X_OK) == 0;
    // Installed entries usually lack the execute bit, so their place vouches for them: with mode
    // 0644 an entry in "/usr/share/applications" passes, the same file in a download folder does
    // not.
    if (path.endsWith(QLatin1String(".desktop")))
        return executable || inApplicationsFolder(Paths::standardized(path));
    return executable;
}

std::optional<QString> launch(const QString &appPath)
{
    // The same case-sensitive suffix test as in isApplication(), so both agree on what is a
    // desktop entry. GIO starts those; anything else is run directly as a program.
    if (appPath.endsWith(QLatin1String(".desktop"))) {
        GDesktopAppInfo *info = desktopEntry(appPath);
        if (!info)
            return notAnApplication(appPath);
        GError *error = nullptr;
        std::optional<QString> failure;
        if (!g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
            failure = messageOf(error, notAnApplication(appPath));
        g_clear_error(&error);
        g_object_unref(info);
        return failure;
    }
    // The links live until the child has started, which startDetached waits for.
    const ChildPathAlias program(appPath);
    const ChildPathAlias folder(Paths::deletingLastComponent(appPath));
    // An empty path means that no alias could be had for the program or its folder, so nothing is
    // started.
    if (program.path().isEmpty() || folder.path().isEmpty())
        return notAnApplication(appPath);
    QProcess process;
    process.setProgram(program.path());
    process.setWorkingDirectory(folder.path());
    // The detached program would otherwise inherit this process's output streams and write into
    // them.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}

} // namespace DesktopApplications
