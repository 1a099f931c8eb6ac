/*
 * Drives tree mode in the left pane and checks what the user would see: header pieces, row texts
 * and colours, painted cursor bars, scroll positions and the pane's location. The fixture builds a
 * small folder tree and an AppState on it; keys go in through FolderTree, clicks through the
 * column viewports, and the results are read from the TreeSession and the view. Loading runs in
 * the background, so tests wait with settled() before reading rows that a step may have changed.
 */
#include "Features/FolderTree/FolderTree.h"
#include "Features/FolderTree/TreeBrowser.h"
#include "Features/FolderTree/TreeSession.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerRowRules.h"
#include "Views/FolderTree/TreeColumnView.h"
#include "Views/FolderTree/TreeHeaderModel.h"
#include "Views/FolderTree/TreePaneView.h"
#include "HangBound.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A startup folder with folders a, b (60 subfolders) and c (files x, y), shown as a tree.
class TreeView : public ::testing::Test {
protected:
    // The folders and the startupDirectory setting must exist before AppState is created, so that
    // its panes start in the test folder.
    void SetUp() override
    {
        dir.folder("a/inner");
        // Two padded digits, s00 to s59, make the order by name the same as the order by number.
        for (int i = 0; i < 60; ++i)
            dir.folder(QStringLiteral("b/s%1").arg(i, 2, 10, QLatin1Char('0')));
        dir.file("c/x.txt", "x");
        dir.file("c/y.txt", "y");
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->refreshAllFilers(false);
    }

    FolderTree &tree() { return state->folderTree(); }
    TreeSession *session() { return tree().treeSession(PaneSide::left); }
    // A pane without a session counts as settled. The remaining jobs are waited for only if the
    // session became idle within the bound, so a timeout gives false at once.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !session() || !session()->isBusy(); }, HangBound::milliseconds) && settleJobs();
    }
    // This toggles, so it enters the tree only from a state with tree mode off. A failed assertion
    // here ends this helper, not the test that called it.
    void enter()
    {
        tree().toggleTreeMode();
        ASSERT_TRUE(settled());
    }
    QStringList pieceTexts()
    {
        QStringList out;
        for (const HeaderPiece &p : TreeHeaderModel::pieces(*state, PaneSide::left))
            out << p.text;
        return out;
    }
    // The colour the column paints at the left edge of a row: its cursor bar or the background.
    static QColor barAt(TreeColumnView *column, int row)
    {
        const QImage image = column->viewport()->grab().toImage();
        return image.pixelColor(1, column->rowRect(row).center().y());
    }
    // Mixes a colour into the theme background by weight: at alpha 0.35 a channel of 200 over 0
    // becomes 70.
    static QColor blend(QColor over, double alpha)
    {
        const QColor under = DOSTheme::background();
        return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                                float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                                float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
    }
    // Two steps per channel absorb the rounding of blended colours.
    static bool near(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    }

    // Members are destroyed in reverse order, so the AppState goes before the settings and the
    // folder it works on.
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};

} // namespace

TEST_F(TreeView, WithoutATreeThePaneSaysSoAndOffersNoPath)
{
    // Only a pane on a local folder gets a tree.
    state->setLocation(FilerLocation::zip(dir.file("box.zip", "PK"), QString()), PaneSide::left);
    // Tree mode is requested, yet the archive location yields no tree. The header then keeps an
    // empty path piece, and the title menu keeps its one entry, disabled.
    tree().setTreeMode(true, PaneSide::left);
    TreePaneView view(*state, PaneSide::left);
    EXPECT_TRUE(view.showsNoTree());
    EXPECT_EQ(pieceTexts().mid(0, 2), (QStringList{"TREE", ""}));
    const QList<MenuEntry> menu = TreeHeaderModel::titleMenuEntries(*state, PaneSide::left);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_FALSE(menu[0].enabled);
}

TEST_F(TreeView, HeaderShowsTheCursorFolderAndItsBadges)
{
    enter();
    session()->selectDirectory(dir("c"));
    EXPECT_EQ(pieceTexts(), (QStringList{"TREE", dir("c"), "SORT:NAME", "[T]"}));
    state->setShowHiddenFiles(true);
    state->beginSearch();
    // The first three pieces (title, path, sort) are skipped. The hidden-files badge comes before
    // [T] and the filter badge after it.
    EXPECT_EQ(pieceTexts().mid(3), (QStringList{".*", "[T]", "FILTER"}));
    state->setFocusedSide(PaneSide::right);
    EXPECT_FALSE(pieceTexts().contains("FILTER")) << "only the focused pane filters";

    // The menu is built with the cursor on c, and its action runs after the cursor has moved to a.
    // The action must therefore look up the path when it runs.
    const QList<MenuEntry> menu = TreeHeaderModel::titleMenuEntries(*state, PaneSide::left);
    ASSERT_TRUE(menu[0].enabled);
    session()->selectDirectory(dir("a"));
    menu[0].action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir("a")) << "the folder under the cursor when chosen";
}

TEST_F(TreeView, RowColoursDependOnTheNameNotOnTheCollapsedMarker)
{
    TreeRow row;
    row.path = "/r/plain";
    row.name = row.localizedName = "plain";
    row.depth = 1;
    row.hasChildren = true;
    row.isReadable = true;
    FileEntry folder;
    folder.name = folder.localizedName = "plain";
    folder.isDirectory = true;
    const QColor plainFolder = FilerRowRules::nameColor(folder, true, false);

    EXPECT_EQ(TreePaneView::rowText(row, true, false), " +--plain>");
    EXPECT_EQ(TreePaneView::rowColor(row, true, false), plainFolder) << "collapsed with subfolders";

    // The entry compared with still has the name "plain" and shares only the localized name
    // "Bilder" with this row. Equal colours thus show that the localized name decides while
    // localized names are on.
    TreeRow renamed = row;
    renamed.name = "Pictures.localized";
    renamed.localizedName = "Bilder";
    folder.localizedName = "Bilder";
    EXPECT_EQ(TreePaneView::rowColor(renamed, true, false), FilerRowRules::nameColor(folder, true, false));
    EXPECT_NE(TreePaneView::rowColor(renamed, true, false), plainFolder);
    EXPECT_EQ(TreePaneView::rowColor(renamed, false, false), TreePaneView::rowColor(row, false, false))
        << "localized names off: every readable row is a folder";

    TreeRow locked = row;
    locked.isReadable = false;
    EXPECT_NE(TreePaneView::rowColor(locked, true, false), plainFolder);
}

