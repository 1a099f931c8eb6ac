// The real window on a fixture folder, driven the way a user drives it.
#include "RunningQuorin.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerHeaderModel.h"
#include "Views/FilerListView.h"
#include "Views/FilerPaneHeader.h"
#include "Views/FilerPaneView.h"
#include "Views/FilerRowRules.h"
#include "Views/FunctionToolbarView.h"
#include "Views/RootView.h"
#include "Views/StatusLineSlot.h"
#include "app/AppMenus.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.file("alpha/inner.txt", "inner");
        dir.folder("beta");
        dir.file("a.txt", "a");
        dir.file("b.txt", "bb");
        // Theme and font size live in DOSTheme for the whole process. They are set before the
        // application starts and put back after it has ended, because the tests change both.
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        DOSTheme::setCurrentFontSize(13);
        app = startQuorin(settings, dir.path());
    }
    void TearDown() override
    {
        endQuorin(app);
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        DOSTheme::setCurrentFontSize(13);
    }

    AppState &state() { return app->state(); }
    MainWindow &window() { return app->window(); }
    RootView *root() { return window().rootView(); }
    // Null when the side shows something other than a file list, since qobject_cast checks the
    // type. Tests that need both sides switch to the dual layout first.
    FilerPaneView *pane(PaneSide side) { return qobject_cast<FilerPaneView *>(root()->pane(side)); }
    void settle() { processPendingEvents(); }

    // Sends the key through the window, where the key monitor listens.
    void key(Qt::Key k)
    {
        // The event is given to the native window and not to a widget, so it takes the same path
        // as a real key press and reaches whatever has the focus.
        QTest::keyClick(window().windowHandle(), k);
        settle();
    }

    QStringList rowNames(PaneSide side)
    {
        QStringList names;
        for (const FileEntry &e : state().displayedEntries(side))
            names << e.name;
        return names;
    }

    // The colour painted in the middle of a row's name cell edge (left padding), or of the row's
    // right end, where no text is drawn.
    QColor rowBackground(PaneSide side, int row)
    {
        FilerListView *list = pane(side)->list();
        const QImage image = list->viewport()->grab().toImage();
        const QRect r = list->rowRect(row);
        // Rebuilding the colour from rgb() rounds it to 8 bits per channel. The expected colours
        // are rebuilt in the same way, as QColor compares finer values that could differ.
        return QColor(image.pixelColor(r.left() + 2, r.center().y()).rgb());
    }

    // The folder and the settings are declared before the application, so they outlive it.
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

} // namespace

TEST_F(Shell, BothPanesListTheStartupFolderUnderTheLegendAboveTheStatusLine)
{
    window().menus()->action("menu.layout_dual")->trigger();
    settle();
    ASSERT_NE(pane(PaneSide::left), nullptr);
    ASSERT_NE(pane(PaneSide::right), nullptr);
    // The parent row comes first, then the folders, then the files, each group by name; the row
    // numbers in the other tests rest on this order.
    const QStringList expected{"..", "alpha", "beta", "a.txt", "b.txt"};
    EXPECT_EQ(rowNames(PaneSide::left), expected);
    EXPECT_EQ(rowNames(PaneSide::right), expected);

    QStringList header;
    for (const auto &piece : pane(PaneSide::left)->header()->layoutPieces())
        header << piece.shownText;
    // The count covers the rows shown, ".." included: one parent row, two folders and two files
    // make 5.
    EXPECT_EQ(header, (QStringList{"FILER", dir.path(), "SORT:NAME", "5"}));

    const QRect legend = root()->legend()->geometry();
    const QRect panes = pane(PaneSide::left)->geometry();
    const QRect status = root()->statusLine()->geometry();
    EXPECT_EQ(legend.top(), 0);
    EXPECT_LE(legend.bottom(), panes.top());
    EXPECT_GE(status.top(), panes.bottom());
    // QRect::bottom() is the last line inside, so in a root 600 high the status line has to end at
    // 599.
    EXPECT_EQ(status.bottom(), root()->height() - 1);
    // A legend without its letters could still pass the geometry checks above, so the width of its
    // row is checked too.
    EXPECT_GT(root()->legend()->itemArea()->row()->width(), 300) << "the letter row is drawn";
}

