// The rows of a folder inside an archive, made from a member list: implied folders, the first
// occurrence of a name, a folder over a file, hidden names, the order and the row fields; and
// the recognition of archives by name with the error texts the user reads.
#include "Services/Archives/ArchiveService.h"

#include "Services/Archives/ZipArchiveWriter.h"
#include "TestDir.h"
#include "ZipFixture.h"

#include <QStringList>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Nothing creates this file: the member lists are handed to buildEntries directly, and the path
// comes back only as text in the rows' ids and urls.
const QString archive = QStringLiteral("/data/pack.tar");

// The path goes in exactly as written and the entry is marked as a file. Without a date the member
// has none, which differs from an invalid QDateTime.
ArchiveMember file(const QString &path, qint64 size = 1, std::optional<QDateTime> date = std::nullopt)
{
    return {path, false, size, date};
}
// The caller writes the trailing "/" itself, as in folder("docs/"); nothing is appended here.
ArchiveMember folder(const QString &path)
{
    return {path, true, 0, std::nullopt};
}
// Noon in UTC keeps the comparisons independent of the time zone of the machine. The day must be 1
// to 31, otherwise the QDate is invalid.
QDateTime at(int day)
{
    return QDateTime(QDate(2024, 1, day), QTime(12, 0), QTimeZone::utc());
}

// "name:path" of each row; folders marked with a trailing "/" on the name.
QStringList shape(const QList<FileEntry> &rows)
{
    QStringList out;
    // The parent row is a directory too, but isParent keeps the "/" off its name, so it prints as
    // "..". A row without an entry path prints "-", which tells the root's "..:-" from "..:a/"
    // inside a folder.
    for (const FileEntry &row : rows)
        out << row.name + (row.isDirectory && !row.isParent ? "/" : "") + ":" + row.zipEntryPath().value_or("-");
    return out;
}

// The last argument of buildEntries is fixed at true, so the orders expected below hold for that
// value only.
QList<FileEntry> rows(const QList<ArchiveMember> &members, const QString &inner, bool hidden = false,
                      FilerSortMode mode = FilerSortMode::name)
{
    return ArchiveService::buildEntries(archive, members, inner, hidden, mode, true);
}

} // namespace

TEST(ArchiveFolders, FolderRulesOfTheMemberList)
{
    // An empty inner lists the root of the archive; otherwise it names the folder being listed.
    struct Case {
        const char *what;
        QList<ArchiveMember> members;
        QString inner;
        QStringList expected;
    };
    // Only the next component below inner makes a row: "a/b/c.txt" gives "a/" at the root and "b/"
    // inside "a/". For "a//b" the root still shows "a/", but inside it the rest is "/b", whose
    // first component is empty, so just the parent row remains. The last case passes inner without
    // its trailing "/" and the rows come back with it.
    const QList<Case> cases = {
        {"implied folders at the root", {file("a/b/c.txt"), file("x.txt")}, "",
         {"..:-", "a/:a/", "x.txt:x.txt"}},
        {"implied folder one level down", {file("a/b/c.txt"), file("x.txt")}, "a/", {"..:a/", "b/:a/b/"}},
        {"a folder entry and files below give one row", {folder("a/"), file("a/1"), file("a/2")}, "",
         {"..:-", "a/:a/"}},
        {"the first of two equal paths is shown", {file("d.txt", 5), file("d.txt", 9)}, "", {"..:-", "d.txt:d.txt"}},
        {"a later file of a folder's name is dropped", {file("a/z"), file("a")}, "", {"..:-", "a/:a/"}},
        {"an empty first component is skipped inside", {file("a//b")}, "a/", {"..:a/"}},
        {"an empty first component still makes the folder", {file("a//b")}, "", {"..:-", "a/:a/"}},
        {"the folder's own entry gives no row", {folder("docs/"), file("docs/r.txt")}, "docs/",
         {"..:docs/", "r.txt:docs/r.txt"}},
        {"a backslash is part of a name (the reader made separators \"/\")", {file("a\\b/c"), file("a/b/d")}, "a\\b",
         {"..:a\\b/", "c:a\\b/c"}},
    };
    // EXPECT lets the remaining cases run after a failure, and the text tells which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(shape(rows(c.members, c.inner)), c.expected) << c.what;
}

