// Extracting archives to disk: where the items land for each shape of archive and format, the
// refusals that write nothing, what a failed, cancelled or replacing extraction leaves, the
// modes members come out with, and the temporary names every archive write works under.
#include "Services/Archives/ArchiveExtraction.h"

#include "ArchiveFixtures.h"
#include "FuseMount.h"
#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Refusal.h"
#include "ScopedEnv.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "SmallVolume.h"
#include "LeftByARun.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Kind = ArchiveError::Kind;

std::optional<Kind> errorKind(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ArchiveError &e) {
        return e.kind();
    }
    return std::nullopt;
}

// Every name below `root`, relative and sorted, folders with a trailing "/".
QStringList tree(const QString &root)
{
    QStringList out;
    QDir base(root);
    const std::function<void(const QString &)> walk = [&](const QString &folder) {
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            const QString relative = base.relativeFilePath(info.filePath());
            if (info.isDir() && !info.isSymLink()) {
                out << relative + "/";
                walk(info.filePath());
            } else {
                out << relative;
            }
        }
    };
    walk(root);
    out.sort();
    return out;
}

} // namespace

TEST(ArchiveExtraction, CleansMemberPaths)
{
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"./a/b/", "a/b"}, {"/etc/x", "etc/x"}, {"a\\b", "a\\b"}, {"./", ""}, {"", ""},
        {"a/../b", std::nullopt}, {"a//b", std::nullopt}, {"a/./b", std::nullopt}, {"../x", std::nullopt},
        {QString("a") + QChar(0) + "b", std::nullopt}, {"a\rb", std::nullopt}, {"d/x\n", std::nullopt},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(ArchiveExtraction::safeMemberPath(path), expected) << path.toStdString();
}

TEST(ArchiveExtraction, BaseNamesAndSingleRoot)
{
    EXPECT_EQ(ArchiveExtraction::baseFolderName("Backup.TAR.GZ"), "Backup");
    EXPECT_EQ(ArchiveExtraction::baseFolderName("data.tgz"), "data");
    EXPECT_EQ(ArchiveExtraction::baseFolderName("a.b.zip"), "a.b");
    using Item = ArchiveExtraction::Item;
    EXPECT_EQ(ArchiveExtraction::singleRootDirectory({Item{"readme.txt", "readme.txt", false, {}}}), std::nullopt);
    EXPECT_EQ(ArchiveExtraction::singleRootDirectory({Item{"docs/r", "docs/r", false, {}}}), "docs");
    EXPECT_EQ(ArchiveExtraction::singleRootDirectory({Item{"d", "d", true, {}}, Item{"e", "e", false, {}}}), std::nullopt);
}

// Each format made by its own tool, extracted into a folder "out": what lands where, what is
// returned, and what a second run says.
TEST(ArchiveExtraction, PlacementTable)
{
    TestDir dir;
    dir.file("src/photos/a.jpg", "jpeg bytes");
    dir.file("src/photos/sub/b.jpg", "more");
    dir.file("src/a.txt", "A");
    dir.file("src/b.txt", "B");
    dir.file("src/readme.txt", "read me");
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("photos.zip"), "photos"}));
    ASSERT_TRUE(runTool(dir("src"), "tar", {"-czf", dir("notes.tar.gz"), "a.txt", "b.txt"}));
    ASSERT_TRUE(runTool(dir("src"), "jlha", {"cq", dir("readme.lzh"), "readme.txt"}));
    ASSERT_TRUE(runTool(dir("src"), "tar", {"-cf", dir("photos.tar"), "photos"}));

    struct Case {
        const char *archive;
        const char *result;
        QStringList written;
        Kind again;
    };
    const QList<Case> cases = {
        {"photos.zip", "photos", {"photos/", "photos/a.jpg", "photos/sub/", "photos/sub/b.jpg"}, Kind::nothingNew},
        {"photos.tar", "photos", {"photos/", "photos/a.jpg", "photos/sub/", "photos/sub/b.jpg"}, Kind::nothingNew},
        {"notes.tar.gz", "notes", {"notes/", "notes/a.txt", "notes/b.txt"}, Kind::alreadyExists},
        {"readme.lzh", "readme", {"readme/", "readme/readme.txt"}, Kind::alreadyExists},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        const QString out = dir.folder(QString("out-") + c.archive);
        EXPECT_EQ(ArchiveExtraction::extract(dir(c.archive), out), out + "/" + c.result);
        EXPECT_EQ(tree(out), c.written);
        EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(dir(c.archive), out); }), c.again);
        EXPECT_EQ(tree(out), c.written);
    }
    EXPECT_EQ(dir.read("out-photos.zip/photos/sub/b.jpg"), "more");
    EXPECT_EQ(dir.read("out-notes.tar.gz/notes/b.txt"), "B");
    EXPECT_EQ(dir.read("out-readme.lzh/readme/readme.txt"), "read me");

    // Only what is new is written, and what exists is never replaced.
    dir.file("out-photos.zip/photos/a.jpg", "edited");
    dir.file("src/photos/c.jpg", "new");
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("photos.zip"), "photos"}));
    EXPECT_EQ(ArchiveExtraction::extract(dir("photos.zip"), dir("out-photos.zip")), dir("out-photos.zip/photos"));
    EXPECT_EQ(dir.read("out-photos.zip/photos/a.jpg"), "edited");
    EXPECT_EQ(dir.read("out-photos.zip/photos/c.jpg"), "new");
}

TEST(ArchiveExtraction, RefusalsWriteNothing)
{
    TestDir dir;
    ScopedTrashHome trash;
    const QString escaping = craftTar(dir, "evil.tar.gz", {{"ok.txt", "fine"}, {"../x", "escaped"}});
    const QString onlyRoot = craftTar(dir, "dot.tar", {{"./", ""}});
    const QString docs = craftTar(dir, "docs.tar", {{"docs/readme.txt", "r"}});
    const QString linked = craftTar(dir, "linked.tar", {{"photos/a.jpg", "through the link"}});
    ASSERT_FALSE(escaping.isEmpty());
    dir.folder("outside");
    dir.folder("x3");
    dir.file("x3/docs", "a file named like the root");
    dir.folder("x4");
    dir.symlink("x4/photos", dir("outside"));

    struct Case {
        QString archive;
        QString into;
        Kind expected;
    };
    const QList<Case> cases = {
        {escaping, dir.folder("x1"), Kind::unsafePath},
        {onlyRoot, dir.folder("x2"), Kind::emptyArchive},
        {docs, dir("x3"), Kind::alreadyExists},
        {linked, dir("x4"), Kind::unsafePath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QStringList before = tree(dir.path());
        EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(c.archive, c.into); }), c.expected);
        EXPECT_EQ(tree(dir.path()), before);
    }
    EXPECT_FALSE(dir.exists("x"));
}

