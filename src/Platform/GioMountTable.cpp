// GIO's headers name struct members "signals", which Qt defines as a macro: they come first.
#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/MountTable.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Flushing a slow stick before it is ejected can take minutes.
constexpr auto unmountDeadline = 5min;

QString fromFileName(const char *name)
{
    return name ? Paths::fromNative(QByteArray(name)) : QString();
}

// udev writes the bytes of a label that are unsafe in a file name as "\xHH".
QString decodeUdevName(const QString &name)
{
    const QByteArray bytes = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

// File-system labels by the device that holds them, from the links udev keeps.
QHash<QString, QString> labelsByDevice()
{
    QHash<QString, QString> labels;
    const QDir dir(QStringLiteral("/dev/disk/by-label"));
    const auto links = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty())
            labels.insert(device, decodeUdevName(link.fileName()));
    }
    return labels;
}

QString labelOf(const QString &devicePath, const QHash<QString, QString> &labels)
{
    if (labels.isEmpty() || !devicePath.startsWith(QLatin1String("/dev/")))
        return {};
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    return labels.value(canonical.isEmpty() ? devicePath : canonical);
}

// The answer of one unmount, handed from GIO's completion back to the worker that asked.
using UnmountReply = std::function<void(DesktopUnmount)>;

// Kept for the whole process from its first use on the main thread, so that it follows mounts as
// they come and go through the main thread's GLib context, which Qt's event loop runs.
GVolumeMonitor *volumeMonitor()
{
    static GVolumeMonitor *monitor = g_volume_monitor_get();
    return monitor;
}

// A new reference to the desktop's mount whose root is the path, or null.
GMount *desktopMountAt(const QString &path)
{
    GMount *found = nullptr;
    GList *mounts = g_volume_monitor_get_mounts(volumeMonitor());
    for (GList *item = mounts; item && !found; item = item->next) {
        GMount *mount = G_MOUNT(item->data);
        GFile *root = g_mount_get_root(mount);
        char *rootPath = g_file_get_path(root);
        if (rootPath && Paths::standardized(fromFileName(rootPath)) == path)
            found = G_MOUNT(g_object_ref(mount));
        g_free(rootPath);
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    return found;
}

template <gboolean (*Finish)(GMount *, GAsyncResult *, GError **)>
void whenDone(GObject *source, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<UnmountReply> reply(static_cast<UnmountReply *>(data));
    GError *error = nullptr;
    if (Finish(G_MOUNT(source), result, &error)) {
        (*reply)({DesktopUnmount::Result::unmounted, {}});
        return;
    }
    const QString message = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    (*reply)({DesktopUnmount::Result::failed, message});
}

// Main thread.
void startUnmount(const UnmountReply &reply, const QString &path)
{
    GMount *mount = desktopMountAt(path);
    if (!mount) {
        reply({});
        return;
    }
    // A desktop that never answers counts as a failure once the deadline passes; the first
    // answer wins, so a late completion changes nothing.
    QTimer::singleShot(unmountDeadline, QCoreApplication::instance(),
                       [reply] { reply({DesktopUnmount::Result::failed, {}}); });
    auto *holder = new UnmountReply(reply); // owned by the completion
    if (g_mount_can_eject(mount)) {
        g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                     &whenDone<g_mount_eject_with_operation_finish>, holder);
    } else if (g_mount_can_unmount(mount)) {
        g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                       &whenDone<g_mount_unmount_with_operation_finish>, holder);
    } else {
        delete holder;
        reply({});
    }
    g_object_unref(mount);
}

class GioMountTable final : public MountTable {
public:
    QList<UnixMount> mounts() const override
    {
        const QHash<QString, QString> labels = labelsByDevice();
        QList<UnixMount> result;
        GList *entries = g_unix_mounts_get(nullptr);
        for (GList *item = entries; item; item = item->next) {
            auto *entry = static_cast<GUnixMountEntry *>(item->data);
            UnixMount mount;
            mount.mountPath = fromFileName(g_unix_mount_get_mount_path(entry));
            mount.devicePath = fromFileName(g_unix_mount_get_device_path(entry));
            if (const char *root = g_unix_mount_get_root_path(entry))
                mount.rootPath = fromFileName(root);
            mount.fsType = QString::fromUtf8(g_unix_mount_get_fs_type(entry));
            char *name = g_unix_mount_guess_name(entry);
            mount.guessedName = QString::fromUtf8(name);
            g_free(name);
            mount.userVisible = g_unix_mount_guess_should_display(entry);
            mount.systemInternal = g_unix_mount_is_system_internal(entry);
            mount.label = labelOf(mount.devicePath, labels);
            result.append(mount);
            g_unix_mount_free(entry);
        }
        g_list_free(entries);
        return result;
    }

    DesktopUnmount unmountThroughDesktop(const QString &mountPath) const override
    {
        // GIO answers on the main thread's GLib context; without a GLib-driven main loop it would never answer.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            return {};
        const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
        if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
            return {};

        // Asked of the main thread like any worker's question; when nobody can answer (the
        // program quits, or the job asking ends with its owner, whose end waits for it) the
        // unmount counts as failed, so nothing is reported as ejected.
        const QString path = Paths::standardized(mountPath);
        const CancelToken *job = Jobs::currentToken();
        return Jobs::decide<DesktopUnmount>(
            app, job ? *job : CancelToken(), [path](const UnmountReply &reply) { startUnmount(reply, path); },
            {DesktopUnmount::Result::failed, {}});
    }
};

} // namespace

const MountTable &MountTable::system()
{
    static const GioMountTable table;
    return table;
}
