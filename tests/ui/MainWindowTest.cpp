#include "Theme/ColorTheme.h"
#include "Views/RootView.h"
#include "app/MainWindow.h"

#include <QImage>
#include <gtest/gtest.h>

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

TEST(MainWindow, ShowsLegendPanesAndStatusLineInTheRetroBackground)
{
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    MainWindow window;
    window.show();
    EXPECT_GE(window.width(), 840);
    EXPECT_GE(window.height(), 560);
    EXPECT_EQ(window.minimumSize(), QSize(840, 560));

    auto *root = qobject_cast<RootView *>(window.centralWidget());
    ASSERT_NE(root, nullptr);
    // Legend on top, the two panes side by side, the status line at the bottom.
    EXPECT_LT(root->legend()->geometry().bottom(), root->pane(0)->geometry().top() + 1);
    EXPECT_EQ(root->pane(0)->geometry().top(), root->pane(1)->geometry().top());
    EXPECT_LT(root->pane(0)->geometry().right(), root->pane(1)->geometry().left());
    EXPECT_GT(root->statusLine()->geometry().top(), root->pane(0)->geometry().bottom() - 1);

    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 4, image.height() / 2).rgb(), QColor(0, 0, 128).rgb());
}
