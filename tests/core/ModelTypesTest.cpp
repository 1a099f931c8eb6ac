/*
 * Checks how pane modes, file rows and locations turn stored values into what is shown and
 * compared, mostly as tables of inputs with the expected text. Rows are built in memory by one
 * helper and then adjusted field by field for each case; the icon preview test also makes entries
 * in a TestDir. Each test keeps its data local, but the default QLocale is process-wide, so the
 * test that changes it has to put it back.
 */
#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/PaneMode.h"
#include "Services/Listing/FileSystemPosix.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Localized name starts equal to the name, so a test that needs them to differ sets it afterwards.
// For "f" the id and url are both "/x/f".
FileEntry entry(const QString &name, bool dir = false)
{
    FileEntry e;
    e.id = QStringLiteral("/x/") + name;
    e.name = name;
    e.localizedName = name;
    e.url = QStringLiteral("/x/") + name;
    e.isDirectory = dir;
    return e;
}

} // namespace

TEST(PaneModes, RawValuesRoundTripAndUnknownGivesNothing)
{
    EXPECT_EQ(paneSideFromRaw("left"), PaneSide::left);
    EXPECT_EQ(paneSideFromRaw("right"), PaneSide::right);
    // Matching is exact: a capital letter, a mere prefix such as "dual" or an empty string gives
    // no value instead of a default.
    EXPECT_FALSE(paneSideFromRaw("Left"));
    EXPECT_EQ(other(PaneSide::left), PaneSide::right);
    EXPECT_EQ(layoutModeFromRaw("dualFiler"), LayoutMode::dualFiler);
    EXPECT_FALSE(layoutModeFromRaw("dual"));
    EXPECT_EQ(rightPaneModeFromRaw("gallery"), RightPaneMode::gallery);
    EXPECT_FALSE(rightPaneModeFromRaw(""));
}

TEST(FileEntry, ShownNameTable)
{
    struct Row {
        const char *label;
        bool dir, package, parent, hiddenExt;
        const char *name, *localizedName;
        bool L, S;
        const char *expected;
    };
    // "Mail Loc.app" differs from "Mail.app" before the extension too, so the result tells which
    // name it was taken from as well as whether the extension went. "Box.d" with "Kiste" gives
    // "Kiste.d", the extension coming from the name, until the hidden extension flag leaves
    // "Kiste".
    const Row rows[] = {
        {"parent row", true, false, true, false, "..", "..", true, true, ".."},
        {"package, S off, L off", true, true, false, false, "Mail.app", "Mail Loc.app", false, false, "Mail"},
        {"package, S off, L on", true, true, false, false, "Mail.app", "Mail Loc.app", true, false, "Mail Loc"},
        {"folder, S on, L off", true, false, false, false, "Docs.localized", "Dokumente", false, true, "Docs.localized"},
        {"folder, S on, L on, extension restored", true, false, false, false, "Docs.localized", "Dokumente", true, true, "Dokumente.localized"},
        {"package, S on, L on", true, true, false, false, "Mail.app", "Mail", true, true, "Mail.app"},
        {"file, S on", false, false, false, true, "a.txt", "other", true, true, "a.txt"},
        {".localized folder, L on", true, false, false, false, "Utilities.localized", "Dienstprogramme", true, false, "Dienstprogramme"},
        {".localized folder, L off", true, false, false, false, "Utilities.localized", "Dienstprogramme", false, false, "Utilities"},
        {".localized file", false, false, false, false, "x.localized", "x.localized", true, false, "x"},
        {"folder, L on, extension restored", true, false, false, false, "Box.d", "Kiste", true, false, "Kiste.d"},
        {"folder, L on, hidden extension", true, false, false, true, "Box.d", "Kiste", true, false, "Kiste"},
        {"file, hidden extension", false, false, false, true, "a.txt", "Ahh", true, false, "a"},
        {"file never shows its localized name", false, false, false, false, "a.txt", "Ahh", true, false, "a.txt"},
        {"folder, L off, hidden extension", true, false, false, true, "Box.d", "Kiste", false, false, "Box"},
    };
    for (const Row &r : rows) {
        FileEntry e = entry(r.name, r.dir);
        e.isPackage = r.package;
        e.isParent = r.parent;
        e.hasHiddenExtension = r.hiddenExt;
        e.localizedName = r.localizedName;
        EXPECT_EQ(e.listDisplayName(r.L, r.S), QString::fromUtf8(r.expected)) << r.label;
    }
}

