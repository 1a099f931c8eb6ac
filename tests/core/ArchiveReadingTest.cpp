// tar, tar.gz and LHA archives read in the process: their members as the tools that made them
// wrote them, names decoded from the header's bytes under any locale, one member's bytes, the
// kept listing, and the faults crafted archives aim at.
#include "Services/Archives/ArchiveNames.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ArchiveStreams.h"

#include "ArchiveFixtures.h"
#include "Platform/PrivateTempFolder.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QFile>
#include <QFileInfo>
#include <clocale>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Checks the archive services directly, without a pane: archives are made by tar and jlha or
// crafted byte by byte, then listed, read, browsed by folder or extracted, and the results
// compared with what went in. Failures are compared by their message, which failureOf turns into a
// string. The kept listings are shared by the whole process, so the fixtures clear them before
// each test. This helper keeps the members in the order of the listing; a test sorts them where
// that order is not fixed.
QStringList paths(const QList<ArchiveMember> &members)
{
    QStringList out;
    for (const ArchiveMember &m : members)
        out << m.path;
    return out;
}

// Gives the message of a UserError, or "no error" when the call returns normally, so a missing
// failure shows up as a plain mismatch. Exceptions of other types pass through to the test.
template <typename F>
QString failureOf(F &&f)
{
    try {
        f();
    } catch (const UserError &e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

// Sets the process locale for the test's length: libarchive converts names by the locale.
class ScopedLocale {
public:
    // setlocale with a null name only asks for the current locale. The answer is copied into a
    // string because a later setlocale call may overwrite the buffer it points to.
    explicit ScopedLocale(const char *name) : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        std::setlocale(LC_ALL, name);
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

const QByteArray nihonSJIS("\x93\xfa\x96\x7b"); // 日本 in Shift_JIS / CP932

} // namespace

TEST(ArchiveNames, DecodedInTheZipOrder)
{
    // Valid UTF-8 stays as it is. 0x93 and 0x87 are continuation bytes in UTF-8 and cannot begin a
    // character, so those names are read as CP932 instead. What fits neither keeps its readable
    // part and gets replacement characters.
    const QList<std::pair<QByteArray, QString>> cases = {
        {"plain/a.txt", "plain/a.txt"},
        {QString("日本/ä.txt").toUtf8(), "日本/ä.txt"},
        {nihonSJIS + ".txt", "日本.txt"},
        {"\x87\x40", "①"}, // a CP932 extension of Shift_JIS
        {"a\xff\xfe", QString("a") + QChar(0xFFFD)},
    };
    for (const auto &[raw, text] : cases) {
        const QString decoded = ArchiveNames::decode(raw);
        // How many replacement characters stand for the bad bytes is left open: one is enough, as
        // long as the leading "a" survives.
        if (text.contains(QChar(0xFFFD)))
            EXPECT_TRUE(decoded.contains(QChar(0xFFFD)) && decoded.startsWith('a')) << decoded.toStdString();
        else
            EXPECT_EQ(decoded, text) << raw.toHex().toStdString();
    }
}

TEST(ArchiveNames, CleanedLikeTheListingOfTar)
{
    // Leading "/" and "./" go however often they repeat, and "\" becomes "/". For ".//.//b/" that
    // strips "./", "/", "./" and "/" and leaves "b/", with its trailing slash, which marks a
    // folder. A leading "../" is kept, so a cleaned path can still point upwards; isSafeMemberPath
    // is the check for that.
    const QList<std::pair<QString, QString>> cases = {
        {"./docs/a.txt", "docs/a.txt"}, {"././x", "x"},  {"/etc/passwd", "etc/passwd"},
        {"dir\\sub\\a", "dir/sub/a"},   {"./", ""},      {"../x", "../x"},
        {"/./a.txt", "a.txt"},          {"//./", ""},    {".//.//b/", "b/"},
    };
    for (const auto &[raw, clean] : cases)
        EXPECT_EQ(ArchiveNames::cleanMemberPath(raw), clean) << raw.toStdString();
}

class TarArchives : public ::testing::Test {
protected:
    // A listing kept from an earlier test must not answer for an archive of this one, and the walk
    // counter is compared below.
    void SetUp() override { ArchiveStreams::clearIndexCache(); }
    TestDir dir;
};

TEST_F(TarArchives, ListsWhatGnuTarWroteAndReadsItsMembers)
{
    dir.file("src/docs/readme.txt", "read me\n");
    dir.file("src/docs/日本語.txt", "japanese");
    dir.file("src/-dash.txt", "dash");
    dir.file("src/empty.txt");
    dir.folder("src/emptydir");
    // Made from "." so every member is stored with a "./" prefix.
    ASSERT_TRUE(runTool(dir("src"), "tar", {"-czf", dir("pack.tar.gz"), "."}));

    const QList<ArchiveMember> members = ArchiveService::loadMembers(dir("pack.tar.gz"));
    QStringList listed = paths(members);
    // tar stores the files in the order the folder yields them, which differs between file
    // systems. The root "./" itself cleans to an empty path and is not among the members.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"-dash.txt", "docs/", "docs/readme.txt", "docs/日本語.txt", "empty.txt", "emptydir/"}));
    for (const ArchiveMember &m : members) {
        // A folder is marked twice, by the flag and by the trailing "/", and the two must agree.
        EXPECT_EQ(m.isDirectory, m.path.endsWith('/')) << m.path.toStdString();
        if (m.path == "docs/readme.txt") {
            // "read me" and its line feed are 8 bytes.
            EXPECT_EQ(m.size, 8);
        }
        EXPECT_TRUE(m.modificationDate.has_value());
    }

    const QString archive = dir("pack.tar.gz");
    EXPECT_EQ(ArchiveService::readData(archive, "docs/readme.txt"), "read me\n");
    EXPECT_EQ(ArchiveService::readData(archive, "docs/readme.txt/"), "read me\n") << "a trailing / is ignored";
    // The path asked for is cleaned like the stored one, so it matches with or without "./".
    EXPECT_EQ(ArchiveService::readData(archive, "./docs/日本語.txt"), "japanese");
    EXPECT_EQ(ArchiveService::readData(archive, "-dash.txt"), "dash") << "a name like an option is a name";
    EXPECT_EQ(ArchiveService::readData(archive, "empty.txt"), QByteArray()) << "an empty member is valid";
    EXPECT_EQ(failureOf([&] { ArchiveService::readData(archive, "docs/none.txt"); }),
              "Cannot read docs/none.txt: Entry not found");
    EXPECT_EQ(failureOf([&] { ArchiveService::readData(archive, "docs/"); }), "Cannot read docs/: Entry not found")
        << "a folder has no bytes";
    // "/" has nothing left after cleaning, which is reported apart from a path that names no
    // member.
    EXPECT_EQ(failureOf([&] { ArchiveService::readData(archive, "/"); }), "Cannot read /: Empty path");
}

TEST_F(TarArchives, PlainTarAndNamesThatAreNotUtf8)
{
    // The raw Shift_JIS bytes go into the header as they are. The member is then asked for by its
    // decoded name, so listing and reading must decode alike.
    const QString archive = craftTar(dir, "raw.tar", {{nihonSJIS + "/a.txt", "sjis"}, {"ok.txt", "fine"}});
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_EQ(paths(ArchiveService::loadMembers(archive)), QStringList({"日本/a.txt", "ok.txt"}));
    EXPECT_EQ(ArchiveService::readData(archive, "日本/a.txt"), "sjis");
}

// Members stored with "/./" in front list under their plain names, and the archive's own root
// stored that way gives no row of its own.
TEST_F(TarArchives, MembersBehindSlashDotListUnderTheirPlainNames)
{
    // "//./" cleans to an empty path, which is the root and must not become a row without a name.
    const QString archive = craftTar(dir, "dots.tar", {{"//./", ""}, {"/./a.txt", "a"}, {"/./docs/b.txt", "b"}});
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_EQ(paths(ArchiveService::loadMembers(archive)), QStringList({"a.txt", "docs/b.txt"}));
    QStringList names;
    for (const FileEntry &row : ArchiveService::folderEntries(archive, "", true, FilerSortMode::name, true))
        names << row.name;
    // No member named "docs/" is stored: the row is derived from "docs/b.txt". Folders stand
    // before files, after the "..".
    EXPECT_EQ(names, QStringList({"..", "docs", "a.txt"}));
    EXPECT_EQ(ArchiveService::readData(archive, "a.txt"), "a");
}

TEST_F(TarArchives, DamagedArchivesFailWithTheLibrarysReason)
{
    // The gzip signature at the start makes the file look like a real archive, so the failure
    // comes from the damaged stream behind it.
    dir.file("junk.tar.gz", QByteArray::fromHex("1f8b0800") + "garbage that is no gzip stream");
    const QString message = failureOf([&] { ArchiveService::loadMembers(dir("junk.tar.gz")); });
    EXPECT_TRUE(message.startsWith("Cannot list archive: ")) << message.toStdString();
    // Something has to follow the prefix: the reason must not be empty.
    EXPECT_GT(message.size(), QString("Cannot list archive: ").size());

    dir.file("empty.tar");
    EXPECT_TRUE(ArchiveService::loadMembers(dir("empty.tar")).isEmpty()) << "an empty file has no members";
}

// A rewrite that keeps the size and the second of the time must not serve the old listing; an
// unchanged archive is not walked again.
TEST_F(TarArchives, TheListingIsKeptWhileSizeAndNanosecondTimeStay)
{
    const QString archive = craftTar(dir, "k.tar", {{"one.txt", "1"}});
    // In milliseconds, so this is second 1700000000 with 0 nanoseconds. The rewrite below gets the
    // same second with 5 nanoseconds, a difference lost to anything that compares whole seconds or
    // milliseconds.
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1700000000000);
    dir.setModificationTime("k.tar", stamp);
    // Read as a base, because the counter runs on through the whole process; two listings may
    // raise it by one only.
    const int before = ArchiveStreams::listingWalkCount();
    EXPECT_EQ(paths(ArchiveService::loadMembers(archive)), QStringList({"one.txt"}));
    EXPECT_EQ(paths(ArchiveService::loadMembers(archive)), QStringList({"one.txt"}));
    EXPECT_EQ(ArchiveStreams::listingWalkCount(), before + 1) << "the second listing comes from the kept index";

    ASSERT_FALSE(craftTar(dir, "k.tar", {{"two.txt", "2"}}).isEmpty());
    // Same size (one block of each), same second, another nanosecond.
    const struct timespec times[2] = {{1700000000, 5}, {1700000000, 5}};
    // Has to come after the rewrite, which sets a new time of its own.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(archive).constData(), times, 0), 0);
    EXPECT_EQ(paths(ArchiveService::loadMembers(archive)), QStringList({"two.txt"}));
}

TEST_F(TarArchives, AMemberIsNeverHeldBeyondTheBudget)
{
    const QString archive = craftTar(dir, "big.tar.gz", {{"big.bin", QByteArray(300 * 1024, 'z')}});
    // The member has 300 KiB against a limit of 100 KiB. The second read sets the limit to exactly
    // the member's size and succeeds, so the limit itself is still allowed.
    const QString message = failureOf([&] { ArchiveService::readData(archive, "big.bin", 100 * 1024); });
    EXPECT_TRUE(message.startsWith("Cannot read big.bin from archive: ")) << message.toStdString();
    EXPECT_EQ(ArchiveService::readData(archive, "big.bin", 300 * 1024).size(), 300 * 1024);
}

// A pipe (or anything but a plain file) named like an archive is refused at once, never read
// until something writes into it.
TEST_F(TarArchives, APipeNamedLikeAnArchiveIsRefusedAtOnce)
{
    for (const char *name : {"x.tar", "x.tar.gz", "x.lzh", "x.zip"}) {
        SCOPED_TRACE(name);
        const QString pipe = dir.fifo(name);
        // Opening a pipe for reading can block until a writer comes, so the listing runs on a
        // thread of its own and this one can stop waiting. The future of std::async also waits for
        // its thread when destroyed, so giving up without freeing the reader would hang here as
        // well.
        auto listing = std::async(std::launch::async, [&] { return failureOf([&] { ArchiveService::loadMembers(pipe); }); });
        if (listing.wait_for(HangBound::duration) != std::future_status::ready) {
            // Set the reader free, so that the failure is reported instead of a hang.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
            ::close(writer);
            ADD_FAILURE() << "the listing waited for a writer";
        }
        // The wording is left open, since the four names may be refused by different readers; what
        // counts is that each fails with a UserError.
        EXPECT_NE(listing.get(), "no error");
    }
}

// The parameter is the name of the locale the test runs under.
class LhaArchives : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override { ArchiveStreams::clearIndexCache(); }
    TestDir dir;
};

