// The FTP connect prompt over a window: both faces in every theme at the largest font size,
// the list's scrolling and clicks, and the form's focus, switches and warning.
#include "PaneFixture.h"
#include "Features/Ftp/Ftp.h"
#include "MemorySecretStore.h"
#include "Theme/ColorTheme.h"
#include "Views/Ftp/FtpConnectPromptView.h"
#include "Views/ModalBox.h"
#include "Views/OverlayHost.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window with an overlay host that knows only the FTP prompt. Tests drive the prompt through
// ftp(), the host builds the view through the registered factory, and view() fetches whatever is
// shown.
struct PromptWindow : PaneFixture {
    explicit PromptWindow(QSize size = QSize(900, 600))
    {
        // Replaced before any prompt opens, so the tests work with a store of their own.
        state->ftp().setSecretStore(std::make_shared<MemorySecretStore>());
        window.resize(size);
        host = new OverlayHost(*state, &window);
        host->setGeometry(window.rect());
        host->registerOverlay({OverlaySlot::ftpConnectPrompt,
                               [](AppState &s, QWidget *p) -> QWidget * { return new FtpConnectPromptView(s, p); }, {}});
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // The theme and the font size reach beyond this fixture, so both go back to fixed values for
    // the next test. The state is still alive here because the base is destroyed last.
    ~PromptWindow()
    {
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        state->setUiFontSize(13);
    }
    Ftp &ftp() { return state->ftp(); }
    // Lets pending events run first, so that the host has caught up with the state. Gives null
    // when no prompt is shown, and should be called again after the state changes.
    FtpConnectPromptView *view()
    {
        processPendingEvents();
        return qobject_cast<FtpConnectPromptView *>(host->currentOverlay());
    }
    void keepProfiles(int count)
    {
        QList<FTPConnectionProfile> profiles;
        for (int i = 0; i < count; ++i) {
            FTPConnectionProfile p;
            p.id = QUuid::createUuid();
            // Numbered with two digits and made long on purpose: 7 + 6 * 15 + 7 = 104 characters,
            // to strain the width of a list row.
            p.host = QStringLiteral("host%1.").arg(i, 2, 10, QLatin1Char('0')) + QString("very-long-name.").repeated(6) + "example";
            p.user = "user";
            p.initialPath = "/pub";
            profiles << p;
        }
        ftp().ftpProfiles = profiles;
        ftp().storeFtpProfiles();
    }
    QLineEdit *focusedField()
    {
        for (int row = 0; row < FtpConnectPromptView::formRows; ++row) {
            // Rows without a text field give null and are skipped, so null as the result means
            // that no text field has the focus.
            if (view()->field(row) && view()->field(row)->hasFocus())
                return view()->field(row);
        }
        return nullptr;
    }

    QWidget window;
    OverlayHost *host = nullptr;
};

// Everything drawn lies inside the box, and the box inside the window.
void expectInside(PromptWindow &w, FtpConnectPromptView *view)
{
    // The box is placed in the host's coordinates, while the fields below are placed in the box's
    // own.
    const QRect box = view->geometry();
    EXPECT_TRUE(w.host->rect().contains(box)) << "box " << box.height() << " in " << w.host->height();
    for (int row = 0; row < FtpConnectPromptView::formRows; ++row) {
        if (QLineEdit *field = view->field(row); field && field->isVisible()) {
            EXPECT_TRUE(view->rect().contains(field->geometry())) << "row " << row;
        }
    }
    const QFontMetrics metrics(DOSTheme::font());
    // A line may use the box's width less the inset on both sides.
    for (const QString &line : view->warningLines())
        EXPECT_LE(metrics.horizontalAdvance(line), view->width() - 2 * ModalBox::inset) << line.toStdString();
    // Grabbing paints the whole box, so the drawing code runs for every combination tested.
    EXPECT_FALSE(view->grab().isNull());
}

} // namespace

