/*
 * Checks the rules behind a file row by calling them directly instead of drawing a list: which bar
 * it carries, what its cells say, its name colour, its columns and the offset that scrolls it into
 * view. Tests about panes change the AppState of a PaneFixture and ask the same rule again, so the
 * change in the answer comes from the state. The colour, column and scrolling tests run tables of
 * inputs whose neighbouring rows mark where an answer flips. The current theme is shared by the
 * whole process, so the colour test restores it when it ends.
 */
#include "Features/FileOperations/FileOperations.h"
#include "PaneFixture.h"
#include "State/SelectionStatus.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerHeaderModel.h"
#include "Views/FilerRowRules.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace FilerRowRules;

namespace {

// Builds an entry by hand, with no file behind it, so a rule can go only by its fields. The
// localized name equals the name until a test changes it.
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

// Puts the theme back when the scope ends, also when a test returns early, so later tests do not
// inherit the last theme tried.
struct ThemeGuard {
    ColorTheme saved = DOSTheme::currentTheme();
    ~ThemeGuard() { DOSTheme::setCurrentTheme(saved); }
};

} // namespace

TEST(FilerRowRules, CursorBarFollowsTheCursorOrTheMouseSelection)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    const int a = f.rowOf("a.txt"), b = f.rowOf("b.txt");
    s.setSelection(a, PaneSide::left, true);
    EXPECT_TRUE(isHighlighted(s, PaneSide::left, f.entry("a.txt"), a));
    EXPECT_FALSE(isHighlighted(s, PaneSide::left, f.entry("b.txt"), b));
    EXPECT_EQ(fill(s, PaneSide::left, f.entry("a.txt"), a), Fill::cursor);
    // The right pane is asked about its own cursor row, so the missing focus is what changes the
    // fill.
    EXPECT_EQ(fill(s, PaneSide::right, f.entry("a.txt", PaneSide::right), s.selection(PaneSide::right)),
              Fill::cursorUnfocused)
        << "the unfocused pane's bar at 35 %";

    // With a mouse selection the bar covers the selected rows, never the parent row.
    s.handleFilerMouseClick(0, PaneSide::left, false, false);
    EXPECT_TRUE(isHighlighted(s, PaneSide::left, f.entry(".."), 0)) << "clicking .. selects nothing, the cursor shows";
    s.handleFilerMouseClick(a, PaneSide::left, false, false);
    // This click keeps a.txt selected and adds b.txt. From here the bar goes by the selected
    // entries and no longer by the single cursor row.
    s.handleFilerMouseClick(b, PaneSide::left, false, true);
    EXPECT_TRUE(isHighlighted(s, PaneSide::left, f.entry("a.txt"), a));
    EXPECT_TRUE(isHighlighted(s, PaneSide::left, f.entry("b.txt"), b));
    EXPECT_FALSE(isHighlighted(s, PaneSide::left, f.entry(".."), 0));
    EXPECT_FALSE(isHighlighted(s, PaneSide::left, f.entry("c.txt"), f.rowOf("c.txt")));

    s.dismissFilerMouseSelection(PaneSide::left);
    EXPECT_TRUE(s.isFilerCursorHidden(PaneSide::left));
    // selection() still returns a row number after the dismissal, so the hidden flag has to be
    // taken into account as well.
    EXPECT_FALSE(isHighlighted(s, PaneSide::left, f.entry("b.txt"), s.selection(PaneSide::left)))
        << "a hidden cursor and no selection: no bar";
}

