#include "State/AppState.h"
#include "StateFixture.h"
#include "Views/FunctionToolbarView.h"
#include "Views/ToolbarOverflowScroll.h"

#include <gtest/gtest.h>

TEST(LegendOverflow, ANarrowWindowShowsThatMoreKeysLieToTheRight)
{
    ScopedSettings settings;
    AppState state;
    FunctionToolbarView legend(state);
    legend.resize(840, legend.sizeHint().height());
    legend.show();
    state.markChanged();
    ASSERT_TRUE(waitUntil([&] { return legend.itemArea()->scroller()->canScrollRight(); }));
    EXPECT_FALSE(legend.itemArea()->scroller()->canScrollLeft());
    ASSERT_TRUE(waitUntil([&] {
        const auto hints = legend.itemArea()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(hints.begin(), hints.end(), [&](QWidget *w) {
            return w != legend.itemArea()->scroller() && w->isVisible() && w->x() > 400;
        });
    })) << "the right arrow is shown at the right end";

    legend.resize(4000, legend.height());
    EXPECT_TRUE(waitUntil([&] { return !legend.itemArea()->scroller()->canScrollRight(); }));
}
