#include "Models/AppLanguage.h"
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ArchiveFileStamp.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Archives/ZipByteSource.h"
#include "Services/Archives/ZipMemberEncoding.h"
#include "Services/Transfer/TransferMeter.h"
#include "ScopedEnv.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipFixture;
namespace Zip = ZipArchiveService;

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList lines(const QByteArray &output)
{
    QStringList result = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    return sorted(result);
}

mode_t modeOf(const QString &path)
{
    struct stat st{};
    ::lstat(path.toUtf8().constData(), &st);
    return st.st_mode;
}

struct Fixture {
    TestDir dir;
    QString zip = dir("a.zip");
    LocalPath archive = LocalPath::fromString(zip);

    void write(const QByteArray &bytes) { dir.file("a.zip", bytes); }
    // a.zip as zip makes it of src/a.txt, with src/new.txt beside it to be added.
    void zipOfA()
    {
        dir.file("src/a.txt", "a");
        dir.file("src/new.txt", "new");
        ASSERT_EQ(runTool("zip", {"-qy", zip, "a.txt"}, dir("src")).exitCode, 0);
    }
    // What a rewrite may have left beside the archive.
    QList<QByteArray> hiddenNames() const
    {
        QList<QByteArray> names = dir.rawNames();
        names.removeIf([](const QByteArray &name) { return !name.startsWith('.'); });
        return names;
    }
};

const QList<CraftedMember> docsMembers = {
    CraftedMember::stored("docs", "file named docs"), CraftedMember::stored("docs/", ""),
    CraftedMember::deflated("docs/a.txt", QByteArray("a text ").repeated(100)), CraftedMember::stored("docs2/x", "x"),
    CraftedMember::deflated("docs.txt", "docs text"),
};

} // namespace

TEST(ZipWriting, RemovalRulesKeepTheOtherMembersByteForByte)
{
    struct Row {
        QStringList removing;
        QStringList expected;
    } rows[] = {
        {{"docs/"}, {"docs2/x", "docs.txt"}},
        {{"docs"}, {"docs2/x", "docs.txt"}},
        {{"docs/a.txt"}, {"docs", "docs/", "docs2/x", "docs.txt"}},
        // A member's path is its identity: a backslash in it is a letter, never a separator.
        {{"docs2\\"}, {"docs", "docs/", "docs/a.txt", "docs2/x", "docs.txt"}},
        {{"nothing"}, {"docs", "docs/", "docs/a.txt", "docs2/x", "docs.txt"}},
        // Several at once, each by its own rule.
        {{"docs2", "docs/a.txt", "nothing/"}, {"docs", "docs/", "docs.txt"}},
        {{"docs2/x/", "docs.txt"}, {"docs", "docs/", "docs/a.txt"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.removing.join(',')));
        Fixture f;
        f.write(CraftedZip{docsMembers, "a comment"}.bytes());
        Zip::rewrite(f.archive, row.removing, {});
        expectValid(f.zip);
        EXPECT_EQ(memberPaths(f.zip), row.expected);
        for (const CraftedMember &m : docsMembers) {
            if (row.expected.contains(QString::fromUtf8(m.name)) && !m.name.endsWith('/')) {
                EXPECT_EQ(Zip::readData(f.zip, QString::fromUtf8(m.name)).size(), qint64(m.size)) << m.name.constData();
            }
        }
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
    }
}

TEST(ZipWriting, DescriptorsCopiedThroughAndTheEmptyArchive)
{
    Fixture f;
    CraftedMember one = CraftedMember::deflated("one.txt", QByteArray("first ").repeated(50));
    one.descriptor = true;
    CraftedMember two = CraftedMember::stored("two.txt", "second");
    two.descriptor = true;
    f.write(CraftedZip{{one, two}}.bytes());

    Zip::NewMember added;
    added.path = "three.txt";
    added.data = "third";
    Zip::rewrite(f.archive, {"one.txt"}, {added});
    expectValid(f.zip);
    EXPECT_EQ(memberPaths(f.zip), (QStringList{"two.txt", "three.txt"}));
    EXPECT_EQ(Zip::readData(f.zip, "two.txt"), "second");
    EXPECT_EQ(Zip::readData(f.zip, "three.txt"), "third");

    Zip::rewrite(f.archive, {"two.txt", "three.txt"}, {});
    EXPECT_EQ(f.dir.read("a.zip"), QByteArray("PK\5\6") + QByteArray(18, '\0')) << "the empty archive of 22 bytes";
    EXPECT_TRUE(memberPaths(f.zip).isEmpty());

    // A new member into the empty archive.
    Zip::rewrite(f.archive, {}, {added});
    expectValid(f.zip);
    EXPECT_EQ(Zip::readData(f.zip, "three.txt"), "third");
}

