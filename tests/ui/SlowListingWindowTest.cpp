// The window while a pane's folder is slow to list: the listing is held behind a latch, and the
// window must keep answering keys and menus, show where the pane is going, and take the rows only
// from the newest listing of the pane.
#include "ScopedListingWait.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "State/PaneReadings.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Views/FilerHeaderModel.h"
#include "Views/FilerListView.h"
#include "Views/FilerPaneView.h"
#include "Views/RootView.h"
#include "Theme/ColorTheme.h"
#include "app/AppMenus.h"
#include "app/MainWindow.h"
#include "HangBound.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SlowListingWindow : public ::testing::Test {
protected:
    SlowListingWindow()
    {
        state.readings().setSourceForTesting(latch.source());
        window.show();
        window.activateWindow();
    }
    void SetUp() override
    {
        // The first rows of both panes, listed when the window showed, are in.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, HangBound::milliseconds));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !state.isReading(PaneSide::left) && !state.isReading(PaneSide::right); }, HangBound::milliseconds));
    }
    ~SlowListingWindow() override
    {
        latch.openAll();
        settleJobs();
    }
    static bool prepare(TestDir &dir, ScopedSettings &settings)
    {
        dir.file("home/h.txt");
        dir.file("slow/a.txt");
        dir.file("slow/b.txt");
        dir.file("fast/f.txt");
        dir.file("stuck/s.txt");
        settings.store().set("startupDirectory", dir("home"));
        return true;
    }
    QStringList names(PaneSide side) const
    {
        QStringList out;
        for (const FileEntry &entry : state.entries(side))
            if (!entry.isParent)
                out << entry.name;
        return out;
    }
    void key(Qt::Key code) { QTest::keyClick(window.windowHandle(), code); }
    // The worker has reached the latch: the pane is reading, not merely about to.
    bool heldAtLatch(const QString &folder, int times = 1)
    {
        return QTest::qWaitFor([&] { return latch.arrivals(folder) >= times; }, HangBound::milliseconds);
    }

    TestDir dir;
    ScopedSettings settings;
    bool prepared = prepare(dir, settings);
    AppState state;
    MainWindow window{state};
    // Past the window's short wait the pane shows "reading…"; the latch keeps it there.
    ScopedListingWait wait{1ms};
    ListingLatch latch{{dir("slow"), dir("stuck")}};
};

} // namespace

TEST_F(SlowListingWindow, AnswersKeysAndMenusWhileReadingAndInstallsTheRowsWhenTheyCome)
{
    ASSERT_EQ(state.focusedSide(), PaneSide::left);
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::left);
    ASSERT_TRUE(heldAtLatch(dir("slow")));

    ASSERT_TRUE(state.isReading(PaneSide::left));
    EXPECT_TRUE(state.readings().awaitsNewPlace(PaneSide::left));
    EXPECT_EQ(state.location(PaneSide::left).url, dir("home")) << "the pane stays until the rows come";
    EXPECT_TRUE(FilerHeaderModel::displayPath(state, PaneSide::left).endsWith("slow"))
        << "the header already names the new place";
    EXPECT_FALSE(state.selectionEntry(PaneSide::left).has_value()) << "no command acts on the old rows";

    // Tab, a menu command and Tab back: none of them waits for the listing.
    key(Qt::Key_Tab);
    EXPECT_EQ(state.focusedSide(), PaneSide::right);
    window.menus()->action(QStringLiteral("theme.light"))->trigger();
    EXPECT_EQ(state.colorTheme(), ColorTheme::light);
    key(Qt::Key_Tab);
    EXPECT_EQ(state.focusedSide(), PaneSide::left);
    // Typed for the rows on their way: it acts on them once they are in.
    key(Qt::Key_Down);
    EXPECT_TRUE(state.isReading(PaneSide::left));

    latch.open(dir("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isReading(PaneSide::left); }, HangBound::milliseconds));
    EXPECT_EQ(state.location(PaneSide::left).url, dir("slow"));
    EXPECT_EQ(names(PaneSide::left), (QStringList{"a.txt", "b.txt"}));
    ASSERT_TRUE(state.selectionEntry(PaneSide::left).has_value());
    EXPECT_EQ(state.selectionEntry(PaneSide::left)->name, "a.txt") << "Down moved from \"..\" to the first file";
}

TEST_F(SlowListingWindow, ANewerNavigationDropsTheRowsOfTheOlderOne)
{
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::left);
    ASSERT_TRUE(heldAtLatch(dir("slow")));
    state.navigate(FilerLocation::directory(dir("fast")), PaneSide::left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isReading(PaneSide::left); }, HangBound::milliseconds));
    ASSERT_EQ(names(PaneSide::left), QStringList{"f.txt"});

    latch.open(dir("slow"));
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(state.location(PaneSide::left).url, dir("fast")) << "the older listing came last and was dropped";
    EXPECT_EQ(names(PaneSide::left), QStringList{"f.txt"});
}

