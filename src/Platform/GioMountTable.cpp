// GIO's headers name struct members "signals", which Qt defines as a macro: they come first.
#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include "Models/Paths.h"
#include "Platform/MountTable.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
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

// One unmount handed to the main thread; the worker that asked waits on it.
struct UnmountWait {
    QMutex mutex; // guards every field below
    QWaitCondition finished;
    bool done = false; // also set when the worker gave up waiting, so that nothing starts late
    DesktopUnmount outcome;

    void finish(DesktopUnmount result)
    {
        QMutexLocker lock(&mutex);
        if (done)
            return;
        outcome = std::move(result);
        done = true;
        finished.wakeAll();
    }
};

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
    const std::unique_ptr<std::shared_ptr<UnmountWait>> wait(static_cast<std::shared_ptr<UnmountWait> *>(data));
    GError *error = nullptr;
    if (Finish(G_MOUNT(source), result, &error)) {
        (*wait)->finish({DesktopUnmount::Result::unmounted, {}});
        return;
    }
    const QString message = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    (*wait)->finish({DesktopUnmount::Result::failed, message});
}

// Main thread.
void startUnmount(const std::shared_ptr<UnmountWait> &wait, const QString &path)
{
    {
        QMutexLocker lock(&wait->mutex);
        if (wait->done)
            return;
    }
    GMount *mount = desktopMountAt(path);
    if (!mount) {
        wait->finish({});
        return;
    }
    auto *holder = new std::shared_ptr<UnmountWait>(wait); // owned by the completion
    if (g_mount_can_eject(mount)) {
        g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                     &whenDone<g_mount_eject_with_operation_finish>, holder);
    } else if (g_mount_can_unmount(mount)) {
        g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                       &whenDone<g_mount_unmount_with_operation_finish>, holder);
    } else {
        delete holder;
        wait->finish({});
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

        auto wait = std::make_shared<UnmountWait>();
        const QString path = Paths::standardized(mountPath);
        QMetaObject::invokeMethod(app, [wait, path] { startUnmount(wait, path); }, Qt::QueuedConnection);

        QMutexLocker lock(&wait->mutex);
        const QDeadlineTimer deadline(unmountDeadline);
        while (!wait->done) {
            if (!wait->finished.wait(&wait->mutex, deadline)) {
                wait->done = true;
                return {DesktopUnmount::Result::failed, {}};
            }
        }
        return wait->outcome;
    }
};

} // namespace

const MountTable &MountTable::system()
{
    static const GioMountTable table;
    return table;
}