TEST(FilerRowRules, DropHoverTintsOnlyTheFolderRowUnderTheDrag)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    const int alpha = f.rowOf("alpha");
    // The cursor is put on the same row as the drop target, so the two fills compete.
    s.setSelection(alpha, PaneSide::left, true);
    s.fileOperations().setFilerDropTarget(PaneSide::left, f.dir("alpha"));
    EXPECT_EQ(fill(s, PaneSide::left, f.entry("alpha"), alpha), Fill::dropHover) << "the tint wins over the cursor";
    EXPECT_EQ(fill(s, PaneSide::right, f.entry("alpha", PaneSide::right), alpha), Fill::none) << "other pane";
    // The tolerance covers an alpha kept in steps of 1/255: 0.35 * 255 = 89.25, stored as 89,
    // reads back as about 0.349.
    EXPECT_NEAR(fillColor(Fill::dropHover)->alphaF(), 0.35, 0.002);
    EXPECT_NEAR(fillColor(Fill::cursorUnfocused)->alphaF(), 0.35, 0.002);
    EXPECT_EQ(fillColor(Fill::cursor), DOSTheme::cursor());
    // No fill means an empty optional and not a transparent colour, so a caller must test it
    // before using the value.
    EXPECT_FALSE(fillColor(Fill::none));
    // Clearing the target brings back the cursor bar, which was only covered.
    s.fileOperations().setFilerDropTarget(PaneSide::left, std::nullopt);
    EXPECT_EQ(fill(s, PaneSide::left, f.entry("alpha"), alpha), Fill::cursor);

    EXPECT_TRUE(acceptsDrop(s, PaneSide::left, f.entry("alpha")));
    EXPECT_TRUE(acceptsDrop(s, PaneSide::left, f.entry("..")));
    EXPECT_FALSE(acceptsDrop(s, PaneSide::left, f.entry("a.txt")));
    // A copy is marked as a package, so the pane's own listing stays unchanged and only the
    // setting differs between the next two checks.
    FileEntry package = f.entry("beta");
    package.isPackage = true;
    EXPECT_FALSE(acceptsDrop(s, PaneSide::left, package)) << "a package is a file while extensions are hidden";
    s.setShowAllFileExtensions(true);
    EXPECT_TRUE(acceptsDrop(s, PaneSide::left, package));
    FTPDirectoryLocation site;
    site.host = "h";
    // The pane's location alone now decides: the folder row that was accepted above is refused.
    s.setLocation(FilerLocation::ftp(site), PaneSide::left);
    EXPECT_FALSE(acceptsDrop(s, PaneSide::left, f.entry("alpha"))) << "FTP panes take drops only as a whole";
}

TEST(FilerRowRules, TagMarkOnlyOnTaggedFilesAndTheCellTexts)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    // The folder is tagged just like the file, so its missing mark below comes from the rule and
    // not from a missing tag.
    for (const char *name : {"a.txt", "alpha"})
        s.toggleTagKey(AppState::tagKey(f.entry(name)), PaneSide::left);
    EXPECT_EQ(tagMark(s, PaneSide::left, f.entry("a.txt")), "*");
    // An untagged row gets a blank instead of an empty text, so the mark takes one character
    // either way.
    EXPECT_EQ(tagMark(s, PaneSide::left, f.entry("b.txt")), " ");
    EXPECT_EQ(tagMark(s, PaneSide::left, f.entry("alpha")), " ") << "folders never show the mark";
    EXPECT_EQ(tagMark(s, PaneSide::left, f.entry("..")), " ");
    EXPECT_EQ(tagMark(s, PaneSide::right, f.entry("a.txt", PaneSide::right)), " ") << "tags are per pane";

    const Cells file = cells(s, PaneSide::left, f.entry("c.txt"), f.rowOf("c.txt"));
    EXPECT_EQ(file.name, "c.txt");
    EXPECT_EQ(file.size, "3");
    // The form yy-MM-dd HH:mm has 8 + 1 + 5 = 14 characters.
    EXPECT_EQ(file.date.size(), 14);
    EXPECT_EQ(cells(s, PaneSide::left, f.entry("alpha"), 1).size, "<DIR>");
    FileEntry undated = f.entry("b.txt");
    // An entry without a date must give an empty cell and not a made-up date.
    undated.modificationDate.reset();
    EXPECT_EQ(cells(s, PaneSide::left, undated, 4).date, "");
}

TEST(FilerRowRules, ColumnsAreMeasuredInCharacterCells)
{
    // 5.6 / 0.6 is about 9.33 character cells, and 8.6 / 0.6 about 14.33. The 14 characters of a
    // date therefore fit with a third of a cell to spare.
    EXPECT_DOUBLE_EQ(sizeColumnWidth(), DOSTheme::monoCharacterWidth() * 5.6 / 0.6);
    EXPECT_DOUBLE_EQ(dateColumnWidth(), DOSTheme::monoCharacterWidth() * 8.6 / 0.6);
    EXPECT_GE(dateColumnWidth(), DOSTheme::monoCharacterWidth() * 14) << "room for yy-MM-dd HH:mm";
}

