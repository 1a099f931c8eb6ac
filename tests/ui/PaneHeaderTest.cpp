/*
 * Checks the header bars of the panes in three layers. The style functions turn theme, focus and
 * layout into colours; the model turns the state of a pane into an ordered list of pieces, each
 * with a text and a colour role; the widgets place, paint and hit-test those pieces. The theme is
 * global to the process, so tests that switch it put retro back at the end, and the widget tests
 * count on retro colours. Pieces are snapshots and have to be fetched again after a change of
 * state. Two tests also cover the title menu and the start of a terminal in the pane's folder.
 */
#include "PaneFixture.h"
#include "Theme/ColorTheme.h"
#include "Features/FileSearch/FileSearch.h"
#include "Views/FileSearch/FileSearchHeader.h"
#include "Views/FilerHeaderModel.h"
#include "Views/FilerPaneHeader.h"
#include "Platform/DesktopLaunch.h"
#include "KeyBench.h"
#include "Views/PaneTitleStyle.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The casts spell out the narrowing, since fromRgbF takes floats while the tables are written with
// doubles.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Being a destructor, this also runs when a failed ASSERT leaves the test early. It sets retro,
// whatever theme was current before.
struct ThemeGuard {
    ~ThemeGuard() { DOSTheme::setCurrentTheme(ColorTheme::retro); }
};

// Drops kind and role, so that an expected header can be written down as a plain list of words.
QStringList texts(const QList<HeaderPiece> &pieces)
{
    QStringList out;
    for (const HeaderPiece &p : pieces)
        out << p.text;
    return out;
}

FTPDirectoryLocation ftpSite()
{
    FTPDirectoryLocation site;
    site.host = "example.net";
    site.user = "joe";
    site.path = "/pub";
    return site;
}

} // namespace

// A focused pane has a filled bar in every layout listed. An unfocused one has a bar only beside a
// second file pane; next to a viewer or gallery it has no fill and gets a rule at the bottom
// instead.
TEST(PaneHeaderStyle, BarColourAndBottomRuleByThemeFocusAndLayout)
{
    ThemeGuard guard;
    struct Row {
        ColorTheme theme;
        bool active;
        LayoutMode layout;
        // No value means that the bar is not filled at all, which differs from being filled with
        // the background colour.
        std::optional<QColor> bar;
        bool rule;
    };
    const Row rows[] = {
        {ColorTheme::retro, true, LayoutMode::filerViewer, QColor(Qt::white), false},
        {ColorTheme::dark, true, LayoutMode::dualFiler, QColor(Qt::white), false},
        {ColorTheme::light, true, LayoutMode::dualFiler, rgb(0.12, 0.2, 0.42), false},
        {ColorTheme::retro, false, LayoutMode::dualFiler, rgb(0.42, 0.42, 0.48), false},
        {ColorTheme::dark, false, LayoutMode::dualFiler, rgb(0.32, 0.32, 0.34), false},
        {ColorTheme::light, false, LayoutMode::dualFiler, rgb(0.78, 0.78, 0.8), false},
        {ColorTheme::retro, false, LayoutMode::filerViewer, std::nullopt, true},
        {ColorTheme::light, false, LayoutMode::filerGallery, std::nullopt, true},
    };
    for (const Row &r : rows) {
        // barColor() takes no theme and reads the current one, so the theme has to be set before
        // the calls below.
        DOSTheme::setCurrentTheme(r.theme);
        const std::string label = ColorThemes::rawValue(r.theme).toStdString() + (r.active ? " active " : " inactive ") +
                                  rawValue(r.layout).toStdString();
        EXPECT_EQ(DOSPaneHeader::barColor(r.active, r.layout), r.bar) << label;
        EXPECT_EQ(DOSPaneHeader::showsBottomRule(r.active, r.layout), r.rule) << label;
    }
}

