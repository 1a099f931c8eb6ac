/*
 * Checks how a disk image becomes a mounted folder and how a mounted folder leads back to its
 * image. A fake volume environment stands in for the system: small files placed in it make its
 * tool fail or behave specially, and the tool logs its calls. The mounting tests compare both the
 * outcome and that log, since the order of attach, mount and release matters as much as the
 * result. The lookup tests first mount an image in the same environment and then ask for the image
 * file behind various paths.
 */
#include "FakeVolumes.h"
#include "Models/AppLanguage.h"
#include "Services/Volumes/DiskImageMounter.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The order of the members matters: the image is created inside the fake's folder, so the fake has
// to be constructed first.
struct DiskImageFixture : ::testing::Test {
    FakeVolumes fake;
    QString image = fake.dir.file("images/My Disk.img", "image");
};

// A loop-setup call as the fake tool logs it, with IMAGE standing for the image's path.
QString setup(bool readOnly = false)
{
    return QStringLiteral("loop-setup --file IMAGE") + (readOnly ? " --read-only" : "");
}

} // namespace

TEST(DiskImageMounter, AttachSequenceAndMessages)
{
    // A row names the files that steer the fake tool, the result, and the exact calls in order. An
    // empty mount folder marks a row that must fail, and then the message is compared.
    struct Row {
        const char *what;
        QList<std::pair<QString, QByteArray>> toolFiles;
        QString mountedAt; // relative to the TestDir; empty: fails
        QString message;   // when it fails
        QStringList calls;
    };
    const QString mountFailed = AppLanguages::localized("disk.mount_failed");
    // Stops the test if the lookup merely hands back the key, because the rows that fall back to
    // this text would then compare against no real message.
    ASSERT_NE(mountFailed, "disk.mount_failed");
    // The image is attached for writing first and read-only second. When both fail, the second
    // attempt's output is the message, trimmed: "  \nError: second error\n\n" becomes "Error:
    // second error". Blank or undecodable output gives the general text instead. With partitions,
    // the next one is tried when the first cannot be mounted, so loop0p1 fails and loop0p2 is
    // used.
    const Row rows[] = {
        {"read-write", {}, "media/loop0", {}, {setup(), "mount --block-device /dev/loop0"}},
        {"read-only image",
         {{"loop-setup-fails-rw", "Error opening file: Permission denied\n"}},
         "media/loop0", {},
         {setup(), setup(true), "mount --block-device /dev/loop0"}},
        {"both attempts fail",
         {{"loop-setup-fails-rw", "first error"}, {"loop-setup-fails-ro", "  \nError: second error\n\n"}},
         {}, "Error: second error",
         {setup(), setup(true)}},
        {"both attempts fail silently",
         {{"loop-setup-fails-rw", ""}, {"loop-setup-fails-ro", " \n"}},
         {}, mountFailed,
         {setup(), setup(true)}},
        {"error output that is no UTF-8",
         {{"loop-setup-fails-rw", ""}, {"loop-setup-fails-ro", "\xff\xfe broken"}},
         {}, mountFailed,
         {setup(), setup(true)}},
        // A loop device whose file system cannot be mounted is given back before the next try.
        {"nothing to mount",
         {{"mount-fails", "Error mounting /dev/loop0: wrong fs type\n"}},
         {}, "Error mounting /dev/loop0: wrong fs type",
         {setup(), "mount --block-device /dev/loop0", "loop-delete --block-device /dev/loop0",
          setup(true), "mount --block-device /dev/loop0", "loop-delete --block-device /dev/loop0"}},
        {"partitioned image",
         {{"partitioned", ""}, {"mount-fails-loop0p1", "not a file system"}},
         "media/loop0p2", {},
         {setup(), "mount --block-device /dev/loop0p1", "mount --block-device /dev/loop0p2"}},
        // Someone else (the desktop's automounter) mounted it first: the second look finds it.
        {"mounted meanwhile",
         {{"mount-fails", "already mounted"}, {"mount-races", ""}},
         "media/loop0", {},
         {setup(), "mount --block-device /dev/loop0"}},
    };
    for (const Row &row : rows) {
        // A fake for each row keeps the call log and the loop devices of one row out of the next.
        FakeVolumes fake;
        const QString image = fake.dir.file("images/My Disk.img", "image");
        for (const auto &[name, content] : row.toolFiles)
            fake.toolFile(name, content);
        const DiskImageMounter::Outcome outcome = DiskImageMounter::mountPoint(image, fake.environment);
        // A failure must also leave the fake's block device folder empty, so every loop device set
        // up on the way has been given back.
        if (row.mountedAt.isEmpty()) {
            EXPECT_FALSE(outcome.isMounted()) << row.what;
            EXPECT_EQ(outcome.message, row.message) << row.what;
            EXPECT_TRUE(QDir(fake.dir("tool/sys/block")).isEmpty()) << row.what << ": a loop device was left behind";
        } else {
            EXPECT_TRUE(outcome.isMounted()) << row.what << ": " << outcome.message.toStdString();
            EXPECT_EQ(outcome.mountPoint, fake.dir(row.mountedAt)) << row.what;
        }
        // The placeholder is replaced in place, which needs a copy because the row is const.
        QStringList expected = row.calls;
        expected.replaceInStrings("IMAGE", image);
        EXPECT_EQ(fake.calls(), expected) << row.what;
    }
}