TEST_F(Shell, KeysMoveTheCursorBarEnterAndLeaveFoldersTagAndSwitchPanes)
{
    window().menus()->action("menu.layout_dual")->trigger();
    settle();
    AppState &s = state();
    const QColor bar(DOSTheme::cursor().rgb());
    const QColor background(DOSTheme::background().rgb());
    EXPECT_EQ(rowBackground(PaneSide::left, 0), bar);

    // Twice Down goes from ".." at 0 over "alpha" at 1 to "beta" at 2; the Up that follows ends on
    // "alpha".
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(rowBackground(PaneSide::left, 2), bar);
    // The row the cursor left has to be repainted as well, or two bars would show.
    EXPECT_EQ(rowBackground(PaneSide::left, 0), background);
    key(Qt::Key_Up);
    EXPECT_EQ(rowBackground(PaneSide::left, 1), bar);
    EXPECT_EQ(s.selectionEntry(PaneSide::left)->name, "alpha");

    key(Qt::Key_Return);
    EXPECT_EQ(s.location(PaneSide::left).url, dir("alpha"));
    EXPECT_EQ(rowNames(PaneSide::left), (QStringList{"..", "inner.txt"}));
    // Backspace goes to the parent folder, where the cursor has to land on "alpha" and not on the
    // first row.
    key(Qt::Key_Backspace);
    EXPECT_EQ(s.location(PaneSide::left).url, dir.path());
    EXPECT_EQ(s.selectionEntry(PaneSide::left)->name, "alpha") << "back on the folder we came from";

    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    // From "alpha" at 1, twice Down leads to "a.txt" at 3. Space tags that row and then moves the
    // cursor on to 4, so the mark is looked for at 3.
    const int a = 3;
    EXPECT_EQ(FilerRowRules::cells(s, PaneSide::left, s.displayedEntries(PaneSide::left)[a], a).tagMark, "*");
    EXPECT_EQ(s.selection(PaneSide::left), 4) << "Space moves down";
    EXPECT_TRUE(FilerHeaderModel::tagCountVisible(s, PaneSide::left));

    key(Qt::Key_Tab);
    EXPECT_EQ(s.focusedSide(), PaneSide::right);
    // The headers are grabbed after Tab. The sample, 3 pixels from the right edge and 2 from the
    // top, lies clear of the header's text.
    const QImage left = pane(PaneSide::left)->header()->grab().toImage();
    const QImage right = pane(PaneSide::right)->header()->grab().toImage();
    EXPECT_EQ(right.pixelColor(right.width() - 3, 2).rgb(), QColor(Qt::white).rgb()) << "the focused pane's bar";
    EXPECT_EQ(left.pixelColor(left.width() - 3, 2).rgb(), QColor::fromRgbF(0.42f, 0.42f, 0.48f).rgb())
        << "the other pane's bar";
    // The left cursor is still on row 4. The faint colour is not fixed here; it only has to differ
    // from both the full bar and the background.
    const QColor faint = rowBackground(PaneSide::left, 4);
    EXPECT_NE(faint, bar) << "the unfocused cursor bar is faint";
    EXPECT_NE(faint, background);
}

TEST_F(Shell, ThemeAndFontSizeMenusRepaintAtOnceAndAreStored)
{
    AppMenus *menus = window().menus();
    // The tick is part of the action's text, and the themes not chosen have four spaces in its
    // place.
    EXPECT_TRUE(menus->action("theme.retro")->text().startsWith(QChar(0x2713)));
    EXPECT_TRUE(menus->action("theme.dark")->text().startsWith("    "));
    // The list and the legend row are fetched once and used after the changes, so theme and font
    // have to be applied to these same widgets and not to new ones.
    FilerListView *list = pane(PaneSide::left)->list();
    const int rowHeight = list->rowHeight();
    QWidget *legendRow = root()->legend()->itemArea()->row();
    const int legendWidth = legendRow->width();

    menus->action("theme.dark")->trigger();
    settle();
    EXPECT_EQ(settings.store().string("colorTheme"), "dark");
    const QImage dark = list->viewport()->grab().toImage();
    // Near the bottom of the list, below its few rows, only the background of the theme is
    // painted.
    EXPECT_EQ(dark.pixelColor(dark.width() / 2, dark.height() - 3).rgb(), QColor::fromRgbF(0.08f, 0.08f, 0.09f).rgb());
    EXPECT_TRUE(menus->action("theme.dark")->text().startsWith(QChar(0x2713)));
    EXPECT_TRUE(menus->action("theme.retro")->text().startsWith("    "));

    menus->action("font.18")->trigger();
    settle();
    EXPECT_EQ(settings.store().number("uiFontSize"), 18.0);
    EXPECT_GT(list->rowHeight(), rowHeight);
    EXPECT_GT(legendRow->width(), legendWidth) << "the legend is measured in the new font";
    EXPECT_TRUE(menus->action("font.18")->text().startsWith(QChar(0x2713)));
    EXPECT_EQ(menus->action("font.18")->text(), QString(QChar(0x2713)) + " 18 pt");

    menus->action("language.german")->trigger();
    settle();
    // The key stays the same in every language; only the shown text changes, and without a
    // restart.
    EXPECT_EQ(menus->action("menu.refresh")->text(), "Aktualisieren");
    EXPECT_EQ(menus->menu("menu.view_menu")->title(), "Darstellung");
}