// Goes through all themes, as only the light one has a dark focused bar: white ink there, black
// ink on the white bars of the others. Without focus each role keeps its own colour.
TEST(PaneHeaderStyle, InkAndInverseBlocksByRoleFocusAndTheme)
{
    ThemeGuard guard;
    // An arbitrary colour, picked so that a role that carries its own colour can be told from the
    // theme's colours.
    const QColor other(10, 20, 30);
    for (ColorTheme theme : ColorThemes::all) {
        DOSTheme::setCurrentTheme(theme);
        const bool light = theme == ColorTheme::light;
        const std::string label = ColorThemes::rawValue(theme).toStdString();
        for (const PaneTitleRole &role : {PaneTitleRole::accent(), PaneTitleRole::title(), PaneTitleRole::foreground(),
                                          PaneTitleRole::other(other)})
            EXPECT_EQ(PaneTitleStyle::ink(role, true), light ? QColor(Qt::white) : QColor(Qt::black)) << label;
        EXPECT_EQ(PaneTitleStyle::ink(PaneTitleRole::accent(), false), DOSTheme::accent()) << label;
        EXPECT_EQ(PaneTitleStyle::ink(PaneTitleRole::title(), false), DOSTheme::title()) << label;
        EXPECT_EQ(PaneTitleStyle::ink(PaneTitleRole::foreground(), false), DOSTheme::foreground()) << label;
        EXPECT_EQ(PaneTitleStyle::ink(PaneTitleRole::other(other), false), other) << label;
        // A state mark keeps its colour in a focused bar, where all else takes the bar's ink.
        EXPECT_EQ(PaneTitleStyle::ink(PaneTitleRole::stateMark(other), true), other) << label;
        EXPECT_EQ(PaneTitleStyle::ink(PaneTitleRole::stateMark(other), false), other) << label;
        EXPECT_FALSE(PaneTitleStyle::inverseBlock(PaneTitleRole::stateMark(other), true)) << label;

        // Blocks only in a focused pane of a dark theme, and only behind accent and title text.
        const auto accent = PaneTitleStyle::inverseBlock(PaneTitleRole::accent(), true);
        const auto title = PaneTitleStyle::inverseBlock(PaneTitleRole::title(), true);
        // The light theme draws no blocks; the others fill the block with the colour that the same
        // text has in an unfocused pane.
        EXPECT_EQ(accent, light ? std::nullopt : std::optional<QColor>(DOSTheme::accent())) << label;
        EXPECT_EQ(title, light ? std::nullopt : std::optional<QColor>(DOSTheme::title())) << label;
        EXPECT_FALSE(PaneTitleStyle::inverseBlock(PaneTitleRole::foreground(), true)) << label;
        EXPECT_FALSE(PaneTitleStyle::inverseBlock(PaneTitleRole::other(other), true)) << label;
        EXPECT_FALSE(PaneTitleStyle::inverseBlock(PaneTitleRole::accent(), false)) << label;
    }
    // The outer inset is added to the inner one. Here that makes 9.5 - 8 = 1.5 per side, and with
    // 0 as first argument 3 + 0 = 3, the 3 points by which the sort block is wider than its text
    // on each side. The vertical pair of 4 and -4 cancels out, so a block does not make the bar
    // taller.
    const auto wide = PaneTitleStyle::blockInsets(1, 9.5);
    EXPECT_DOUBLE_EQ(wide.innerHorizontal, 9.5);
    EXPECT_DOUBLE_EQ(wide.outerHorizontal, -8);
    const auto narrow = PaneTitleStyle::blockInsets(0, 9.5);
    EXPECT_DOUBLE_EQ(narrow.innerHorizontal, 3);
    EXPECT_DOUBLE_EQ(narrow.outerHorizontal, 0);
    EXPECT_DOUBLE_EQ(narrow.innerVertical, 4);
    EXPECT_DOUBLE_EQ(narrow.outerVertical, -4);
}

