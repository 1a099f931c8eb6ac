#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/PaneMode.h"
#include "Theme/ColorTheme.h"
#include "TestDir.h"

#include <gtest/gtest.h>

namespace {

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

struct ThemeGuard {
    ColorTheme saved = DOSTheme::currentTheme();
    ~ThemeGuard() { DOSTheme::setCurrentTheme(saved); }
};

} // namespace

TEST(PaneModes, RawValuesRoundTripAndUnknownGivesNothing)
{
    EXPECT_EQ(paneSideFromRaw("left"), PaneSide::left);
    EXPECT_EQ(paneSideFromRaw("right"), PaneSide::right);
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
    const std::pair<const char *, const char *> rows[] = {
        {".txt", ".txt"}, {"a.tar.gz", "a.tar"}, {"README", "README"}, {"a.b", "a"}, {"dir.d/", "dir"},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(FileEntry::strippingExtension(in), out) << in;
}

TEST(FileEntry, FormatSizePublicUsesDotWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    const std::pair<qint64, const char *> rows[] = {
        {0, "0"}, {-5, "-5"}, {1023, "1023"}, {1024, "1.0K"}, {1536, "1.5K"}, {1048575, "1024.0K"},
        {1048576, "1.0M"}, {qint64(1) << 30, "1.0G"}, {qint64(5) << 40, "5120.0G"},
    };
    for (const auto &[n, text] : rows)
        EXPECT_EQ(FileEntry::formatSizePublic(n), text) << n;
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
    EXPECT_EQ(package.sizeLabel(true), "");
    package.size = 2048;
    EXPECT_EQ(package.sizeLabel(false), "2.0K");
}

TEST(FileEntry, DateFormatIsFixedWhateverTheLocale)
{
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 30));
    EXPECT_EQ(FileEntry::formatDate(when), "24-02-29 23:59");
    EXPECT_EQ(FileEntry::formatDate(QDateTime(QDate(2005, 1, 2), QTime(3, 4))), "05-01-02 03:04");
}

TEST(FileEntry, NameColourTable)
{
    ThemeGuard guard;
    struct Row {
        const char *label;
        bool zip, dir, package, readable, writable, localizedDiffers, S;
        double retro[3], dark[3], light[3];
    };
    const Row rows[] = {
        {"archive", true, false, false, true, true, false, false, {1, .92, .25}, {1, .88, .30}, {.62, .38, 0}},
        {"archive unreadable", true, false, false, false, true, false, false, {.75, .55, .10}, {.70, .50, .15}, {.50, .32, .08}},
        {"localized folder", false, true, false, true, true, true, false, {.55, .92, .55}, {.50, .90, .55}, {.08, .45, .22}},
        {"localized folder unreadable", false, true, false, false, true, true, false, {.35, .65, .40}, {.30, .55, .35}, {.22, .38, .24}},
        {"folder", false, true, false, true, true, false, false, {.55, .95, 1}, {.45, .85, 1}, {0, .40, .68}},
        {"folder unreadable", false, true, false, false, false, false, false, {.40, .55, 1}, {.35, .50, .90}, {.28, .38, .62}},
        {"file unreadable", false, false, false, false, true, false, false, {1, .40, .40}, {1, .40, .40}, {.72, .12, .12}},
        {"file", false, false, false, true, true, false, false, {1, 1, 1}, {1, 1, 1}, {.05, .05, .08}},
        {"file read-only", false, false, false, true, false, false, false, {.85, .55, 1}, {.80, .55, 1}, {.42, .18, .55}},
        {"package with S off is a file", false, true, true, true, false, false, false, {.85, .55, 1}, {.80, .55, 1}, {.42, .18, .55}},
        {"package with S on is a folder", false, true, true, true, false, false, true, {.55, .95, 1}, {.45, .85, 1}, {0, .40, .68}},
    };
    for (const Row &r : rows) {
        FileEntry e = entry("n", r.dir);
        e.isZipArchive = r.zip;
        e.isPackage = r.package;
        e.isReadable = r.readable;
        e.isWritable = r.writable;
        if (r.localizedDiffers)
            e.localizedName = "other";
        const double *expected[3] = {r.retro, r.dark, r.light};
        for (int t = 0; t < 3; ++t) {
            DOSTheme::setCurrentTheme(ColorTheme(t));
            const QColor c = e.filerNameColor(true, r.S);
            EXPECT_NEAR(c.redF(), expected[t][0], 1e-3) << r.label << " theme " << t;
            EXPECT_NEAR(c.greenF(), expected[t][1], 1e-3) << r.label << " theme " << t;
            EXPECT_NEAR(c.blueF(), expected[t][2], 1e-3) << r.label << " theme " << t;
        }
    }
}

TEST(FileEntry, InsideZipAndIconPreviewName)
{
    FileEntry member = entry("a.txt");
    member.zipArchiveURL = "/x/a.zip";
    member.zipEntryPath = "a.txt";
    EXPECT_TRUE(member.isInsideZip());
    member.isZipArchive = true;
    EXPECT_FALSE(member.isInsideZip());

    EXPECT_EQ(FileEntry::iconPreviewName("/", true, false), "/");
    TestDir dir;
    dir.folder("Box.localized");
    dir.file("note.txt");
    EXPECT_EQ(FileEntry::iconPreviewName(dir("Box.localized"), false, false), "Box");
    EXPECT_EQ(FileEntry::iconPreviewName(dir("sub/../note.txt"), true, false), "note.txt");
}

TEST(FilerLocation, DisplayPath)
{
    EXPECT_EQ(FilerLocation::zip("/t/a.zip", "").displayPath(true, false), "/t/a.zip/");
    EXPECT_EQ(FilerLocation::zip("/t/a.zip", "d/e/").displayPath(false, false), "/t/a.zip/d/e/");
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
    EXPECT_EQ(ftp.displayPath(), "ftps://example.org:2121/pub");
    EXPECT_EQ(ftp.parentPath(), "/");
    ftp.path = "/";
    EXPECT_FALSE(ftp.parentPath());
    EXPECT_EQ(FTPDirectoryLocation::normalizePath("  pub/x "), "/pub/x");
    EXPECT_EQ(FTPDirectoryLocation::normalizePath(""), "/");
    EXPECT_FALSE(FilerLocation::directory("/a") == FilerLocation::zip("/a", ""));
}