TEST(ZipWriting, RefusalsLeaveTheArchiveAsItWas)
{
    const QByteArray good = CraftedZip{docsMembers}.bytes();
    QByteArray zip64Offset = good;
    zip64Offset.replace(zip64Offset.size() - 6, 4, QByteArray(4, '\xff'));
    QByteArray zip64Count = good;
    zip64Count.replace(zip64Count.size() - 14, 4, QByteArray(4, '\xff'));
    const QByteArray overlong = CraftedZip{docsMembers}.bytes(int(docsMembers.size()) + 1);
    QByteArray recordPastTheEnd = good;
    recordPastTheEnd[recordPastTheEnd.lastIndexOf("PK\1\2") + 33] = '\x7f'; // a comment longer than the file
    Zip::NewMember folder;
    folder.path = "f/";
    folder.kind = Zip::NewMember::Kind::folder;

    struct Row {
        const char *name;
        QByteArray file;
        QList<Zip::NewMember> adding;
        QString expected;
    } rows[] = {
        {"ZIP64 marks without a ZIP64 end record: offset", zip64Offset, {}, "Cannot list ZIP: Invalid central directory"},
        {"ZIP64 marks without a ZIP64 end record: count", zip64Count, {}, "Cannot list ZIP: Invalid central directory"},
        {"a walk that ends before the count", overlong, {}, "Cannot list ZIP: Invalid central directory"},
        {"a record that runs past the file", recordPastTheEnd, {}, "Cannot list ZIP: Invalid central directory"},
        {"no end record", "not a zip", {}, "Cannot list ZIP: EOCD not found"},
        {"more than 65535 members", good, QList<Zip::NewMember>(65535, folder),
         "Cannot compress: the archive would hold 65539 members; a ZIP holds at most 65535"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.write(row.file);
        EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {"docs.txt"}, row.adding); }), row.expected);
        EXPECT_EQ(f.dir.read("a.zip"), row.file);
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
    }
}

TEST(ZipWriting, AFailureOrCancelMidwayLeavesTheArchiveByteIdentical)
{
    Fixture f;
    f.dir.file("src/a.txt", "a");
    f.dir.file("src/b.txt", QByteArray("b").repeated(100000));
    ASSERT_EQ(runTool("zip", {"-qry", f.zip, "a.txt"}, f.dir("src")).exitCode, 0);
    f.dir.setMode("a.zip", 0640);
    const QByteArray before = f.dir.read("a.zip");

    Zip::WriteHooks failing;
    failing.beforeMember = [](const QString &path) {
        if (path == "b.txt")
            throw ZipArchiveError::compressFailed("injected");
    };
    EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/b.txt")), false, failing); }),
              "Cannot compress: injected");
    EXPECT_EQ(f.dir.read("a.zip"), before);
    EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());

    TransferMeter meter("COPY", "a.zip", 1, 1);
    Zip::WriteHooks cancelling;
    cancelling.meter = &meter;
    cancelling.beforeMember = [&](const QString &path) {
        if (path == "a.txt")
            meter.cancel(); // noticed before the next member
    };
    EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/b.txt")), false, cancelling); }),
              "transfer cancelled");
    EXPECT_EQ(f.dir.read("a.zip"), before);
    EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());

    // A second rewrite of the archive started while this one runs is refused: it would land
    // over this one's result (or this one over its), and one of the two changes would be lost.
    Zip::WriteHooks overtaken;
    QString second;
    overtaken.beforeMember = [&](const QString &path) {
        if (path == "b.txt")
            second = errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/a.txt")), false); });
    };
    Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/b.txt")), false, overtaken);
    EXPECT_EQ(second, "Cannot compress: The archive is being changed by another task");
    expectValid(f.zip);
    EXPECT_EQ(memberPaths(f.zip), (QStringList{"a.txt", "b.txt"}));
    Zip::rewrite(f.archive, {"b.txt"}, {});

    // The same rewrite let through keeps the archive's mode.
    Zip::addItem(f.archive, "in/", LocalPath::fromString(f.dir("src/b.txt")), false);
    expectValid(f.zip);
    EXPECT_EQ(memberPaths(f.zip), (QStringList{"a.txt", "in/b.txt"}));
    EXPECT_EQ(modeOf(f.zip) & 07777, 0640u);
}

// A folder added over one of the same name merges into it, as a local folder overwrite does:
// members of the same path are replaced, what only the old folder holds stays.
TEST(ZipWriting, AddItemWithOverwriteMergesIntoTheFolder)
{
    Fixture f;
    f.write(CraftedZip{{CraftedMember::stored("top/pics/", ""), CraftedMember::stored("top/pics/old.txt", "old"),
                        CraftedMember::stored("top/pics/same.txt", "old same"), CraftedMember::stored("top/pics/deep/kept.txt", "kept"),
                        CraftedMember::stored("top/keep.txt", "keep")}}
                .bytes());
    f.dir.file("pics/new.txt", "new");
    f.dir.file("pics/same.txt", "new same");
    f.dir.file("pics/deep/more.txt", "more");
    Zip::addItem(f.archive, "/top", LocalPath::fromString(f.dir("pics")), true);
    expectValid(f.zip);
    EXPECT_EQ(sorted(memberPaths(f.zip)), (QStringList{"top/keep.txt", "top/pics/", "top/pics/deep/", "top/pics/deep/kept.txt",
                                                       "top/pics/deep/more.txt", "top/pics/new.txt", "top/pics/old.txt",
                                                       "top/pics/same.txt"}));
    EXPECT_EQ(Zip::readData(f.zip, "top/pics/same.txt"), "new same");
    EXPECT_EQ(Zip::readData(f.zip, "top/pics/old.txt"), "old");
    EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("missing")), false); }),
              "ZIP not found: missing");
}