TEST(FilerRowRules, TheNameIsTheLastColumnToGiveUpItsRoom)
{
    // The widths are rounded up to whole pixels, since the rectangles compared below have integer
    // sides.
    const int size = int(std::ceil(sizeColumnWidth()));
    const int date = int(std::ceil(dateColumnWidth()));
    const int name = int(std::ceil(nameMinimumCharacters * DOSTheme::monoCharacterWidth()));
    // The narrowest row that holds everything. With a name of 100, a size of 60, a date of 90 and
    // gaps of 10 it is 270: at 269 the date goes, at 170 the size still fits, and at 169 only the
    // name is left.
    const int all = name + 2 * cellSpacing + size + date;
    const struct {
        int width;
        bool size, date;
    } rows[] = {
        {all + 100, true, true},
        {all, true, true},
        {all - 1, true, false},            // the date goes first
        {name + cellSpacing + size, true, false},
        {name + cellSpacing + size - 1, false, false}, // then the size
        {name / 2, false, false},
        {0, false, false},
    };
    for (const auto &row : rows) {
        // The rectangle does not start at 0, so a column placed without adding the row's own left
        // edge is caught.
        const QRect inner(8, 2, row.width, 20);
        const Columns c = columns(inner);
        // A column that was given up comes back as an empty rectangle.
        EXPECT_EQ(!c.size.isEmpty(), row.size) << row.width;
        EXPECT_EQ(!c.date.isEmpty(), row.date) << row.width;
        // The columns shown keep their widths and sit at the right; the name takes the rest.
        const QRect last = row.date ? c.date : row.size ? c.size : QRect();
        if (!last.isNull()) {
            EXPECT_EQ(last.right(), inner.right()) << row.width;
        }
        if (row.size) {
            EXPECT_EQ(c.size.width(), size) << row.width;
        }
        if (row.date) {
            // QRect::right() is the last pixel inside, left + width - 1, so 1 is added to reach
            // the first pixel after the column.
            EXPECT_EQ(c.size.right() + 1 + cellSpacing, c.date.left()) << row.width;
        }
        EXPECT_EQ(c.name.left(), inner.left()) << row.width;
        // The name ends one gap before the size, or at the row's right edge when it stands alone.
        EXPECT_EQ(c.name.right() + 1 + (row.size ? cellSpacing : 0), row.size ? c.size.left() : inner.right() + 1) << row.width;
        // The name keeps its minimum width, or the whole row where the row is narrower than that.
        EXPECT_GE(c.name.width(), std::min(row.width, name)) << row.width;
    }
}

TEST(FilerScrolling, VisibilityAndTheOffsetThatRevealsARow)
{
    struct Visible {
        double top, bottom, viewport;
        bool visible;
    };
    // About a pixel of overhang is forgiven: a top of -0.5 and a bottom of 101 in 100 still count
    // as visible, -1.5 and 101.5 do not. A row taller than the viewport is not fully visible.
    const Visible rows[] = {
        {0, 20, 100, true},    {-0.5, 19.5, 100, true}, {-1.5, 18.5, 100, false},
        {80, 101, 100, true},  {80, 101.5, 100, false}, {0, 20, 1, false},
    };
    for (const Visible &r : rows)
        EXPECT_EQ(FilerScrolling::rowIsFullyVisible(r.top, r.bottom, r.viewport), r.visible)
            << r.top << ".." << r.bottom << " in " << r.viewport;

    // Rows of 20 from 2; a viewport of 100 scrolled to 0, room to scroll to 1900.
    EXPECT_EQ(FilerScrolling::offsetToReveal(3, 62, 20, 100, 0, 1900), std::nullopt) << "already visible";
    // The row's middle is 1002 + 10 = 1012, and half the viewport is 50, which gives 962.
    EXPECT_EQ(FilerScrolling::offsetToReveal(50, 1002, 20, 100, 0, 1900), 962.0) << "centred";
    // Centring would give 2 + 10 - 50 = -38. The first row goes to its own top, 2, instead.
    EXPECT_EQ(FilerScrolling::offsetToReveal(0, 2, 20, 100, 500, 1900), 2.0) << "first row at the top edge";
    // Centring asks for 1982 + 10 - 50 = 1942, more than the 1904 there is to scroll.
    EXPECT_EQ(FilerScrolling::offsetToReveal(99, 1982, 20, 100, 0, 1904), 1904.0) << "clamped at the end";
    EXPECT_TRUE(FilerScrolling::offsetToReveal(1, 22, 20, 0.5, 0, 1900).has_value()) << "a collapsed viewport always scrolls";
}

