/*
 * Checks which mounts are listed as volumes, under which names, and how a volume is unmounted.
 * Tests with a FakeVolumes first fill its fixed mount list, then pass its environment to the
 * service and compare the returned volumes, or the recorded desktop requests and runs of umount.
 * Mounts reach the list in two ways, by being visible to the user or by lying in a volume folder,
 * and the tests cover both. Those that ask the real system check only what does not depend on its
 * particular mounts.
 */
#include "FakeVolumes.h"
#include "Models/AppLanguage.h"
#include "Services/Volumes/FileSystemVolumes.h"
#include "HangBound.h"

#include <QTest>
#include <future>
#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

// rootPath is the part of the source file system that is mounted: / for the whole of it, a folder
// for a bind mount. fsType keeps its default, so the test of network shares sets it itself.
UnixMount mount(const QString &path, const QString &device, const QString &label, bool userVisible,
                bool systemInternal = false, const QString &rootPath = QStringLiteral("/"))
{
    UnixMount m;
    m.mountPath = path;
    m.devicePath = device;
    m.label = label;
    // The guess for the root differs from the / that the tests expect when it has no label, so a
    // name taken from here would be noticed.
    m.guessedName = path == QLatin1String("/") ? QStringLiteral("Filesystem root") : Paths::lastComponent(path);
    m.userVisible = userVisible;
    m.systemInternal = systemInternal;
    m.rootPath = rootPath;
    return m;
}

std::string describe(const QList<MountedVolume> &volumes)
{
    std::string text;
    for (const MountedVolume &v : volumes)
        text += (v.name + " @ " + v.url + (v.isRoot ? " root" : "") + (v.canUnmount ? " unmountable" : "") + "\n").toStdString();
    return text;
}

bool underSystemFolder(const QString &path)
{
    for (const char *folder : {"/proc", "/sys", "/dev", "/boot", "/run"}) {
        const QString f = QString::fromLatin1(folder);
        // The added slash keeps a folder such as /devices from matching /dev. /run/media/ is
        // excepted because desktops mount removable media there: /run/user/1000 is a system path,
        // /run/media/u/usb is not.
        if ((path == f || path.startsWith(f + QLatin1Char('/'))) && !path.startsWith(QLatin1String("/run/media/")))
            return true;
    }
    return false;
}

} // namespace

TEST(ListBrowsableVolumes, OnlyUserVisibleMountsRootFirstThenByName)
{
    FakeVolumes fake;
    // Without volume folders a mount gets into the list only by being the root or visible to the
    // user.
    fake.environment.volumeFolders.clear();
    // Ten mounts, six expected. /boot, /proc, /run/user/1000 and the overlay are not visible to
    // the user; neither is the root, but it is listed all the same. The label of usb is trimmed to
    // Stick, backup and alpha go by their last path component, and /media/u/Alpha2/ loses its
    // slash.
    fake.table.fixed = {
        mount("/media/u/usb", "/dev/sdb1", " Stick \n", true),
        mount("/", "/dev/sda2", "Debian", false, true),
        mount("/boot", "/dev/sda1", "boot", false, true),
        mount("/proc", "proc", "", false, true),
        mount("/run/user/1000", "tmpfs", "", false, true),
        mount("/var/lib/docker/overlay2/x/merged", "overlay", "", false),
        mount("/media/u/backup", "/dev/sdc1", "", true),
        mount("/media/u/alpha", "/dev/sdd1", "", true),
        mount("/media/u/Alpha2/", "/dev/sde1", "Alpha", true),
        // A container's bind mount of a project folder into the home folder: the desktop shows it,
        // but it is no volume of its own.
        mount("/home/u/project", "/dev/vdb", "", true, false, "/srv/project"),
    };
    const QList<MountedVolume> volumes = FileSystemService::listBrowsableVolumes(fake.environment);
    ASSERT_EQ(volumes.size(), 6) << describe(volumes);
    EXPECT_EQ(volumes[0], (MountedVolume{"Debian", "/", true, false}));
    // "alpha" and "Alpha" compare equal and may come in either order.
    QStringList alphas{volumes[1].name, volumes[2].name};
    alphas.sort();
    EXPECT_EQ(alphas, (QStringList{"Alpha", "alpha"})) << describe(volumes);
    EXPECT_EQ(volumes[3], (MountedVolume{"backup", "/media/u/backup", false, true}));
    // Mounted from /srv/project and not from the top of its file system, so it is listed without
    // being offered for unmounting.
    EXPECT_EQ(volumes[4], (MountedVolume{"project", "/home/u/project", false, false}));
    // Last, although a capital S comes before small letters in byte order: the names are compared
    // without regard to case.
    EXPECT_EQ(volumes[5], (MountedVolume{"Stick", "/media/u/usb", false, true}));
    for (const MountedVolume &v : volumes) {
        if (v.name == QLatin1String("Alpha")) {
            EXPECT_EQ(v.url, "/media/u/Alpha2");
        }
    }
}

