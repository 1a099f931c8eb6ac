// Which file system a folder lies on, told from a mount table: the deepest mount above the path
// wins, a name that merely begins like a mount point is not below it, escaped blanks are read.
#include "Platform/FolderMounts.h"

#include <gtest/gtest.h>

TEST(FolderMounts, TheDeepestMountAboveThePathGivesItsType)
{
    const QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "40 22 0:40 / /mnt/net rw shared:20 - nfs4 server:/export rw\n"
                             "41 40 8:2 / /mnt/net/local rw shared:21 - ext4 /dev/sdb1 rw\n"
                             "42 22 0:41 / /media/my\\040disk rw shared:22 - fuse.sshfs host: rw\n"
                             "43 22 0:42 / /mnt/over rw - nfs srv:/a rw\n"
                             "44 22 0:43 / /mnt/over rw - tmpfs tmpfs rw\n"
                             "garbage line\n";
    struct Row {
        const char *path;
        const char *type;
    };
    const Row rows[] = {
        {"/home/user", "ext4"},
        {"/mnt/net", "nfs4"},
        {"/mnt/net/deep/folder", "nfs4"},
        {"/mnt/network", "ext4"}, // begins like /mnt/net but is not below it
        {"/mnt/net/local/x", "ext4"},
        {"/media/my disk/photos", "fuse.sshfs"},
        {"/mnt/over/x", "tmpfs"}, // mounted over the earlier one at the same point
    };
    for (const Row &r : rows)
        EXPECT_EQ(FolderMounts::fileSystemTypeIn(table, r.path), QByteArray(r.type)) << r.path;
    EXPECT_TRUE(FolderMounts::fileSystemTypeIn("nonsense\n", "/x").isEmpty());
}