// A member that fails its check midway and a cancel between members: nothing partial under a
// real name, no temporary file left, and a cancel takes back what it made.
TEST(ArchiveExtraction, FailureAndCancelLeaveNothingPartial)
{
    TestDir dir;
    dir.file("src/first.txt", QByteArray(1000, 'a'));
    dir.file("src/second.txt", QByteArray(1000, 'b'));
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-q0", dir("broken.zip"), "first.txt", "second.txt"}));
    QFile zip(dir("broken.zip"));
    ASSERT_TRUE(zip.open(QIODevice::ReadWrite));
    QByteArray bytes = zip.readAll();
    const qsizetype at = bytes.indexOf(QByteArray(1000, 'b'));
    ASSERT_GT(at, 0);
    bytes[at + 500] = 'c';
    zip.seek(0);
    zip.write(bytes);
    zip.close();

    const QString out = dir.folder("out");
    EXPECT_ANY_THROW(ArchiveExtraction::extract(dir("broken.zip"), out));
    EXPECT_EQ(tree(out), QStringList({"broken/", "broken/first.txt"}));

    ASSERT_TRUE(runTool(dir("src"), "zip", {"-q", dir("good.zip"), "first.txt", "second.txt"}));
    TransferMeter meter("EXTRACT", "", 0, 0);
    meter.setOnChange([&](const TransferProgress &p) {
        if (p.index == 2)
            meter.cancel();
    });
    EXPECT_THROW(ArchiveExtraction::extract(dir("good.zip"), out, &meter), TransferCancelled);
    EXPECT_EQ(tree(out), QStringList({"broken/", "broken/first.txt"}));
}

// Many members come out of one pass over a compressed tar with every byte in place, members
// larger than a read chunk included; a cancel in the middle of the pass takes everything back.
TEST(ArchiveExtraction, ManyMemberTarGzComesOutWhole)
{
    TestDir dir;
    QHash<QString, QByteArray> written;
    for (int i = 0; i < 300; ++i) {
        const QString path = QString("src/bulk/d%1/f%2.bin").arg(i % 12).arg(i);
        QByteArray content;
        const int length = i == 7 ? 200 * 1024 + 13 : i == 8 ? 0 : (i * 37) % 900 + 1;
        content.reserve(length);
        for (int b = 0; b < length; ++b)
            content.append(char((b * 31 + i * 7) % 251));
        dir.file(path, content);
        written.insert(path.mid(4), content);
    }
    ASSERT_TRUE(runTool(dir("src"), "tar", {"-czf", dir("bulk.tar.gz"), "bulk"}));
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qr", dir("bulk.zip"), "bulk"}));

    // A ZIP's files are written on several threads: every one must still come out whole.
    for (const QString archive : {"bulk.tar.gz", "bulk.zip"}) {
        SCOPED_TRACE(archive.toStdString());
        const QString out = dir.folder("out-" + archive);
        ASSERT_EQ(ArchiveExtraction::extract(dir(archive), out), out + "/bulk");
        QStringList files;
        for (const QString &name : tree(out))
            if (!name.endsWith('/'))
                files << name;
        EXPECT_EQ(files.size(), written.size());
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            EXPECT_EQ(dir.read("out-" + archive + "/" + it.key()), it.value()) << it.key().toStdString();
    }

    // A folder copied out of the archive comes from the same single pass.
    ArchiveExtraction::extractItem(dir("bulk.tar.gz"), "bulk/d3/", true, "d3", dir.folder("item"), false);
    int copied = 0;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        if (it.key().startsWith("bulk/d3/")) {
            EXPECT_EQ(dir.read("item/d3/" + it.key().mid(8)), it.value()) << it.key().toStdString();
            ++copied;
        }
    EXPECT_EQ(tree(dir("item")).size(), copied + 1);

    const QString again = dir.folder("again");
    TransferMeter meter("EXTRACT", "", 0, 0);
    meter.setOnChange([&](const TransferProgress &p) {
        if (p.index == 150)
            meter.cancel();
    });
    EXPECT_THROW(ArchiveExtraction::extract(dir("bulk.tar.gz"), again, &meter), TransferCancelled);
    EXPECT_EQ(tree(again), QStringList());
}

// "Item N of M" while a ZIP's files are written side by side: the files in place and the one
// being written, never more, so the last reads "M of M"; not the place in the archive of the
// file started last.
TEST(ArchiveExtraction, TheItemNumberCountsTheFilesInPlaceAndTheOneBeingWritten)
{
    TestDir dir;
    QStringList names{"big.bin"};
    QByteArray big;
    for (int i = 0; big.size() < (8 << 20); ++i)
        big += QByteArray::number(qint64(i) * 7919) + ' ';
    dir.file("src/big.bin", big);
    for (int i = 0; i < 40; ++i) {
        names << QString("f%1.txt").arg(i);
        dir.file("src/" + names.last(), "small");
    }
    ASSERT_TRUE(runTool(dir("src"), "zip", QStringList{"-q", dir("flat.zip")} + names));
    const QString out = dir.folder("out");
    std::mutex lock; // guards seen: the meter reports from the writing threads
    QList<std::pair<int, qsizetype>> seen; // the number shown, and the files in place then
    TransferMeter meter("EXTRACT", "", 0, 0);
    meter.setOnChange([&](const TransferProgress &p) {
        const qsizetype inPlace = QDir(out + "/flat").entryList(QDir::Files).size(); // not the hidden temporaries
        const std::lock_guard guard(lock);
        seen.append({p.index, inPlace});
    });

    ArchiveExtraction::extract(dir("flat.zip"), out, &meter);

    ASSERT_FALSE(seen.isEmpty());
    for (const auto &[index, inPlace] : seen)
        EXPECT_TRUE(index >= 1 && index <= std::min<qsizetype>(inPlace + 1, 41)) << index << " with " << inPlace << " in place";
    EXPECT_EQ(meter.snapshot().index, 41);
    EXPECT_EQ(meter.snapshot().count, 41);
    EXPECT_EQ(dir.read("out/flat/big.bin"), big);
}