// Items added as a batch go in with one rewrite, each as addItem adds it alone: a new file, a file
// over its member, a folder merged into its folder. One gone before its turn, and a file gone
// while the batch is written, are left out and said so; the others go in.
TEST(ZipWriting, AddItemsWritesABatchInOneRewrite)
{
    Fixture f;
    f.write(CraftedZip{{CraftedMember::stored("in/old.txt", "old"), CraftedMember::stored("in/pics/", ""),
                        CraftedMember::stored("in/pics/kept.txt", "kept"), CraftedMember::stored("in/pics/same.txt", "old same")}}
                .bytes());
    f.dir.file("src/new.txt", "new");
    f.dir.file("src/old.txt", "replaced");
    f.dir.file("src/pics/same.txt", "new same");
    f.dir.file("src/late.txt", "late");
    f.dir.file("src/after.txt", "after");
    const auto at = [&](const char *name) { return LocalPath::fromString(f.dir(QString("src/") + name)); };
    Zip::WriteHooks hooks;
    hooks.helpers = 0; // one member read and written after the other: the removal lands between
    hooks.beforeMember = [&](const QString &path) {
        if (path == "in/pics/same.txt")
            QFile::remove(f.dir("src/late.txt"));
    };
    const int rewritesBefore = Zip::rewritesForTesting();
    const QList<Zip::AddedResult> results = Zip::addItems(
        f.archive, "in", {{at("new.txt"), false}, {at("old.txt"), true}, {at("missing.txt"), false}, {at("pics"), true},
                          {at("late.txt"), false}, {at("after.txt"), false}},
        hooks);
    EXPECT_EQ(Zip::rewritesForTesting() - rewritesBefore, 1);
    expectValid(f.zip);
    EXPECT_EQ(sorted(memberPaths(f.zip)), (QStringList{"in/after.txt", "in/new.txt", "in/old.txt", "in/pics/", "in/pics/kept.txt",
                                                       "in/pics/same.txt"}));
    EXPECT_EQ(Zip::readData(f.zip, "in/old.txt"), "replaced");
    EXPECT_EQ(Zip::readData(f.zip, "in/pics/same.txt"), "new same");
    EXPECT_EQ(Zip::readData(f.zip, "in/pics/kept.txt"), "kept");
    ASSERT_EQ(results.size(), 6);
    QList<bool> gone;
    for (const Zip::AddedResult &r : results)
        gone << r.gone;
    EXPECT_EQ(gone, (QList<bool>{false, false, true, false, true, false}));
    EXPECT_EQ(results[3].written.size(), 2) << "the folder and its file";
    EXPECT_EQ(results[5].written.value(0).path, "in/after.txt");
    EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
}

TEST(ZipWriting, CompressStoresWhatZipKeeps)
{
    TestDir dir;
    const QByteArray big = [] {
        QByteArray b;
        for (int i = 0; b.size() < 33 * 1024 * 1024; ++i)
            b += QByteArray::number(qint64(i) * 7919) + ' ';
        return b;
    }();
    dir.file("src/tree/big.bin", big); // above the size that is deflated while written
    for (int i = 0; i < 60; ++i)
        dir.file(QStringLiteral("src/tree/many/f%1.txt").arg(i), QByteArray("line ").repeated(i * 50));
    dir.file("src/tree/empty.txt");
    dir.file("src/tree/-m", "dash");
    dir.file("src/tree/run.sh", "#!/bin/sh\n");
    dir.setMode("src/tree/run.sh", 0750);
    dir.folder("src/tree/emptydir");
    dir.symlink("src/tree/up", "..");
    dir.symlink("src/tree/root", "/");
    dir.symlink("src/tree/rel", "many/f1.txt");
    dir.file("src/single.txt", "single");
    dir.setModificationTime("src/single.txt", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6)));
    const QString zip = dir("out.zip");

    Zip::compress({LocalPath::fromString(dir("src/tree")), LocalPath::fromString(dir("src/single.txt"))},
                  LocalPath::fromString(zip));
    expectValid(zip);

    // The same members as zip -r -y makes of the same items, in unzip's and bsdtar's listings.
    ASSERT_EQ(runTool("zip", {"-qry", dir("ref.zip"), "tree", "single.txt"}, dir("src")).exitCode, 0);
    const ToolRun ours = runTool("unzip", {"-Z1", zip});
    EXPECT_EQ(lines(ours.output), lines(runTool("unzip", {"-Z1", dir("ref.zip")}).output));
    EXPECT_EQ(lines(runTool("bsdtar", {"-tf", zip}).output), lines(ours.output));

    // Unpacked by the outside tool: contents, links, modes and times come back.
    ASSERT_EQ(runTool("unzip", {"-qq", zip, "-d", dir("x")}).exitCode, 0);
    EXPECT_EQ(dir.read("x/tree/big.bin"), big);
    EXPECT_EQ(dir.read("x/tree/many/f30.txt"), QByteArray("line ").repeated(1500));
    EXPECT_EQ(dir.read("x/tree/-m"), "dash");
    EXPECT_EQ(modeOf(dir("x/tree/run.sh")) & 07777, 0750u);
    EXPECT_TRUE(S_ISDIR(modeOf(dir("x/tree/emptydir"))));
    for (const char *link : {"x/tree/up", "x/tree/root", "x/tree/rel"})
        EXPECT_TRUE(S_ISLNK(modeOf(dir(link)))) << link;
    EXPECT_EQ(QFileInfo(dir("x/tree/rel")).symLinkTarget(), dir("x/tree/many/f1.txt"));
    EXPECT_EQ(QFileInfo(dir("x/single.txt")).lastModified(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6)));
    EXPECT_EQ(QFileInfo(dir("x/tree/emptydir")).exists(), true);

    // Refusals: nothing to do, and an existing destination.
    EXPECT_EQ(errorText([&] { Zip::compress({}, LocalPath::fromString(dir("n.zip"))); }), "Cannot compress: No item");
    EXPECT_EQ(errorText([&] { Zip::compress({LocalPath::fromString(dir("src/single.txt"))}, LocalPath::fromString(zip)); }),
              "Cannot compress: Already exists: out.zip");
}

