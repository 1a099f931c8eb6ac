/*
 * Checks that legend items too wide for their window can all be reached by scrolling, and that the
 * arrows at the strip's ends tell the truth about what is hidden. The first test drives a bare
 * legend view and looks only at the scroller's state and the arrow's rough place. The second puts
 * a whole window at its minimum size, switches language and modifier keys, then turns the wheel
 * step by step. Its helpers convert every position to the item area's coordinates, so items,
 * viewport and arrows can be compared directly.
 */
#include "AppStateFixture.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "Views/FunctionToolbarView.h"
#include "Views/RootView.h"
#include "Views/ToolbarOverflowScroll.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QSet>
#include <QWheelEvent>
#include <gtest/gtest.h>

TEST(LegendOverflow, ANarrowWindowShowsThatMoreKeysLieToTheRight)
{
    // Declared before the state, so the settings are in place when the state is built and outlive
    // it.
    ScopedSettings settings;
    AppState state;
    FunctionToolbarView legend(state);
    legend.resize(840, legend.sizeHint().height());
    legend.show();
    state.markChanged();
    ASSERT_TRUE(waitUntil([&] { return legend.itemArea()->scroller()->canScrollRight(); }));
    EXPECT_FALSE(legend.itemArea()->scroller()->canScrollLeft());
    ASSERT_TRUE(waitUntil([&] {
        // The arrow is found by position: a visible direct child of the item area, other than the
        // scroller, starting beyond x = 400 in a legend 840 wide.
        const auto hints = legend.itemArea()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(hints.begin(), hints.end(), [&](QWidget *w) {
            return w != legend.itemArea()->scroller() && w->isVisible() && w->x() > 400;
        });
    })) << "the right arrow is shown at the right end";

    legend.resize(4000, legend.height());
    EXPECT_TRUE(waitUntil([&] { return !legend.itemArea()->scroller()->canScrollRight(); }));
}

namespace {

// The window at its smallest size, in the real font, on an empty folder.
class SmallestWindowLegend : public ::testing::Test {
protected:
    SmallestWindowLegend()
    {
        window.show();
        window.resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    }
    LegendItemArea *area() const { return window.rootView()->legend()->itemArea(); }

    // Shows a row in a language and waits until the legend has measured it.
    void showRow(AppLanguage language, bool shift, bool fn)
    {
        state.setAppLanguage(language);
        state.isShiftKeyDown = shift;
        state.isFunctionKeyDown = fn;
        state.markChanged();
        LegendItemRow *row = area()->row();
        // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
        // checks.
        ASSERT_TRUE(waitUntil([&] { return row->width() == row->sizeHint().width(); }));
        processPendingEvents(); // the scroller measures once more on the turn after
    }

    // Left and right edge of each item in the legend's item area.
    QList<std::pair<int, int>> itemsInArea() const
    {
        QList<std::pair<int, int>> out;
        for (const auto &[left, right] : area()->row()->itemSpans()) {
            // Only the left edge is mapped and the width is carried over: with the row shifted 40
            // to the left, a span of 100 to 160 becomes 60 to 120.
            const int at = area()->row()->mapTo(area(), QPoint(left, 0)).x();
            out.append({at, at + right - left});
        }
        return out;
    }

    // The row's parent acts as the viewport that clips it; its rectangle is given in the item
    // area's coordinates, like the items.
    QRect visiblePart() const
    {
        const QWidget *viewport = area()->row()->parentWidget();
        return QRect(viewport->mapTo(area(), QPoint(0, 0)), viewport->size());
    }

    // Checks the strip as drawn now and returns the items shown whole.
    QSet<int> checkWholeItems(const std::string &where) const
    {
        const QRect visible = visiblePart();
        const auto items = itemsInArea();
        QSet<int> whole;
        bool hiddenLeft = false, hiddenRight = false;
        for (int i = 0; i < items.size(); ++i) {
            const auto [left, right] = items[i];
            // Both flags are set before undrawn items are skipped, because those are what the
            // arrows stand for. With a visible part from 20 to 420, an item from 420 to 480 sets
            // hiddenRight and is skipped, while one from 400 to 460 counts as drawn and fails as
            // cut on the right.
            hiddenLeft |= left < visible.left();
            hiddenRight |= right > visible.left() + visible.width();
            const bool drawn = right > visible.left() && left < visible.left() + visible.width();
            if (!drawn)
                continue;
            EXPECT_GE(left, visible.left()) << where << ": item " << i << " is cut on the left";
            EXPECT_LE(right, visible.left() + visible.width()) << where << ": item " << i << " is cut on the right";
            EXPECT_LE(right, area()->width()) << where << ": item " << i << " runs out of the strip";
            whole.insert(i);
        }
        EXPECT_FALSE(whole.isEmpty()) << where;
        EXPECT_EQ(area()->leftHint()->isVisible(), hiddenLeft) << where << ": left arrow";
        EXPECT_EQ(area()->rightHint()->isVisible(), hiddenRight) << where << ": right arrow";
        for (const QWidget *hint : {area()->leftHint(), area()->rightHint()}) {
            if (!hint->isVisible())
                continue;
            EXPECT_FALSE(hint->geometry().intersects(visible)) << where << ": an arrow covers an item";
            EXPECT_TRUE(area()->rect().contains(hint->geometry())) << where;
        }
        return whole;
    }

