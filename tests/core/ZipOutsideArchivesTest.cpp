// ZIP archives as other programs make them: ZIP64 records and fields, data in front of the
// archive, names that decode alike or differ only in their Unicode form, overlapping members,
// and the extra fields and attributes of other makers. Made in the test by Python's zipfile and
// the zip tool, or crafted where no tool writes the case, and checked by unzip where it applies.
#include "ArchiveFixtures.h"
#include "Features/Archives/ArchiveMemberRemoval.h"
#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Archives/ZipByteSource.h"
#include "TestDir.h"
#include "ZipFixture.h"
#include "HangBound.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using ZipFixture::CraftedMember;
using ZipFixture::CraftedZip;
using ZipFixture::errorText;
using ZipFixture::expectValid;
using ZipFixture::memberPaths;
namespace Zip = ZipArchiveService;

namespace {

// Runs a Python script with the arguments; the archive it writes is checked by unzip -t.
QString pythonZip(TestDir &dir, const QString &name, const QString &script, const QStringList &arguments = {})
{
    const QString target = dir(name);
    if (!runTool(dir.path(), QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script, target} + arguments))
        return {};
    expectValid(target);
    return target;
}

// Members whose sizes and offsets all go into ZIP64 extra fields, behind ZIP64 end records;
// with "stream", written as to a pipe, so that each member ends in a descriptor with 8-byte
// sizes.
const QString zip64Script = QStringLiteral(R"(
import io, sys, zipfile
zipfile.ZIP64_LIMIT = 16
zipfile.ZIP_FILECOUNT_LIMIT = 1
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def tell(self): return self.f.tell()
    def seek(self, *a): raise OSError('a pipe')
out = open(sys.argv[1], 'wb')
with zipfile.ZipFile(Pipe(out) if sys.argv[2] == 'stream' else out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('docs/', b'')
    z.writestr('docs/a.txt', b'a text ' * 100)
    z.writestr(zipfile.ZipInfo('b.bin', (2024, 5, 6, 7, 8, 10)), bytes(range(256)) * 4)
    z.writestr('c.txt', b'')
out.close()
)");

const QList<std::pair<QString, QByteArray>> zip64Contents = {
    {"docs/a.txt", QByteArray("a text ").repeated(100)},
    {"b.bin", [] {
         QByteArray b;
         for (int i = 0; i < 1024; ++i)
             b += char(i % 256);
         return b;
     }()},
    {"c.txt", QByteArray()},
};

// Listing, reading, extracting and a rewrite that removes one member and adds one, each checked
// against the contents the archive was made with.
void expectReadEverywhere(TestDir &dir, const QString &zip, const QString &label)
{
    SCOPED_TRACE(label.toStdString());
    QHash<QString, qint64> sizes;
    for (const ArchiveMember &m : Zip::archiveMembers(zip))
        sizes.insert(m.path, m.size);
    EXPECT_EQ(sizes.size(), 4);
    EXPECT_TRUE(sizes.contains("docs/"));
    for (const auto &[path, content] : zip64Contents) {
        EXPECT_EQ(sizes.value(path, -1), content.size()) << path.toStdString();
        EXPECT_EQ(Zip::readData(zip, path), content) << path.toStdString();
    }
    const QString into = dir.folder(label + "-out");
    const QString base = ArchiveExtraction::extract(zip, into);
    for (const auto &[path, content] : zip64Contents)
        EXPECT_EQ(dir.read(base.mid(dir.path().size() + 1) + "/" + path), content) << path.toStdString();

    Zip::NewMember added;
    added.path = "added.txt";
    added.data = "added";
    Zip::rewrite(LocalPath::fromString(zip), {"docs/a.txt"}, {added});
    expectValid(zip);
    EXPECT_EQ(memberPaths(zip), (QStringList{"docs/", "b.bin", "c.txt", "added.txt"}));
    EXPECT_EQ(Zip::readData(zip, "b.bin"), zip64Contents[1].second);
    EXPECT_EQ(Zip::readData(zip, "added.txt"), "added");
}

} // namespace