// A big file is deflated in blocks on several threads; the blocks must join into one stream
// whatever the number of threads and wherever the file ends (on a block's edge or not), with
// matches that reach back over a block's edge.
TEST(ZipWriting, ABigFileDeflatedInBlocksIsOneValidStream)
{
    TestDir dir;
    QByteArray pattern;
    for (int i = 0; pattern.size() < 30000; ++i)
        pattern += QByteArray::number(i * 104729 % 99991) + ',';
    struct Case {
        qint64 size;
        int helpers;
    };
    for (const Case c : {Case{34 << 20, 3}, Case{(33 << 20) + 517, 0}, Case{(40 << 20) - 1, 5}}) {
        SCOPED_TRACE(c.size);
        QByteArray big;
        big.reserve(c.size);
        while (big.size() < c.size)
            big += pattern;
        big.truncate(c.size);
        dir.file("big.bin", big);
        const QString zip = dir(QStringLiteral("big-%1.zip").arg(c.helpers));
        Zip::WriteHooks hooks;
        hooks.helpers = c.helpers;
        Zip::compress({LocalPath::fromString(dir("big.bin"))}, LocalPath::fromString(zip), hooks);
        expectValid(zip);
        EXPECT_EQ(Zip::readData(zip, "big.bin"), big);
    }
}

TEST(ZipWriting, AFailedCompressLeavesNothing)
{
    TestDir dir;
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    Zip::WriteHooks failing;
    failing.beforeMember = [](const QString &path) {
        if (path == "b.txt")
            throw ZipArchiveError::compressFailed("injected");
    };
    EXPECT_EQ(errorText([&] {
                  Zip::compress({LocalPath::fromString(dir("src/a.txt")), LocalPath::fromString(dir("src/b.txt"))},
                                LocalPath::fromString(dir("src/n.zip")), failing);
              }),
              "Cannot compress: injected");
    EXPECT_EQ(dir.rawNames("src"), (QList<QByteArray>{"a.txt", "b.txt"}));
}

// A file cut short while it is read into the archive (opened again with O_TRUNC and being
// written anew) is not the file any more: neither a new archive nor a changed one takes the
// piece read, whether the file is encoded in memory or deflated in blocks as it is read.
TEST(ZipWriting, AFileCutShortWhileItIsReadIsNotTaken)
{
    const struct Row {
        const char *label;
        qint64 size;
    } rows[] = {
        {"encoded in memory", 600 * 1024},
        {"deflated in blocks", Zip::streamedMemberSize + (3 << 20)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Fixture f;
        f.dir.file("proj/a.txt", "a");
        f.dir.file("proj/doc.txt", QByteArray(row.size, 'w'));
        ASSERT_EQ(runTool("zip", {"-qy", f.zip, "a.txt"}, f.dir("proj")).exitCode, 0);
        const QByteArray before = f.dir.read("a.zip");
        int cuts = 0;
        Zip::WriteHooks hooks;
        hooks.sourceOpened = [&](const LocalPath &source) {
            if (source.lastComponent() != "doc.txt")
                return;
            ++cuts;
            f.dir.file("proj/doc.txt", "the first lines again\n");
        };
        const QString message = "Cannot compress: proj/doc.txt changed while it was copied (it got shorter): nothing was changed";
        EXPECT_EQ(errorText([&] { Zip::compress({LocalPath::fromString(f.dir("proj"))}, LocalPath::fromString(f.dir("new.zip")), hooks); }),
                  message);
        EXPECT_FALSE(f.dir.exists("new.zip"));
        f.dir.file("proj/doc.txt", QByteArray(row.size, 'w'));
        EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("proj")), false, hooks); }), message);
        EXPECT_EQ(f.dir.read("a.zip"), before);
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
        EXPECT_EQ(cuts, 2);
    }
}

