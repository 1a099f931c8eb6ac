// The sideways scroller of the legend: edge flags, resets and wheel scrolling.
#include "StateFixture.h"
#include "Views/ToolbarOverflowScroll.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A row whose natural width the test chooses.
class Row : public QWidget {
public:
    // sizeHint() reads this afresh on each call. Changing it tells no layout anything, so
    // setRowWidth() follows the change with a content epoch and lets events run.
    int naturalWidth = 100;
    QSize sizeHint() const override { return {naturalWidth, 20}; }
};

class OverflowScroll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The widths in the tests are chosen against these 200 pixels: a row of 500 leaves 300 to
        // scroll.
        scroller.resize(200, 24);
        // The row is made without a parent. setContent() puts it below the scroller, so Qt's
        // parent chain deletes it and the fixture keeps only a plain pointer.
        row = new Row;
        scroller.setContent(row);
        scroller.show();
    }
    // A new epoch sends the scroller back to its start while the same one keeps the offset, so a
    // test picks the number by which of the two it wants.
    void setRowWidth(int width, int epoch)
    {
        row->naturalWidth = width;
        scroller.setContentEpoch(epoch);
        processPendingEvents(); // the measurement runs on the next turn and the one after
    }
    std::pair<bool, bool> flags() const { return {scroller.canScrollLeft(), scroller.canScrollRight()}; }

    ToolbarOverflowScroll scroller;
    Row *row = nullptr;
};

} // namespace

TEST_F(OverflowScroll, FlagsFollowTheVisiblePartOfTheRow)
{
    setRowWidth(100, 0);
    EXPECT_EQ(flags(), std::make_pair(false, false)) << "fits";

    setRowWidth(201, 1);
    EXPECT_EQ(flags(), std::make_pair(false, true)) << "one pixel more than the width overflows";

    setRowWidth(500, 2);
    EXPECT_EQ(flags(), std::make_pair(false, true)) << "at its start";
    scroller.scrollTo(150);
    EXPECT_EQ(flags(), std::make_pair(true, true)) << "in between";
    // 300 is the last offset: 300 + 200 visible pixels = 500, the row's full width.
    scroller.scrollTo(300);
    EXPECT_EQ(flags(), std::make_pair(true, false)) << "at its end";
}

TEST_F(OverflowScroll, ANewEpochOrARowThatFitsGoesBackToTheStart)
{
    setRowWidth(500, 1);
    scroller.scrollTo(120);
    setRowWidth(500, 1);
    EXPECT_EQ(scroller.scrollOffset(), 120) << "the same epoch keeps the offset";
    setRowWidth(500, 2);
    EXPECT_EQ(scroller.scrollOffset(), 0);

    scroller.scrollTo(120);
    // Neither the epoch nor the row changes here. The offset goes back to 0 only because 500
    // pixels now fit into 600.
    scroller.resize(600, 24);
    processPendingEvents();
    EXPECT_EQ(scroller.scrollOffset(), 0) << "the row fits the wider scroller";
    EXPECT_EQ(flags(), std::make_pair(false, false));
}

TEST_F(OverflowScroll, TheWheelScrollsSidewaysAndFlagsAreSentOnlyWhenTheyChange)
{
    setRowWidth(500, 1);
    // The spies are made after the first measurement, so the right flag's turn to true for the
    // overflowing row is not counted.
    QSignalSpy left(&scroller, &ToolbarOverflowScroll::canScrollLeftChanged);
    QSignalSpy right(&scroller, &ToolbarOverflowScroll::canScrollRightChanged);

    QWidget *viewport = scroller.content()->parentWidget();
    const QPoint at(50, 10);
    // One notch of a plain mouse wheel: an angle of -120 on the vertical axis and no pixel delta.
    QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &down);
    EXPECT_GT(scroller.scrollOffset(), 0) << "a vertical wheel turn scrolls the row sideways";
    QCoreApplication::sendEvent(viewport, &down);
    // The first turn switches the left flag on and the second finds it on already, hence one
    // signal. The right flag stays true as long as the two turns together stop short of offset
    // 300.
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(right.count(), 0);
}

TEST_F(OverflowScroll, ARowOfItemsShowsWholeItemsOnlyAndStepsByItems)
{
    // Ten items 40 wide with gaps of 10; 20 pixels kept free for an arrow at each end that hides items.
    ToolbarOverflowScroll::ItemSpans spans;
    // The last item runs from 450 to 490, which is why the row below is 490 wide.
    for (int i = 0; i < 10; ++i)
        spans.append({i * 50, i * 50 + 40});
    scroller.setItemSpans([spans] { return spans; });
    scroller.setEdgeReserve(20);
    setRowWidth(490, 1);
    QWidget *viewport = row->parentWidget();
    const auto visible = [&] { return std::make_pair(viewport->mapTo(&scroller, QPoint()).x(), viewport->width()); };
    // At the start only the right arrow needs room, which leaves 200 - 20 = 180. The items end at
    // 40, 90, 140 and 190, so 140 is the last end that fits.
    EXPECT_EQ(visible(), std::make_pair(0, 140)) << "the fourth item would reach into the right arrow's room";
    EXPECT_EQ(flags(), std::make_pair(false, true));

    // A trackpad swipe to the left, then back to the right.
    const auto swipe = [&](int pixels) {
        QWheelEvent event(QPointF(50, 10), viewport->mapToGlobal(QPointF(50, 10)), QPoint(pixels, 0),
                          QPoint(pixels * 2, 0), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    // Items start 50 pixels apart, so half a step is 25. This swipe of 20 stays below it, and the
    // next one brings the sum to 30 and moves one item.
    swipe(-20);
    EXPECT_EQ(scroller.scrollOffset(), 0) << "less than half an item moves nothing";
    swipe(-10);
    EXPECT_EQ(scroller.scrollOffset(), 50);
    // With both arrows 200 - 40 = 160 pixels are left. Seen from offset 50 the items end at 40,
    // 90, 140 and 190, so again three fit.
    EXPECT_EQ(visible(), std::make_pair(20, 140)) << "room for both arrows, whole items between them";
    EXPECT_EQ(flags(), std::make_pair(true, true));
    swipe(30);
    EXPECT_EQ(scroller.scrollOffset(), 0) << "turning back does not first use up the swipe to the left";

    scroller.scrollTo(1000);
    // From 350 the rest is 490 - 350 = 140 wide. One item earlier it would be 190, more than the
    // 180 left beside the left arrow.
    EXPECT_EQ(scroller.scrollOffset(), 350) << "the last start from which the rest fits";
    EXPECT_EQ(visible(), std::make_pair(20, 140));
    EXPECT_EQ(flags(), std::make_pair(true, false));

    scroller.resize(600, 24);
    processPendingEvents();
    EXPECT_EQ(scroller.scrollOffset(), 0);
    EXPECT_EQ(visible(), std::make_pair(0, 600));
    EXPECT_EQ(flags(), std::make_pair(false, false));
}