TEST_F(DiskImageFixture, AnAttachedImageIsNotAttachedAgain)
{
    // The loop device names the image through a link; the image matches all the same.
    fake.dir.symlink("shortcut", fake.dir("images"));
    // A different image sits on device 0, so the search must compare the files and go on to device
    // 3 instead of taking the first loop device it meets.
    fake.attached(0, fake.dir("other.img"), fake.dir.folder("media/Other"));
    fake.attached(3, fake.dir("shortcut/My Disk.img"), fake.dir.folder("media/Mine"));
    const DiskImageMounter::Outcome outcome = DiskImageMounter::mountPoint(image, fake.environment);
    EXPECT_TRUE(outcome.isMounted());
    EXPECT_EQ(outcome.mountPoint, fake.dir("media/Mine"));
    // An empty log shows that the existing mount was found without setting up a loop device or
    // mounting anything.
    EXPECT_TRUE(fake.calls().isEmpty()) << fake.calls().join('\n').toStdString();
}

TEST_F(DiskImageFixture, AToolThatCannotStartFailsWithTheStartError)
{
    // With no tool to run there is no tool output to show. The message has to say something more
    // specific than the general failure text, but its wording is left open.
    fake.environment.udisksctl = fake.dir("tool/no-such-tool");
    const DiskImageMounter::Outcome outcome = DiskImageMounter::mountPoint(image, fake.environment);
    EXPECT_FALSE(outcome.isMounted());
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_NE(outcome.message, AppLanguages::localized("disk.mount_failed"));
}

TEST_F(DiskImageFixture, ImageFileBehindAMountFolder)
{
    // The lookups below mean nothing unless this mount exists, so a failure here ends the test.
    ASSERT_TRUE(DiskImageMounter::mountPoint(image, fake.environment).isMounted());
    const QString root = fake.dir("media/loop0");
    fake.dir.folder("media/loop0/inside");
    fake.dir.symlink("rootlink", root);
    // The stick is mounted too, but from an ordinary device, so being a mount point must not be
    // enough to count as an image.
    fake.table.fixed = {[&] {
        UnixMount stick;
        stick.mountPath = fake.dir.folder("media/Stick");
        stick.devicePath = "/dev/sdb1";
        return stick;
    }()};

    // The plain root, the root with a trailing slash and a link to it all name the same folder. A
    // folder inside the mount, the folder above it and the file system root do not.
    EXPECT_EQ(DiskImageMounter::imageFile(root, fake.environment), image);
    EXPECT_EQ(DiskImageMounter::imageFile(root + "/", fake.environment), image);
    EXPECT_EQ(DiskImageMounter::imageFile(fake.dir("rootlink"), fake.environment), image);
    for (const QString &other : {fake.dir("media/loop0/inside"), fake.dir("media/Stick"), fake.dir("media"), QString("/")})
        EXPECT_EQ(DiskImageMounter::imageFile(other, fake.environment), std::nullopt) << other.toStdString();
}

TEST_F(DiskImageFixture, GoingUpFromAnImagesMountRootLandsOnTheImage)
{
    ASSERT_TRUE(DiskImageMounter::mountPoint(image, fake.environment).isMounted());
    const QString root = fake.dir("media/loop0");
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot(root, fake.environment), image);

    // The volume folder may be named through a link.
    VolumeEnvironment linked = fake.environment;
    // The configured volume folder is a link to media, and the path asked about goes through that
    // link as well. Both have to be resolved before they can be matched with the mount.
    linked.volumeFolders = {fake.dir.symlink("volumes", fake.dir("media"))};
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot(fake.dir("volumes/loop0"), linked), image);

    // Below the root, outside the volume folders, or for a volume that is no image: the parent.
    fake.dir.folder("media/loop0/sub");
    // This is a plain folder beside the mount, in the right place but with no image behind it.
    fake.dir.folder("media/Stick");
    VolumeEnvironment elsewhere = fake.environment;
    // The image is still mounted at the same root, yet mnt is the one volume folder here, so a
    // root under media no longer qualifies.
    elsewhere.volumeFolders = {fake.dir.folder("mnt")};
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot(fake.dir("media/loop0/sub"), fake.environment), std::nullopt);
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot(fake.dir("media/Stick"), fake.environment), std::nullopt);
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot(root, elsewhere), std::nullopt);
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot("/", fake.environment), std::nullopt);

    // An image whose folder is gone leaves nothing to land on.
    ASSERT_TRUE(QDir(fake.dir("images")).removeRecursively());
    // The mount is untouched and the same question was answered with the image above. What changed
    // is that the image file no longer exists.
    EXPECT_EQ(DiskImageMounter::imageFileAboveMountRoot(root, fake.environment), std::nullopt);
}