TEST(FileEntry, StrippingExtension)
{
    // Only the last extension goes, a leading dot does not start one, and a trailing slash is
    // dropped first: "dir.d/" becomes "dir".
    const std::pair<const char *, const char *> rows[] = {
        {".txt", ".txt"}, {"a.tar.gz", "a.tar"}, {"README", "README"}, {"a.b", "a"}, {"dir.d/", "dir"},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(FileEntry::strippingExtension(in), out) << in;
}

TEST(FileEntry, FormatSizePublicUsesDotWhateverTheLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept here for the restore at
    // the end. German writes a decimal comma, so a formatter that followed the locale would give
    // "1,5K".
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    // The unit is chosen before rounding: 1048575 is one byte short of 1.0M, and 1023.999 rounds
    // to "1024.0K". G is the largest unit, so 5 << 40 stays "5120.0G", and negative numbers are
    // written plainly.
    const std::pair<qint64, const char *> rows[] = {
        {0, "0"}, {-5, "-5"}, {1023, "1023"}, {1024, "1.0K"}, {1536, "1.5K"}, {1048575, "1024.0K"},
        {1048576, "1.0M"}, {qint64(1) << 30, "1.0G"}, {qint64(5) << 40, "5120.0G"},
    };
    for (const auto &[n, text] : rows)
        EXPECT_EQ(FileEntry::formatSizePublic(n), text) << n;
    // EXPECT carries on after a failure, so this line is still reached; an ASSERT in the loop
    // would return early and leave German set for later tests.
    QLocale::setDefault(saved);
}

TEST(FileEntry, SizeLabel)
{
    FileEntry folder = entry("f", true);
    EXPECT_EQ(folder.sizeLabel(false), "<DIR>");
    FileEntry parent = entry("..", true);
    parent.isParent = true;
    EXPECT_EQ(parent.sizeLabel(true), "<DIR>");
    FileEntry package = entry("A.app", true);
    package.isPackage = true;
    // A package is a directory too, yet it shows its size instead of "<DIR>": nothing while the
    // size is unset, then 2048 / 1024 as "2.0K".
    EXPECT_EQ(package.sizeLabel(true), "");
    package.size = 2048;
    EXPECT_EQ(package.sizeLabel(false), "2.0K");
}

TEST(FileEntry, DateFormatIsFixedWhateverTheLocale)
{
    // The 30 seconds are cut off, not rounded up, which would carry this time into the next day.
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 30));
    EXPECT_EQ(FileEntry::formatDate(when), "24-02-29 23:59");
    EXPECT_EQ(FileEntry::formatDate(QDateTime(QDate(2005, 1, 2), QTime(3, 4))), "05-01-02 03:04");
}

TEST(FileEntry, InsideZipAndIconPreviewName)
{
    FileEntry member = entry("a.txt");
    member.setZipArchiveURL("/x/a.zip");
    member.setZipEntryPath("a.txt");
    EXPECT_TRUE(member.isInsideZip());
    // Being an archive itself outweighs the archive URL and entry path, which are both still set.
    member.isZipArchive = true;
    EXPECT_FALSE(member.isInsideZip());

    EXPECT_EQ(FileSystemPosix::iconPreviewName("/", true, false), "/");
    TestDir dir;
    dir.folder("Box.localized");
    dir.file("note.txt");
    EXPECT_EQ(FileSystemPosix::iconPreviewName(dir("Box.localized"), false, false), "Box");
    // No "sub" folder is made here; the name still comes from the last component.
    EXPECT_EQ(FileSystemPosix::iconPreviewName(dir("sub/../note.txt"), true, false), "note.txt");
}

