#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/FunctionToolbarView.h"
#include "Views/RootView.h"
#include "Views/StatusLineSlot.h"
#include "app/MainWindow.h"
#include "HangBound.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The window on a fresh state whose panes show an empty temporary folder.
class Window : public ::testing::Test {
protected:
    Window() { window.show(); }
    static bool storeStartup(TestDir &dir, ScopedSettings &settings)
    {
        settings.store().set("startupDirectory", dir.path());
        return true;
    }

    TestDir dir;
    ScopedSettings settings;
    bool stored = storeStartup(dir, settings); // before the state reads it
    AppState state;
    MainWindow window{state};
};
} // namespace

TEST(MainWindow, FirstFrameRules)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Row {
        const char *label;
        QRect current;
        QRect expected;
    };
    const Row rows[] = {
        {"too small: 1100 × 680 centred", QRect(10, 10, 640, 480), QRect(410, 200, 1100, 680)},
        {"too narrow only", QRect(10, 10, 800, 900), QRect(410, 200, 1100, 680)},
        {"large enough: kept", QRect(5, 6, 900, 600), QRect(5, 6, 900, 600)},
        {"no screen: origin kept", QRect(7, 8, 100, 100), QRect(7, 8, 1100, 680)},
    };
    for (const Row &r : rows) {
        const QRect available = QString(r.label).startsWith("no screen") ? QRect() : screen;
        EXPECT_EQ(MainWindow::firstFrame(r.current, available), r.expected) << r.label;
    }
}

TEST_F(Window, ShowsLegendPanesAndStatusLineInTheRetroBackground)
{
    EXPECT_GE(window.width(), 840);
    EXPECT_GE(window.height(), 560);
    EXPECT_EQ(window.minimumSize(), QSize(840, 560));

    RootView *root = window.rootView();
    const QRect legend = root->legend()->geometry();
    const QRect left = root->pane(PaneSide::left)->geometry();
    const QRect right = root->pane(PaneSide::right)->geometry();
    // Legend on top, the two panes side by side, the status line at the bottom.
    EXPECT_EQ(legend.top(), 0);
    EXPECT_LE(legend.bottom(), left.top());
    EXPECT_EQ(left.top(), right.top());
    EXPECT_LT(left.right(), right.left());
    EXPECT_GE(root->statusLine()->geometry().top(), left.bottom());
    EXPECT_EQ(root->statusLine()->geometry().bottom(), root->height() - 1);

    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(left.left() + 2, left.center().y()).rgb(), QColor(0, 0, 128).rgb());
}

TEST_F(Window, AltAloneShowsTheFunctionKeysWithoutTakingTheMenuBar)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, HangBound::milliseconds));
    // Alt goes down alone, then comes up; the display server reports the modifiers held before.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &press);
    EXPECT_TRUE(state.isFunctionKeyDown);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(window.windowHandle(), &release);
    EXPECT_FALSE(state.isFunctionKeyDown);

    // The same through the input system, then a key that would open a menu of a menu bar
    // holding the keyboard.
    QTest::keyPress(window.windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(window.windowHandle(), Qt::Key_Alt);
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(window.menuBar()->activeAction(), nullptr) << "the keyboard stays with the panes";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