// Starts from the plainest header and adds one state after another, so that the order of the
// pieces is checked along with their presence.
TEST(PaneHeaderModel, PiecesFollowTheStateOfThePane)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    // The last argument is the item count to show. The caller supplies it and the model only
    // prints it, which is why a 4 can be passed below without any files being removed.
    EXPECT_EQ(texts(FilerHeaderModel::pieces(s, PaneSide::left, 6)),
              (QStringList{"FILER", f.dir.path(), "SORT:NAME", "6"}));

    // Hidden files are a setting for both panes, so the mark turns up in the right one too. The
    // sort mode set further down belongs to the left pane alone.
    s.setShowHiddenFiles(true);
    s.beginSearch();
    s.toggleTagKey(f.dir("a.txt"), PaneSide::left);
    s.toggleTagKey(f.dir("b.txt"), PaneSide::left);
    s.setSortMode(FilerSortMode::size, PaneSide::left);
    EXPECT_EQ(texts(FilerHeaderModel::pieces(s, PaneSide::left, 4)),
              (QStringList{"FILER", f.dir.path(), "SORT:SIZE", ".*", "4", "FILTER", "[2]"}));
    // The unfocused pane shows neither the filter nor the left pane's tags.
    EXPECT_EQ(texts(FilerHeaderModel::pieces(s, PaneSide::right, 6)),
              (QStringList{"FILER", f.dir.path(), "SORT:NAME", ".*", "6"}));

    // An FTP pane ends in a dot that shows the connection: red until ftpConnected is set, then
    // green.
    s.setLocation(FilerLocation::ftp(ftpSite()), PaneSide::right);
    auto ftp = FilerHeaderModel::pieces(s, PaneSide::right, 0);
    EXPECT_EQ(ftp.first().text, "FTP");
    EXPECT_EQ(ftp.last().text, QString(QChar(0x25CF)));
    EXPECT_EQ(ftp.last().role.color, QColor::fromRgbF(0.86f, 0.16f, 0.16f));
    s.pane(PaneSide::right).ftpConnected = true;
    ftp = FilerHeaderModel::pieces(s, PaneSide::right, 0);
    EXPECT_EQ(ftp.last().role.color, QColor::fromRgbF(0.12f, 0.62f, 0.22f));
    // The focused pane draws the dot in its state's colour too, not in the bar's ink.
    s.setFocusedSide(PaneSide::right);
    ftp = FilerHeaderModel::pieces(s, PaneSide::right, 0);
    // The second argument stands for a focused bar, where a role other than a state mark would
    // come out in the bar's ink.
    EXPECT_EQ(PaneTitleStyle::ink(ftp.last().role, true), QColor::fromRgbF(0.12f, 0.62f, 0.22f));
}

// Beside a viewer the left pane is the only file pane, so it keeps its tag count even while the
// viewer has the focus. With two file panes only the focused one shows its count.
TEST(PaneHeaderModel, TagCountShowsOnTheFocusedPaneOrOnTheLeftBesideAViewer)
{
    PaneFixture f;
    AppState &s = *f.state;
    // Both panes get a tag, so a hidden count in the table comes from layout and focus and not
    // from a lack of tags.
    s.toggleTagKey(f.dir("a.txt"), PaneSide::left);
    s.toggleTagKey(f.dir("a.txt"), PaneSide::right);
    struct Row {
        const char *label;
        LayoutMode layout;
        PaneSide focus;
        PaneSide side;
        bool visible;
    };
    const Row rows[] = {
        {"focused left pane", LayoutMode::filerViewer, PaneSide::left, PaneSide::left, true},
        {"left pane while the viewer on the right has the focus", LayoutMode::filerViewer, PaneSide::right, PaneSide::left, true},
        {"left pane while the right file pane has the focus", LayoutMode::dualFiler, PaneSide::right, PaneSide::left, false},
        {"focused right file pane", LayoutMode::dualFiler, PaneSide::right, PaneSide::right, true},
        {"unfocused right pane", LayoutMode::dualFiler, PaneSide::left, PaneSide::right, false},
    };
    for (const Row &r : rows) {
        s.applyLayoutMode(r.layout);
        // Set after the layout, so that any focus the layout change leaves behind does not matter.
        s.setFocusedSide(r.focus);
        EXPECT_EQ(FilerHeaderModel::tagCountVisible(s, r.side), r.visible) << r.label;
    }
    s.setTags({}, PaneSide::right);
    EXPECT_FALSE(FilerHeaderModel::tagCountVisible(s, PaneSide::right)) << "no tags, no badge";
}

