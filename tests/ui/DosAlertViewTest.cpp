// The dialog overlay drawn over a window-sized parent, answered by key and by click.
#include "AppStateFixture.h"
#include "Features/FileOperations/FileOperations.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/DosAlertView.h"
#include "Views/DosDialogBox.h"
#include "Views/ModalBox.h"
#include "Views/TransferPanelView.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stands in for the window's root view: plain white, so that the backdrop's dimming shows.
class WhiteWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// The window is a member and the state comes from the base class, so on teardown the window goes
// first and takes the overlay, its child, along. The overlay holds a reference to the state and
// must not outlive it.
class DialogOverlay : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        // The theme is shared by the whole process, so it is set before any view is built or any
        // palette colour is compared.
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        window.resize(1000, 640);
        overlay = new DosAlertView(*state, &window);
        window.show();
    }

    // Lets the coalesced change reach the views.
    void settle() { QCoreApplication::processEvents(); }
    // The geometry is relative to the box's parent. The tests compare it with window coordinates,
    // which holds because the overlay covers the whole window from its top left corner.
    QRect boxGeometry() const { return overlay->dialogBox()->geometry(); }
    QPoint buttonCentre(int index) const
    {
        // Button rectangles are in the box's own coordinates: clicks made with this point go to
        // the box, not to the overlay or the window.
        return overlay->dialogBox()->buttonRects().at(index).center();
    }

    WhiteWindow window;
    DosAlertView *overlay = nullptr;
};

} // namespace