TEST(FtpConnectPromptView, BothFacesFitAtTheLargestSizeInEveryTheme)
{
    PromptWindow w;
    w.keepProfiles(30);
    const double largest = DOSTheme::fontSizeChoices().last();
    for (ColorTheme theme : {ColorTheme::retro, ColorTheme::dark, ColorTheme::light}) {
        for (AppLanguage language : {AppLanguage::english, AppLanguage::german, AppLanguage::japanese}) {
            // Theme and language share one number: 21 means theme 2 with language 1.
            SCOPED_TRACE(int(theme) * 10 + int(language));
            DOSTheme::setCurrentTheme(theme);
            w.state->setAppLanguage(language);
            w.state->setUiFontSize(largest);
            // Opened after the theme, language and size are set, so the view is laid out with all
            // three.
            w.ftp().beginFtpConnectPrompt();
            FtpConnectPromptView *view = w.view();
            ASSERT_TRUE(view);
            EXPECT_EQ(view->width(), FtpConnectPromptView::boxWidth);
            // Thirty profiles must not make the list grow past its limit; the rest is reached by
            // scrolling.
            EXPECT_LE(view->listArea().height(), 280);
            expectInside(w, view);
            const QImage list = view->grab().toImage();
            EXPECT_EQ(list.pixelColor(view->width() / 2, 4).rgb(),
                      FtpConnectPromptView::color(FtpConnectPromptView::Role::background).rgb());

            w.ftp().openFtpForm();
            // Four copies of 62 characters make 248, far more than two lines hold, so the view has
            // to cut the text.
            w.ftp().ftpConnectWarning = QString("A warning long enough to need more than two lines of the box. ").repeated(4);
            view = w.view();
            ASSERT_TRUE(view);
            EXPECT_EQ(view->warningLines().size(), 2);
            expectInside(w, view);
            // Closed at the end of each round, so the next one starts from the list again and not
            // from the form.
            w.ftp().endFtpConnectPrompt();
        }
    }
}

TEST(FtpConnectPromptView, AShortWindowShrinksTheListNotTheBox)
{
    // The window is lower than the 280 pixels a list may take, so the list has to give way.
    PromptWindow w(QSize(700, 220));
    w.keepProfiles(12);
    w.state->setUiFontSize(DOSTheme::fontSizeChoices().last());
    w.ftp().beginFtpConnectPrompt();
    FtpConnectPromptView *view = w.view();
    ASSERT_TRUE(view);
    EXPECT_LE(view->height(), w.host->height());
    EXPECT_LT(view->listArea().bottom(), view->height());
}

TEST(FtpConnectPromptView, ListScrollsToTheSelectionAndClicksSelectThenOpen)
{
    PromptWindow w;
    w.keepProfiles(20);
    w.ftp().beginFtpConnectPrompt();
    FtpConnectPromptView *view = w.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->scrollOffset(), 0) << "the list opens at its top";

    w.ftp().moveFtpSelection(-1); // the new row, at the bottom
    view = w.view();
    const QRect area = view->listArea();
    // The profiles take rows 0 to 19, so the row for a new one is 20.
    const QRect newRow = view->listRowRect(20);
    EXPECT_TRUE(area.contains(newRow.center())) << "the newly selected row is brought into view";

    // Row 19 sits just above the new row and is measured after the scrolling, so the click lands
    // on its present place.
    const QRect first = view->listRowRect(19);
    QTest::mouseClick(view, Qt::LeftButton, {}, first.center());
    EXPECT_EQ(w.ftp().ftpEditingID.get(), w.ftp().ftpProfiles->at(19).id) << "a first click only selects";
    EXPECT_FALSE(w.ftp().ftpFormOpen);
    // The rectangle is asked for again, because selecting a row may have moved the list.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->listRowRect(19).center());
    EXPECT_TRUE(w.ftp().ftpFormOpen) << "a click on the selected row opens the form";
}

TEST(FtpConnectPromptView, FormFocusFollowsTheRowAndEditsClearTheWarning)
{
    PromptWindow w;
    w.ftp().beginFtpConnectPrompt();
    w.ftp().openFtpForm();
    FtpConnectPromptView *view = w.view();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return w.focusedField() == view->field(0); }));

    w.ftp().moveFtpFormField(4);
    ASSERT_TRUE(waitUntil([&] { return w.focusedField() == nullptr; })) << "a switch row takes the caret away";
    // 0 + 4 was a switch row, and 4 + 2 = 6 is a text field again, so the caret comes back.
    w.ftp().moveFtpFormField(2);
    ASSERT_TRUE(waitUntil([&] { return w.focusedField() == view->field(6); }));

    // The other direction: here the focus moves first and the state has to follow.
    view->field(1)->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return w.ftp().ftpFormField == 1; })) << "focusing the port highlights its row";

    w.ftp().ftpConnectWarning = "warning";
    // The typed text must reach the state, and the same edit must clear the warning.
    QTest::keyClicks(view->field(0), "h");
    EXPECT_EQ(w.ftp().ftpHostText.get(), "h");
    EXPECT_TRUE(w.ftp().ftpConnectWarning->isEmpty());

    // Set again because the edit above cleared it. Fetching the view afterwards lets the layout
    // settle before a row is measured.
    w.ftp().ftpConnectWarning = "warning";
    view = w.view();
    const bool before = w.ftp().ftpUsePassive;
    // One click on a switch row both moves the highlight there and flips the switch.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->formRowRect(5).center());
    EXPECT_EQ(w.ftp().ftpFormField.get(), 5);
    EXPECT_NE(w.ftp().ftpUsePassive.get(), before);
    EXPECT_TRUE(w.ftp().ftpConnectWarning->isEmpty());
    EXPECT_EQ(view->field(3)->echoMode(), QLineEdit::Password);
}