    // One notch of the wheel turned down over this point of the item area, handed on from the
    // widget under it to its parents until one takes it, as the window does with a real turn.
    void wheelDown(QPoint at)
    {
        const QPoint global = area()->mapToGlobal(at);
        // The walk may climb past the item area up to the window. Each widget gets a fresh event,
        // since the local position differs for each.
        for (QWidget *w = area()->childAt(at); w; w = w->parentWidget()) {
            QWheelEvent event(w->mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // A new Qt event counts as accepted, so the flag is cleared first; afterwards it shows
            // whether a receiver took the turn.
            event.ignore();
            QApplication::sendEvent(w, &event);
            if (event.isAccepted())
                return;
        }
        ADD_FAILURE() << "nothing under " << at.x() << "," << at.y() << " takes the wheel";
    }

    // The order matters: the reference binds to the fixture's state and the window is built on it,
    // so the window is also destroyed first.
    AppStateInTestDir fixture;
    AppState &state = *fixture.state;
    MainWindow window{state};
};

} // namespace

TEST_F(SmallestWindowLegend, EveryItemOfEveryRowComesIntoFullViewStepByStep)
{
    ASSERT_EQ(window.width(), MainWindow::minimumWidth);
    const struct {
        AppLanguage language;
        const char *name;
    } languages[] = {{AppLanguage::english, "English"}, {AppLanguage::german, "German"}, {AppLanguage::japanese, "Japanese"}};
    const struct {
        bool shift, fn;
        const char *name;
    } rows[] = {{false, false, "letters"}, {true, false, "Shift"}, {false, true, "Fn"}};

    // Without this flag the test could pass with no scrolling at all, if every row happened to
    // fit.
    bool anyOverflow = false;
    for (const auto &language : languages) {
        for (const auto &row : rows) {
            const std::string name = std::string(language.name) + " " + row.name;
            showRow(language.language, row.shift, row.fn);
            // The row before may have been left scrolled to its end, so this also checks that the
            // position is reset.
            EXPECT_FALSE(area()->leftHint()->isVisible()) << name << ": a new row starts at its first item";
            QSet<int> seen = checkWholeItems(name + " at the start");
            const int count = int(area()->row()->itemSpans().size());
            // The item count caps the turns, so a wheel that moves nothing ends in failed checks,
            // not an endless loop.
            for (int step = 1; area()->rightHint()->isVisible() && step <= count; ++step) {
                anyOverflow = true;
                // The first notch over the right arrow: the arrow lets the wheel through.
                const QRect arrow = area()->rightHint()->geometry();
                wheelDown(step == 1 ? arrow.center() : visiblePart().center());
                EXPECT_TRUE(area()->leftHint()->isVisible()) << name << ": left arrow after step " << step;
                // Nothing waits between the turn and this check, so the scroll must take effect
                // while the event is handled.
                seen += checkWholeItems(name + " after step " + std::to_string(step));
            }
            EXPECT_FALSE(area()->rightHint()->isVisible()) << name << ": the end of the row is reached";
            EXPECT_EQ(seen.size(), count) << name << ": every item was once in full view";

            // Rows that fit have no end to scroll past, and a row already failed would add only
            // noise.
            if (seen.size() < count || !area()->leftHint()->isVisible())
                continue;
            const QRect before = visiblePart();
            // Even here some widget must accept the turn, or wheelDown itself reports a failure.
            wheelDown(before.center());
            EXPECT_EQ(visiblePart(), before) << name << ": past the end nothing moves";
            checkWholeItems(name + " past the end");
        }
    }
    EXPECT_TRUE(anyOverflow) << "the letter row is wider than the smallest window";
}
