/*
 * Checks how ZIP archives are listed and read: archives from the zip tool, damaged or
 * contradictory records, odd names and dates, false size claims, and a file rewritten in place
 * between two listings. Archives on disk go by path through archiveMembers, readData and
 * readMember, while crafted bytes mostly stay in memory and go through ZipBufferSource to
 * parseCentralDirectory and then extractData. errorText turns a thrown error into its message, so
 * failures are compared by their wording, and a changed message has to be changed here too. Each
 * test builds its own archives.
 */
#include "Services/Archives/ZipArchiveService.h"
#include "Services/Archives/ZipByteSource.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ZipFixture;
namespace Zip = ZipArchiveService;

namespace {

// Keeps the order of the listing, so a caller that compares lists also checks the order; one that
// does not care builds a set from it.
QStringList pathsOf(const QList<ArchiveMember> &members)
{
    QStringList paths;
    for (const ArchiveMember &m : members)
        paths << m.path;
    return paths;
}

// Gives the same bytes on each call: numbered lines, where each number divisible by 7 stands
// alone. The last line is cut so that the length is exact; size 5 gives "0", a newline and "1 l".
QByteArray patternBytes(int size)
{
    QByteArray data;
    data.reserve(size);
    for (int i = 0; data.size() < size; ++i)
        data += QByteArray::number(i) + (i % 7 ? " line of text\n" : "\n");
    data.truncate(size);
    return data;
}

} // namespace

TEST(ZipReading, ToolMadeArchiveListsAndReadsByteForByte)
{
    TestDir dir;
    const QByteArray text = patternBytes(300000);
    // Begins with a NUL and bytes that are not text, so a read that stops at a NUL or converts the
    // data does not pass.
    const QByteArray binary = QByteArray::fromHex("00ff10203040fe") + patternBytes(5000);
    dir.file("src/docs/readme.txt", text);
    dir.file("src/docs/sub/data.bin", binary);
    dir.file("src/empty.txt");
    // The second is even because a DOS stamp counts in steps of two seconds; the listed date can
    // then match exactly whichever stamp it comes from.
    dir.setModificationTime("src/empty.txt", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
    dir.symlink("src/link", "docs/readme.txt");
    for (const char *options : {"-qry", "-qry0"}) { // deflated, then stored
        SCOPED_TRACE(options);
        // Each pass needs its own file, a-qry.zip and a-qry0.zip, because zip updates an archive
        // that already exists instead of starting afresh. The y in both options stores the symlink
        // as a link, not as a copy of its target.
        const QString zip = dir(QStringLiteral("a%1.zip").arg(options));
        ASSERT_EQ(runTool("zip", {options, zip, "docs", "empty.txt", "link"}, dir("src")).exitCode, 0);

        const QList<ArchiveMember> members = Zip::archiveMembers(zip);
        const QStringList paths = pathsOf(members);
        // Compared as sets, since the order in which zip walks the folders is not part of the
        // test.
        EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()),
                  (QSet<QString>{"docs/", "docs/readme.txt", "docs/sub/", "docs/sub/data.bin", "empty.txt", "link"}));
        for (const ArchiveMember &m : members) {
            EXPECT_EQ(m.isDirectory, m.path.endsWith('/')) << qPrintable(m.path);
            if (m.path == "empty.txt") {
                EXPECT_EQ(m.size, 0);
                EXPECT_EQ(m.modificationDate, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
            }
            if (m.path == "docs/readme.txt") {
                EXPECT_EQ(m.size, text.size());
            }
        }
        EXPECT_EQ(Zip::readData(zip, "docs/readme.txt"), text);
        EXPECT_EQ(Zip::readData(zip, "docs/sub/data.bin"), binary);
        EXPECT_EQ(Zip::readData(zip, "docs/readme.txt/"), text) << "a trailing slash is dropped";
        EXPECT_EQ(Zip::readData(zip, "empty.txt"), QByteArray());
        EXPECT_EQ(Zip::readData(zip, "link"), "docs/readme.txt") << "a link member's data is its text";
        // The folder is listed, yet it has no data to read. The message repeats the path as it was
        // asked for, with its slash.
        EXPECT_EQ(errorText([&] { Zip::readData(zip, "docs/sub/"); }), "Cannot read docs/sub/ from ZIP: Entry not found");

        // The data may arrive in any number of pieces; joined in the order of the calls, they must
        // give the whole member.
        QByteArray streamed;
        Zip::readMember(zip, "docs/readme.txt", [&](const char *b, qsizetype n) { streamed.append(b, n); });
        EXPECT_EQ(streamed, text);
    }
}