TEST_F(TreeView, TheCursorBarIsInTheFocusedColumnOnly)
{
    enter();
    session()->selectDirectory(dir("c"));
    // The file column needs its rows loaded, because the bar is measured at its row 0.
    session()->reloadFiles(false);
    ASSERT_TRUE(settled());
    TreePaneView view(*state, PaneSide::left);
    view.resize(600, 400);
    view.show();
    // Applies the layout at once, so the columns have their final geometry before any row is
    // measured or clicked.
    view.layout()->activate();
    const int cRow = session()->selectedRowIndex();
    const QColor bar = DOSTheme::cursor();

    EXPECT_TRUE(near(barAt(view.treeColumn(), cRow), bar));
    EXPECT_TRUE(near(barAt(view.fileColumn(), 0), DOSTheme::background()));

    session()->setFocusOnFiles(true);
    EXPECT_TRUE(near(barAt(view.treeColumn(), cRow), DOSTheme::background()));
    EXPECT_TRUE(near(barAt(view.fileColumn(), 0), bar));

    state->setFocusedSide(PaneSide::right);
    EXPECT_TRUE(near(barAt(view.fileColumn(), 0), blend(bar, 0.35))) << "dimmed in the unfocused pane";
}

TEST_F(TreeView, ClicksSelectWithoutScrollingAndDoubleClicksActivate)
{
    enter();
    TreePaneView view(*state, PaneSide::left);
    // The pane is low on purpose: b's 60 subfolders have to overflow the column for the scroll
    // checks to mean anything.
    view.resize(600, 200);
    view.show();
    view.layout()->activate();
    // Open b, whose 60 subfolders make the tree column scroll.
    session()->selectDirectory(dir("b"));
    tree().handleTreeKeys(std::nullopt, KeyCode::right);
    ASSERT_TRUE(settled());
    tree().handleTreeKeys(std::nullopt, KeyCode::end);
    ASSERT_TRUE(settled());
    QScrollBar *scroll = view.treeColumn()->verticalScrollBar();
    ASSERT_GT(scroll->value(), 0) << "a cursor moved by a key is brought into view";
    // The last row cannot be centred because the scroll range ends there, so it only has to lie
    // inside the viewport.
    const QRect last = view.treeColumn()->rowRect(session()->selectedRowIndex());
    EXPECT_LE(last.bottom(), view.treeColumn()->viewport()->height()) << "as far as the list allows";

    // End put the cursor on c, the last row. Fifteen steps up pass s59 and stop at s45, far enough
    // from the end for the row to be centred.
    for (int i = 0; i < 15; ++i)
        tree().handleTreeKeys(std::nullopt, KeyCode::up);
    ASSERT_TRUE(settled());
    const QRect moved = view.treeColumn()->rowRect(session()->selectedRowIndex());
    EXPECT_NEAR(moved.center().y(), view.treeColumn()->viewport()->height() / 2, moved.height()) << "centred";

    const int before = scroll->value();
    // The row under the point is looked up before the click, since a scroll caused by the click
    // would put another row there.
    const int clicked = view.treeColumn()->rowAt(QPoint(10, 5));
    QTest::mouseClick(view.treeColumn()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    ASSERT_TRUE(settled());
    EXPECT_EQ(session()->rows()[session()->selectedRowIndex()].path, session()->rows()[clicked].path);
    EXPECT_EQ(scroll->value(), before) << "a click does not scroll";

    // A double click on a file opens it and the tree stays; on a folder row the pane goes there.
    session()->selectDirectory(dir("c"));
    session()->reloadFiles(false);
    ASSERT_TRUE(settled());
    const QPoint firstFile = view.fileColumn()->rowRect(0).center();
    QTest::mouseDClick(view.fileColumn()->viewport(), Qt::LeftButton, {}, firstFile);
    EXPECT_TRUE(session()->focusOnFiles());
    EXPECT_TRUE(tree().isTreeMode(PaneSide::left));
    // A tagged file gets a star in front and an untagged one a space, so the names stay aligned.
    state->toggleTagKey(dir("c/x.txt"), PaneSide::left);
    EXPECT_EQ(view.fileColumn()->source().row(0).text, "*x.txt");
    EXPECT_EQ(view.fileColumn()->source().row(1).text, " y.txt");

    // The double click left the focus on the files. It goes back to the tree so that Home moves
    // the tree cursor and scrolls the top rows, with a at row 1, into view for the next click.
    session()->setFocusOnFiles(false);
    tree().handleTreeKeys(std::nullopt, KeyCode::home);
    ASSERT_TRUE(settled());
    const QPoint aRow = view.treeColumn()->rowRect(1).center();
    QTest::mouseDClick(view.treeColumn()->viewport(), Qt::LeftButton, {}, aRow);
    // Activating a folder row ends tree mode and makes that folder the pane's location, unlike the
    // double click on a file above.
    EXPECT_FALSE(tree().isTreeMode(PaneSide::left));
    EXPECT_EQ(state->location(PaneSide::left).url, dir("a"));
}
