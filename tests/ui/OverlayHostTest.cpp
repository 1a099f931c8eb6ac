#include "PaneFixture.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Navigation/Navigation.h"
#include "Theme/ColorTheme.h"
#include "Views/OverlayHost.h"
#include "Views/SortPickerView.h"
#include "Features/FileOperations/FileOperations.h"
#include "HangBound.h"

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
    // A label's own size hint is far smaller than this. Qt never makes a widget smaller than its
    // minimum size, so the box stays 200 × 100 however the host lays it out.
    w->setMinimumSize(200, 100);
    w->setAutoFillBackground(true);
    return w;
}

// A stand-in for the box of a slot.
OverlayRegistration boxFor(OverlaySlot slot, const char *name)
{
    // The last member, the condition for showing, stays empty because the slot already ties the
    // box to the state. A registration without a slot has to bring its own condition, as the
    // dialog in the first test does. The lambda keeps the bare pointer, so the name must be a
    // string literal or live as long as the host.
    return {slot, [name](AppState &, QWidget *p) { return box(p, name); }, {}};
}

// Each test makes its own instance as a local variable. The window and its child, the host, are
// members of the derived struct and so are destroyed before the base that holds the state they
// refer to.
struct HostFixture : PaneFixture {
    HostFixture()
    {
        window.resize(800, 600);
        // The window is painted plain white so that the backdrop's shade can be worked out from a
        // known ground.
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::white);
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        host = new OverlayHost(*state, &window);
        host->setGeometry(window.rect());
        window.show();
    }
    // An empty name means that no overlay is up.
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
    // Registered out of order: the state's precedence decides, not the order of registration.
    f.host->registerOverlay(boxFor(OverlaySlot::attributePrompt, "attr"));
    f.host->registerOverlay(boxFor(OverlaySlot::renamePrompt, "rename"));
    // This one has no slot; it shows whenever its condition finds an error message in the state.
    f.host->registerOverlay({std::nullopt, [](AppState &, QWidget *p) { return box(p, "dialog"); },
                             [](const AppState &a) { return a.errorMessage->has_value(); }});
    EXPECT_TRUE(f.host->isHidden());

    s.fileOperations().isAttributePromptOpen = true;
    s.fileOperations().isRenamePromptOpen = true;
    f.settle();
    EXPECT_EQ(f.shown(), "rename") << "of two open prompts only the higher one shows";
    QWidget *rename = f.host->currentOverlay();
    s.pane(PaneSide::left).selection = 1;
    f.settle();
    // Compared by address, not by name: a box built anew would carry the same name but would have
    // lost whatever was typed into it.
    EXPECT_EQ(f.host->currentOverlay(), rename) << "an unrelated change keeps the same overlay";

    s.reportError("boom");
    f.settle();
    EXPECT_EQ(f.shown(), "dialog");
    EXPECT_FALSE(f.host->hasBackdrop());
    EXPECT_EQ(f.host->currentOverlay()->geometry(), f.host->rect()) << "a dialog covers the window itself";

    s.errorMessage = std::nullopt;
    f.settle();
    // The rename flag was never cleared while the dialog covered it, so the prompt comes back
    // without being opened again.
    EXPECT_EQ(f.shown(), "rename") << "when the dialog ends, the next open prompt shows";
    s.fileOperations().isRenamePromptOpen = false;
    s.fileOperations().isAttributePromptOpen = false;
    f.settle();
    EXPECT_TRUE(f.host->isHidden());
    EXPECT_EQ(f.host->currentOverlay(), nullptr);
}

