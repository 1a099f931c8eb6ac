// The jump and pair dialog boxes: in the real window driven by keys, and their rows, numbers,
// highlight, focus and clicks.
#include "Features/Navigation/Navigation.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/Navigation/DosListBox.h"
#include "Views/Navigation/JumpDialogView.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs what is already pending. Effects that may take longer are polled with waitUntil instead.
void settle()
{
    processPendingEvents();
}

} // namespace

TEST(JumpDialogWindow, JOpensTypingFiltersAndReturnEntersTheBookmark)
{
    TestDir dir;
    const QString docs = dir.folder("docs");
    const QString alpha = dir.folder("alpha");
    ScopedSettings settings;
    // The settings are written before the application is built, so it starts in the test folder
    // with both bookmarks and in English.
    settings.store().set("startupDirectory", dir.path());
    settings.store().set("jumpBookmarks", QJsonArray{alpha, docs});
    settings.store().set("appLanguage", "english");
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    auto app = std::make_unique<QuorinApp>();
    app->show();
    settle();
    AppState &state = app->state();
    QWindow *window = app->window().windowHandle();

    QTest::keyClick(window, Qt::Key_J);
    ASSERT_TRUE(waitUntil([&] { return app->window().rootView()->overlayHost()->currentSlot() == OverlaySlot::jumpDialog; }));
    auto *box = qobject_cast<DosListBox *>(app->window().rootView()->overlayHost()->currentOverlay());
    ASSERT_NE(box, nullptr);
    // The letters go to the window and not to the field, so typing must wait until the filter has
    // the focus.
    ASSERT_TRUE(waitUntil([&] { return box->filterField()->hasFocus(); })) << "the filter takes the keys";
    EXPECT_EQ(box->content().rows.size(), 2);

    for (const Qt::Key key : {Qt::Key_D, Qt::Key_O, Qt::Key_C})
        QTest::keyClick(window, key);
    // The query follows the keys at once, while the rows may be rebuilt on a later turn and are
    // polled. "doc" matches docs and leaves alpha out.
    EXPECT_EQ(state.navigation().jumpFilterQuery.get(), "doc");
    ASSERT_TRUE(waitUntil([&] { return box->content().rows.size() == 1; }));
    EXPECT_EQ(box->content().rows[0].lines[0][0].text, "docs");

    // No arrow key was pressed, so Return has to take the one row left by the filter. The dialog's
    // flag falls at once, and the overlay may take a little longer to go.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(state.navigation().isJumpDialogOpen);
    EXPECT_EQ(state.location(PaneSide::left).url, docs);
    ASSERT_TRUE(waitUntil([&] { return !app->window().rootView()->overlayHost()->currentOverlay(); }));

    app.reset();
    AppTerminationGate::setHandler({});
}

namespace {

// Holds a plain window in which each test builds its list boxes directly, without the application.
// The tests change Navigation and then call sync, which brings the box up to date with it.
class ListBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->setAppLanguage(AppLanguage::english);
        window.resize(900, 700);
        window.show();
        // A field reports focus only in an active window, and the tests wait for exactly that.
        QApplication::setActiveWindow(&window);
    }
    // The theme is static and shared between tests, so it is put back in case one has changed it.
    void TearDown() override { DOSTheme::setCurrentTheme(ColorTheme::retro); }
    Navigation &nav() { return state->navigation(); }
    // Draws the whole box again on each call, so the color reflects the state at that moment. The
    // point is in the box's own coordinates and must lie inside it.
    QColor pixelAt(DosListBox *box, QPoint p) { return QColor(box->grab().toImage().pixel(p)); }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
    // Declared last and so destroyed first: a box still parented to the window goes before the
    // state it refers to.
    QWidget window;
};

} // namespace

TEST_F(ListBoxes, JumpRowsAreNumberedToNineMarkedAndClickedOpen)
{
    QStringList folders;
    for (int i = 0; i < 11; ++i)
        folders << dir.folder(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')));
    // The latest bookmark comes first, so row i shows folder 10 - i. Row 0 is f10, the startup
    // folder f03 stands in row 7, and the click on row 2 below opens f08.
    for (const QString &f : folders)
        nav().rememberJumpBookmark(f);
    nav().applyStartupDirectory(folders[3]);
    nav().beginJumpDialog();
    DosListBox *box = JumpDialogView::makeJumpDialog(*state, &window);
    box->show();
    ASSERT_TRUE(waitUntil([&] { return box->filterField()->hasFocus(); }));

    const QList<DosListRow> &rows = box->content().rows;
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[8].number, "9");
    EXPECT_EQ(rows[9].number, " ") << "only the digit keys' rows are numbered";
    EXPECT_EQ(rows[0].lines[0][0].text, "f10");
    EXPECT_EQ(rows[0].lines[1][0].text, folders[10]);
    EXPECT_EQ(rows[7].trailing.text, "[startup]") << "the startup folder's row";
    EXPECT_TRUE(rows[6].trailing.text.isEmpty());
    EXPECT_EQ(box->width(), 560);

    // The filter row carries the bar while no row is selected; a selected row takes it and the keys.
    const QPoint filterPoint(box->width() - 4, box->filterField()->geometry().center().y());
    EXPECT_EQ(pixelAt(box, filterPoint).rgb(), ModalPalette::selectionBackground().rgb());
    // The first move goes from the filter to row 0 and the second to row 1.
    nav().moveJumpSelection(1);
    nav().moveJumpSelection(1);
    box->sync();
    EXPECT_FALSE(box->filterField()->hasFocus()) << "at once";
    EXPECT_TRUE(box->content().rows[1].selected);
    // The same point is sampled as before, so the bar must have left the filter row as well as
    // reached row 1.
    EXPECT_NE(pixelAt(box, filterPoint).rgb(), ModalPalette::selectionBackground().rgb());
    EXPECT_EQ(pixelAt(box, QPoint(box->width() - 30, box->rowRect(1).center().y())).rgb(), ModalPalette::selectionBackground().rgb());

    // The nonce gives the focus back even when nothing was selected.
    nav().focusJumpFilter();
    box->sync();
    ASSERT_TRUE(waitUntil([&] { return box->filterField()->hasFocus(); }));
    box->filterField()->clearFocus();
    nav().focusJumpFilter();
    box->sync();
    ASSERT_TRUE(waitUntil([&] { return box->filterField()->hasFocus(); }));

    // One click opens the row, selected or not.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rowRect(2).center());
    EXPECT_FALSE(nav().isJumpDialogOpen);
    EXPECT_EQ(state->location(PaneSide::left).url, folders[8]);
    delete box;
}

