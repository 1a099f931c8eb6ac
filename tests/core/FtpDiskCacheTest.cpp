// The listing and file caches on disk: where entries go, their three-day life, renewal on use,
// damaged files, and the purge.
#include "Services/Ftp/FTPDiskCaches.h"

#include "Models/Paths.h"
#include "Services/Ftp/FTPClient.h"

#include "ScopedEnv.h"
#include "TestDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

// Two fixed ids let a test ask for the same path under different profiles and see that the entries
// stay apart.
const QUuid profileA("{0f8c2d3e-1a2b-4c5d-8e9f-0123456789ab}");
const QUuid profileB("{11111111-2222-3333-4444-555555555555}");

// GoogleTest builds a new fixture object for each test, so each test gets its own home folder and
// starts with no cache entries from another. Tests play the passing of time by setting
// modification times back rather than by waiting.
class FtpDiskCache : public ::testing::Test {
protected:
    // The caches live under the (test-mode) cache folder of this private home.
    TestDir home;
    // Must stay declared after home: members are initialized in declaration order, and this one
    // reads home.path(). On teardown it is destroyed first, while the folder object still exists.
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};

    // Sets only profile, host and path; the other fields keep their defaults unless a test fills
    // them in. The path is normalized here, so a test may pass "/pub/" or "/pub".
    FTPDirectoryLocation site(const QString &path, const QUuid &profile = profileA) const
    {
        FTPDirectoryLocation s;
        s.profileID = profile;
        s.host = "h";
        s.path = FTPDirectoryLocation::normalizePath(path);
        return s;
    }
    // Cuts the home path and the slash after it, giving the form the TestDir helpers take. The
    // argument must lie below home, which is not checked.
    QString relative(const QString &absolute) const { return absolute.mid(home.path().size() + 1); }
    void age(const QString &absolute, qint64 seconds)
    {
        home.setModificationTime(relative(absolute), QDateTime::currentDateTimeUtc().addSecs(-seconds));
    }
    // Whole seconds since the last modification, or -1 when the file cannot be examined. A
    // symbolic link is measured itself, not its target.
    qint64 ageOf(const QString &absolute) const
    {
        struct stat st;
        if (::lstat(QFile::encodeName(absolute).constData(), &st) != 0)
            return -1;
        return QDateTime::currentSecsSinceEpoch() - st.st_mtim.tv_sec;
    }
    // Builds the row through FTPClient::makeEntry, as an item of "/pub" on profile A, so it
    // carries the id and url a listing row would have. Pass nullopt for a row without a size.
    static FileEntry row(const QString &name, bool dir, std::optional<qint64> size)
    {
        FTPListItem item{name, dir, name.startsWith('.'), size,
                         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC), dir ? "drwxr-xr-x" : "-rw-r--r--", "web", "-", false, {}, {}};
        FTPDirectoryLocation s;
        s.profileID = profileA;
        s.path = "/pub";
        return FTPClient::makeEntry(s, item);
    }
    static constexpr qint64 life = FTPDiskCaches::lifetimeSeconds;
};

} // namespace