// The menu has three entries. Copying the path is possible for each kind of location; the other
// two need a folder that exists on the local disk.
TEST(PaneHeaderModel, TitleMenuCopiesThePathAndOpensOnlyExistingLocalFolders)
{
    PaneFixture f;
    AppState &s = *f.state;
    // Builds the entries anew on each call, so each check sees the location as it is then.
    const auto enabled = [&](PaneSide side) {
        QList<bool> flags;
        for (const MenuEntry &e : FilerHeaderModel::titleMenuEntries(s, side))
            flags << e.enabled;
        return flags;
    };
    // With localized names off, the copied path is the literal one and can be compared with the
    // folder's real path.
    s.setShowLocalizedNames(false);
    EXPECT_EQ(FilerHeaderModel::copyPath(s, PaneSide::left), f.dir.path());
    EXPECT_EQ(s.paneLocalFolder(PaneSide::left), f.dir.path());
    EXPECT_EQ(enabled(PaneSide::left), (QList<bool>{true, true, true}));

    const QString gone = f.dir.folder("gone");
    s.setLocation(FilerLocation::directory(gone), PaneSide::left);
    // Removed only after the pane has gone there, as happens when another program deletes the
    // folder on show. The entries must look at the disk and not just at the kind of location.
    QDir(gone).removeRecursively();
    EXPECT_EQ(enabled(PaneSide::left), (QList<bool>{true, false, false})) << "a deleted folder";

    s.setLocation(FilerLocation::zip(f.dir("pack.zip"), "docs/"), PaneSide::left);
    // The path inside the archive is joined to the archive's own path with a slash, as if the
    // archive were a folder.
    EXPECT_EQ(FilerHeaderModel::copyPath(s, PaneSide::left), f.dir("pack.zip") + "/docs/");
    EXPECT_EQ(enabled(PaneSide::left), (QList<bool>{true, false, false})) << "inside an archive";

    s.setLocation(FilerLocation::ftp(ftpSite()), PaneSide::left);
    EXPECT_EQ(FilerHeaderModel::copyPath(s, PaneSide::left), "ftp://joe@example.net/pub");
    EXPECT_EQ(enabled(PaneSide::left), (QList<bool>{true, false, false})) << "an FTP folder";
}

// The terminal is told its folder through the working directory alone. A folder name that begins
// with a dash could otherwise be read as an option by the terminal.
TEST(PaneHeaderModel, OpenTerminalStartsInTheFolderWithoutAPathArgument)
{
    TestDir bin;
    TestDir folder;
    const QString report = bin("report");
    // A stand-in terminal that writes where it started and how many arguments it got.
    bin.file("x-terminal-emulator", QString("#!/bin/sh\npwd > '%1.tmp'\necho \"$#\" >> '%1.tmp'\nmv '%1.tmp' '%1'\n")
                                        .arg(report)
                                        .toUtf8());
    bin.setMode("x-terminal-emulator", 0755);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    // A legal folder name that would look like an option with a command if it were passed as an
    // argument.
    const QString odd = folder.folder("-e rm -rf x");

    const auto launch = DesktopLaunch::terminalLaunch(odd);
    EXPECT_TRUE(launch.arguments.isEmpty());
    EXPECT_EQ(launch.workingDirectory, odd);
    EXPECT_TRUE(DesktopLaunch::openTerminal(odd));
    // The terminal runs as a process of its own, so its report has to be waited for. The script
    // writes to a temporary name and renames it at the end, so once the report exists it is
    // complete.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(report); }));
    // The report is two lines, folder and argument count. mid() drops the empty string that
    // split() yields after the last line break.
    EXPECT_EQ(QString::fromUtf8(bin.read("report")).split('\n').mid(0, 2), (QStringList{odd, "0"}));

    // Without a terminal on the search path the title menu says so instead of doing nothing.
    qputenv("PATH", bin.path().toUtf8() + "/none");
    KeyBench bench(odd);
    bench.state->openTerminalAt(PaneSide::left);
    // Restored before the checks, because a failed ASSERT returns at once and would leave later
    // tests without a usable search path.
    qputenv("PATH", oldPath);
    ASSERT_TRUE(bench.state->errorMessage->has_value());
    EXPECT_TRUE(bench.state->errorMessage->value().contains(odd));
}