TEST(FilerRowRules, NameColourTable)
{
    ThemeGuard guard;
    // S is passed on to nameColor() and decides whether a package counts as a folder. The three
    // triples are red, green and blue for each theme.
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
        // The name is always "n", so any other localized name makes the two differ.
        if (r.localizedDiffers)
            e.localizedName = "other";
        const double *expected[3] = {r.retro, r.dark, r.light};
        for (int t = 0; t < 3; ++t) {
            // The loop index is cast to the theme, so the order of the expected triples must match
            // the order of the enum: retro, dark, light.
            DOSTheme::setCurrentTheme(ColorTheme(t));
            const QColor c = nameColor(e, true, r.S);
            // Tighter than 8-bit colour allows: .92 * 255 = 234.6 rounds to 235, which reads back
            // as .9216 and would fail.
            EXPECT_NEAR(c.redF(), expected[t][0], 1e-3) << r.label << " theme " << t;
            EXPECT_NEAR(c.greenF(), expected[t][1], 1e-3) << r.label << " theme " << t;
            EXPECT_NEAR(c.blueF(), expected[t][2], 1e-3) << r.label << " theme " << t;
        }
    }
}

// A name with bytes that are not UTF-8, or with a line break, draws on one line with a visible
// stand-in, in the row, the status line and the header path alike.
TEST(FilerRowRules, UndrawableCharactersOfANameShowAsAStandIn)
{
    PaneFixture f;
    f.dir.rawFolder("Fotos-\xE9t\xE9");
    f.dir.rawFile("Fotos-\xE9t\xE9/two\nlines.txt", "x");
    f.listBothPanes();
    AppState &s = *f.state;
    const QString fffd(QChar(0xFFFD));

    // A copy of the listing, so the iterator found in it stays valid after navigate() has changed
    // what the pane shows.
    const QList<FileEntry> top = s.displayedEntries(PaneSide::left);
    const auto folder = std::find_if(top.begin(), top.end(), [](const FileEntry &e) { return e.name.startsWith("Fotos-"); });
    ASSERT_NE(folder, top.end());
    EXPECT_EQ(cells(s, PaneSide::left, *folder, 0).name, "Fotos-" + fffd + "t" + fffd);

    s.navigate(FilerLocation::directory(folder->url), PaneSide::left);
    EXPECT_TRUE(FilerHeaderModel::displayPath(s, PaneSide::left).endsWith(folder->name)) << "the model keeps the name";
    bool headerShown = false;
    // The header comes in pieces, and it is enough that one of them ends with the folder's drawn
    // name.
    for (const HeaderPiece &piece : FilerHeaderModel::pieces(s, PaneSide::left, 2))
        headerShown = headerShown || piece.text.endsWith("/Fotos-" + fffd + "t" + fffd);
    EXPECT_TRUE(headerShown);

    // The row is looked up by the real name, line break included, since the listing still holds it
    // that way.
    const int row = f.rowOf("two\nlines.txt");
    ASSERT_GE(row, 0);
    EXPECT_EQ(cells(s, PaneSide::left, f.entry("two\nlines.txt"), row).name, "two" + fffd + "lines.txt");
    s.setSelection(row, PaneSide::left, false);
    EXPECT_EQ(SelectionStatus::of(s).name, "two" + fffd + "lines.txt");
}