TEST(ZipWriting, AFileLargerThan4GiBIsRefusedByNameBeforeAnythingIsWritten)
{
    TestDir dir;
    dir.file("src/docs/small.txt", "small");
    const QString big = dir.file("src/docs/big.bin");
    ASSERT_EQ(::truncate(big.toUtf8().constData(), (qint64(5) << 30)), 0) << "a sparse file: no disk used";
    EXPECT_EQ(errorText([&] { Zip::compress({LocalPath::fromString(dir("src/docs"))}, LocalPath::fromString(dir("src/docs.zip"))); }),
              "Cannot compress: docs/big.bin is larger than 4 GiB");
    EXPECT_EQ(dir.rawNames("src"), QList<QByteArray>{"docs"});

    Fixture f;
    f.write(CraftedZip{docsMembers}.bytes());
    const QByteArray before = f.dir.read("a.zip");
    EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "docs/", LocalPath::fromString(big), false); }),
              "Cannot compress: docs/big.bin is larger than 4 GiB");
    EXPECT_EQ(f.dir.read("a.zip"), before);
    EXPECT_FALSE(f.dir.exists(".a.zip.quorin-tmp"));
}

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    bool operator==(const FileIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identityOf(const QString &path)
{
    struct stat st{};
    ::stat(path.toUtf8().constData(), &st);
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

} // namespace

// A change whose kept members alone would end beyond the 4 GiB that a ZIP without ZIP64 records
// addresses is refused before anything is written, naming the member where that happens: not
// after writing the whole archive, nor with "No space left" on a smaller disk.
TEST(ZipWriting, KeptDataBeyond4GiBIsRefusedByNameBeforeAnythingIsWritten)
{
    Fixture f;
    writeSparseZip64(f.zip, qint64(5) << 30);
    ASSERT_EQ(memberPaths(f.zip), (QStringList{"small.txt", "big.bin"}));
    const FileIdentity before = identityOf(f.zip);
    Zip::WriteHooks watched;
    QStringList written;
    watched.beforeMember = [&](const QString &path) {
        written << path;
        throw ZipArchiveError::compressFailed("writing began");
    };
    EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {"small.txt"}, {}, watched); }),
              "Cannot compress: big.bin would end beyond the 4 GiB a ZIP can hold");
    EXPECT_EQ(written, QStringList());
    EXPECT_TRUE(identityOf(f.zip) == before);
    EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
}

// New members that would end beyond those 4 GiB are refused as kept ones are: before anything is
// written, naming the member that crosses. Whether a file crosses is what deflating leaves of it,
// so one that fits once deflated is still written. The archive's kept members end 64 KiB short
// of the limit; the files added are holes of sparse files (zeros, about 1/1000 once deflated).
TEST(ZipWriting, NewDataBeyond4GiBIsRefusedByNameBeforeAnythingIsWritten)
{
    Fixture f;
    writeSparseZip64(f.zip, (qint64(4) << 30) - 64 * 1024);
    const FileIdentity before = identityOf(f.zip);
    const auto zeros = [&](const char *name, qint64 size) {
        const QString path = f.dir.file(QString("new/") + name);
        EXPECT_EQ(::truncate(path.toUtf8().constData(), size), 0);
        Zip::NewMember m;
        m.path = QString("docs/") + name;
        m.sourceFile = LocalPath::fromString(path);
        return m;
    };
    QByteArray noise(100 * 1024, Qt::Uninitialized);
    QRandomGenerator random(53);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    Zip::NewMember inMemory;
    inMemory.path = "docs/noise.bin";
    inMemory.data = noise;
    Zip::NewMember tiny;
    tiny.path = "docs/tiny.txt";
    tiny.data = "tiny";
    const QString beyond = "Cannot compress: %1 would end beyond the 4 GiB a ZIP can hold";

    struct Row {
        const char *label;
        QList<Zip::NewMember> adding;
        QString expected;
    } const rows[] = {
        {"a big file, too big even deflated", {zeros("zeros.bin", 128 << 20)}, beyond.arg("docs/zeros.bin")},
        {"data that does not deflate", {inMemory}, beyond.arg("docs/noise.bin")},
        {"the member that crosses, not the one before it", {tiny, zeros("more.bin", 128 << 20)}, beyond.arg("docs/more.bin")},
        {"a file that fits once deflated", {zeros("fits.bin", 1 << 20)}, "Cannot compress: writing began"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Zip::WriteHooks watched;
        QStringList written;
        watched.beforeMember = [&](const QString &path) {
            written << path;
            throw ZipArchiveError::compressFailed("writing began");
        };
        EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {}, row.adding, watched); }), row.expected);
        EXPECT_EQ(written.isEmpty(), row.expected != "Cannot compress: writing began") << written.join(", ").toStdString();
        EXPECT_TRUE(identityOf(f.zip) == before);
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
    }
}

// Another program holding the archive open when the rewrite would take its place is named, by
// program and process, for the user to close: one that only reads it (a viewer, `tail -f`) cannot
// be told from zip reading the archive's directory before it makes its own copy, which would then
// take this rewrite's place. The archive stays as it was until the program lets go.
TEST(ZipWriting, AProgramHoldingTheArchiveOpenIsNamed)
{
    for (const char *how : {"read", "write", "lock", "map"}) {
        SCOPED_TRACE(how);
        Fixture f;
        f.write(CraftedZip{docsMembers}.bytes());
        const QByteArray before = f.dir.read("a.zip");
        OtherProgram other(f.zip, how);
        EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {"docs.txt"}, {}); }),
                  "Cannot compress: a.zip is held open by python3 (process " + QString::number(other.pid()) +
                      "); close it and try again");
        EXPECT_EQ(f.dir.read("a.zip"), before);
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
        other.close();
        EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {"docs.txt"}, {}); }), "<no error>");
        EXPECT_FALSE(memberPaths(f.zip).contains("docs.txt"));
    }
}

// A program that lets go of the archive within a moment (a scanner's look) is waited out.
TEST(ZipWriting, AProgramLettingGoWithinAMomentIsWaitedOut)
{
    Fixture f;
    f.write(CraftedZip{docsMembers}.bytes());
    OtherProgram other(f.zip, "read");
    int waits = 0;
    const auto clear = qScopeGuard([] { Zip::setWhileWaitingForTesting({}); });
    Zip::setWhileWaitingForTesting([&](const QString &archive) {
        EXPECT_EQ(archive, f.zip);
        ++waits;
        other.close();
    });
    EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {"docs.txt"}, {}); }), "<no error>");
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(memberPaths(f.zip).contains("docs.txt"));
    expectValid(f.zip);
}