TEST(OverlayHost, DimmedBackdropAroundACentredBoxAndItsClickEndsThePrompt)
{
    HostFixture f;
    AppState &s = *f.state;
    f.host->registerOverlay(boxFor(OverlaySlot::renamePrompt, "rename"));
    s.fileOperations().isRenamePromptOpen = true;
    f.settle();
    ASSERT_EQ(f.shown(), "rename");
    EXPECT_EQ(f.host->currentOverlay()->geometry().center(), f.host->rect().center());

    // Black at 45 % over white.
    const QColor shade = f.window.grab().toImage().pixelColor(5, 5);
    // 255 × (1 - 0.45) = 140.25. The sampled point (5, 5) is well outside the box, which spans 300
    // to 500 across in a window 800 wide.
    EXPECT_NEAR(shade.red(), 140, 2);
    EXPECT_EQ(shade.red(), shade.blue());

    // A label does not handle the press, so Qt passes it on to the parent widgets. The host must
    // not take such a click for one on the backdrop.
    QTest::mouseClick(f.host->currentOverlay(), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(s.fileOperations().isRenamePromptOpen) << "a click inside the box is the box's own";
    QTest::mouseClick(f.host, Qt::LeftButton, {}, QPoint(5, 5));
    f.settle();
    EXPECT_FALSE(s.fileOperations().isRenamePromptOpen);
    EXPECT_TRUE(f.host->isHidden());
}

TEST(OverlayHost, ABoxWhoseSizeChangesIsCentredAgainAtItsNewSize)
{
    HostFixture f;
    AppState &s = *f.state;
    f.host->registerOverlay(
        {OverlaySlot::sortPicker, [](AppState &a, QWidget *p) -> QWidget * { return new SortPickerView(a, p); }, {}});
    // The font size is one setting for the whole process, so the test sets a known small size
    // before the box is built.
    DOSTheme::setCurrentFontSize(11);
    s.isSortPickerOpen = true;
    f.settle();
    QWidget *picker = f.host->currentOverlay();
    ASSERT_NE(picker, nullptr);
    const int small = picker->height();

    // A new font size while the box is open: the box needs more height.
    DOSTheme::setCurrentFontSize(18);
    // The font size is changed through DOSTheme and not through the state, so the state is marked
    // as changed to make the host look at its box again.
    s.markChanged();
    f.settle();
    // Read while the size is still 18, because the hint may follow the current font. No events run
    // between here and the checks, so the picker keeps the height it got at 18.
    const int needed = picker->sizeHint().height();
    DOSTheme::setCurrentFontSize(13);
    EXPECT_EQ(f.host->currentOverlay(), picker);
    EXPECT_GT(needed, small);
    EXPECT_EQ(picker->height(), needed) << "the whole box shows, nothing is cut off";
    // One pixel of play, since an odd difference in height cannot be split evenly.
    EXPECT_LE(qAbs(picker->geometry().center().y() - f.host->rect().center().y()), 1);
}

TEST(OverlayHost, TheBoxOnTopIsTheOneThatGetsTheKeys)
{
    HostFixture f;
    AppState &s = *f.state;
    f.host->registerOverlay(boxFor(OverlaySlot::wildcardPrompt, "wildcard"));
    f.host->registerOverlay(boxFor(OverlaySlot::createItemPrompt, "create"));
    f.host->registerOverlay(boxFor(OverlaySlot::sortPicker, "sort"));
    f.host->registerOverlay(boxFor(OverlaySlot::jumpDialog, "jump"));
    // Each row opens two overlays at once, names the one expected on top and reads the flag of the
    // one below, which Esc must leave alone.
    struct Row {
        const char *label;
        std::function<void(AppState &)> open;
        const char *top;
        std::function<bool(const AppState &)> stillOpenAfterEsc;
    };
    const Row rows[] = {
        {"two prompts",
         [](AppState &a) {
             a.fileOperations().isWildcardPromptOpen = true;
             // This prompt has no flag of its own: it is open while a kind is set.
             a.fileOperations().createItemKind = CreateItemKind::file;
         },
         "create", [](const AppState &a) { return a.fileOperations().isWildcardPromptOpen.get(); }},
        {"a prompt and a picker",
         [](AppState &a) {
             a.isSortPickerOpen = true;
             a.fileOperations().isWildcardPromptOpen = true;
         },
         "wildcard", [](const AppState &a) { return a.isSortPickerOpen.get(); }},
        {"two pickers",
         [](AppState &a) {
             a.navigation().isJumpDialogOpen = true;
             a.isSortPickerOpen = true;
         },
         "sort", [](const AppState &a) { return a.navigation().isJumpDialogOpen.get(); }},
    };
    for (const Row &row : rows) {
        row.open(s);
        // The key is sent only once the expected box is really up, so the state and the screen
        // agree on what is on top.
        QTRY_COMPARE_WITH_TIMEOUT(f.shown(), QString(row.top), HangBound::milliseconds);
        // Esc goes to the box on top, which closes; the one under it stays and comes up.
        EXPECT_TRUE(s.handleKeyEvent(KeyInput::fromQt(Qt::Key_Escape, Qt::NoModifier, QString(), 0))) << row.label;
        EXPECT_TRUE(row.stillOpenAfterEsc(s)) << row.label;
        QTRY_VERIFY_WITH_TIMEOUT(f.shown() != QString(row.top), HangBound::milliseconds);
        // The state still names an open overlay, the lower of the two, so Esc closed one and not
        // both.
        EXPECT_EQ(s.topOverlay().has_value(), true) << row.label;
        // Clears what the row left open, so the next one starts from a hidden host. createItemKind
        // needs no reset, as Esc has just ended that prompt.
        s.fileOperations().isWildcardPromptOpen = false;
        s.isSortPickerOpen = false;
        s.navigation().isJumpDialogOpen = false;
        QTRY_VERIFY_WITH_TIMEOUT(f.host->isHidden(), HangBound::milliseconds);
    }
}