// A folder copied out over a local folder merges into it, as a local copy does: files of the same
// path are replaced, what only the old folder holds stays, and an item replaced by one of the
// other kind goes to the Trash. A file over a file is replaced once the new one is complete.
TEST(ArchiveExtraction, ItemMergesIntoAFolderAndReplacesAFile)
{
    TestDir dir;
    ScopedTrashHome trash;
    dir.file("src/docs/a.txt", "new a");
    dir.file("src/docs/deep/b.txt", "new b");
    dir.file("src/docs/was-a-folder", "new file");
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("docs.zip"), "docs"}));
    dir.file("x/docs-copy/only-local.txt", "only local");
    dir.file("x/docs-copy/a.txt", "old a");
    dir.file("x/docs-copy/deep", "a file where the archive has a folder");
    dir.file("x/docs-copy/was-a-folder/old.txt", "old inside");
    dir.file("x/docs-copy/kept/c.txt", "kept");
    dir.file("x/single", "old single");
    const QStringList before = tree(dir("x"));

    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extractItem(dir("docs.zip"), "docs/", true, "docs-copy", dir("x"), false); }),
              Kind::alreadyExists);
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extractItem(dir("docs.zip"), "docs/a.txt", false, "../x", dir("x"), true); }),
              Kind::unsafePath);

    // A cancel before the end leaves the old folder as it was.
    TransferMeter meter("COPY", "", 0, 0);
    meter.cancel();
    EXPECT_THROW(ArchiveExtraction::extractItem(dir("docs.zip"), "docs/", true, "docs-copy", dir("x"), true, &meter),
                 TransferCancelled);
    EXPECT_EQ(tree(dir("x")), before);

    ArchiveExtraction::extractItem(dir("docs.zip"), "docs/", true, "docs-copy", dir("x"), true);
    ArchiveExtraction::extractItem(dir("docs.zip"), "docs/a.txt", false, "single", dir("x"), true);
    EXPECT_EQ(tree(dir("x")), QStringList({"docs-copy/", "docs-copy/a.txt", "docs-copy/deep/", "docs-copy/deep/b.txt",
                                           "docs-copy/kept/", "docs-copy/kept/c.txt", "docs-copy/only-local.txt",
                                           "docs-copy/was-a-folder", "single"}));
    EXPECT_EQ(dir.read("x/docs-copy/a.txt"), "new a");
    EXPECT_EQ(dir.read("x/docs-copy/deep/b.txt"), "new b");
    EXPECT_EQ(dir.read("x/docs-copy/was-a-folder"), "new file");
    EXPECT_EQ(dir.read("x/docs-copy/only-local.txt"), "only local");
    EXPECT_EQ(dir.read("x/single"), "new a");
    EXPECT_EQ(trash.home.read("share/Trash/files/deep"), "a file where the archive has a folder");
    EXPECT_EQ(trash.home.read("share/Trash/files/was-a-folder/old.txt"), "old inside");
    EXPECT_FALSE(trash.holds("docs-copy"));
    EXPECT_FALSE(trash.holds("a.txt")) << "a file replaced by a file is gone, as in a local overwrite";
}

// On a file system without rename flags (bindfs, sshfs) an item over one of the other kind swaps
// in three renames. Should another program take the place once the old item went aside, the
// old one cannot go back: the error names where it is kept, and it is there whole.
TEST(ArchiveExtraction, ASwapThatCannotPutTheOldItemBackNamesWhereItIsKept)
{
    TestDir dir;
    ScopedTrashHome trash;
    dir.file("src/docs/a.txt", "new a");
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("docs.zip"), "docs"}));
    dir.file("x/place/old.txt", "old inside");
    static QByteArray place;
    place = Paths::toNative(dir("x/place"));
    FlaggedRename::Seams::setRename([](int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) {
        // The new item's step into the place (it comes from the staging folder): another program is first.
        if (flags == RENAME_NOREPLACE && QByteArray(to) == place && QByteArray(from).contains("/.Quorin-")) {
            const int fd = ::open(place.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0 && ::write(fd, "theirs", 6) == 6)
                ::close(fd);
        }
        if (flags != 0) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat(fromFolder, from, toFolder, to);
    });
    const auto unset = qScopeGuard([] { FlaggedRename::Seams::setRename(nullptr); });

    QString message;
    try {
        ArchiveExtraction::extractItem(dir("docs.zip"), "docs/a.txt", false, "place", dir("x"), true);
    } catch (const UserError &error) {
        message = error.message();
    }
    EXPECT_EQ(dir.read("x/place"), "theirs");
    const QStringList names = QDir(dir("x")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    const QString kept = names.first() == "place" ? names.last() : names.first();
    EXPECT_TRUE(kept.endsWith("place.moved")) << kept.toStdString();
    EXPECT_EQ(dir.read("x/" + kept + "/old.txt"), "old inside");
    EXPECT_EQ(message, "place was not put in place (File exists). The old item it was to replace is kept as \"" +
                           dir("x/" + kept) + "\"");
}

// An item of the other kind that no Trash could take is never replaced: the copy is refused
// before the old folder changes, and nothing of the new one is left in it.
TEST(ArchiveExtraction, AMergeTheTrashCannotCompleteIsRefusedBeforeTheFolderChanges)
{
    TestDir dir;
    dir.file("src/docs/a.txt", "new a");
    dir.file("src/docs/b.txt", "new b");
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("docs.zip"), "docs"}));
    dir.file("x/docs-copy/a.txt/old.txt", "old");
    dir.file("x/docs-copy/b.txt", "old b");
    TestDir blocked;
    blocked.file("blocker", "a file where the Trash would be");
    const ScopedEnv noTrash("XDG_DATA_HOME", blocked.native("blocker/share"));

    EXPECT_THROW(ArchiveExtraction::extractItem(dir("docs.zip"), "docs/", true, "docs-copy", dir("x"), true),
                 FileSystemError);
    EXPECT_EQ(tree(dir("x")), QStringList({"docs-copy/", "docs-copy/a.txt/", "docs-copy/a.txt/old.txt", "docs-copy/b.txt"}));
    EXPECT_EQ(dir.read("x/docs-copy/b.txt"), "old b");
}