TEST_F(Shell, AtTheMinimumSizeAndTheLargestFontTheNameColumnKeepsItsRoom)
{
    // The widths of the columns and boxes are laid out for a font whose size counts in the same
    // units as they do.
    window().resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    state().setUiFontSize(18);
    settle();
    FilerListView *list = pane(PaneSide::left)->list();
    // The size counts in pixels. Taken as points, 18 would give 24 pixels at 96 dpi, and the text
    // would outgrow columns that are measured in pixels.
    EXPECT_EQ(QFontInfo(list->font()).pixelSize(), 18);
    using namespace FilerRowRules;
    // What is left for the name: the list's width less the padding on both sides, the two gaps
    // between the three columns, and the size and date columns.
    const double nameRoom = list->viewport()->width() - 2 * horizontalPadding - 2 * cellSpacing - sizeColumnWidth() -
                            dateColumnWidth();
    EXPECT_GE(nameRoom, 8 * DOSTheme::monoCharacterWidth()) << "names of a few characters stay readable";
    // The sample has the full length of a date as shown, 14 characters, so the column must not cut
    // it even in the largest font.
    EXPECT_GE(dateColumnWidth(), QFontMetricsF(list->font()).horizontalAdvance("24-02-29 23:59"));
}

TEST_F(Shell, MenuCommandsCallTheStateOperations)
{
    AppMenus *menus = window().menus();
    AppState &s = state();
    struct Row {
        const char *key;
        QKeySequence shortcut;
    };
    // An empty sequence states that the command has no shortcut, so giving it one fails the test
    // as well.
    const Row rows[] = {
        {"menu.save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"menu.search_files", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"menu.right_editor", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"menu.layout_viewer", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"menu.layout_dual", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"menu.right_filer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {"menu.refresh", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"menu.refresh_all", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"menu.quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"menu.ftp", QKeySequence()},
        {"menu.toggle_right", QKeySequence()},
        {"menu.website", QKeySequence()},
    };
    for (const Row &r : rows) {
        ASSERT_NE(menus->action(r.key), nullptr) << r.key;
        EXPECT_EQ(menus->action(r.key)->shortcut(), r.shortcut) << r.key;
    }

    // trigger() runs the command before it returns, so the layout can be checked without settling.
    menus->action("menu.right_filer")->trigger();
    EXPECT_EQ(s.layoutMode.get(), LayoutMode::dualFiler);
    menus->action("menu.layout_viewer")->trigger();
    EXPECT_EQ(s.layoutMode.get(), LayoutMode::filerViewer);

    // Refresh with no focused file pane lists the left pane.
    s.applyLayoutMode(LayoutMode::dualFiler);
    // With an editor on both sides, no file pane can have the focus.
    s.setDualContent(DualPaneContent::editor, PaneSide::left);
    s.setDualContent(DualPaneContent::editor, PaneSide::right);
    dir.file("new.txt");
    // The epoch is read just before the command: exactly one more means that the left pane was
    // listed once, not twice.
    const int epoch = s.listEpoch(PaneSide::left);
    menus->action("menu.refresh")->trigger();
    EXPECT_EQ(s.listEpoch(PaneSide::left), epoch + 1);

    // QUrl alone would accept this text as a relative path, so websiteUrl() has to ask for more
    // than a URL that parses.
    EXPECT_EQ(AppMenus::websiteUrl("not a url"), std::nullopt);
    EXPECT_EQ(AppMenus::websiteUrl(""), std::nullopt);
    EXPECT_EQ(AppMenus::websiteUrl("https://quorin.example/"), QUrl("https://quorin.example/"));
}