// zip deletes the archive before it renames its new version into its place: a rewrite that finds
// the archive gone at that instant says so by the archive's name and leaves the other program's
// version, whether the instant falls before the archive is opened or before the rewrite would take
// its place. A name that does not come back is not found. A move's check of what it wrote looks at
// the version that stands next.
TEST(ZipWriting, AnArchiveReplacedAtThatInstantIsSaidSo)
{
    const QString replaced = "Cannot compress: a.zip was being replaced by another program; nothing was changed";
    const auto clear = qScopeGuard([] {
        Zip::setBeforeReplaceForTesting({});
        Zip::setWhileWaitingForTesting({});
    });
    struct Row {
        const char *instant;
        bool comesBack;
        const char *expected;
    } const rows[] = {
        {"before the rewrite opens it", true, nullptr},
        {"before the rewrite takes its place", true, nullptr},
        {"before the rewrite opens it, for good", false, "ZIP not found: a.zip"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.instant);
        Fixture f;
        f.zipOfA();
        const QByteArray others = f.dir.read("a.zip");
        f.dir.file("other.zip", others);
        const auto unlinkArchive = [&] { ASSERT_EQ(::unlink(f.zip.toUtf8().constData()), 0); };
        int waits = 0;
        Zip::setWhileWaitingForTesting([&](const QString &) {
            ++waits;
            if (row.comesBack) {
                ASSERT_EQ(::rename(f.dir("other.zip").toUtf8().constData(), f.zip.toUtf8().constData()), 0);
            }
        });
        if (QByteArray(row.instant).startsWith("before the rewrite opens it"))
            unlinkArchive();
        else
            Zip::setBeforeReplaceForTesting([&](const QString &) { unlinkArchive(); });
        EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/new.txt")), false); }),
                  row.expected ? QString(row.expected) : replaced);
        Zip::setBeforeReplaceForTesting({});
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
        if (row.comesBack) {
            EXPECT_EQ(f.dir.read("a.zip"), others);
        }
    }

    Fixture f;
    f.zipOfA();
    f.dir.file("before.zip", f.dir.read("a.zip"));
    const QList<Zip::WrittenMember> written = Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/new.txt")), false);
    for (const char *version : {"after.zip", "before.zip"}) {
        SCOPED_TRACE(version);
        if (QByteArray(version) == "after.zip")
            f.dir.file("after.zip", f.dir.read("a.zip"));
        ASSERT_EQ(::unlink(f.zip.toUtf8().constData()), 0);
        Zip::setWhileWaitingForTesting([&](const QString &) {
            ASSERT_EQ(::rename(f.dir(version).toUtf8().constData(), f.zip.toUtf8().constData()), 0);
        });
        EXPECT_EQ(errorText([&] { Zip::requireWritten(f.archive, written); }),
                  QByteArray(version) == "after.zip"
                      ? QString("<no error>")
                      : "Cannot compress: a.zip was changed by another program while it was being rewritten; nothing was changed");
    }

    // A pane listing the archive at that instant shows the version that stands next.
    f.dir.file("next.zip", f.dir.read("a.zip"));
    ASSERT_EQ(::unlink(f.zip.toUtf8().constData()), 0);
    Zip::setWhileWaitingForTesting([&](const QString &) {
        ASSERT_EQ(::rename(f.dir("next.zip").toUtf8().constData(), f.zip.toUtf8().constData()), 0);
    });
    QStringList listed;
    EXPECT_EQ(errorText([&] {
                  for (const FileEntry &entry : ArchiveService::folderEntries(f.zip, "", true, FilerSortMode::name, false))
                      listed << entry.name;
              }),
              "<no error>");
    EXPECT_TRUE(listed.contains("a.txt")) << listed.join(", ").toStdString();
}

// zip opens the archive again to copy it after it read its directory: when that falls right after
// a rewrite was put in place, zip copies the new archive as if it were the old one and renames that
// over it. A move's check of what it wrote waits for a program holding the archive then to end,
// and sees the version it leaves.
TEST(ZipWriting, AMovesCheckWaitsForAProgramThatOpenedTheNewArchive)
{
    Fixture f;
    f.zipOfA();
    f.dir.file("before.zip", f.dir.read("a.zip"));
    const QList<Zip::WrittenMember> written = Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/new.txt")), false);
    OtherProgram other(f.zip, "read");
    const auto clear = qScopeGuard([] { Zip::setWhileWaitingForTesting({}); });
    Zip::setWhileWaitingForTesting([&](const QString &) {
        ASSERT_EQ(::rename(f.dir("before.zip").toUtf8().constData(), f.zip.toUtf8().constData()), 0);
        other.close();
    });
    EXPECT_EQ(errorText([&] { Zip::requireWritten(f.archive, written); }),
              "Cannot compress: a.zip was changed by another program while it was being rewritten; nothing was changed");
}