TEST_F(DialogOverlay, ShowsTheDialogCentredOverTheDimmedWindowAndAnswersByKey)
{
    EXPECT_FALSE(overlay->isVisible()) << "nothing to ask";

    state->reportError("Cannot open:\n/nowhere");
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_EQ(boxGeometry().width(), DosDialogBox::maximumBoxWidth);
    EXPECT_EQ(boxGeometry().center().x(), window.rect().center().x());

    const QImage image = window.grab().toImage();
    const QColor outside = image.pixelColor(5, 5);
    // White is 255, and half of it is 127.5; the tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(outside.red(), 128, 2) << "white under black at half opacity";
    EXPECT_EQ(image.pixel(boxGeometry().left() + 6, boxGeometry().bottom() - 4), ModalPalette::boxBackground().rgb());
    // The one button has the focus: white behind it in the retro theme.
    const QRect ok = overlay->dialogBox()->buttonRects().at(0).translated(boxGeometry().topLeft());
    EXPECT_EQ(image.pixel(ok.left() + 1, ok.top() + 1), ModalPalette::focusedButtonBackground().rgb());

    // The key goes straight to the state without passing through a widget, so the overlay hides
    // only once the change has been settled.
    EXPECT_TRUE(state->handleDosDialogKey(std::nullopt, KeyCode::escape, false));
    settle();
    EXPECT_FALSE(state->errorMessage->has_value());
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(DialogOverlay, AClickOnAButtonPressesItAndTheBackdropIgnoresClicks)
{
    // The question is put into the state by hand. The test ends with Cancel, so neither file has
    // to exist.
    PendingDelete deletion;
    deletion.urls = {dir("a.txt"), dir("b.txt")};
    deletion.sourceLabel = dir.path();
    state->fileOperations().pendingDelete = deletion;
    // Starting on the first button lets the index of 1 at the end prove that the click moved the
    // focus.
    state->dosDialogActionIndex = 0;
    settle();
    ASSERT_TRUE(overlay->isVisible());

    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(state->fileOperations().pendingDelete->has_value()) << "the backdrop has no click action";

    // "Cancel" is the second button; a click focuses and presses it.
    QTest::mouseClick(overlay->dialogBox(), Qt::LeftButton, {}, buttonCentre(1));
    settle();
    EXPECT_FALSE(state->fileOperations().pendingDelete->has_value());
    EXPECT_EQ(state->dosDialogActionIndex, 1);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(DialogOverlay, TheTransferPanelTakesThePlaceOfAnyDialog)
{
    // The error is raised before the transfer starts, so both want the overlay at once. It has to
    // come back after the transfer: the panel only hides it and does not answer it.
    state->reportError("waiting");
    const auto meter = state->beginTransfer("COPY", "big.iso", 1, 2);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->transferPanel()->isVisible());
    EXPECT_FALSE(overlay->dialogBox()->isVisible());

    state->clearTransfer(meter);
    settle();
    EXPECT_TRUE(overlay->dialogBox()->isVisible());
    EXPECT_FALSE(overlay->transferPanel()->isVisible());
}

TEST_F(DialogOverlay, ALongMessageMakesTheBoxTallerNeverWider)
{
    state->reportError("x");
    settle();
    const int shortHeight = boxGeometry().height();
    // This is 2000 characters of breakable words, enough to pass the margin of five text lines
    // checked below.
    state->reportError(QString("word ").repeated(400));
    settle();
    EXPECT_EQ(boxGeometry().width(), DosDialogBox::maximumBoxWidth);
    EXPECT_GT(boxGeometry().height(), shortHeight + 5 * QFontMetrics(DOSTheme::font()).height());

    // At 300 the window is narrower than the smallest box, so the box keeps its minimum width and
    // is wider than its parent.
    window.resize(300, 640);
    settle();
    EXPECT_EQ(boxGeometry().width(), DosDialogBox::minimumBoxWidth) << "never narrower than 360";
}

TEST(DosDialogBoxColours, FocusWinsOverDestructive)
{
    // This test has no fixture, so it sets the theme itself. The first argument of buttonTextColor
    // is the focus, the second whether the button is destructive.
    DOSTheme::setCurrentTheme(ColorTheme::retro);
    EXPECT_EQ(DosDialogBox::buttonTextColor(true, true), ModalPalette::focusedButtonText());
    EXPECT_EQ(DosDialogBox::buttonTextColor(false, true), ModalPalette::destructiveText());
    EXPECT_EQ(DosDialogBox::buttonTextColor(false, false), ModalPalette::buttonText());
}

TEST(ModalBoxText, LinesKeepTheirTextWrappedLinesBreakBetweenWords)
{
    const QFont font = DOSTheme::font(13);
    // Half a character of slack lets twelve characters fit and a thirteenth not, whatever the
    // rounding. "alpha beta" takes 10, and with " gamma" it would take 16, so it breaks at the
    // space; the 16 letters without a space are cut after 12.
    const int twelveCharacters = int(12.5 * QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')));
    struct Row {
        const char *text;
        QStringList lines;
    };
    // An empty text must still give one empty line, not an empty list.
    const Row rows[] = {
        // A name that begins with spaces is a name of its own: the delete question lists it so.
        {"From: /t\n\n  notes.txt\nb.txt", {"From: /t", "", "  notes.txt", "b.txt"}},
        {"  indented", {"  indented"}},
        {"alpha beta gamma", {"alpha beta", "gamma"}},
        {"abcdefghijklmnop", {"abcdefghijkl", "mnop"}},
        {"", {""}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ModalBox::wrapLines(QString::fromUtf8(r.text), font, twelveCharacters), r.lines) << r.text;
}

// A path longer than PATH_MAX wraps to more lines than the window has: the box still fits, with
// its title and button in view, and the message keeps its beginning and its end.
TEST_F(DialogOverlay, AMessageTallerThanTheWindowKeepsTheBoxInside)
{
    // Each round adds 26 characters, so the loop stops at 5018 and the path ends up 5027 long.
    QString path;
    while (path.size() < 5000)
        path += "/a-rather-long-folder-name";
    path += "/last.txt";
    state->reportError("Not a directory: " + path);
    // The second size is applied while the dialog is open, so the box must also shrink with a
    // window that gets smaller.
    for (const QSize size : {QSize(1000, 640), QSize(700, 400)}) {
        SCOPED_TRACE(size.height());
        window.resize(size);
        settle();
        ASSERT_TRUE(overlay->isVisible());
        EXPECT_TRUE(window.rect().contains(boxGeometry())) << "box " << boxGeometry().height();
        const QRect button = overlay->dialogBox()->buttonRects().at(0);
        // The button is measured from the top of the box, hence the comparison with the box's
        // height and not its bottom edge.
        EXPECT_LE(button.bottom(), boxGeometry().height());
    }
    const QImage image = overlay->dialogBox()->grab().toImage();
    EXPECT_EQ(image.pixel(image.width() / 2, 1), ModalPalette::accent().rgb()) << "the frame's top edge is drawn";
}