// The painted picture is compared with the places that layoutPieces() reports, and the same places
// are used for the clicks, so drawing and hit-testing cannot drift apart unnoticed.
TEST(PaneHeaderWidget, FocusedRetroBarDrawsTitleAndSortBlocksAndClicksFocusOrCycleTheSort)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    FilerPaneHeader left(s, PaneSide::left);
    FilerPaneHeader right(s, PaneSide::right);
    left.setFont(DOSTheme::font());
    left.resize(500, left.sizeHint().height());
    right.resize(500, right.sizeHint().height());
    left.show();
    right.show();

    const QImage bar = left.grab().toImage();
    // "FILER" on a cyan block from the bar's left edge over its full height.
    EXPECT_EQ(bar.pixelColor(0, 0).rgb(), DOSTheme::title().rgb());
    EXPECT_EQ(bar.pixelColor(1, bar.height() - 1).rgb(), DOSTheme::title().rgb());
    const auto pieces = left.layoutPieces();
    // The sort label comes third, after title and path. The check stops the test if that order
    // changes, as all that follows uses the index 2.
    ASSERT_EQ(pieces[2].piece.kind, HeaderPiece::Kind::sortLabel);
    const QRectF sortBlock = pieces[2].blockRect;
    EXPECT_DOUBLE_EQ(sortBlock.width(), pieces[2].textRect.width() + 6) << "3 points on each side";
    EXPECT_EQ(bar.pixelColor(int(sortBlock.left()) + 1, 1).rgb(), DOSTheme::accent().rgb());
    EXPECT_EQ(bar.pixelColor(bar.width() - 2, 1).rgb(), QColor(Qt::white).rgb()) << "the bar itself is white";

    QTest::mouseClick(&left, Qt::LeftButton, {}, sortBlock.center().toPoint());
    // The pane starts sorted by name, and timestamp is the next mode in the cycle.
    EXPECT_EQ(s.sortMode(PaneSide::left), FilerSortMode::timestamp);
    // The middle of the bar lies beside the sort label. The pane gets the focus and its sort mode
    // stays as it was.
    QTest::mouseClick(&right, Qt::LeftButton, {}, QPoint(right.width() / 2, 5));
    EXPECT_EQ(s.focusedSide(), PaneSide::right);
    EXPECT_EQ(s.sortMode(PaneSide::right), FilerSortMode::name) << "a click beside the label only focuses";
}

// The end of a path names the folder on show, so when room is short the start gives way to an
// ellipsis.
TEST(PaneHeaderWidget, LongPathIsCutAtItsStart)
{
    PaneFixture f;
    const QString deep = f.dir.folder("a-rather-long-folder-name/and-another-long-one/the-last-folder");
    f.state->setLocation(FilerLocation::directory(deep), PaneSide::left);
    FilerPaneHeader header(*f.state, PaneSide::left);
    // Too narrow for the three nested names on top of the test folder's own path, so the path has
    // to be cut.
    header.resize(330, header.sizeHint().height());
    const auto pieces = header.layoutPieces();
    ASSERT_EQ(pieces[1].piece.kind, HeaderPiece::Kind::path);
    EXPECT_TRUE(pieces[1].shownText.startsWith(QChar(0x2026))) << pieces[1].shownText.toStdString();
    EXPECT_TRUE(pieces[1].shownText.endsWith("the-last-folder"));
    // Even when cut, the path has to end before the sort label begins.
    EXPECT_LE(pieces[1].textRect.right(), pieces[2].textRect.left());
}