// jlha stores the name 日本.txt as Shift_JIS bytes with "cy"; the reader must decode it under the
// C locale as well as under a UTF-8 one.
TEST_P(LhaArchives, ListsAndReadsUnderEveryLocale)
{
    // Set before anything is packed or read. As the first local it is destroyed last, so the old
    // locale returns after all else in the test is done.
    const ScopedLocale locale(GetParam());
    dir.file("src/日本.txt", "nihon");
    dir.file("src/a.txt", "hello\n");
    dir.file("src/empty.txt");
    dir.file("src/sub/b.txt", "deep");
    ASSERT_TRUE(runTool(dir("src"), "jlha", {"cy", dir("sj.lzh"), "日本.txt", "a.txt", "empty.txt", "sub"}));

    const QString archive = dir("sj.lzh");
    const QList<ArchiveMember> members = ArchiveService::loadMembers(archive);
    // Compared unsorted: members keep the order in which jlha stored them, and the folder "sub/"
    // has an entry of its own.
    EXPECT_EQ(paths(members), QStringList({"日本.txt", "a.txt", "empty.txt", "sub/", "sub/b.txt"}));
    // Index 1 is a.txt, whose "hello" and line feed make 6 bytes.
    EXPECT_EQ(members[1].size, 6);
    EXPECT_EQ(ArchiveService::readData(archive, "日本.txt"), "nihon");
    EXPECT_EQ(ArchiveService::readData(archive, "sub/b.txt"), "deep");
    EXPECT_EQ(ArchiveService::readData(archive, "empty.txt"), QByteArray()) << "an empty member is valid";

    const QList<FileEntry> rows = ArchiveService::folderEntries(archive, "", false, FilerSortMode::name, true);
    QStringList names;
    for (const FileEntry &row : rows)
        names << row.name;
    // The folder view sorts where the listing does not: "sub" moves up before the files, and
    // 日本.txt, first in the archive, comes last by name.
    EXPECT_EQ(names, QStringList({"..", "sub", "a.txt", "empty.txt", "日本.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, LhaArchives, ::testing::Values("C", "C.UTF-8"));

class ArchiveFaults : public ::testing::Test {
protected:
    void SetUp() override { ArchiveStreams::clearIndexCache(); }
    TestDir dir;
};

TEST_F(ArchiveFaults, MemberPathsThatCouldNameAFileElsewhere)
{
    // A safe path is relative and made of real names only: an empty path, a leading "/", an empty
    // part as in "a//b", a "." or ".." part and a NUL character each rule it out, while one "/" at
    // the end is fine. The path is judged as given, so "./a" is refused here although cleaning
    // would turn it into "a".
    const QList<std::pair<QString, bool>> cases = {
        {"a/b.txt", true},  {"docs/", true},    {"../x", false},   {"a/../../x", false}, {"/etc/passwd", false},
        {"a//b", false},    {"./a", false},     {"a/./b", false},  {"", false},          {"..", false},
        {QString("a") + QChar(0) + "b", false},
    };
    for (const auto &[path, safe] : cases)
        EXPECT_EQ(ArchiveService::isSafeMemberPath(path), safe) << path.toStdString();
}

// A "../" member is read out of the archive only: never the file it names beside the archive,
// and never written anywhere but the private folder.
TEST_F(ArchiveFaults, ADotDotMemberNeverReachesTheDisk)
{
    // The archive lies in sub/, so "../x" taken as a path beside it would be this very file. The
    // different contents tell which of the two was read.
    dir.file("x", "OUTSIDE");
    dir.folder("sub");
    const QString archive = craftTar(dir, "sub/evil.tar", {{"../x", "INSIDE"}, {"../../y.png", "png"}});
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_EQ(ArchiveService::readData(archive, "../x"), "INSIDE");
    // Reading a member into memory accepts such a path, because it only selects an entry; writing
    // one out as a file refuses it.
    EXPECT_EQ(failureOf([&] { ArchiveService::extractToTemporaryFile(archive, "../../y.png"); }),
              "Unsafe path in archive: ../../y.png");
    EXPECT_EQ(dir.read("x"), "OUTSIDE");
    EXPECT_FALSE(dir.exists("y.png"));
}

TEST_F(ArchiveFaults, PreviewFilesLiveInOnePrivateFolderThatGoesAway)
{
    const QString archive = craftTar(dir, "pics.tar.gz", {{"img/a.png", "pixels"}, {"img/empty.png", ""}});
    // The same member is extracted twice on purpose: a second opening must not overwrite a file
    // that is still on show.
    const QString first = ArchiveService::extractToTemporaryFile(archive, "img/a.png");
    const QString second = ArchiveService::extractToTemporaryFile(archive, "img/a.png");
    EXPECT_NE(first, second) << "each opening writes a file of its own";
    EXPECT_TRUE(first.endsWith("-a.png")) << first.toStdString();
    EXPECT_EQ(QFileInfo(first).fileName().size(), 36 + 1 + 5) << "a UUID, a dash and the member's name";

    const QString root = PrivateTempFolder::rootForTesting();
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(first.startsWith(root + "/Quorin-archive/"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: all for the owner
    // and none for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0700);
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    // Only the bits of group and others are looked at; what the owner may do is left open here.
    EXPECT_EQ(st.st_mode & 0077, 0) << "no one else may read a member";
    QFile written(first);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "pixels");
    EXPECT_EQ(QFileInfo(ArchiveService::extractToTemporaryFile(archive, "img/empty.png")).size(), 0);

    // Comes last, since it deletes the files the checks above read.
    PrivateTempFolder::removeAll();
    EXPECT_FALSE(QFileInfo::exists(root)) << "the folder and its previews go at the end";
}