TEST_F(FtpDiskCache, ListingRoundTripKeepsRowsInOrderWithoutTheParentRow)
{
    // A row of no server: its id names no remote path.
    FileEntry noPath = row("x", false, 1);
    // Both fields are replaced, so nothing in the row leads back to the server any more; store is
    // expected to leave it out.
    noPath.id = noPath.url = "/local/x";
    // Sizes beyond 2^53 come back exact.
    const QList<FileEntry> rows = {*FTPClient::parentEntry(site("/pub")), row("sub", true, std::nullopt),
                                   row("my  file ", false, 12), noPath, row(".h", false, std::nullopt),
                                   row("huge", false, 9007199254740993LL),
                                   row("largest", false, std::numeric_limits<qint64>::max()),
                                   // Every byte of a name comes back: line breaks, quotes, bytes that are not UTF-8.
                                   row("lf\nand\rcr \"q\" \\", false, 3), row(Paths::fromNative("caf\xE9 \xC3\xBC"), false, 4)};
    FTPListDiskCache::store(site("/pub"), rows);

    const std::optional<QList<FileEntry>> loaded = FTPListDiskCache::load(site("/pub/"));
    ASSERT_TRUE(loaded);
    // Nine rows go in; the parent row and the one without a remote path are left out, so seven
    // come back. That shifts the indexes below: rows[4] is loaded[2], and rows[7] is loaded[5].
    ASSERT_EQ(loaded->size(), 7);
    EXPECT_EQ((*loaded)[5], rows[7]);
    EXPECT_EQ((*loaded)[6], rows[8]);
    EXPECT_EQ((*loaded)[0], rows[1]);
    EXPECT_EQ((*loaded)[1], rows[2]);
    EXPECT_EQ((*loaded)[2], rows[4]);
    // This is 2^53 + 1. A size that passed through a double would come back as 9007199254740992.
    EXPECT_EQ((*loaded)[3].size, 9007199254740993LL);
    EXPECT_EQ((*loaded)[4].size, std::numeric_limits<qint64>::max());
    // Another profile, the same path: another file.
    EXPECT_FALSE(FTPListDiskCache::load(site("/pub", profileB)));
    EXPECT_NE(FTPListDiskCache::fileURL(profileA, "/pub"), FTPListDiskCache::fileURL(profileB, "/pub"));
    EXPECT_EQ(FTPListDiskCache::fileURL(profileA, "/pub/"), FTPListDiskCache::fileURL(profileA, "/pub"));

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(FTPDiskCaches::root()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(FTPListDiskCache::fileURL(profileA, "/pub")).constData(), &st), 0);
    // Only the group and other bits must be clear here, while the root folder above must be
    // exactly 0700.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(FtpDiskCache, ListingExpiresAfterThreeDaysAndIsRenewedByUse)
{
    const QString file = FTPListDiskCache::fileURL(profileA, "/pub");
    FTPListDiskCache::store(site("/pub"), {row("a", false, 1)});
    // One hour short of the limit, so the entry still loads. The load must then bring the
    // modification time close to now; the 600 seconds below leave room for a slow run.
    age(file, life - 3600);
    ASSERT_TRUE(FTPListDiskCache::load(site("/pub")));
    EXPECT_LT(ageOf(file), 600) << "a load renews the entry";

    age(file, life);
    // An entry that has reached the full lifetime already counts as expired, and the load that
    // finds it so also deletes the file.
    EXPECT_FALSE(FTPListDiskCache::load(site("/pub")));
    EXPECT_FALSE(home.exists(relative(file)));
}

TEST_F(FtpDiskCache, DamagedListingIsDeletedOnLoad)
{
    const QString file = FTPListDiskCache::fileURL(profileA, "/pub");
    const QByteArray good = "{\"name\":\"a\",\"remotePath\":\"/pub/a\",\"isDirectory\":false,\"isHidden\":false,"
                            "\"permissionMode\":\"-\",\"owner\":\"-\",\"group\":\"-\"}";
    // Each body breaks one rule: cut off inside a row, not an array, no closing bracket, text
    // where a boolean belongs, a missing group, an unreadable date, or text after the end. Where a
    // good row comes before the bad one, the listing is still refused as a whole, not loaded in
    // part.
    const QByteArray bodies[] = {
        "[\n{\"name\":",
        "{}",
        // The form of earlier versions: the whole array on one line.
        "[" + good + "]",
        "[\n" + good + ",\n",
        "[\n{\"name\":\"a\",\"remotePath\":\"/pub/a\",\"isDirectory\":\"no\",\"isHidden\":false,"
        "\"permissionMode\":\"-\",\"owner\":\"-\",\"group\":\"-\"}\n]\n",
        "[\n" + good + ",\n{\"name\":\"a\",\"remotePath\":\"/pub/a\",\"isDirectory\":false,\"isHidden\":false,"
        "\"permissionMode\":\"-\",\"owner\":\"-\"}\n]\n",
        "[\n{\"name\":\"a\",\"remotePath\":\"/pub/a\",\"isDirectory\":false,\"isHidden\":false,"
        "\"permissionMode\":\"-\",\"owner\":\"-\",\"group\":\"-\",\"modified\":\"yesterday\"}\n]\n",
        "[\n" + good + "\n]\nmore\n",
    };
    for (const QByteArray &body : bodies) {
        // The load of the previous round deleted the file, so each round stores a sound listing
        // first and then writes the damaged body over it.
        FTPListDiskCache::store(site("/pub"), {row("a", false, 1)});
        home.file(relative(file), body);
        EXPECT_FALSE(FTPListDiskCache::load(site("/pub"))) << body.constData();
        EXPECT_FALSE(home.exists(relative(file))) << body.constData();
    }
}