TEST(ListBrowsableVolumes, RootIsAlwaysListedAndNamedByItsLabelOrSlash)
{
    struct Row {
        const char *what;
        QList<UnixMount> mounts;
        QString rootName;
    };
    // The name is the trimmed label of the last mount at /, or / if that is empty. In the last row
    // Early belongs to the covered mount and must not be used, even though the mount on top has no
    // label.
    const Row rows[] = {
        {"no mounts at all", {}, "/"},
        {"root without a label", {mount("/", "/dev/vda", "", false, true)}, "/"},
        {"root with a label", {mount("/", "/dev/vda", "System", false, true)}, "System"},
        {"an empty label", {mount("/", "/dev/vda", " \n", false, true)}, "/"},
        // The mount that is visible at "/" is the one mounted last.
        {"over-mounted root", {mount("/", "rootfs", "Early", false, true), mount("/", "/dev/vda", "", false, true)}, "/"},
    };
    for (const Row &row : rows) {
        FakeVolumes fake;
        fake.table.fixed = row.mounts;
        const QList<MountedVolume> volumes = FileSystemService::listBrowsableVolumes(fake.environment);
        ASSERT_EQ(volumes.size(), 1) << row.what << "\n" << describe(volumes);
        EXPECT_EQ(volumes[0], (MountedVolume{row.rootName, "/", true, false})) << row.what;
    }
}

TEST(ListBrowsableVolumes, MountsRightInTheVolumeFolders)
{
    FakeVolumes fake;
    TestDir &dir = fake.dir;
    // Of these entries only Data and the target of link are listed. plain and notes.txt are not
    // mounts, .hidden is a mount but hidden, ram is marked as system internal, and rootlink leads
    // to the root, which must not appear twice.
    dir.folder("media/Data");
    dir.folder("media/plain");
    dir.folder("media/.hidden");
    dir.folder("media/ram");
    dir.file("media/notes.txt");
    dir.symlink("media/rootlink", "/");
    // The link is followed: the volume appears under elsewhere/disk, not under the path of the
    // link.
    dir.symlink("media/link", dir.folder("elsewhere/disk"));
    fake.table.fixed = {
        mount("/", "/dev/vda", "", false, true),
        mount(dir("media/Data"), "/dev/sdb1", "", false),
        mount(dir("media/.hidden"), "/dev/sdc1", "", false),
        mount(dir("media/ram"), "tmpfs", "", false, true),
        mount(dir("elsewhere/disk"), "/dev/sdd1", "External", false),
    };
    const QList<MountedVolume> volumes = FileSystemService::listBrowsableVolumes(fake.environment);
    const QList<MountedVolume> expected = {
        {"/", "/", true, false},
        // Not shown by the desktop, so not offered for unmounting either.
        {"Data", dir("media/Data"), false, false},
        {"External", dir("elsewhere/disk"), false, false},
    };
    EXPECT_EQ(volumes, expected) << describe(volumes);
}

// A share of another machine has no label: it is named by where it comes from.
TEST(ListBrowsableVolumes, NetworkSharesAreNamedByTheirSource)
{
    FakeVolumes fake;
    fake.dir.folder("media/nfs");
    // The expected name is the source server:/export, not the last path component export. The file
    // system type marks a mount as a share.
    UnixMount nfs = mount("/mnt/export", "server:/export", "", true);
    nfs.fsType = "nfs4";
    UnixMount smb = mount("/media/u/music", "//nas/music", "", true);
    smb.fsType = "cifs";
    UnixMount sshfs = mount("/media/u/remote", "me@host:/home/me", "", true);
    sshfs.fsType = "fuse.sshfs";
    UnixMount labelled = mount("/media/u/disk", "/dev/sdb1", "Photos", true);
    // Not visible to the user: it is found through the volume folder and must be named by the same
    // rule.
    UnixMount inFolder = mount(fake.dir("media/nfs"), "10.0.0.2:/srv", "", false);
    inFolder.fsType = "nfs";
    fake.table.fixed = {mount("/", "/dev/vda", "", false, true), nfs, smb, sshfs, labelled, inFolder};

    QStringList names;
    for (const MountedVolume &v : FileSystemService::listBrowsableVolumes(fake.environment))
        names << v.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{"/", "//nas/music", "10.0.0.2:/srv", "Photos", "me@host:/home/me", "server:/export"}));
}