TEST(ZipOutsideArchives, Zip64RecordsAndFieldsAreReadEverywhere)
{
    TestDir dir;
    for (const QString mode : {"file", "stream"}) {
        const QString zip = pythonZip(dir, mode + ".zip", zip64Script, {mode});
        ASSERT_FALSE(zip.isEmpty());
        expectReadEverywhere(dir, zip, mode);
    }
}

TEST(ZipOutsideArchives, MoreThan65535MembersAreAllListedAndNoRewriteDropsAny)
{
    TestDir dir;
    const QString zip = pythonZip(dir, "many.zip", QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(70000):
        z.writestr('d%02d/f%05d' % (i // 1000, i), b'')
)"));
    ASSERT_FALSE(zip.isEmpty());
    const QList<ArchiveMember> members = Zip::archiveMembers(zip);
    ASSERT_EQ(members.size(), 70000);
    EXPECT_EQ(members.last().path, "d69/f69999");
    const QList<FileEntry> rows = ArchiveService::folderEntries(zip, {}, false, FilerSortMode::name, false);
    EXPECT_EQ(rows.size(), 71) << "\"..\" and the folders d00 to d69";

    // Without ZIP64 output, a rewrite cannot hold them: refused before anything is written.
    const QByteArray before = dir.read("many.zip");
    EXPECT_EQ(errorText([&] { Zip::rewrite(LocalPath::fromString(zip), {"d00/f00000"}, {}); }),
              "Cannot compress: the archive would hold 69999 members; a ZIP holds at most 65535");
    EXPECT_EQ(dir.read("many.zip"), before);
    EXPECT_FALSE(dir.exists(".many.zip.quorin-tmp"));
}

TEST(ZipOutsideArchives, DataInFrontIsFoundByTheEndRecordsPosition)
{
    TestDir dir;
    dir.file("src/docs/a.txt", QByteArray("a text ").repeated(100));
    dir.file("src/b.bin", zip64Contents[1].second);
    dir.file("src/c.txt");
    ASSERT_EQ(ZipFixture::runTool("zip", {"-qr", dir("tool.zip"), "docs", "b.bin", "c.txt"}, dir("src")).exitCode, 0);
    const QString python = pythonZip(dir, "python.zip", zip64Script, {"file"});
    ASSERT_FALSE(python.isEmpty());

    struct Row {
        const char *name;
        QString archive;
        QByteArray prefix;
        QByteArray suffix;
    } rows[] = {
        {"one byte in front", dir("tool.zip"), "X", {}},
        {"a program in front", dir("tool.zip"), QByteArray("\x7f" "ELF").append(QByteArray(5000, '\x90')), {}},
        {"padding in front and behind", dir("tool.zip"), QByteArray(512, '\0'), QByteArray(512, '\0')},
        {"ZIP64 records with padding in front", python, QByteArray(4096, '\0'), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name).replace(' ', '-') + ".zip";
        const QString zip = dir.file(name, row.prefix + dir.read(Paths::lastComponent(row.archive)) + row.suffix);
        // unzip -t accepts the prefixed archive (with a warning about the bytes in front).
        EXPECT_LE(ZipFixture::runTool("unzip", {"-tqq", zip}).exitCode, 1);
        expectReadEverywhere(dir, zip, QString::fromLatin1(row.name).replace(' ', '-'));
        // The rewrite keeps what stood in front (a self-extractor stays a program), with the
        // offsets now counted from the start of the file.
        EXPECT_TRUE(dir.read(name).startsWith(row.prefix));
        ASSERT_EQ(ZipFixture::runTool("unzip", {"-tqq", zip}).exitCode, 0);
    }
}

TEST(ZipOutsideArchives, NamesThatDecodeAlikeStayApart)
{
    TestDir dir;
    const QByteArray cp932 = QByteArray::fromHex("93fa967b2e747874"); // 日本.txt in code page 932
    CraftedMember utf8 = CraftedMember::stored("\xe6\x97\xa5\xe6\x9c\xac.txt", "utf-8 name");
    utf8.flags = 0x0800;
    const QString zip = dir.file("alike.zip", CraftedZip{{CraftedMember::stored("x\xff.txt", "first"),
                                                        CraftedMember::stored("x\xfe.txt", "second"), utf8,
                                                        CraftedMember::stored(cp932, "code page name")}}
                                                  .bytes());

    // Four rows with four ids, each reading its own member.
    QHash<QString, QByteArray> byPath;
    QSet<QString> ids;
    for (const FileEntry &row : ArchiveService::folderEntries(zip, {}, true, FilerSortMode::name, false)) {
        if (row.isParent)
            continue;
        ids.insert(row.id);
        byPath.insert(*row.zipEntryPath(), ArchiveService::readData(zip, *row.zipEntryPath()));
    }
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(QSet<QByteArray>(byPath.cbegin(), byPath.cend()),
              (QSet<QByteArray>{"first", "second", "utf-8 name", "code page name"}));

    // On disk each name keeps its bytes: the undecodable ones as they are, the code page name,
    // which now meets a UTF-8 name of the same text, too.
    const QString into = dir.folder("out");
    ArchiveExtraction::extract(zip, into);
    EXPECT_EQ(dir.rawRead("out/alike/x\xff.txt"), "first");
    EXPECT_EQ(dir.rawRead("out/alike/x\xfe.txt"), "second");
    EXPECT_EQ(dir.rawRead("out/alike/\xe6\x97\xa5\xe6\x9c\xac.txt"), "utf-8 name");
    EXPECT_EQ(dir.rawRead("out/alike/" + cp932), "code page name");

    // Removing one of two look-alikes keeps the other.
    ArchiveMemberRemoval::remove(zip, {Paths::fromNative("x\xff.txt")});
    EXPECT_EQ(Zip::readData(zip, Paths::fromNative("x\xfe.txt")), "second");
    EXPECT_EQ(Zip::archiveMembers(zip).size(), 3);
    expectValid(zip);
}

// A name that falls back to its bytes keeps a 0x5C that is the second byte of a double-byte
// letter (表 is 95 5C in code page 932): it is no folder separator, in the listing, on disk and
// when the member is removed.
TEST(ZipOutsideArchives, ASecondByteOfADoubleByteLetterIsNoSeparator)
{
    TestDir dir;
    const auto utf8 = [](const QByteArray &name, const QByteArray &data) {
        CraftedMember m = CraftedMember::stored(name, data);
        m.flags = 0x0800;
        return m;
    };
    const QByteArray hyo = "\xe8\xa1\xa8"; // 表 in UTF-8
    const QString zip = dir.file("twins.zip", CraftedZip{{utf8(hyo + ".txt", "utf-8 file"), CraftedMember::stored("\x95\x5c.txt", "cp932 file"),
                                                        utf8(hyo + "/a.txt", "utf-8 folder"),
                                                        CraftedMember::stored("\x95\x5c/a.txt", "cp932 folder")}}
                                              .bytes());
    const QString file = Paths::fromNative("\x95\x5c.txt");
    const QString folder = Paths::fromNative("\x95\x5c/");
    QStringList shown;
    for (const FileEntry &row : ArchiveService::folderEntries(zip, {}, true, FilerSortMode::name, false))
        shown << row.name + (row.isDirectory ? "/" : "");
    shown.sort();
    QStringList expected{"../", QString::fromUtf8(hyo + ".txt"), QString::fromUtf8(hyo + "/"), file, folder};
    expected.sort();
    EXPECT_EQ(shown, expected);
    QStringList inside;
    for (const FileEntry &row : ArchiveService::folderEntries(zip, folder, true, FilerSortMode::name, false))
        inside << *row.zipEntryPath();
    EXPECT_EQ(inside, (QStringList{folder, folder + "a.txt"}));
    EXPECT_EQ(Zip::readData(zip, file), "cp932 file");

    // Extracted and copied out, each name is its own bytes.
    ArchiveExtraction::extract(zip, dir.folder("out"));
    EXPECT_EQ(dir.rawRead("out/twins/\x95\x5c.txt"), "cp932 file");
    EXPECT_EQ(dir.rawRead("out/twins/\x95\x5c/a.txt"), "cp932 folder");
    EXPECT_EQ(dir.rawRead("out/twins/" + hyo + ".txt"), "utf-8 file");
    EXPECT_EQ(dir.rawNames("out/twins"), (QList<QByteArray>{"\x95\x5c", "\x95\x5c.txt", hyo, hyo + ".txt"}));
    ArchiveExtraction::extractItem(zip, file, false, Paths::lastComponent(file), dir.folder("copy"), false);
    ArchiveExtraction::extractItem(zip, folder, true, Paths::lastComponent(folder), dir("copy"), false);
    EXPECT_EQ(dir.rawNames("copy"), (QList<QByteArray>{"\x95\x5c", "\x95\x5c.txt"}));
    EXPECT_EQ(dir.rawRead("copy/\x95\x5c/a.txt"), "cp932 folder");

    // Removing them takes these members and no other.
    ArchiveMemberRemoval::remove(zip, {file, folder});
    expectValid(zip);
    EXPECT_EQ(memberPaths(zip), (QStringList{QString::fromUtf8(hyo + ".txt"), QString::fromUtf8(hyo + "/a.txt")}));
}

TEST(ZipOutsideArchives, UnicodeFormsAreDifferentMembers)
{
    const QString composed = QString::fromUtf8("caf\xc3\xa9.txt");
    const QString decomposed = QString::fromUtf8("cafe\xcc\x81.txt");
    TestDir dir;
    const QString zip = pythonZip(dir, "forms.zip", QStringLiteral(R"(
import sys, zipfile, unicodedata
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(unicodedata.normalize('NFC', 'caf\u00e9.txt'), b'composed')
    z.writestr(unicodedata.normalize('NFD', 'caf\u00e9.txt'), b'decomposed')
)"));
    ASSERT_FALSE(zip.isEmpty());
    EXPECT_EQ(Zip::readData(zip, decomposed), "decomposed");
    EXPECT_EQ(Zip::readData(zip, composed), "composed");

    // Overwriting the composed name replaces that member only.
    const LocalPath source = LocalPath::fromString(dir.file("new/" + composed, "replaced"));
    Zip::addItem(LocalPath::fromString(zip), {}, source, true);
    EXPECT_EQ(Zip::readData(zip, composed), "replaced");
    EXPECT_EQ(Zip::readData(zip, decomposed), "decomposed");

    // Deleting it (as D and a move out do) keeps the other form.
    ArchiveMemberRemoval::remove(zip, {composed});
    EXPECT_EQ(memberPaths(zip), QStringList{decomposed});
    expectValid(zip);
    const ZipFixture::ToolRun listed = ZipFixture::runTool(
        "/usr/bin/python3", {"-c", "import sys, zipfile; print(*(n.encode().hex() for n in zipfile.ZipFile(sys.argv[1]).namelist()))", zip});
    EXPECT_EQ(listed.output.trimmed(), decomposed.toUtf8().toHex());
}

TEST(ZipOutsideArchives, OverlappingMembersAreRefusedBeforeAnythingIsWritten)
{
    // The same data for both, as a bomb has it: each member reads as good on its own.
    const CraftedZip pair{{CraftedMember::stored("a.txt", QByteArray("a").repeated(100)),
                           CraftedMember::stored("b.txt", QByteArray("a").repeated(100))}};
    const QByteArray good = pair.bytes();
    const qsizetype secondOffset = good.lastIndexOf("PK\1\2") + 42;
    const auto pointedAt = [&](quint32 offset) {
        QByteArray bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[secondOffset + i] = char((offset >> (8 * i)) & 0xFF);
        return bytes;
    };
    struct Row {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"both members on one local record", pointedAt(0)},
        {"a local record inside another member's data", pointedAt(40)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestDir dir;
        const QString zip = dir.file("bomb.zip", row.file);
        const QString into = dir.folder("out");
        EXPECT_EQ(errorText([&] { ArchiveExtraction::extract(zip, into); }),
                  "Cannot read b.txt from ZIP: its data overlaps another member's data; the archive is damaged");
        EXPECT_TRUE(QDir(into).isEmpty());
        EXPECT_EQ(errorText([&] { ArchiveExtraction::extractItem(zip, "", true, "copy", into, false); }),
                  "Cannot read b.txt from ZIP: its data overlaps another member's data; the archive is damaged");
        EXPECT_TRUE(QDir(into).isEmpty());
    }
}

TEST(ZipOutsideArchives, ExtraFieldsAndAttributesOfOtherMakers)
{
    const auto field = [](quint16 id, const QByteArray &body) {
        QByteArray out;
        CraftedZip::u16(out, id);
        CraftedZip::u16(out, quint32(body.size()));
        return out + body;
    };
    const auto le32 = [](quint32 v) {
        QByteArray out;
        CraftedZip::u32(out, v);
        return out;
    };
    const QByteArray cp437 = "File 2 - \x94.txt"; // ö in code page 437
    const auto unicodePath = [&](quint32 crc) {
        return field(0x7075, QByteArray(1, '\1') + le32(crc) + QByteArray("File 2 - \xc3\xb6.txt"));
    };
    const quint32 nameCrc = ZipFixture::crcOf(cp437);

    CraftedMember stamped = CraftedMember::stored("stamped.txt", "x");
    stamped.extra = field(0x5455, QByteArray(1, '\1') + le32(1700000000));
    // The older Info-ZIP Unix field of macOS tools: access time, then modification time.
    CraftedMember unixField = CraftedMember::stored("mac.txt", "x");
    unixField.extra = field(0x5855, le32(1500000000) + le32(1600000000));
    // Its times are unsigned: the last one it can hold is in 2106, and none lies before 1970.
    const auto unixFieldAt = [&](quint32 modified) {
        CraftedMember m = CraftedMember::stored("mac.txt", "x");
        m.extra = field(0x5855, le32(0) + le32(modified));
        return m;
    };
    CraftedMember both = CraftedMember::stored("both.txt", "x");
    both.extra = field(0x5855, le32(1500000000) + le32(1600000000)) + field(0x5455, QByteArray(1, '\1') + le32(1700000000));
    CraftedMember named = CraftedMember::stored(cp437, "x");
    named.extra = unicodePath(nameCrc);
    CraftedMember stale = CraftedMember::stored(cp437, "x");
    stale.extra = unicodePath(nameCrc ^ 1);
    CraftedMember dosFolder = CraftedMember::stored("folder", "");
    dosFolder.externalAttributes = 0x10;

    struct Row {
        const char *name;
        CraftedMember member;
        QString path;
        bool isDirectory;
        std::optional<QDateTime> date;
    } rows[] = {
        {"extended time stamp", stamped, "stamped.txt", false, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
        {"older Info-ZIP Unix field", unixField, "mac.txt", false, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC)},
        {"older field past 2038", unixFieldAt(0x80000000), "mac.txt", false, QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), Qt::UTC)},
        {"older field at its last second", unixFieldAt(0xFFFFFFFF), "mac.txt", false, QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15), Qt::UTC)},
        {"extended time stamp before the older field", both, "both.txt", false, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
        {"DOS stamp without one", CraftedMember::stored("plain.txt", "x"), "plain.txt", false, QDateTime(QDate(2025, 6, 15), QTime(0, 0))},
        {"Unicode path field", named, QString::fromUtf8("File 2 - \xc3\xb6.txt"), false, {}},
        {"Unicode path field of another name", stale, Paths::fromNative(cp437), false, {}},
        {"MS-DOS folder attribute", dosFolder, "folder/", true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<Zip::ZipMember> members = Zip::parseCentralDirectory(ZipBufferSource(CraftedZip{{row.member}}.bytes()));
        ASSERT_EQ(members.size(), 1);
        EXPECT_EQ(members[0].path, row.path);
        EXPECT_EQ(members[0].isDirectory, row.isDirectory);
        if (row.date) {
            EXPECT_EQ(members[0].modificationDate, row.date);
        }
    }

    // A folder made on MS-DOS, with its file, comes out as a folder.
    TestDir dir;
    CraftedMember inside = CraftedMember::stored("folder\\file.txt", "inside");
    const QString zip = dir.file("dos.zip", CraftedZip{{dosFolder, inside}}.bytes());
    ArchiveExtraction::extract(zip, dir.folder("out"));
    EXPECT_EQ(dir.read("out/folder/file.txt"), "inside");

    // zip under another time zone: the member's date is the file's, not its local clock reading.
    dir.file("src/when.txt", "x");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000001, Qt::UTC);
    dir.setModificationTime("src/when.txt", when);
    QProcess zipper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "Pacific/Kiritimati");
    zipper.setProcessEnvironment(env);
    zipper.setWorkingDirectory(dir("src"));
    zipper.start("zip", {"-q", dir("when.zip"), "when.txt"});
    ASSERT_TRUE(zipper.waitForFinished(HangBound::milliseconds));
    ASSERT_EQ(zipper.exitCode(), 0);
    EXPECT_EQ(Zip::archiveMembers(dir("when.zip")).value(0).modificationDate, when);

    // The older Unix field in the local header and the directory, as macOS tools write it, beside
    // a DOS stamp nine hours off: the date is what unzip reads, and the extracted file gets it.
    const QString mac = pythonZip(dir, "mac.zip", QStringLiteral(R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    i = zipfile.ZipInfo('mac.txt', (2020, 9, 13, 21, 26, 40)); i.create_system = 3
    i.extra = struct.pack('<HHII', 0x5855, 8, 1500000000, 1600000000)
    z.writestr(i, b'made on a mac')
)"));
    ASSERT_FALSE(mac.isEmpty());
    const QDateTime macDate = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    EXPECT_EQ(Zip::archiveMembers(mac).value(0).modificationDate, macDate);
    QProcess unzip;
    env.insert("TZ", "UTC");
    unzip.setProcessEnvironment(env);
    unzip.start("unzip", {"-Z", "-T", mac});
    ASSERT_TRUE(unzip.waitForFinished(HangBound::milliseconds));
    EXPECT_TRUE(unzip.readAllStandardOutput().contains(" " + macDate.toString("yyyyMMdd.HHmmss").toUtf8() + " mac.txt"));
    ArchiveExtraction::extract(mac, dir.folder("mac-out"));
    EXPECT_EQ(QFileInfo(dir("mac-out/mac/mac.txt")).lastModified(), macDate);
}