TEST_F(SlowListingWindow, EscAbandonsAListingAndLeavesThePaneWhereItWas)
{
    state.navigate(FilerLocation::directory(dir("stuck")), PaneSide::left);
    ASSERT_TRUE(heldAtLatch(dir("stuck")));

    key(Qt::Key_Escape);
    EXPECT_FALSE(state.isReading(PaneSide::left));
    EXPECT_FALSE(FilerHeaderModel::displayPath(state, PaneSide::left).endsWith("stuck"));
    EXPECT_EQ(names(PaneSide::left), QStringList{"h.txt"});

    latch.open(dir("stuck"));
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(state.location(PaneSide::left).url, dir("home"));
    EXPECT_EQ(names(PaneSide::left), QStringList{"h.txt"});
    EXPECT_FALSE(state.errorMessage->has_value());
}

TEST_F(SlowListingWindow, ReListingThePlaceKeepsTheOldRowsUntilTheNewOnesCome)
{
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::left);
    latch.open(dir("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isReading(PaneSide::left); }, HangBound::milliseconds));

    ListingLatch again{{dir("slow")}};
    state.readings().setSourceForTesting(again.source());
    dir.file("slow/c.txt");
    state.refresh(PaneSide::left, true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.arrivals(dir("slow")) >= 1; }, HangBound::milliseconds));
    EXPECT_TRUE(state.isReading(PaneSide::left));
    EXPECT_FALSE(state.readings().awaitsNewPlace(PaneSide::left));
    EXPECT_EQ(names(PaneSide::left), (QStringList{"a.txt", "b.txt"})) << "the old rows stay meanwhile";
    EXPECT_TRUE(state.selectionEntry(PaneSide::left).has_value());

    again.openAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(PaneSide::left).size() == 3; }, HangBound::milliseconds));
    EXPECT_FALSE(state.isReading(PaneSide::left));
}

TEST_F(SlowListingWindow, EscOnANavigationThatReplacedAReListingListsThePlaceShownAgain)
{
    ListingLatch home{{dir("home"), dir("stuck")}};
    state.readings().setSourceForTesting(home.source());
    dir.file("home/new.txt");
    state.refresh(PaneSide::left, true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.arrivals(dir("home")) >= 1; }, HangBound::milliseconds));
    state.navigate(FilerLocation::directory(dir("stuck")), PaneSide::left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.arrivals(dir("stuck")) >= 1; }, HangBound::milliseconds));

    key(Qt::Key_Escape);
    home.open(dir("home"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(PaneSide::left).contains("new.txt"); }, HangBound::milliseconds))
        << "the re-listing the navigation had replaced is done after all";
    EXPECT_EQ(state.location(PaneSide::left).url, dir("home"));
}