// An item that a copy out swaps out of its place is recorded in the Trash by that place, not by
// the hidden folder it passes through, so that restoring it brings it back. Should the Trash
// refuse it (a full disk has no room for its record), it goes back to its place and the new item
// is withdrawn: nothing of either is left in a hidden folder for a later sweep to remove.
TEST(ArchiveExtraction, AnItemTheTrashRefusesGoesBackToItsPlace)
{
    TestDir dir;
    dir.file("src/thing/inner");
    dir.file("src/f2");
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("new.zip"), "thing", "f2"}));
    SmallVolume volume(dir.folder("vol"));
    if (!volume.isMounted())
        GTEST_SKIP() << SmallVolume::skipReason();
    // The home Trash on the volume itself, as a user's home would be.
    const ScopedEnv home("HOME", dir.native("vol/home"));
    const ScopedEnv data("XDG_DATA_HOME", dir.native("vol/home/share"));
    const auto makeOldItems = [&] {
        dir.file("vol/x/thing", "an old file where the archive has a folder");
        dir.file("vol/x/f2/inner", "inside an old folder where the archive has a file");
    };
    const struct {
        const char *member;
        bool isDirectory;
        const char *name;
    } rows[] = {{"thing/", true, "thing"}, {"f2", false, "f2"}};

    makeOldItems();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.member);
        ArchiveExtraction::extractItem(dir("new.zip"), row.member, row.isDirectory, row.name, dir("vol/x"), true);
        EXPECT_EQ(QFileInfo(dir("vol/x/") + row.name).isDir(), row.isDirectory);
        const QByteArray info = dir.rawRead(QByteArray("vol/home/share/Trash/info/") + row.name + ".trashinfo");
        EXPECT_TRUE(info.contains("\nPath=" + dir.native("vol/x/") + row.name + "\n")) << info.toStdString();
    }

    ASSERT_EQ(QProcess::execute("rm", {"-rf", dir("vol/x")}), 0);
    makeOldItems();
    ASSERT_TRUE(volume.fillLeaving(0));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.member);
        EXPECT_EQ(refusal([&] {
                      ArchiveExtraction::extractItem(dir("new.zip"), row.member, row.isDirectory, row.name, dir("vol/x"), true);
                  }),
                  "Cannot move to the Trash: " + dir("vol/x/") + row.name + ": No space left on device");
    }
    EXPECT_EQ(dir.read("vol/x/thing"), "an old file where the archive has a folder");
    EXPECT_EQ(dir.read("vol/x/f2/inner"), "inside an old folder where the archive has a file");
    EXPECT_EQ(dir.rawNames("vol/x"), QList<QByteArray>({"f2", "thing"}));
}

namespace {

// The text of the symbolic link at `path`; empty when it is no link.
QByteArray linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

// Links made by the tools users make archives with come out as links with the same texts, a
// relative one, an absolute one and one that points up and out of the destination alike; a tar
// hard link repeats the file this run wrote; a link copied out alone stays a link.
TEST(ArchiveExtraction, LinkMembersComeOutAsLinks)
{
    TestDir dir;
    dir.file("src/pack/f.txt", "the file");
    dir.symlink("src/pack/rel", "f.txt");
    dir.symlink("src/pack/abs", "/etc/hostname");
    dir.symlink("src/pack/up", "../../outside/x");
    ASSERT_EQ(::link(QFile::encodeName(dir("src/pack/f.txt")).constData(), QFile::encodeName(dir("src/pack/hard")).constData()), 0);
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("pack.zip"), "pack"}));
    ASSERT_TRUE(runTool(dir("src"), "tar", {"-cf", dir("pack.tar"), "pack"}));
    const QList<std::pair<QByteArray, QByteArray>> links = {{"rel", "f.txt"}, {"abs", "/etc/hostname"}, {"up", "../../outside/x"}};

    for (const char *archive : {"pack.zip", "pack.tar"}) {
        SCOPED_TRACE(archive);
        const QString out = dir.folder(QString("out-") + archive);
        ASSERT_EQ(ArchiveExtraction::extract(dir(archive), out), out + "/pack");
        for (const auto &[name, target] : links)
            EXPECT_EQ(linkText(out + "/pack/" + name), target) << name.toStdString();
        EXPECT_EQ(dir.read(QString("out-%1/pack/hard").arg(archive)), "the file");
        EXPECT_FALSE(dir.exists("outside"));

        const QString item = dir.folder(QString("item-") + archive);
        ArchiveExtraction::extractItem(dir(archive), "pack/up", false, "copied-up", item, false);
        EXPECT_EQ(linkText(item + "/copied-up"), "../../outside/x");
        ArchiveExtraction::extractItem(dir(archive), "pack/", true, "pack", item, false);
        EXPECT_EQ(linkText(item + "/pack/rel"), "f.txt");
        EXPECT_EQ(dir.read(QString("item-%1/pack/hard").arg(archive)), "the file");
    }
    // zip stores the second name of a file as a file of its own; tar stores a hard link, which
    // becomes a second name of the file this run wrote, and its own bytes when copied out alone.
    EXPECT_EQ(inodeOf(dir("out-pack.tar/pack/hard")), inodeOf(dir("out-pack.tar/pack/f.txt")));
    EXPECT_EQ(inodeOf(dir("item-pack.tar/pack/hard")), inodeOf(dir("item-pack.tar/pack/f.txt")));
    ArchiveExtraction::extractItem(dir("pack.tar"), "pack/hard", false, "hard-alone", dir("item-pack.tar"), false);
    EXPECT_EQ(dir.read("item-pack.tar/hard-alone"), "the file");
}

// A member that would be written through a link the same archive makes (below it, or a folder
// in its place) refuses the whole extraction before anything is written, whichever way the link
// points and in either order.
TEST(ArchiveExtraction, NothingIsWrittenThroughALinkOfTheSameArchive)
{
    TestDir dir;
    dir.folder("somewhere");
    const QByteArray outside = QFile::encodeName(dir("somewhere"));
    struct Case {
        const char *name;
        QList<CraftedLinkMember> members;
    };
    const QList<Case> cases = {
        {"abs.zip", {{"ok.txt", "fine"}, {"a", outside, true}, {"a/x", "through"}}},
        {"abs.tar", {{"ok.txt", "fine"}, {"a", outside, true}, {"a/x", "through"}}},
        {"up.zip", {{"ok.txt", "fine"}, {"a", "..", true}, {"a/x", "through"}}},
        {"up.tar", {{"ok.txt", "fine"}, {"a", "..", true}, {"a/x", "through"}}},
        {"later.tar", {{"a/x", "first"}, {"a", "..", true}}},
        {"folder.zip", {{"ok.txt", "fine"}, {"a", "..", true}, {"a/", ""}}},
        {"deep.tar", {{"d/", ""}, {"d/a", outside, true}, {"d/a/b/c", "through"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = craftWithLinks(dir, c.name, c.members);
        ASSERT_FALSE(archive.isEmpty());
        const QString out = dir.folder(QString("out-") + c.name);
        const QStringList before = tree(dir.path());
        EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(archive, out); }), Kind::unsafePath);
        EXPECT_EQ(tree(dir.path()), before);
        EXPECT_EQ(tree(dir("somewhere")), QStringList());
    }
    // Copying the folder that holds such a link and the member below it out is refused as well.
    const QString deep = dir("deep.tar");
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extractItem(deep, "d/", true, "d", dir.folder("item"), false); }),
              Kind::unsafePath);
    EXPECT_EQ(tree(dir("item")), QStringList());
    EXPECT_EQ(tree(dir("somewhere")), QStringList());
}