TEST(ZipOutsideArchives, EncryptedMembersAndDirectoriesAreNamedAsSuch)
{
    TestDir dir;
    dir.file("src/secret.txt", QByteArray("secret text ").repeated(50));
    ASSERT_EQ(ZipFixture::runTool("zip", {"-q", "-P", "password", dir("locked.zip"), "secret.txt"}, dir("src")).exitCode, 0);
    const QString message = "Cannot read secret.txt from ZIP: the member is encrypted; encrypted members are not supported";
    EXPECT_EQ(errorText([&] { Zip::readData(dir("locked.zip"), "secret.txt"); }), message);
    EXPECT_EQ(errorText([&] { ArchiveExtraction::extract(dir("locked.zip"), dir.folder("out")); }), message);

    // An encrypted directory: the local headers are masked, the directory is noise.
    CraftedMember masked = CraftedMember::stored("masked", "data");
    masked.flags = 0x2001;
    QByteArray file = CraftedZip{{masked}}.bytes();
    const qsizetype directory = file.lastIndexOf("PK\1\2");
    for (qsizetype i = directory; i < directory + 46; ++i)
        file[i] = char(i * 37);
    EXPECT_EQ(errorText([&] { Zip::parseCentralDirectory(ZipBufferSource(file)); }),
              "Cannot list ZIP: its table of contents is encrypted, which is not supported");
}