// A dead network mount in a volume folder stalls every look at it: the list leaves it out after
// its time box instead of waiting with it, and the other volumes are still listed.
TEST(ListBrowsableVolumes, ADeadMountInAVolumeFolderCannotStallTheList)
{
    FakeVolumes fake;
    TestDir &dir = fake.dir;
    dir.folder("media/Data");
    dir.symlink("media/dead-link", dir.folder("elsewhere/dead"));
    dir.folder("hung-folder");
    fake.environment.volumeFolders << dir("hung-folder");
    fake.table.fixed = {
        mount("/", "/dev/vda", "", false, true),
        mount(dir("media/Data"), "/dev/sdb1", "", false),
        mount(dir("elsewhere/dead"), "nas:/gone", "", false),
    };

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The shared future is copied into the lambda, so several probes can wait on it at once. The
    // 20 seconds only bound the wait in case nothing releases them, and are far beyond the probe
    // timeout of 2.
    const auto stall = [released] { released.wait_for(std::chrono::seconds(20)); };
    // The original functions are copied before they are replaced; a replacement that called
    // through the environment would call itself. The lambdas capture by value because a stalled
    // probe can outlast the call that started it.
    const auto read = fake.environment.readVolumeFolder;
    const auto resolve = fake.environment.resolveLink;
    const QString hung = dir("hung-folder"), deadLink = dir("media/dead-link");
    fake.environment.readVolumeFolder = [=](const QString &folder) {
        if (folder == hung)
            stall();
        return read(folder);
    };
    fake.environment.resolveLink = [=](const QString &path) {
        if (path == deadLink || path == hung)
            stall();
        return resolve(path);
    };
    // The folders that answer do so well within it, however busy the machine; the dead ones never do.
    fake.environment.probeTimeout = std::chrono::seconds(2);

    // Data is kept although it lies in the same folder as the dead link: one dead entry does not
    // cost its neighbours.
    const QList<MountedVolume> first = FileSystemService::listBrowsableVolumes(fake.environment);
    const QList<MountedVolume> expected = {{"/", "/", true, false}, {"Data", dir("media/Data"), false, false}};
    EXPECT_EQ(first, expected) << describe(first);
    // Asked again while the dead mount still hangs: no second thread waits on it.
    EXPECT_EQ(FileSystemService::listBrowsableVolumes(fake.environment), expected);
    // Lets the stalled probes go now instead of holding their threads for the rest of the 20
    // seconds.
    release.set_value();
}

TEST(ListBrowsableVolumes, ThisMachineListsTheRootFirstAndOffersNoSystemMount)
{
    // The real mounts differ between machines, so only general rules are checked: the root comes
    // first and once, and no system folder follows.
    const QList<MountedVolume> volumes = FileSystemService::listBrowsableVolumes();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes[0].url, "/") << describe(volumes);
    EXPECT_TRUE(volumes[0].isRoot);
    EXPECT_FALSE(volumes[0].canUnmount);
    for (const MountedVolume &v : volumes.mid(1)) {
        EXPECT_NE(v.url, "/") << describe(volumes);
        EXPECT_FALSE(underSystemFolder(v.url)) << describe(volumes);
    }
}

TEST(ListBrowsableVolumes, NoCloudDrive)
{
    EXPECT_EQ(FileSystemService::iCloudDriveURL(), std::nullopt);
}