TEST_F(ListBoxes, EmptyTextsTellNoBookmarksFromNoMatch)
{
    // Both boxes are built while nothing is remembered, so each shows its own empty text. Once
    // there are entries that the filter rejects, the two share one text for no match.
    nav().beginJumpDialog();
    nav().beginPairDialog();
    DosListBox *jump = JumpDialogView::makeJumpDialog(*state, &window);
    DosListBox *pair = JumpDialogView::makePairDialog(*state, &window);
    EXPECT_EQ(jump->content().emptyText, state->localized("prompt.jump_empty"));
    EXPECT_EQ(pair->content().emptyText, state->localized("prompt.pair_empty"));
    EXPECT_EQ(pair->width(), 640);

    nav().rememberJumpBookmark(dir.folder("one"));
    nav().rememberPanePair(dir.folder("l"), dir.folder("r"));
    nav().updateJumpFilter("/zzz");
    nav().updatePairFilter("/zzz");
    jump->sync();
    pair->sync();
    EXPECT_EQ(jump->content().emptyText, state->localized("prompt.jump_none"));
    EXPECT_EQ(pair->content().emptyText, state->localized("prompt.jump_none"));

    // An empty filter lets the pair through again, so its row can be examined.
    nav().updatePairFilter("");
    pair->sync();
    ASSERT_EQ(pair->content().rows.size(), 1);
    const DosListRow &row = pair->content().rows[0];
    ASSERT_EQ(row.lines.size(), 2) << "left side first, then right";
    // A pair's line holds the side's label, the folder's name and its full path, in that order.
    EXPECT_EQ(row.lines[0][0].text, state->localized("pair.left"));
    EXPECT_EQ(row.lines[0][1].text, "l");
    EXPECT_EQ(row.lines[1][2].text, dir("r"));
    delete jump;
    delete pair;
}

TEST_F(ListBoxes, TheStartupMarkStandsRightAfterTheTwoLinesOfItsRow)
{
    const QString startup = dir.folder("start");
    nav().rememberJumpBookmark(startup);
    nav().applyStartupDirectory(startup);
    nav().beginJumpDialog();
    DosListBox *box = JumpDialogView::makeJumpDialog(*state, &window);
    box->show();
    ASSERT_TRUE(waitUntil([&] { return box->filterField()->hasFocus(); }));
    ASSERT_EQ(box->content().rows.size(), 1);
    const DosListRow &row = box->content().rows[0];
    ASSERT_EQ(row.trailing.text, "[startup]");

    // The mark's accent pixels on the row's first line, right of the number column.
    const QFontMetrics metrics(DOSTheme::font());
    const int textLeft = 12 + 16 + 8 + 14 + 8; // inset, marker, gap, number, gap
    // The mark must clear the longer of the two lines, name or path, even though it is drawn on
    // the first.
    const int linesEnd = textLeft + std::max(metrics.horizontalAdvance(row.lines[0][0].text),
                                             metrics.horizontalAdvance(row.lines[1][0].text));
    // The mark has to end well short of the right edge. Otherwise a mark aligned to that edge
    // could land in the same place and pass.
    ASSERT_LT(linesEnd + 8 + metrics.horizontalAdvance(row.trailing.text), box->width() - 40) << "room to tell the two apart";
    const QImage drawn = box->grab().toImage();
    const QColor accent = ModalPalette::accent();
    const QRect band = box->rowRect(0);
    int first = -1, last = -1;
    // Starting right of the number column keeps accent pixels of the marker or number out of the
    // result, and the height covers the first line only.
    for (int x = textLeft; x < drawn.width() - 4; ++x)
        for (int y = band.top() + 2; y < band.top() + 2 + metrics.height(); ++y) {
            const QColor c = drawn.pixelColor(x, y);
            if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 40) {
                // Columns are scanned from left to right, so the first match is the mark's left
                // end and the latest match its right end.
                first = first < 0 ? x : first;
                last = x;
            }
        }
    ASSERT_GE(first, 0) << "the mark is drawn";
    // The mark starts 8 pixels after the longer line. One pixel of slack on either side allows for
    // the way glyph edges are drawn.
    EXPECT_GE(first, linesEnd + 8 - 1);
    EXPECT_LE(last, linesEnd + 8 + metrics.horizontalAdvance(row.trailing.text) + 1);
    delete box;
}