namespace {

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t permissionsOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// Members come out with their permission bits as bsdtar gives them to a user who is not root:
// less the umask, and never setuid, setgid or sticky; alone or with their folder. A ZIP of a
// maker without Unix modes gives the usual defaults.
TEST(ArchiveExtraction, MembersKeepTheirPermissionBits)
{
    TestDir dir;
    dir.file("src/pack/run.sh", "#!/bin/sh\n");
    dir.file("src/pack/priv.txt", "p");
    dir.file("src/pack/d/x", "x");
    dir.setMode("src/pack/run.sh", 04755);
    dir.setMode("src/pack/priv.txt", 0600);
    dir.setMode("src/pack/d/x", 01640);
    dir.setMode("src/pack/d", 02750);
    ASSERT_TRUE(runTool(dir("src"), "zip", {"-qry", dir("pack.zip"), "pack"}));
    ASSERT_TRUE(runTool(dir("src"), "tar", {"-cf", dir("pack.tar"), "pack"}));
    ASSERT_FALSE(craftLhaWithModes(dir, "pack.lzh",
                                   {{"pack/", '5', 0755}, {"pack/run.sh", '0', 04755, "#!/bin/sh\n"}, {"pack/priv.txt", '0', 0600, "p"},
                                    {"pack/d/", '5', 02750}, {"pack/d/x", '0', 01640, "x"}})
                     .isEmpty());
    const mode_t mask = currentUmask();
    const QList<std::pair<QString, mode_t>> expected = {
        {"pack/run.sh", 0755}, {"pack/priv.txt", 0600}, {"pack/d", 0750}, {"pack/d/x", 0640}};

    for (const char *archive : {"pack.zip", "pack.tar", "pack.lzh"}) {
        SCOPED_TRACE(archive);
        const QString out = dir.folder(QString("out-") + archive);
        ASSERT_EQ(ArchiveExtraction::extract(dir(archive), out), out + "/pack");
        for (const auto &[path, mode] : expected)
            EXPECT_EQ(permissionsOf(out + "/" + path), mode & ~mask) << path.toStdString();

        const QString item = dir.folder(QString("item-") + archive);
        ArchiveExtraction::extractItem(dir(archive), "pack/run.sh", false, "alone.sh", item, false);
        EXPECT_EQ(permissionsOf(item + "/alone.sh"), 0755 & ~mask);
        ArchiveExtraction::extractItem(dir(archive), "pack/d/", true, "d", item, false);
        EXPECT_EQ(permissionsOf(item + "/d"), 0750 & ~mask);
        EXPECT_EQ(permissionsOf(item + "/d/x"), 0640 & ~mask);
    }

    using namespace ZipFixture;
    dir.file("dos.zip", CraftedZip({CraftedMember::stored("dos/a.txt", "a")}).bytes());
    ArchiveExtraction::extract(dir("dos.zip"), dir.folder("out-dos"));
    EXPECT_EQ(permissionsOf(dir("out-dos/dos/a.txt")), 0666 & ~mask);
}

// A member path longer than the system allows, or a name longer than a name may be, is refused
// before anything is made, whatever the format; a deep path that fits comes out.
TEST(ArchiveExtraction, APathBeyondTheSystemsLimitsIsRefusedBeforeAnythingIsMade)
{
    using namespace ZipFixture;
    TestDir dir;
    const QByteArray deep = QByteArray("a/").repeated(20000) + "f";
    const QByteArray longName = "d/" + QByteArray(NAME_MAX + 1, 'n');
    const QByteArray longPath = QByteArray("abcdefghijklmno/").repeated(PATH_MAX / 16) + "f";
    dir.file("deep.zip", CraftedZip({CraftedMember::stored("ok.txt", "fine"), CraftedMember::stored(deep, "x")}).bytes());
    dir.file("name.zip", CraftedZip({CraftedMember::stored(longName, "x")}).bytes());
    ASSERT_FALSE(craftTar(dir, "deep.tar", {{"ok.txt", "fine"}, {deep, "x"}}).isEmpty());
    ASSERT_FALSE(craftTar(dir, "path.tar.gz", {{longPath, "x"}}).isEmpty());
    const QString tooLong = FileSystemError::reasonText(ENAMETOOLONG);

    for (const char *archive : {"deep.zip", "name.zip", "deep.tar", "path.tar.gz"}) {
        SCOPED_TRACE(archive);
        const QString out = dir.folder(QString("out-") + archive);
        EXPECT_TRUE(ZipFixture::errorText([&] { ArchiveExtraction::extract(dir(archive), out); }).endsWith(tooLong));
        EXPECT_EQ(tree(out).size(), 0); // a deep tree printed whole would fill the log
    }
    const QString item = dir.folder("item");
    EXPECT_TRUE(ZipFixture::errorText([&] { ArchiveExtraction::extractItem(dir("deep.zip"), "a/", true, "a", item, false); })
                    .endsWith(tooLong));
    EXPECT_EQ(tree(item).size(), 0);

    const QByteArray fits = QByteArray("a/").repeated(300) + "f";
    dir.file("fits.zip", CraftedZip({CraftedMember::stored(fits, "deep")}).bytes());
    ArchiveExtraction::extract(dir("fits.zip"), dir.folder("out-fits"));
    EXPECT_EQ(dir.read("out-fits/" + QString::fromLatin1(fits)), "deep");
}

// Members whose stated sizes together exceed the destination's free space are refused before
// anything is written, however little data the archive holds; those that exist already need no
// room.
TEST(ArchiveExtraction, MembersThatCannotFitAreRefusedBeforeAnythingIsWritten)
{
    using namespace ZipFixture;
    TestDir dir;
    dir.file("bomb.zip", claimingZip("bomb", 3000, 0xFFFFFF00));
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &fs), 0);
    ASSERT_LT(qint64(fs.f_bavail) * qint64(fs.f_frsize) / 3000, qint64(0xFFFFFF00));

    const QString out = dir.folder("out");
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(dir("bomb.zip"), out); }), Kind::notEnoughSpace);
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extractItem(dir("bomb.zip"), "bomb/", true, "bomb", out, false); }),
              Kind::notEnoughSpace);
    EXPECT_EQ(tree(out), QStringList());

    // Members that exist already are skipped, and need no room: a second U says so.
    for (int i = 0; i < 3000; ++i)
        dir.file(QStringLiteral("again/bomb/f%1").arg(i), "x");
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(dir("bomb.zip"), dir("again")); }), Kind::nothingNew);
}