TEST(UnmountAndEject, RefusesEverythingNotOfferedForUnmounting)
{
    FakeVolumes fake;
    fake.table.fixed = {
        mount("/", "/dev/vda", "", false, true),
        mount("/boot", "/dev/vda1", "", false, true),
        mount("/home/u/project", "/dev/vdb", "", true, false, "/srv/project"),
        mount("/media/u/usb", "/dev/sdb1", "", true),
    };
    // If the text were missing, the comparison below could match on the bare key.
    ASSERT_NE(AppLanguages::localized("volume.unmount_refused"), "volume.unmount_refused");
    // In turn: the root, a system mount, a mount of only part of its file system, a path where
    // nothing is mounted, and a folder that merely contains a mount. The path has to name an
    // offered volume itself.
    for (const char *path : {"/", "/boot", "/home/u/project", "/media/u/gone", "/media/u"}) {
        try {
            FileSystemService::unmountAndEject(path, fake.environment);
            ADD_FAILURE() << "unmounted " << path;
        } catch (const VolumeError &error) {
            EXPECT_EQ(error.message(), AppLanguages::localized("volume.unmount_refused").arg(path));
        }
    }
    // The refusal has to come before the desktop is asked or a tool is run.
    EXPECT_TRUE(fake.table.desktopRequests().isEmpty());
    EXPECT_TRUE(fake.calls().isEmpty());
}

TEST(UnmountAndEject, ThroughTheDesktopElseWithUmount)
{
    struct Row {
        const char *what;
        DesktopUnmount desktop;
        QByteArray umountStatus, umountError;
        QString error;       // empty: succeeds
        QStringList umounts; // the runs of umount
    };
    const QString failed = AppLanguages::localized("volume.unmount_failed");
    ASSERT_NE(failed, "volume.unmount_failed");
    // Only the empty desktop answer leads to umount; a failure reported by the desktop is final.
    // An error text is passed on without its newline, and the general message stands in when there
    // is none. The -- keeps a path from being taken for an option.
    const Row rows[] = {
        {"desktop unmounts", {DesktopUnmount::Result::unmounted, {}}, "0", {}, {}, {}},
        {"desktop fails", {DesktopUnmount::Result::failed, "Target is busy"}, "0", {}, "Target is busy", {}},
        {"desktop fails silently", {DesktopUnmount::Result::failed, {}}, "0", {}, failed, {}},
        {"umount", {}, "0", {}, {}, {"umount -- /media/u/My Stick"}},
        {"umount fails", {}, "32", "umount: /media/u/My Stick: target is busy.\n", "umount: /media/u/My Stick: target is busy.",
         {"umount -- /media/u/My Stick"}},
        {"umount fails silently", {}, "1", {}, failed, {"umount -- /media/u/My Stick"}},
    };
    for (const Row &row : rows) {
        FakeVolumes fake;
        fake.table.fixed = {mount("/media/u/My Stick", "/dev/sdb1", "", true)};
        fake.table.desktopAnswer = row.desktop;
        fake.toolFile("umount-status", row.umountStatus);
        if (!row.umountError.isEmpty())
            fake.toolFile("umount-stderr", row.umountError);
        QString error;
        try {
            // The path is given with a trailing slash, while the desktop request and the umount
            // run are expected without it.
            FileSystemService::unmountAndEject("/media/u/My Stick/", fake.environment);
        } catch (const VolumeError &e) {
            error = e.message();
        }
        EXPECT_EQ(error, row.error) << row.what;
        EXPECT_EQ(fake.table.desktopRequests(), QStringList{"/media/u/My Stick"}) << row.what;
        EXPECT_EQ(fake.calls(), row.umounts) << row.what;
    }
}

// The desktop answers on the main thread; a worker asking must get its answer while the main
// thread runs its event loop, and a path the desktop has no mount for must fall through.
TEST(GioMountTable, UnmountWithoutADesktopMountFallsThrough)
{
    const MountTable &table = MountTable::system();
    const QString path = QStringLiteral("/nonexistent/quorin-volume");
    // Asked from the main thread itself, where waiting for that same thread to answer would never
    // end.
    EXPECT_EQ(table.unmountThroughDesktop(path).result, DesktopUnmount::Result::noDesktopMount);

    QFuture<DesktopUnmount> answer = QtConcurrent::run([&table, path] { return table.unmountThroughDesktop(path); });
    // This wait runs the event loop, which the worker needs for its answer. Calling result()
    // straight away would block the main thread and with it the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, HangBound::milliseconds));
    EXPECT_EQ(answer.result().result, DesktopUnmount::Result::noDesktopMount);
}