TEST(ArchiveFolders, AFolderTakesAFilesPlaceAndKeepsItsDate)
{
    // The file "a" comes first with day 1, then "a/z" turns its row into a folder. The row keeps
    // day 1 instead of taking day 2, and the size 3 is dropped.
    const QList<FileEntry> shown = rows({file("a", 3, at(1)), file("a/z", 1, at(2))}, "");
    // ASSERT stops the test here, as indexing a shorter list below would be out of range.
    ASSERT_EQ(shape(shown), QStringList({"..:-", "a/:a/"}));
    EXPECT_EQ(shown[1].modificationDate, at(1));
    EXPECT_FALSE(shown[1].size.has_value()) << "folders carry no size";

    const QList<FileEntry> implied = rows({file("a/b/c.txt", 1, at(3))}, "");
    EXPECT_EQ(implied[1].modificationDate, at(3)) << "an implied folder takes its first member's date";
}

TEST(ArchiveFolders, HiddenNamesShowOnlyWhenAsked)
{
    // ".git" has no entry of its own, so this also covers an implied folder whose name makes it
    // hidden.
    const QList<ArchiveMember> members = {file(".hidden"), file(".git/config"), file("seen")};
    EXPECT_EQ(shape(rows(members, "")), QStringList({"..:-", "seen:seen"}));
    const QList<FileEntry> all = rows(members, "", true);
    ASSERT_EQ(shape(all), QStringList({"..:-", ".git/:.git/", ".hidden:.hidden", "seen:seen"}));
    EXPECT_TRUE(all[1].isHidden);
    EXPECT_TRUE(all[2].isHidden);
    EXPECT_FALSE(all[3].isHidden);
}

TEST(ArchiveFolders, SortsFoldersFirstThenByTheModeWithNamesBreakingTies)
{
    // "also" and "big" tie at 100, so the name decides between them, and both come before "small"
    // with size 1. The folders stay in front and are ordered by name.
    const QList<ArchiveMember> members = {file("small", 1), file("big", 100), folder("zdir/"), file("also", 100),
                                          folder("adir/")};
    EXPECT_EQ(shape(rows(members, "", false, FilerSortMode::size)),
              QStringList({"..:-", "adir/:adir/", "zdir/:zdir/", "also:also", "big:big", "small:small"}));
    EXPECT_EQ(shape(rows(members, "", false, FilerSortMode::name)),
              QStringList({"..:-", "adir/:adir/", "zdir/:zdir/", "also:also", "big:big", "small:small"}));
    // Digits compare as numbers and case is ignored: 1, 2, 10. A plain character comparison would
    // put "File2" first and "file10" before any "file2".
    EXPECT_EQ(shape(rows({file("file10"), file("File2"), file("file1")}, "")),
              QStringList({"..:-", "file1:file1", "File2:File2", "file10:file10"}));
}

TEST(ArchiveFolders, RowFieldsAndIds)
{
    // The folder is listed after the file on purpose: it must still come out at index 1, ahead of
    // "r.txt".
    const QList<FileEntry> shown = rows({file("docs/r.txt", 7, at(4)), folder("docs/img/")}, "docs/");
    ASSERT_EQ(shown.size(), 3);
    const FileEntry &parent = shown[0];
    // The separate prefix keeps the ".." row inside "docs/" from sharing an id with a row for the
    // folder "docs/" itself.
    EXPECT_EQ(parent.id, "arch-parent:" + archive + "!docs/");
    EXPECT_TRUE(parent.isParent);
    EXPECT_EQ(parent.zipArchiveURL(), archive);
    EXPECT_EQ(parent.permissionMode(), "drwx------");

    const FileEntry &img = shown[1];
    EXPECT_EQ(img.id, "arch:" + archive + "!docs/img/");
    EXPECT_EQ(img.permissionMode(), "drwx------");

    const FileEntry &text = shown[2];
    EXPECT_EQ(text.id, "arch:" + archive + "!docs/r.txt");
    // The url is the archive's own path; the member's path appears in the id after the "!".
    EXPECT_EQ(text.url, archive);
    EXPECT_EQ(text.size, 7);
    EXPECT_EQ(text.modificationDate, at(4));
    EXPECT_EQ(text.permissionMode(), "-r--------");
    EXPECT_EQ(text.ownerName(), "-");
    EXPECT_EQ(text.groupName(), "-");
    EXPECT_TRUE(text.isReadable);
    EXPECT_FALSE(text.isWritable);
    EXPECT_FALSE(text.isZipArchive);
    // Despite its name this holds for members of a .tar as well.
    EXPECT_TRUE(text.isInsideZip());

    const QList<FileEntry> top = rows({file("x")}, "");
    EXPECT_FALSE(top[0].zipEntryPath().has_value()) << "the root's parent row leads out of the archive";
}