// A program that takes no lock (zip) may change the archive while it is rewritten: by renaming its
// own new file over it, or by writing it in place. The rewrite is then dropped and refused by the
// archive's name, and the archive stays as the other program left it. A rewrite that went through
// is found again only while what it wrote stands there.
TEST(ZipWriting, AnArchiveAnotherProgramChangesMeanwhileKeepsThatChange)
{
    const QString refusal = "Cannot compress: a.zip was changed by another program while it was being rewritten; nothing was changed";
    const auto stamp = [](const QString &path) {
        struct stat st{};
        ::lstat(path.toUtf8().constData(), &st);
        return stampOf(st);
    };
    // Adds a member of its own each time.
    const auto zipUpdate = [](Fixture &f, const QString &archive) {
        const QString name = QString("other%1.txt").arg(f.dir.rawNames("src").size());
        f.dir.file("src/" + name, name.toUtf8());
        ASSERT_EQ(runTool("zip", {"-qu", archive, name}, f.dir("src")).exitCode, 0);
    };
    struct Row {
        const char *label;
        std::function<void(Fixture &)> change;
    } const rows[] = {
        {"zip -u renames its new archive over it", [&](Fixture &f) { zipUpdate(f, f.zip); }},
        {"written anew in place, of another size",
         [&](Fixture &f) {
             QFile::remove(f.dir("copy.zip"));
             ASSERT_TRUE(QFile::copy(f.zip, f.dir("copy.zip")));
             zipUpdate(f, f.dir("copy.zip"));
             f.write(f.dir.read("copy.zip"));
         }},
        {"the same bytes written again in place",
         [&](Fixture &f) {
             const FileStamp before = stamp(f.zip);
             const QByteArray bytes = f.dir.read("a.zip");
             while (stamp(f.zip) == before)
                 f.write(bytes);
         }},
    };
    const auto clear = qScopeGuard([] { Zip::setBeforeReplaceForTesting({}); });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Fixture f;
        f.zipOfA();
        QByteArray left;
        Zip::setBeforeReplaceForTesting([&](const QString &archive) {
            EXPECT_EQ(archive, f.zip);
            row.change(f);
            left = f.dir.read("a.zip");
        });
        EXPECT_EQ(errorText([&] { Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/new.txt")), false); }), refusal);
        EXPECT_FALSE(left.isEmpty());
        EXPECT_EQ(f.dir.read("a.zip"), left);
        EXPECT_EQ(f.hiddenNames(), QList<QByteArray>()) << "the rewrite's file is gone";
        // A removal is refused alike.
        EXPECT_EQ(errorText([&] { Zip::rewrite(f.archive, {"a.txt"}, {}); }), refusal);
        EXPECT_EQ(f.dir.read("a.zip"), left);
    }

    Zip::setBeforeReplaceForTesting({});
    Fixture f;
    f.zipOfA();
    f.dir.file("later/new.txt", "not the same");
    const QByteArray before = f.dir.read("a.zip");
    const QList<Zip::WrittenMember> written = Zip::addItem(f.archive, "", LocalPath::fromString(f.dir("src/new.txt")), false);
    EXPECT_EQ(errorText([&] { Zip::requireWritten(f.archive, written); }), "<no error>");
    ASSERT_EQ(runTool("zip", {"-q", f.zip, "new.txt"}, f.dir("later")).exitCode, 0);
    EXPECT_EQ(errorText([&] { Zip::requireWritten(f.archive, written); }), refusal) << "another member of that name";
    f.write(before);
    EXPECT_EQ(errorText([&] { Zip::requireWritten(f.archive, written); }), refusal) << "the archive as it was before";
}

TEST(ZipWriting, DosStampLimits)
{
    const auto stamp = [](int y, int mo, int d, int h, int mi, int s) {
        return Zip::dosStamp(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
    };
    EXPECT_EQ(stamp(1975, 6, 7, 8, 9, 10), std::make_pair(quint16((8 << 11) | (9 << 5) | 5), quint16((0 << 9) | (6 << 5) | 7)));
    EXPECT_EQ(stamp(2200, 1, 2, 0, 0, 1).second, quint16((127 << 9) | (1 << 5) | 2));
    EXPECT_EQ(stamp(2024, 2, 29, 23, 59, 59).first, quint16((23 << 11) | (59 << 5) | 29));
}

// A written member's DOS date and time are the file's time in the zone the write runs in, read
// afresh for each write: zip's listing and every tool without the extended stamp show them.
TEST(ZipWriting, MemberStampsAreTheFilesTimeInTheZoneOfTheWrite)
{
    const struct {
        const char *zone;
        QDateTime utc;
        QTime local;
        QDate localDate;
    } rows[] = {
        {"IST-5:30", QDateTime(QDate(2021, 6, 1), QTime(20, 0, 4), Qt::UTC), QTime(1, 30, 4), QDate(2021, 6, 2)},
        {"PST8PDT,M3.2.0,M11.1.0", QDateTime(QDate(2021, 7, 1), QTime(12, 0, 10), Qt::UTC), QTime(5, 0, 10), QDate(2021, 7, 1)},
        {"PST8PDT,M3.2.0,M11.1.0", QDateTime(QDate(2021, 1, 1), QTime(12, 0, 10), Qt::UTC), QTime(4, 0, 10), QDate(2021, 1, 1)},
        {"UTC0", QDateTime(QDate(2021, 1, 1), QTime(12, 0, 10), Qt::UTC), QTime(12, 0, 10), QDate(2021, 1, 1)},
    };
    const auto zoneBack = qScopeGuard([] { ::tzset(); });
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.utc.toString(Qt::ISODate).toStdString());
        ScopedEnv zone("TZ", row.zone);
        Fixture f;
        f.write(CraftedZip{{CraftedMember::stored("old.txt", "old")}}.bytes());
        f.dir.file("src/a.txt", "a");
        const QString source = f.dir("src/a.txt");
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(row.utc.toSecsSinceEpoch()), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Paths::toNative(source).constData(), times, 0), 0);
        Zip::addItems(f.archive, QString(), {{LocalPath::fromString(source), false}}, {});
        const QByteArray bytes = f.dir.rawRead("a.zip");
        // The central record of a.txt: its name follows the 46 bytes of fixed fields.
        qsizetype central = -1;
        for (qsizetype at = bytes.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0 && central < 0;
             at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 4))
            if (bytes.mid(at + 46, 5) == "a.txt")
                central = at;
        ASSERT_GE(central, 0);
        const auto u16 = [&](qsizetype at) { return quint16(uchar(bytes[at]) | (uchar(bytes[at + 1]) << 8)); };
        const quint16 time = u16(central + 12), date = u16(central + 14);
        EXPECT_EQ(QTime(time >> 11, (time >> 5) & 63, (time & 31) * 2), row.local);
        EXPECT_EQ(QDate(1980 + (date >> 9), (date >> 5) & 15, date & 31), row.localDate);
    }
}