TEST_F(FtpDiskCache, FileCacheNamesInstallsAndExpires)
{
    // The stored file keeps the last part of the remote path as its name. The root has no such
    // part and gets "file"; a trailing slash is dropped, but a trailing space belongs to the name
    // and stays.
    EXPECT_TRUE(FTPFileDiskCache::storedFileURL(profileA, "/").endsWith("/file"));
    EXPECT_TRUE(FTPFileDiskCache::storedFileURL(profileA, "/dir/").endsWith("/dir"));
    EXPECT_TRUE(FTPFileDiskCache::storedFileURL(profileA, "/pub/a b ").endsWith("/a b "));

    // A copy is private like the rest of the cache, however its download made it.
    const auto mode = [](const QString &file) {
        struct stat st {};
        // A file that cannot be examined gives 0, which fails the comparison with 0600.
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    const QString first = FTPFileDiskCache::stagingURL(profileA, "/pub/a.txt");
    home.file(relative(first), "one");
    // The staging file is made readable to others on purpose, so the 0600 checked below can only
    // come from install.
    home.setMode(relative(first), 0644);
    FTPFileDiskCache::Installed installed = FTPFileDiskCache::install(first, profileA, "/pub/a.txt");
    EXPECT_TRUE(installed.changed);
    EXPECT_EQ(home.read(relative(installed.file)), "one");
    EXPECT_EQ(mode(installed.file), 0600u);

    const QString same = FTPFileDiskCache::stagingURL(profileA, "/pub/a.txt");
    // Two requests for the same remote path give different staging names, so one download does not
    // write into another's file.
    EXPECT_NE(same, first);
    home.file(relative(same), "one");
    installed = FTPFileDiskCache::install(same, profileA, "/pub/a.txt");
    // Equal content is reported as unchanged, yet the staging file is still used up.
    EXPECT_FALSE(installed.changed);
    EXPECT_FALSE(home.exists(relative(same)));

    const QString changed = FTPFileDiskCache::stagingURL(profileA, "/pub/a.txt");
    // "two" is as long as "one", so a comparison by size alone would miss this change.
    home.file(relative(changed), "two");
    home.setMode(relative(changed), 0644);
    installed = FTPFileDiskCache::install(changed, profileA, "/pub/a.txt");
    EXPECT_TRUE(installed.changed);
    EXPECT_EQ(home.read(relative(installed.file)), "two");
    EXPECT_EQ(mode(installed.file), 0600u);
    EXPECT_EQ(FTPFileDiskCache::existingFile(profileA, "/pub/a.txt"), installed.file);

    age(installed.file, life);
    EXPECT_FALSE(FTPFileDiskCache::existingFile(profileA, "/pub/a.txt"));
    // The lookup that finds the copy expired removes the folder made for that remote path as well,
    // not just the file.
    EXPECT_FALSE(home.exists(relative(FTPFileDiskCache::directoryURL(profileA, "/pub/a.txt"))));
}

TEST_F(FtpDiskCache, PurgeDropsWhatWasNotUsedForThreeDays)
{
    // Listings: an old and a fresh one; a profile whose only listing is old loses its folder.
    FTPListDiskCache::store(site("/old"), {row("a", false, 1)});
    FTPListDiskCache::store(site("/new"), {row("a", false, 1)});
    FTPListDiskCache::store(site("/gone", profileB), {row("a", false, 1)});
    age(FTPListDiskCache::fileURL(profileA, "/old"), life + 10);
    age(FTPListDiskCache::fileURL(profileB, "/gone"), life + 10);
    FTPListDiskCache::purgeExpired();
    EXPECT_FALSE(home.exists(relative(FTPListDiskCache::fileURL(profileA, "/old"))));
    EXPECT_TRUE(FTPListDiskCache::load(site("/new")));
    // Dropping the last path component leaves the folder that holds the profile's listings.
    const QString profileBFolder = FTPListDiskCache::fileURL(profileB, "/gone").section('/', 0, -2);
    EXPECT_FALSE(home.exists(relative(profileBFolder)));

    // Files: a fresh copy keeps its folder but loses an old staging file; an old copy loses its
    // folder; a profile folder holding only a hidden item stays.
    const auto install = [&](const QUuid &profile, const QString &path) {
        // Follows the order a download needs: ask for a staging path, write it, then install it.
        // Returns the path of the installed copy.
        const QString staging = FTPFileDiskCache::stagingURL(profile, path);
        home.file(relative(staging), "x");
        return FTPFileDiskCache::install(staging, profile, path).file;
    };
    const QString fresh = install(profileA, "/fresh");
    const QString leftover = FTPFileDiskCache::stagingURL(profileA, "/fresh");
    home.file(relative(leftover), "partial");
    // Only the leftover is aged, so the purge has to judge it apart from the fresh copy of the
    // same remote path.
    age(leftover, life + 10);
    const QString stale = install(profileA, "/stale");
    age(stale, life + 10);
    // No copy is installed for profile B, so this hidden file is all its folder holds.
    const QString onlyHidden = FTPFileDiskCache::directoryURL(profileB, "/x").section('/', 0, -2) + "/.keep";
    home.file(relative(onlyHidden), "");

    FTPFileDiskCache::purgeExpired();
    EXPECT_TRUE(home.exists(relative(fresh)));
    EXPECT_FALSE(home.exists(relative(leftover)));
    EXPECT_FALSE(home.exists(relative(FTPFileDiskCache::directoryURL(profileA, "/stale"))));
    EXPECT_TRUE(home.exists(relative(onlyHidden)));
}

TEST_F(FtpDiskCache, CopyWaitingForItsUploadNeverExpiresAndItsMarkSurvives)
{
    FTPDirectoryLocation from = site("/pub");
    // Port and user are set so that the comparison with pending[0].site below shows the mark keeps
    // the whole location, not just the profile.
    from.port = 2121;
    from.user = "web";
    const QString staging = FTPFileDiskCache::stagingURL(profileA, "/pub/a.txt");
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(staging).open(QIODevice::WriteOnly);
    const QString copy = FTPFileDiskCache::install(staging, profileA, "/pub/a.txt").file;
    FTPFileDiskCache::markPendingUpload(from, "/pub/a.txt");
    // The copy is now past its lifetime, so from here on only the mark keeps it.
    age(copy, life + 60);

    // Neither a lookup, the purge nor dropping the copy (a rename or delete on the server does)
    // loses an edit the server never got.
    FTPFileDiskCache::purgeExpired();
    FTPFileDiskCache::remove(profileA, "/pub/a.txt");
    EXPECT_EQ(FTPFileDiskCache::existingFile(profileA, "/pub/a.txt"), copy);
    EXPECT_TRUE(FTPFileDiskCache::hasPendingUpload(profileA, "/pub/a.txt"));
    const QList<FTPFileDiskCache::PendingUpload> pending = FTPFileDiskCache::pendingUploads();
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].site, from);
    EXPECT_EQ(pending[0].remotePath, "/pub/a.txt");
    EXPECT_EQ(pending[0].file, copy);

    // Once uploaded, the copy ages like any other.
    FTPFileDiskCache::clearPendingUpload(profileA, "/pub/a.txt");
    // The age is set again so that the result does not depend on what the calls in between did to
    // the modification time.
    age(copy, life + 60);
    FTPFileDiskCache::purgeExpired();
    EXPECT_FALSE(FTPFileDiskCache::existingFile(profileA, "/pub/a.txt"));

    // A mark whose copy is gone protects nothing and is dropped.
    FTPFileDiskCache::markPendingUpload(from, "/pub/gone.txt");
    // No copy was ever installed for this path. Asking for the pending list leaves the mark out,
    // and afterwards the single query no longer finds it either.
    EXPECT_TRUE(FTPFileDiskCache::pendingUploads().isEmpty());
    EXPECT_FALSE(FTPFileDiskCache::hasPendingUpload(profileA, "/pub/gone.txt"));
}