TEST(ArchiveFolders, TheArchiveFilesDateIsTheParentRowsDate)
{
    TestDir dir;
    // The content is no archive, which does not matter because the member list is passed in; only
    // the file's date counts.
    const QString path = dir.file("p.tar", "not read here");
    // This has to follow the creation of the file, since writing it sets a fresh date.
    dir.setModificationTime("p.tar", at(9));
    const QList<FileEntry> shown = ArchiveService::buildEntries(path, {file("x")}, "", false, FilerSortMode::name, true);
    EXPECT_EQ(shown[0].modificationDate, at(9));
}

// A ZIP member stored with an absolute path shows under the relative path extraction writes it
// to, and is read, copied and removed there like any other.
TEST(ArchiveFolders, AbsoluteZipMembersShowUnderTheirRelativePath)
{
    using namespace ZipFixture;
    TestDir dir;
    // All leading slashes go, not just one: "/tmp/abs" shows as "tmp/abs" and "//two" as "two".
    dir.file("abs.zip", CraftedZip({CraftedMember::stored("/tmp/abs", "absolute"), CraftedMember::stored("//two", "two")}).bytes());
    const QString zip = dir("abs.zip");
    EXPECT_EQ(shape(ArchiveService::folderEntries(zip, "", false, FilerSortMode::name, true)),
              QStringList({"..:-", "tmp/:tmp/", "two:two"}));
    EXPECT_EQ(shape(ArchiveService::folderEntries(zip, "tmp/", false, FilerSortMode::name, true)),
              QStringList({"..:tmp/", "abs:tmp/abs"}));
    EXPECT_EQ(ArchiveService::readData(zip, "tmp/abs"), "absolute");
    // The shown folder path "tmp/" must match the member stored as "/tmp/abs"; "two" survives the
    // rewrite.
    ZipArchiveService::rewrite(LocalPath::fromString(zip), {"tmp/"}, {});
    EXPECT_EQ(shape(ArchiveService::folderEntries(zip, "", false, FilerSortMode::name, true)), QStringList({"..:-", "two:two"}));
}

TEST(ArchiveFormats, RecognisedByNameOnly)
{
    // No file exists under "/d/", so the name alone decides. Case is ignored, a bare ".gz" is not
    // enough without ".tar" before it, and a name consisting only of ".tar" counts.
    const QList<std::pair<QString, std::optional<ArchiveFormat>>> cases = {
        {"Backup.TAR.GZ", ArchiveFormat::tarGz}, {"x.tgz", ArchiveFormat::tarGz}, {"x.Tar", ArchiveFormat::tar},
        {"x.ZIP", ArchiveFormat::zip},          {"x.LZH", ArchiveFormat::lha},   {"x.lha", ArchiveFormat::lha},
        {".tar", ArchiveFormat::tar},           {"x.gz", std::nullopt},          {"x.tar.bz2", std::nullopt},
        {"x.7z", std::nullopt},                 {"noext", std::nullopt},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(ArchiveService::format("/d/" + name), expected) << name.toStdString();
}

TEST(ArchiveFormats, ErrorTexts)
{
    // The first two take a full path but show only its last component, while unsafePath keeps the
    // whole member path.
    const std::vector<std::pair<ArchiveError, QString>> cases = {
        {ArchiveError::notFound("/d/a.zip"), "Archive not found: a.zip"},
        {ArchiveError::unsupported("/d/a.rar"), "Unsupported archive: a.rar"},
        {ArchiveError::listFailed("boom"), "Cannot list archive: boom"},
        {ArchiveError::extractFailed("a.txt", "Entry not found"), "Cannot read a.txt: Entry not found"},
        {ArchiveError::alreadyExists("x"), "Already exists: x"},
        // The member is named, its line break shown as a stand-in.
        {ArchiveError::unsafePath("a/two\nlines"), QStringLiteral("Unsafe path in archive: a/two\uFFFDlines")},
        {ArchiveError::emptyArchive(), "Archive is empty"},
        {ArchiveError::nothingNew(), "Nothing new to extract"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.message(), text);
}

TEST(ArchiveFormats, MissingOrUnknownArchivesFailWithTheirNames)
{
    TestDir dir;
    // The file must exist, or the error would be "not found" instead of "unsupported".
    dir.file("notes.rar", "x");
    // Returns the message so both failures compare as text. If nothing is thrown, "no error" makes
    // the comparison fail.
    const auto failure = [](const QString &path) {
        try {
            ArchiveService::folderEntries(path, "", false, FilerSortMode::name, true);
        } catch (const ArchiveError &e) {
            return e.message();
        }
        return QString("no error");
    };
    EXPECT_EQ(failure(dir("gone.tar.gz")), "Archive not found: gone.tar.gz");
    EXPECT_EQ(failure(dir("notes.rar")), "Unsupported archive: notes.rar");
}