TEST(ZipWriting, ProposedArchiveNames)
{
    TestDir dir;
    dir.folder("Photos");
    dir.file("notes.txt");
    const LocalPath folder = LocalPath::fromString(dir.path());
    const LocalPath photos = LocalPath::fromString(dir("Photos"));
    EXPECT_EQ(Zip::destinationURL({LocalPath::fromString(dir("notes.txt"))}, folder).lastComponent(), "notes.txt.zip");
    EXPECT_EQ(Zip::destinationURL({photos}, folder).lastComponent(), "Photos.zip");
    dir.file("Photos.zip");
    dir.symlink("Photos 2.zip", "missing"); // a dangling link takes the name too
    EXPECT_EQ(Zip::destinationURL({photos}, folder).lastComponent(), "Photos 3.zip");
    EXPECT_EQ(Zip::destinationURL({photos, LocalPath::fromString(dir("notes.txt"))}, folder).lastComponent(),
              AppLanguages::localized("zip.archive_name") + ".zip");
}

// A member comes back out of the archive under the name it went in with, or is refused by that
// name before anything is written, by Z as by a copy into a ZIP: a backslash the reader takes for
// a separator, a line break extraction refuses, bytes that are not UTF-8 but read as code page 932.
// Other bytes that are not UTF-8 go in and come out as they are.
TEST(ZipWriting, NamesComeBackOutAsTheyWentInOrAreRefusedByName)
{
    struct Row {
        const char *label;
        QByteArray name;
        const char *refusal; // the key of the reason, or "" for a name that is kept
    } const rows[] = {
        {"a line break", "two\nlines.txt", "zip.name_not_extractable"},
        {"a carriage return", "cr\r.txt", "zip.name_not_extractable"},
        {"a backslash", "back\\slash", "zip.name_backslash"},
        {"bytes that read as code page 932", "\x95\x5C.txt", "zip.name_encoding"}, // 表
        {"bytes no encoding reads", "caf\xE9", ""},
        {"UTF-8", "日本語 ü.txt", ""},
        {"quotes", "b'c\".txt", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        TestDir dir;
        dir.file("src/tree/plain.txt", "plain");
        dir.rawFile("src/tree/" + row.name, "content of " + row.name);
        const QString zip = dir("out.zip");
        const QString failure =
            errorText([&] { Zip::compress({LocalPath::fromString(dir("src/tree"))}, LocalPath::fromString(zip)); });
        if (*row.refusal) {
            const auto refusal = [&](const QByteArray &path) {
                return "Cannot compress: " + AppLanguages::localized(row.refusal).arg(VisibleText::line(Paths::fromNative(path)));
            };
            EXPECT_EQ(failure, refusal("tree/" + row.name));
            EXPECT_FALSE(dir.exists("out.zip"));

            // Into an archive that exists: refused the same way, the archive as it was.
            Fixture f;
            f.write(CraftedZip{docsMembers}.bytes());
            const QByteArray before = f.dir.read("a.zip");
            EXPECT_EQ(errorText([&] {
                          Zip::addItem(f.archive, "docs/", LocalPath::fromNative(dir.native("src/tree/" + row.name)), false);
                      }),
                      refusal("docs/" + row.name));
            EXPECT_EQ(f.dir.read("a.zip"), before);
            EXPECT_EQ(f.hiddenNames(), QList<QByteArray>());
            continue;
        }
        ASSERT_EQ(failure, "<no error>");
        expectValid(zip);
        // unzip writes names in the C locale's escapes (#U65e5 for 日): asked in UTF-8, it shows the bytes.
        const QByteArray listed = runTool("env", {"LC_ALL=C.UTF-8", "unzip", "-Z1", zip}).output;
        EXPECT_TRUE(listed.split('\n').contains("tree/" + row.name)) << listed.constData();
        EXPECT_TRUE(memberPaths(zip).contains(Paths::fromNative("tree/" + row.name)));
        ArchiveExtraction::extract(zip, dir.folder("x"));
        QList<QByteArray> names{row.name, "plain.txt"};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.rawNames("x/tree"), names);
        EXPECT_EQ(dir.rawRead("x/tree/" + row.name), "content of " + row.name);
    }
}