// Pipes, sockets and device nodes in a tar, or typed so in a ZIP's Unix mode, are never made:
// they are left out and named, as the copy engine does with local ones.
TEST(ArchiveExtraction, PipesAndDevicesAreLeftOutAndNamed)
{
    using namespace ZipFixture;
    TestDir dir;
    ASSERT_FALSE(craftTypedTar(dir, "special.tar",
                               {{"pack/", '5', 0755}, {"pack/a.txt", '0', 0644, "a"}, {"pack/pipe", '6'}, {"pack/tty", '3'},
                                {"pack/disk", '4'}})
                     .isEmpty());
    // A ZIP member keeps its data whatever its type says: each of these would come out as a file.
    const auto unixMember = [](const QByteArray &name, quint32 mode, const QByteArray &data) {
        CraftedMember m = CraftedMember::stored(name, data);
        m.versionMadeBy = (3 << 8) | 30;
        m.externalAttributes = mode << 16;
        return m;
    };
    dir.file("special.zip", CraftedZip({unixMember("pack/", 040755, ""), unixMember("pack/a.txt", 0100644, "a"),
                                        unixMember("pack/pipe", 010644, "pipe data"), unixMember("pack/tty", 020644, "tty data"),
                                        unixMember("pack/disk", 060644, "disk data"), unixMember("pack/socket", 0140755, "socket data")})
                                .bytes());
    const struct {
        const char *archive;
        QStringList specials;
    } cases[] = {
        {"special.tar", {"pack/pipe", "pack/tty", "pack/disk"}},
        {"special.zip", {"pack/pipe", "pack/tty", "pack/disk", "pack/socket"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        const QString out = dir.folder(QStringLiteral("out-%1").arg(c.archive));
        QStringList leftOut;
        EXPECT_EQ(ArchiveExtraction::extract(dir(c.archive), out, nullptr, &leftOut), out + "/pack");
        EXPECT_EQ(tree(out), QStringList({"pack/", "pack/a.txt"}));
        EXPECT_EQ(leftOut, c.specials);

        leftOut.clear();
        ArchiveExtraction::extractItem(dir(c.archive), "pack/", true, "copy", out, false, nullptr, &leftOut);
        EXPECT_EQ(tree(out + "/copy"), QStringList({"a.txt"}));
        EXPECT_EQ(leftOut, c.specials);
        leftOut.clear();
        ArchiveExtraction::extractItem(dir(c.archive), "pack/pipe", false, "pipe", out, false, nullptr, &leftOut);
        EXPECT_FALSE(QFileInfo::exists(out + "/pipe"));
        EXPECT_EQ(leftOut, QStringList({"pack/pipe"}));
    }
}

// A folder copied out that holds a file and a folder of one name says which member could not be
// made, never the hidden name it was being built under.
TEST(ArchiveExtraction, AFileInAFoldersPlaceIsNamedByItsMember)
{
    using namespace ZipFixture;
    TestDir dir;
    dir.file("clash.zip", CraftedZip({CraftedMember::stored("d/x", "file"), CraftedMember::stored("d/x/y", "below")}).bytes());
    const QString message =
        ZipFixture::errorText([&] { ArchiveExtraction::extractItem(dir("clash.zip"), "d/", true, "d", dir.folder("out"), false); });
    EXPECT_EQ(message, ArchiveError::extractFailed("d/x/y", "Not a folder").message());
    EXPECT_EQ(dir.rawNames("out"), QList<QByteArray>());
}

// Every archive write works under a fresh temporary name of the copy engine's kind, never one a
// user's item already has: the name carries this process, and what a killed run left in the
// folder (a file or a half-built folder) goes the next time the program writes there.
TEST(ArchiveExtraction, TemporariesAreFreshAndLeftoversOfKilledRunsGo)
{
    namespace Zip = ZipArchiveService;
    TestDir dir;
    dir.file("pack/docs/a.txt", "a");
    dir.file("new.txt", "new");
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-qry", dir("docs.zip"), "docs"}));
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // its id now names no process
    const QByteArray dead = ".Quorin-" + QByteArray::number(qint64(child)) + "-12345-";
    const QByteArray ours = ".Quorin-" + QByteArray::number(qint64(::getpid())) + "-";
    const QList<QByteArray> users = {".a.zip.quorin-tmp", ".n.zip.quorin-tmp", ".quorin-extract-Ab12Cd"};

    struct Case {
        const char *folder;
        std::function<void(const QString &folder, const std::function<void()> &during)> write;
        QList<QByteArray> written;
    };
    const QList<Case> cases = {
        {"rewrite",
         [&](const QString &folder, const std::function<void()> &during) {
             QFile::copy(dir("docs.zip"), folder + "/a.zip");
             Zip::WriteHooks hooks;
             hooks.beforeMember = [&](const QString &path) {
                 if (path == "new.txt")
                     during();
             };
             Zip::addItem(LocalPath::fromString(folder + "/a.zip"), "", LocalPath::fromString(dir("new.txt")), false, hooks);
         },
         {"a.zip"}},
        {"compress",
         [&](const QString &folder, const std::function<void()> &during) {
             Zip::WriteHooks hooks;
             hooks.beforeMember = [&](const QString &) { during(); };
             Zip::compress({LocalPath::fromString(dir("new.txt"))}, LocalPath::fromString(folder + "/n.zip"), hooks);
         },
         {"n.zip"}},
        {"copy out",
         [&](const QString &folder, const std::function<void()> &during) {
             TransferMeter meter("COPY", "docs", 1, 1);
             meter.setOnChange([&](const TransferProgress &) { during(); });
             ArchiveExtraction::extractItem(dir("docs.zip"), "docs/", true, "docs", folder, false, &meter);
         },
         {"docs"}},
        {"extract", [&](const QString &folder, const std::function<void()> &) { ArchiveExtraction::extract(dir("docs.zip"), folder); },
         {"docs"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const QByteArray folder = c.folder;
        dir.rawFolder(folder);
        dir.rawFolder(folder + "/" + dead + "efgh5678.part");
        dir.rawFile(folder + "/" + dead + "abcd1234.part", "a killed run's file");
        dir.rawFile(folder + "/" + dead + "efgh5678.part/inner", "a killed run's folder");
        dir.setMode(QString::fromUtf8(folder + "/" + dead + "efgh5678.part"), 0700);
        for (const QByteArray &part : {dead + "abcd1234.part", dead + "efgh5678.part"})
            recordAsLeftBy(dead.mid(8), dir(c.folder), part);
        // Of that shape, but recorded by no run: another program's, or an archive's member.
        dir.rawFile(folder + "/" + dead + "unrec000.part", "not a run's");
        for (const QByteArray &name : users)
            dir.rawFile(folder + "/" + name, "the user's own");
        QList<QByteArray> temporaries;
        c.write(dir(c.folder), [&] {
            for (const QByteArray &name : dir.rawNames(folder))
                if (name.startsWith(ours) && name.endsWith(".part") && !temporaries.contains(name))
                    temporaries << name;
        });
        if (QByteArray(c.folder) != "extract") { // U writes each file without a name until it is complete
            EXPECT_EQ(temporaries.size(), 1);
        }
        QList<QByteArray> expected = users + c.written + QList<QByteArray>{dead + "unrec000.part"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.rawNames(folder), expected);
        for (const QByteArray &name : users)
            EXPECT_EQ(dir.rawRead(folder + "/" + name), "the user's own");
    }
}

// What a stopped U left is gone on with by the next U of the archive: into the folder it made
// (marked as one item) every member's file is compared with the member, and into a folder that
// stood before only the files it was writing; each that holds the first bytes of its member is
// completed, one that holds anything else stays as it is and is named, what is missing is written,
// and whatever else stands (the user's files, the user's own file of a member's name) is passed
// over untouched.
TEST(ArchiveExtraction, UGoesOnWithWhatAStoppedUOfTheArchiveLeft)
{
    TestDir dir;
    const QByteArray one(60000, '1'), two(50000, '2'), three(40000, '3');
    dir.file("pack/Photos/p1.jpg", one);
    dir.file("pack/Photos/p2.jpg", two);
    dir.file("pack/Photos/sub/p3.jpg", three);
    dir.file("pack/Photos/p4.jpg", "four");
    ASSERT_TRUE(runTool(dir("pack/Photos"), "zip", {"-qr", dir("loose.zip"), "."}));
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-qr", dir("rooted.zip"), "Photos"}));
    struct Row {
        const char *label;
        const char *archive;
        const char *folder; // the folder U writes as a whole
        WriteJournal::Kind kind; // of the stopped run's mark
    } const rows[] = {
        {"the folder it made for the archive", "loose.zip", "loose", WriteJournal::Kind::written},
        {"the top folder it made", "rooted.zip", "Photos", WriteJournal::Kind::written},
        {"the top folder it filled", "rooted.zip", "Photos", WriteJournal::Kind::filling},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QString out = dir.folder(QString("out-") + row.label).mid(dir.path().size() + 1);
        const QString item = out + "/" + row.folder;
        const bool filling = row.kind == WriteJournal::Kind::filling;
        // As the stopped run left it: p1 whole, p2 half, sub/p3 a third then changed by the user,
        // p4 not begun; and a file of the user's beside them.
        if (filling)
            dir.folder(item);
        ASSERT_NO_FATAL_FAILURE(leaveMarked(
            dir(out), row.folder,
            [&](const QString &) {
                dir.file(item + "/p1.jpg", one);
                dir.file(item + "/p2.jpg", two.left(20000));
                QByteArray changed = three.left(15000);
                changed[100] = 'x';
                dir.file(item + "/sub/p3.jpg", changed);
            },
            row.kind, {"p1.jpg", "p2.jpg", "sub/p3.jpg"}));
        dir.file(item + "/mine.txt", "the user's own");
        // Filled by the user before: a file of a member's name the run was not writing.
        if (filling)
            dir.file(item + "/p4.jpg", "the user's four");

        ArchiveExtraction::Leftovers leftovers;
        EXPECT_EQ(ArchiveExtraction::extract(dir(row.archive), dir(out), nullptr, nullptr, &leftovers), dir(item));
        EXPECT_EQ(dir.read(item + "/p1.jpg"), one);
        EXPECT_TRUE(dir.read(item + "/p2.jpg") == two) << "p2.jpg was not completed";
        EXPECT_EQ(dir.read(item + "/sub/p3.jpg").size(), 15000) << "what the user changed stays";
        EXPECT_EQ(dir.read(item + "/p4.jpg"), filling ? "the user's four" : "four");
        EXPECT_EQ(dir.read(item + "/mine.txt"), "the user's own");
        EXPECT_EQ(tree(dir(out)).filter(QRegularExpression("quorin")), QStringList()) << "a marker stayed";
        EXPECT_EQ(leftovers.kept, QStringList({QString(row.folder) + "/sub/p3.jpg"}));
        // A folder holding what was kept is said completed but for that, never plainly completed.
        EXPECT_EQ(leftovers.completed, filling ? QStringList({"Photos/p2.jpg"}) : QStringList());
        EXPECT_EQ(leftovers.completedButKept, filling ? QStringList() : QStringList({QString(row.folder)}));
        // Done with: the next U finds it as any folder.
        EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(dir(row.archive), dir(out)); }),
                  row.archive == QByteArrayView("loose.zip") ? Kind::alreadyExists : Kind::nothingNew);
    }

    // What stands under the stopped run's name is no longer the folder it made, but a link to a
    // folder elsewhere: nothing there is the run's to complete.
    for (const Row &row : rows) {
        if (row.kind != WriteJournal::Kind::written)
            continue;
        SCOPED_TRACE(std::string("a link in the place of ") + row.label);
        const QString out = dir.folder(QString("linked-") + row.label).mid(dir.path().size() + 1);
        const QString elsewhere = dir.folder(QString("elsewhere-") + row.label);
        dir.file(elsewhere.mid(dir.path().size() + 1) + "/p2.jpg", two.left(20000));
        ASSERT_NO_FATAL_FAILURE(leaveMarked(dir(out), row.folder, [&](const QString &item) { QDir().mkpath(item); }, row.kind));
        ASSERT_TRUE(QDir(dir(out + "/" + row.folder)).removeRecursively());
        ASSERT_TRUE(QFile::link(elsewhere, dir(out + "/" + row.folder)));
        try {
            ArchiveExtraction::extract(dir(row.archive), dir(out));
        } catch (const UserError &) {
        }
        EXPECT_TRUE(dir.read(elsewhere.mid(dir.path().size() + 1) + "/p2.jpg") == two.left(20000))
            << "a file behind the link was written to";
    }
}

// A stopped copy of a link member out of an archive left a file under its name holding the first
// bytes of the link's text: a file is not what the member is, so it is kept and in the way, never
// completed into a file of the link's text.
TEST(ArchiveExtraction, AFileWhereALinkMemberWasBeingCopiedIsNotCompletedAsAFile)
{
    TestDir dir;
    dir.file("pack/target.txt", "t");
    ASSERT_TRUE(QFile::link("target.txt", dir("pack/link")));
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-qy", dir("links.zip"), "target.txt", "link"}));
    dir.folder("out");
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("out"), "link", [&](const QString &) { dir.file("out/link", "target"); }));
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extractItem(dir("links.zip"), "link", false, "link", dir("out"), false); }),
              Kind::alreadyExists);
    EXPECT_FALSE(QFileInfo(dir("out/link")).isSymLink());
    EXPECT_EQ(dir.read("out/link"), "target") << "the file was written to";
}