TEST(ZipReading, RecognitionAndErrorTexts)
{
    const QByteArray hello = "hello, hello, hello";
    const auto one = [](const CraftedMember &m) { return CraftedZip{{m}}.bytes(); };
    CraftedMember badCrc = CraftedMember::deflated("bad.txt", hello);
    badCrc.crc ^= 1;
    CraftedMember storedBadCrc = CraftedMember::stored("bad.txt", hello);
    storedBadCrc.crc ^= 0x100;
    CraftedMember longer = CraftedMember::deflated("long.txt", hello);
    // The data is intact and 19 bytes long, but the directory states 20, and 18 for the next
    // member. Both are expected to be reported as a CRC mismatch, although the checksum itself is
    // right.
    longer.size += 1;
    CraftedMember shorter = CraftedMember::deflated("short.txt", hello);
    shorter.size -= 1;
    CraftedMember cut = CraftedMember::deflated("cut.txt", hello.repeated(50));
    // Without its last two bytes the deflate stream never reaches its end, which zlib reports as
    // -5 (Z_BUF_ERROR).
    cut.data.chop(2);
    CraftedMember garbage = CraftedMember::deflated("garbage.txt", hello);
    // The low three bits of 0xFF announce a last block of type 3, which deflate does not have, so
    // zlib stops at once with -3 (Z_DATA_ERROR).
    garbage.data = QByteArray("\xff\xff\xff\xff", 4);
    CraftedMember method12 = CraftedMember::stored("bz.txt", hello);
    method12.method = 12;
    CraftedMember emptyDamaged = CraftedMember::stored("empty.txt", "");
    // Inflating these bytes would fail; the member reads without an error only because its stated
    // size of 0 is looked at first.
    emptyDamaged.data = "\xff\xff";
    emptyDamaged.method = 8;

    QByteArray badLocal = one(CraftedMember::stored("a.txt", hello));
    badLocal[0] = 'X';
    // The directory claims more compressed bytes than the file holds after the header.
    QByteArray truncatedData = one(CraftedMember::stored("a.txt", hello));
    // Byte 21 of a directory record is the second byte of its compressed size, so 19 (0x0013)
    // becomes 4115 (0x1013). The local header stays as it was.
    truncatedData[truncatedData.indexOf("PK\1\2") + 21] = 0x10;
    // An end record can state a comment of at most 65,535 bytes, so a search back from the end
    // need not go as far as this one, which has 70,000 bytes behind it.
    QByteArray comment = CraftedZip{{}, QByteArray(70000, 'c')}.bytes();

    // A row without a member only lists the archive. "<no error>" is what errorText gives when
    // nothing was thrown.
    struct Row {
        const char *name;
        QByteArray file;
        QString member;
        QString expected;
    } rows[] = {
        {"21 bytes", QByteArray(21, '\0'), {}, "Cannot list ZIP: EOCD not found"},
        {"end record too far before the end", comment, {}, "Cannot list ZIP: EOCD not found"},
        {"directory past the end", CraftedZip{}.bytes(0, 100), {}, "Cannot list ZIP: Invalid central directory"},
        {"missing member", one(CraftedMember::stored("a.txt", hello)), "b.txt", "Cannot read b.txt from ZIP: Entry not found"},
        {"bad local header", badLocal, "a.txt", "Cannot read a.txt from ZIP: Invalid local header"},
        {"data past the end", truncatedData, "a.txt", "Cannot read a.txt from ZIP: Truncated compressed data"},
        {"method 12", one(method12), "bz.txt", "Cannot read bz.txt from ZIP: Unsupported compression method 12"},
        {"bad deflate data", one(garbage), "garbage.txt", "Cannot read  from ZIP: inflate failed (-3)"},
        {"deflate stream cut short", one(cut), "cut.txt", "Cannot read  from ZIP: inflate failed (-5)"},
        {"bad CRC, deflated", one(badCrc), "bad.txt", "Cannot read bad.txt from ZIP: CRC mismatch"},
        {"bad CRC, stored", one(storedBadCrc), "bad.txt", "Cannot read bad.txt from ZIP: CRC mismatch"},
        {"data longer than stated", one(shorter), "short.txt", "Cannot read short.txt from ZIP: CRC mismatch"},
        {"data shorter than stated", one(longer), "long.txt", "Cannot read long.txt from ZIP: CRC mismatch"},
        {"size 0 is empty without inflating", one(emptyDamaged), "empty.txt", "<no error>"},
        {"a good member", one(CraftedMember::deflated("ok.txt", hello)), "ok.txt", "<no error>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ZipBufferSource source(row.file);
        const QString message = errorText([&] {
            const QList<Zip::ZipMember> members = Zip::parseCentralDirectory(source);
            if (row.member.isEmpty())
                return;
            for (const Zip::ZipMember &m : members)
                if (m.path == row.member) {
                    Zip::extractData(source, m);
                    return;
                }
            // extractData takes a member that was already found, not a name, so a name absent from
            // the listing is turned into the error here.
            throw ZipArchiveError::extractFailed(row.member, "Entry not found");
        });
        EXPECT_EQ(message, row.expected);
    }
}

TEST(ZipReading, DirectoryWalkLimits)
{
    // A count of 0 lists nothing. A count the directory does not bear out, either way, and a walk
    // that meets a bad record are errors: never a shorter listing.
    EXPECT_TRUE(Zip::parseCentralDirectory(ZipBufferSource(CraftedZip{}.bytes())).isEmpty());
    const CraftedZip two{{CraftedMember::stored("a", "1"), CraftedMember::stored("b", "2")}};
    // Spoils the third signature byte of the first or last directory record, so that it is no
    // longer a record. The count is what the end record states, whatever the directory holds.
    const auto broken = [&](int count, bool first) {
        QByteArray bytes = two.bytes(count);
        bytes[(first ? bytes.indexOf("PK\1\2") : bytes.lastIndexOf("PK\1\2")) + 2] = 9;
        return bytes;
    };
    struct Row {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"count above the records", two.bytes(5)},
        {"count below the records", two.bytes(1)},
        {"a bad record before the count", broken(2, false)},
        {"a directory of bytes without a record", broken(0, true)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(errorText([&] { Zip::parseCentralDirectory(ZipBufferSource(row.file)); }),
                  "Cannot list ZIP: Invalid central directory")
            << row.name;

    // More than 65,535 members without ZIP64 records: the 16-bit count wrapped round, and the
    // whole directory is read, as unzip reads it.
    const CraftedZip many{QList<CraftedMember>(65537, CraftedMember::stored("m", ""))};
    // 65,537 records leave 1 in the 16-bit count. That is accepted because both agree modulo
    // 65,536, whereas a count of 1 for two records, as above, is an error. The members all have
    // the same name, so the parser must not merge duplicates either.
    EXPECT_EQ(Zip::parseCentralDirectory(ZipBufferSource(many.bytes())).size(), 65537);
}

TEST(ZipReading, NamesAndDates)
{
    const QByteArray cp932 = QByteArray::fromHex("93fa967b8cea2e747874"); // 日本語.txt
    // The UTF-8 flag does not decide: valid UTF-8 is read as such without it, and bytes that are
    // not valid UTF-8 fall back to code page 932 even with it. 0x93 cannot begin a UTF-8
    // character.
    struct Row {
        const char *name;
        QByteArray bytes;
        bool flag;
        QString expected;
    } rows[] = {
        {"flagged UTF-8", "caf\xc3\xa9.txt", true, QString::fromUtf8("café.txt")},
        {"unflagged valid UTF-8", "caf\xc3\xa9.txt", false, QString::fromUtf8("café.txt")},
        {"code page 932", cp932, false, QString::fromUtf8("日本語.txt")},
        {"code page 932 despite the flag", cp932, true, QString::fromUtf8("日本語.txt")},
        {"ASCII", "plain/a.txt", false, "plain/a.txt"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Zip::decodeFileName(row.bytes, row.flag), row.expected) << row.name;
    // Bytes that fit neither encoding still give a name, with replacement characters, and no
    // error.
    EXPECT_TRUE(Zip::decodeFileName("\x80\xff\xfe", false).contains(QChar(0xFFFD)));

    EXPECT_TRUE(Zip::isValidUTF8(""));
    EXPECT_TRUE(Zip::isValidUTF8("\xc0\x80")) << "structure only: overlong forms pass";
    // The lead byte E3 calls for two more bytes and only one follows. F8 in the next check would
    // lead a five-byte form, which is not accepted even with all its continuation bytes.
    EXPECT_FALSE(Zip::isValidUTF8("\xe3\x81"));
    EXPECT_FALSE(Zip::isValidUTF8("\xf8\x80\x80\x80\x80"));

    // Backslashes become folders, in the listing as in the folder flag.
    const CraftedZip zip{{CraftedMember::stored("dir\\sub\\a.txt", "x"), CraftedMember::stored("dir\\", "")}};
    const QList<Zip::ZipMember> members = Zip::parseCentralDirectory(ZipBufferSource(zip.bytes()));
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].path, "dir/sub/a.txt");
    EXPECT_FALSE(members[0].isDirectory);
    EXPECT_EQ(members[1].path, "dir/");
    EXPECT_TRUE(members[1].isDirectory);

    // Year 0 is 1980; month 0 steps back to December 1979, and day 0 to the last day of the month
    // before that, 30 November.
    EXPECT_EQ(Zip::dateFromDOS(0, 0), QDateTime(QDate(1979, 11, 30), QTime(0, 0))) << "month 0 and day 0 carry over";
    // The date holds years since 1980, month and day (44 is 2024), the time hours, minutes and
    // half seconds, so 29 stands for second 58.
    EXPECT_EQ(Zip::dateFromDOS((44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
}

TEST(ZipReading, ASizeClaimAllocatesNothing)
{
    TestDir dir;
    // About 100 bytes that claim 4 GiB less one byte of output.
    CraftedMember bomb = CraftedMember::deflated("bomb.bin", QByteArray(1000, 'a'));
    bomb.size = 0xFFFFFFFF;
    const QString zip = dir.file("bomb.zip", CraftedZip{{bomb}}.bytes());
    // Makes sure the file itself is tiny, so that any large growth in memory can only come from
    // the size it claims.
    ASSERT_LT(QFile(zip).size(), 200);

    // ru_maxrss is a peak that never falls, so even a large buffer that was filled and freed again
    // between the two readings still shows in the difference.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(errorText([&] { Zip::readMember(zip, "bomb.bin", [](const char *, qsizetype) {}); }),
              "Cannot read bomb.bin from ZIP: CRC mismatch");
    // Reading into memory is refused because of the claimed size, whereas the streaming read above
    // goes through the real data and fails only at the final check.
    EXPECT_EQ(errorText([&] { Zip::readData(zip, "bomb.bin"); }),
              "Cannot read bomb.bin from ZIP: Too large to read into memory");
    // Only this copy of the entry is changed, not the file. Handed straight to extractData, it
    // gets past the size limit, and the output must still grow with the real 1000 bytes and not
    // with the claim.
    ZipArchiveService::ZipMember claimed = Zip::loadMembers(zip).first();
    claimed.size = 900 * 1000 * 1000; // under the memory budget, still far beyond the data
    EXPECT_EQ(errorText([&] { Zip::extractData(ZipFileSource(zip), claimed); }),
              "Cannot read bomb.bin from ZIP: CRC mismatch");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes of peak resident size";
}

TEST(ZipReading, IndexCacheSeesEveryRewrite)
{
    TestDir dir;
    const QString zip = dir("a.zip");
    // Keeping the inode leaves only size and time to tell the old file from the new. The file is
    // closed when the lambda ends, so setModified has to come after it, or the write would replace
    // the time stamp.
    const auto write = [&](const QList<CraftedMember> &members) {
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); // in place: same inode
        f.write(CraftedZip{members}.bytes());
    };
    const auto setModified = [&](const timespec &t) {
        const timespec times[2] = {t, t};
        ASSERT_EQ(utimensat(AT_FDCWD, zip.toUtf8().constData(), times, 0), 0);
    };
    const timespec tick{1700000000, 123456789};

    write({CraftedMember::stored("one.txt", "1")});
    setModified(tick);
    EXPECT_EQ(pathsOf(Zip::archiveMembers(zip)), QStringList{"one.txt"});

    // Another size inside the same time stamp.
    write({CraftedMember::stored("one.txt", "1"), CraftedMember::stored("two.txt", "2")});
    setModified(tick);
    EXPECT_EQ(pathsOf(Zip::archiveMembers(zip)), (QStringList{"one.txt", "two.txt"}));

    // The same size, a time that differs only in its nanoseconds.
    write({CraftedMember::stored("one.txt", "1"), CraftedMember::stored("TWO.txt", "2")});
    // "TWO.txt" is as long as "two.txt", so the archive keeps its size and one nanosecond is the
    // only sign of the change. An index that compared whole seconds or milliseconds would still
    // list the old name.
    setModified({tick.tv_sec, tick.tv_nsec + 1});
    EXPECT_EQ(pathsOf(Zip::archiveMembers(zip)), (QStringList{"one.txt", "TWO.txt"}));
    EXPECT_EQ(Zip::readData(zip, "TWO.txt"), "2");

    // A file that is not there is an error, not an empty listing. Only the first 11 characters,
    // "Cannot open", are compared, which leaves the rest of the message free.
    EXPECT_EQ(errorText([&] { Zip::archiveMembers(dir("missing.zip")); }).left(11), "Cannot open");
}
