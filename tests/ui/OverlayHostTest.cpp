#include "PaneFixture.h"
#include "Theme/ColorTheme.h"
#include "Views/OverlayHost.h"
#include "Views/SortPickerView.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A stand-in overlay: a box of 200 × 100 that takes no clicks itself.
QWidget *box(QWidget *parent, const QString &name)
{
    auto *w = new QLabel(name, parent);
    w->setObjectName(name);
    w->resize(200, 100);
    w->setMinimumSize(200, 100);
    w->setAutoFillBackground(true);
    return w;
}

// The rename prompt's registration: a box over the backdrop, whose click closes the prompt.
OverlayRegistration renamePrompt()
{
    return {OverlaySlot::renamePrompt, [](const AppState &a) { return a.isRenamePromptOpen.get(); },
            [](AppState &, QWidget *p) { return box(p, "rename"); }, [](AppState &a) { a.isRenamePromptOpen = false; }};
}

struct HostFixture : PaneFixture {
    HostFixture()
    {
        window.resize(800, 600);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::white);
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        host = new OverlayHost(*state, &window);
        host->setGeometry(window.rect());
        window.show();
    }
    QString shown() const { return host->currentOverlay() ? host->currentOverlay()->objectName() : QString(); }
    void settle() { processPendingEvents(); }

    QWidget window;
    OverlayHost *host;
};

} // namespace

TEST(OverlayHost, ShowsOnlyTheOverlayOfHighestPrecedence)
{
    HostFixture f;
    AppState &s = *f.state;
    // Registered out of order: the precedence decides, not the order of registration.
    f.host->registerOverlay(renamePrompt());
    f.host->registerOverlay({OverlaySlot::attributePrompt, [](const AppState &a) { return a.isAttributePromptOpen.get(); },
                             [](AppState &, QWidget *p) { return box(p, "attr"); },
                             [](AppState &a) { a.isAttributePromptOpen = false; }});
    f.host->registerOverlay({OverlaySlot::dosAlert, [](const AppState &a) { return a.errorMessage->has_value(); },
                             [](AppState &, QWidget *p) { return box(p, "dialog"); }, {}});
    EXPECT_TRUE(f.host->isHidden());

    s.isAttributePromptOpen = true;
    s.isRenamePromptOpen = true;
    f.settle();
    EXPECT_EQ(f.shown(), "rename") << "of two open prompts only the higher one shows";
    QWidget *rename = f.host->currentOverlay();
    s.leftSelection = 1;
    f.settle();
    EXPECT_EQ(f.host->currentOverlay(), rename) << "an unrelated change keeps the same overlay";

    s.reportError("boom");
    f.settle();
    EXPECT_EQ(f.shown(), "dialog");
    EXPECT_FALSE(f.host->hasBackdrop());
    EXPECT_EQ(f.host->currentOverlay()->geometry(), f.host->rect()) << "a dialog covers the window itself";

    s.errorMessage = std::nullopt;
    f.settle();
    EXPECT_EQ(f.shown(), "rename") << "when the dialog ends, the next open prompt shows";
    s.isRenamePromptOpen = false;
    s.isAttributePromptOpen = false;
    f.settle();
    EXPECT_TRUE(f.host->isHidden());
    EXPECT_EQ(f.host->currentOverlay(), nullptr);
}

TEST(OverlayHost, DimmedBackdropAroundACentredBoxAndItsClickEndsThePrompt)
{
    HostFixture f;
    AppState &s = *f.state;
    f.host->registerOverlay(renamePrompt());
    s.isRenamePromptOpen = true;
    f.settle();
    ASSERT_EQ(f.shown(), "rename");
    EXPECT_EQ(f.host->currentOverlay()->geometry().center(), f.host->rect().center());

    // Black at 45 % over white.
    const QColor shade = f.window.grab().toImage().pixelColor(5, 5);
    EXPECT_NEAR(shade.red(), 140, 2);
    EXPECT_EQ(shade.red(), shade.blue());

    QTest::mouseClick(f.host->currentOverlay(), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(s.isRenamePromptOpen) << "a click inside the box is the box's own";
    QTest::mouseClick(f.host, Qt::LeftButton, {}, QPoint(5, 5));
    f.settle();
    EXPECT_FALSE(s.isRenamePromptOpen);
    EXPECT_TRUE(f.host->isHidden());
}

TEST(OverlayHost, ABoxWhoseSizeChangesIsCentredAgainAtItsNewSize)
{
    HostFixture f;
    AppState &s = *f.state;
    f.host->registerOverlay({OverlaySlot::sortPicker, [](const AppState &a) { return a.isSortPickerOpen.get(); },
                             [](AppState &a, QWidget *p) -> QWidget * { return new SortPickerView(a, p); },
                             [](AppState &a) { a.endSortPicker(); }});
    DOSTheme::setCurrentFontSize(11);
    s.isSortPickerOpen = true;
    f.settle();
    QWidget *picker = f.host->currentOverlay();
    ASSERT_NE(picker, nullptr);
    const int small = picker->height();

    // A new font size while the box is open: the box needs more height.
    DOSTheme::setCurrentFontSize(18);
    s.markChanged();
    f.settle();
    const int needed = picker->sizeHint().height();
    DOSTheme::setCurrentFontSize(13);
    EXPECT_EQ(f.host->currentOverlay(), picker);
    EXPECT_GT(needed, small);
    EXPECT_EQ(picker->height(), needed) << "the whole box shows, nothing is cut off";
    EXPECT_LE(qAbs(picker->geometry().center().y() - f.host->rect().center().y()), 1);
}