// Another program creating names where U writes (here the names of the archive's own members,
// once U has made the top folder, each made exclusively and so never written over): every member
// U could not put in place is named as such, whatever the archive and wherever it is extracted; what
// the other program made stays as it made it, and every other member is extracted whole.
TEST(ArchiveExtraction, EveryMemberTakenByAnotherProgramMeanwhileIsNamed)
{
    TestDir dir;
    constexpr int count = 120;
    for (int i = 0; i < count; ++i)
        dir.file(QString("pack/Photos/p%1.jpg").arg(i), QByteArray(20000 + i, char('a' + i % 26)));
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-qr", dir("photos.zip"), "Photos"}));
    ASSERT_TRUE(runTool(dir("pack"), "tar", {"-czf", dir("photos.tar.gz"), "Photos"}));
    const FuseMount mount("bindfs", {"-f", "--rename-deny", dir.folder("backing"), dir.folder("mnt")});
    QStringList places = {"local"};
    if (mount.isMounted())
        places << "mnt";
    else
        std::cout << "(not onto a mount that refuses renames: " << mount.why().toStdString() << ")" << std::endl;
    for (const QString &place : places)
        for (const char *archive : {"photos.zip", "photos.tar.gz"}) {
            SCOPED_TRACE(place.toStdString() + ", " + archive);
            const QString into = dir.folder(place + "/" + archive);
            std::atomic<bool> stop{false};
            // The other program: waits for the top folder, then takes the members' names from
            // the last one back.
            std::thread other([&] {
                const QByteArray photos = QFile::encodeName(into + "/Photos");
                struct stat st;
                while (!stop && ::stat(photos.constData(), &st) != 0)
                    std::this_thread::yield();
                for (int i = count - 1; i >= 0 && !stop; --i) {
                    const int fd = ::open((photos + "/p" + QByteArray::number(i) + ".jpg").constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    if (fd >= 0) {
                        ::write(fd, "theirs", 6);
                        ::close(fd);
                    }
                }
            });
            ArchiveExtraction::Leftovers leftovers;
            try {
                ArchiveExtraction::extract(dir(archive), into, nullptr, nullptr, &leftovers);
            } catch (const ArchiveError &error) {
                EXPECT_EQ(error.kind(), Kind::nothingNew);
            }
            stop = true;
            other.join();
            int taken = 0;
            for (int i = 0; i < count; ++i) {
                const QString name = QString("Photos/p%1.jpg").arg(i);
                const QByteArray there = dir.read(into.mid(dir.path().size() + 1) + "/" + name);
                if (there == "theirs") {
                    ++taken;
                    EXPECT_TRUE(leftovers.appeared.contains(name)) << name.toStdString() << " was not extracted, unsaid";
                } else {
                    EXPECT_TRUE(there == QByteArray(20000 + i, char('a' + i % 26))) << name.toStdString() << " is not whole";
                    EXPECT_FALSE(leftovers.appeared.contains(name)) << name.toStdString();
                }
            }
            EXPECT_EQ(leftovers.appeared.size(), taken);
            std::cout << place.toStdString() << ", " << archive << ": " << taken << " of " << count << " taken" << std::endl;
        }
}

// A U stopped once every file of its folder was whole (before its marker went) left nothing to
// complete: U again says there is nothing new to extract, never that it completed something, and
// what the stopped run put beside the folder goes.
TEST(ArchiveExtraction, UAfterAStopThatLeftEveryFileWholeSaysNothingNew)
{
    TestDir dir;
    dir.file("pack/Photos/p1.jpg", QByteArray(30000, '1'));
    dir.file("pack/Photos/sub/p2.jpg", QByteArray(20000, '2'));
    ASSERT_TRUE(runTool(dir("pack"), "zip", {"-qr", dir("photos.zip"), "Photos"}));
    dir.folder("out");
    ASSERT_NO_FATAL_FAILURE(leaveMarked(dir("out"), "Photos", [&](const QString &) {
        dir.file("out/Photos/p1.jpg", QByteArray(30000, '1'));
        dir.file("out/Photos/sub/p2.jpg", QByteArray(20000, '2'));
    }));
    ArchiveExtraction::Leftovers leftovers;
    EXPECT_EQ(errorKind([&] { ArchiveExtraction::extract(dir("photos.zip"), dir("out"), nullptr, nullptr, &leftovers); }),
              Kind::nothingNew);
    EXPECT_EQ(ArchiveExtraction::linesOf(leftovers), QStringList());
    EXPECT_EQ(dir.rawNames("out"), QList<QByteArray>({"Photos"}));
}