// Size and date hold "none" without a flag: every value a row can carry must still come back
// as it went in, and none must stay none through a std::optional.
TEST(FileEntry, SizeAndDateKeepEveryValueAndNone)
{
    const std::optional<qint64> sizes[] = {std::nullopt, 0, -1, 1, std::numeric_limits<qint64>::max()};
    for (const std::optional<qint64> &size : sizes) {
        FileEntry e;
        e.size = size;
        const std::optional<qint64> back = e.size;
        EXPECT_EQ(back, size);
        EXPECT_EQ(bool(e.size), size.has_value());
        // -2 is not among the sizes, so getting it back can only mean the fallback was used.
        EXPECT_EQ(e.size.value_or(-2), size.value_or(-2));
    }
    // The epoch is 0 milliseconds and 1900 is a negative count; neither may be mistaken for no
    // date.
    const std::optional<QDateTime> dates[] = {std::nullopt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
                                              QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)};
    for (const std::optional<QDateTime> &date : dates) {
        FileEntry e;
        e.modificationDate = date;
        const std::optional<QDateTime> back = e.modificationDate;
        EXPECT_EQ(back, date);
        EXPECT_EQ(e.modificationDate == std::nullopt, !date);
    }
    FileEntry a, b;
    a.size = 0;
    EXPECT_FALSE(a == b) << "a size of 0 is not no size";
    b.size = 0;
    EXPECT_TRUE(a == b);
    a.size.reset();
    EXPECT_FALSE(a.size);
    // An emptied size has to throw as std::optional does, not hand out whatever value stands for
    // none.
    EXPECT_THROW(a.size.value(), std::bad_optional_access);
}

TEST(FilerLocation, DisplayPath)
{
    EXPECT_EQ(FilerLocation::zip("/t/a.zip", "").displayPath(true, false), "/t/a.zip/");
    EXPECT_EQ(FilerLocation::zip("/t/a.zip", "d/e/").displayPath(false, false), "/t/a.zip/d/e/");
    // With the second argument false the ".localized" suffix is dropped; with it true the suffix
    // stays, whichever way the first is set.
    EXPECT_EQ(FilerLocation::directory("/A/Utilities.localized").displayPath(false, false), "/A/Utilities");
    EXPECT_EQ(FilerLocation::directory("/A/Utilities.localized").displayPath(false, true), "/A/Utilities.localized");
    EXPECT_EQ(FilerLocation::directory("/A/Utilities.localized").displayPath(true, true), "/A/Utilities.localized");

    FTPDirectoryLocation ftp;
    ftp.host = "example.org";
    ftp.user = "me";
    ftp.path = "/pub";
    EXPECT_EQ(FilerLocation::ftp(ftp).displayPath(true, true), "ftp://me@example.org/pub");
    ftp.useExplicitTLS = true;
    ftp.port = 2121;
    ftp.user.clear();
    // The port was absent above and appears once set to 2121, explicit TLS turns the scheme into
    // "ftps", and an empty user takes its "@" away with it.
    EXPECT_EQ(ftp.displayPath(), "ftps://example.org:2121/pub");
    EXPECT_EQ(ftp.parentPath(), "/");
    ftp.path = "/";
    // The root has no parent, so a walk upwards ends here instead of returning "/" again and
    // again.
    EXPECT_FALSE(ftp.parentPath());
    // Blanks belong to names on a server: a path is never trimmed.
    EXPECT_EQ(FTPDirectoryLocation::normalizePath("pub/notes "), "/pub/notes ");
    // A normalized path starts with a slash and ends without one, except the root, which both ""
    // and "//" become.
    EXPECT_EQ(FTPDirectoryLocation::normalizePath(""), "/");
    EXPECT_EQ(FTPDirectoryLocation::normalizePath("pub//"), "/pub");
    EXPECT_EQ(FTPDirectoryLocation::normalizePath("//"), "/");
    // The kind of location counts in equality, even where the path text is the same.
    EXPECT_FALSE(FilerLocation::directory("/a") == FilerLocation::zip("/a", ""));
}