TEST(PaneHeaderWidget, ANarrowBarLeavesPiecesOutRatherThanDrawThemOverTheTitle)
{
    // The left pane of a 320-pixel window is about 150 pixels wide. At every width the pieces
    // shown stay apart and inside the bar; the title is always one of them, and the pieces
    // nearest the path go first.
    PaneFixture f;
    f.listBothPanes();
    AppState &s = *f.state;
    s.setShowHiddenFiles(true);
    s.toggleTagKey(f.dir("a.txt"), PaneSide::left);
    FilerPaneHeader header(s, PaneSide::left);
    header.setFont(DOSTheme::font());
    // A piece with a filled block takes up the whole block, which is wider than its text; the
    // others take up only their text.
    const auto area = [](const FilerPaneHeader::PlacedPiece &p) { return p.blockRect.isEmpty() ? p.textRect : p.blockRect; };
    const auto shownKinds = [&] {
        QList<HeaderPiece::Kind> kinds;
        for (const auto &p : header.layoutPieces())
            if (p.shown)
                kinds << p.piece.kind;
        return kinds;
    };
    using K = HeaderPiece::Kind;
    for (int width : {120, 150, 180, 220, 260, 320, 500}) {
        header.resize(width, header.sizeHint().height());
        const auto placed = header.layoutPieces();
        // Only pieces really shown are compared, since one left out takes no room in the bar.
        QList<QRectF> areas;
        for (const auto &p : placed)
            if (p.shown && p.piece.kind != K::path) // the path may be cut to nothing
                areas << area(p);
        for (int i = 0; i < areas.size(); ++i) {
            EXPECT_GE(areas[i].left(), 0) << width;
            EXPECT_LE(areas[i].right(), width) << width;
            // Each pair is compared once, not just neighbours, so a piece that jumps over the next
            // one is found as well.
            for (int j = i + 1; j < areas.size(); ++j)
                EXPECT_FALSE(areas[i].intersects(areas[j])) << "pieces " << i << " and " << j << " at " << width;
        }
        ASSERT_TRUE(placed[0].shown) << width;
        const QList<HeaderPiece::Kind> kinds = shownKinds();
        // This and the next check pin down the order of leaving out: the sort label goes before
        // the hidden-files mark and the count, and the count goes before the tag count. They are
        // written as conditions because the widths at which pieces vanish depend on the font.
        if (kinds.contains(K::sortLabel)) {
            EXPECT_TRUE(kinds.contains(K::hiddenFiles) && kinds.contains(K::count)) << width;
        }
        if (kinds.contains(K::count)) {
            EXPECT_TRUE(kinds.contains(K::tagCount)) << width;
        }
    }
    // The loop ends at 500 pixels, and the header still has that width here: wide enough for all
    // six pieces.
    EXPECT_EQ(shownKinds(), (QList<K>{K::title, K::path, K::sortLabel, K::hiddenFiles, K::count, K::tagCount}));

    // A click where a left-out sort label would be only focuses the pane.
    header.resize(150, header.sizeHint().height());
    ASSERT_FALSE(shownKinds().contains(K::sortLabel));
    // Ten pixels from the right end of the bar. If the click still hit the missing label, the sort
    // would move on from name.
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(140, 5));
    EXPECT_EQ(s.sortMode(PaneSide::left), FilerSortMode::name);
}

// The bar of the search pane has just two pieces, title and hint, and the title has the first
// claim on the room.
TEST(PaneHeaderWidget, TheSearchPanesBarKeepsItsTitleApartFromTheHint)
{
    PaneFixture f;
    // Starts the search in the state before the header for it is built.
    f.state->fileSearch().beginFileSearch();
    FileSearchHeader header(*f.state, PaneSide::left);
    header.setFont(DOSTheme::font());
    for (int width : {120, 150, 200, 500}) {
        header.resize(width, header.sizeHint().height());
        const auto placed = header.layoutPieces();
        ASSERT_EQ(placed.size(), 2);
        ASSERT_TRUE(placed[0].shown);
        ASSERT_FALSE(placed[0].blockRect.isEmpty()) << "the focused pane's title is a block";
        // The block is measured and not the text, since the block is the wider of the two and
        // would be the first to reach the hint or the edge.
        EXPECT_LE(placed[0].blockRect.right(), width) << width;
        // A narrow bar may drop the hint, so its place counts only while it is shown.
        if (placed[1].shown) {
            EXPECT_LE(placed[0].blockRect.right(), placed[1].textRect.left()) << width;
            EXPECT_LE(placed[1].textRect.right(), width) << width;
        }
    }
    // Still 500 wide from the last round. Without this check a bar that never showed its hint
    // would pass the loop.
    EXPECT_TRUE(header.layoutPieces()[1].shown) << "a wide bar shows the hint";
}