TEST_F(SlowListingWindow, BothPanesInTheSameFolderReadItOnceAndEscOnOneLeavesTheOtherReading)
{
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::left);
    ASSERT_TRUE(heldAtLatch(dir("slow")));
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::right);
    ASSERT_TRUE(state.isReading(PaneSide::right));

    // Esc on the pane whose listing the other waits for: the other reads the folder itself.
    key(Qt::Key_Escape);
    ASSERT_FALSE(state.isReading(PaneSide::left));
    ASSERT_TRUE(state.isReading(PaneSide::right));
    ASSERT_TRUE(heldAtLatch(dir("slow"), 2));
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::left);

    latch.open(dir("slow"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !state.isReading(PaneSide::left) && !state.isReading(PaneSide::right); }, HangBound::milliseconds));
    ASSERT_TRUE(settleJobs());
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        EXPECT_EQ(state.location(side).url, dir("slow"));
        EXPECT_EQ(names(side), (QStringList{"a.txt", "b.txt"}));
    }
    EXPECT_EQ(latch.listings(dir("slow")), 2) << "the third listing took the rows of the second";
}

TEST_F(SlowListingWindow, KeysTypedForAPaneThatLostTheFocusNeverActOnTheOtherPane)
{
    // Down and Space typed for the slow folder's rows, then Tab: when the rows come, those keys
    // must not move the other pane's cursor and tag its file.
    state.applyLayoutMode(LayoutMode::dualFiler);
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(PaneSide::right) == QStringList{"h.txt"}; }, HangBound::milliseconds));
    state.setFocusedSide(PaneSide::left);
    state.navigate(FilerLocation::directory(dir("slow")), PaneSide::left);
    ASSERT_TRUE(heldAtLatch(dir("slow")));
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    key(Qt::Key_Tab);
    ASSERT_EQ(state.focusedSide(), PaneSide::right);
    const int rightCursor = state.selection(PaneSide::right);

    latch.open(dir("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isReading(PaneSide::left); }, HangBound::milliseconds));
    EXPECT_EQ(state.location(PaneSide::left).url, dir("slow"));
    EXPECT_EQ(state.selection(PaneSide::right), rightCursor);
    EXPECT_TRUE(state.tags(PaneSide::right).isEmpty());
}

// At start in a folder that is slow to list, the pane says that it is reading, as it does for a
// new place, instead of showing an empty list with a count of 0; the rows replace that text.
TEST(SlowFirstListing, ThePaneSaysItIsReadingUntilItsFirstRowsCome)
{
    TestDir dir;
    dir.file("home/h.txt");
    ScopedSettings settings;
    settings.store().set("startupDirectory", dir("home"));
    AppState state;
    ScopedListingWait wait{1ms};
    ListingLatch latch{{dir("home")}};
    state.readings().setSourceForTesting(latch.source());
    MainWindow window{state};
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.arrivals(dir("home")) >= 1; }, HangBound::milliseconds));
    ASSERT_TRUE(state.isReading(PaneSide::left));

    const auto hasCount = [&] {
        for (const HeaderPiece &piece : FilerHeaderModel::pieces(state, PaneSide::left, 0))
            if (piece.kind == HeaderPiece::Kind::count)
                return true;
        return false;
    };
    // Something is drawn in the list: the reading text, in the dim colour.
    const auto paintsDimText = [&] {
        FilerListView *list = qobject_cast<FilerPaneView *>(window.rootView()->pane(PaneSide::left))->list();
        const QImage image = list->viewport()->grab().toImage();
        const QRgb dim = DOSTheme::dim().rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == dim)
                    return true;
        return false;
    };
    EXPECT_TRUE(state.readings().awaitsNewPlace(PaneSide::left));
    EXPECT_FALSE(hasCount()) << "no count before there are rows to count";
    EXPECT_TRUE(paintsDimText()) << "the pane shows its reading text";
    EXPECT_FALSE(state.selectionEntry(PaneSide::left).has_value());

    latch.openAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isReading(PaneSide::left); }, HangBound::milliseconds));
    EXPECT_FALSE(state.readings().awaitsNewPlace(PaneSide::left));
    EXPECT_TRUE(hasCount());
    ASSERT_TRUE(state.selectionEntry(PaneSide::left).has_value());
    ASSERT_TRUE(settleJobs());
}
