// The prompt box frame and the sort picker box, shown over a backdrop.
#include "AppStateFixture.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBackdrop.h"
#include "Views/ModalBox.h"
#include "Views/PromptBox.h"
#include "Views/SortPickerView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The window is a member while the state belongs to the base, so the window and the backdrop in it
// are destroyed before the state.
class Overlays : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        window.resize(900, 600);
        // Made before show(), because a child added to a window that is already shown stays
        // hidden. The window owns and deletes it.
        backdrop = new ModalBackdrop(ModalPalette::overlayBackdropOpacity, &window);
        window.show();
        // hasFocus() is true only in the active window, so without this the wait for the field's
        // focus would time out.
        QApplication::setActiveWindow(&window);
    }

    QWidget window;
    ModalBackdrop *backdrop = nullptr;
};

} // namespace

TEST_F(Overlays, PromptFieldTakesTheFocusEditsConfirmsAndTheBackdropEnds)
{
    QString text = "old.txt";
    QString label = "To:";
    int confirmed = 0, ended = 0;
    PromptBox::Binding binding{
        [&] { return PromptBoxContent{"RENAME", {"From: old.txt"}, label, "new name", "", "hint"}; },
        [&] { return text; },
        [&](const QString &t) { text = t; },
        [&] { ++confirmed; },
    };
    auto *box = new PromptBox(*state, binding, PromptBox::standardWidth, nullptr);
    backdrop->setBox(box);
    backdrop->setBackdropAction([&] { ++ended; });

    EXPECT_EQ(box->field()->text(), "old.txt");
    EXPECT_FALSE(box->field()->hasFocus()) << "the focus comes one turn later";
    ASSERT_TRUE(waitUntil([&] { return box->field()->hasFocus(); }));

    // The typed character is appended because nothing is selected: with "old.txt" preselected the
    // text would have become just "2".
    QTest::keyClicks(box->field(), "2");
    EXPECT_EQ(text, "old.txt2");
    QTest::keyClick(box->field(), Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);

    // The state changed the text: the field follows on the next change.
    text = "other";
    state->markChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->field()->text(), "other");

    // A long label: the field gives way, the box keeps its width.
    label = QString("Label ").repeated(30);
    // sync() has to read the 180-character label and lay the box out at once, as no events are
    // processed before the checks.
    box->sync();
    EXPECT_EQ(box->width(), PromptBox::standardWidth);
    EXPECT_LE(box->field()->geometry().right(), box->width());
    EXPECT_GT(box->field()->width(), 0);

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(ended, 0) << "a click inside the box does not reach the backdrop";
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(ended, 1);
}

TEST_F(Overlays, SortPickerHighlightsTheSelectionAndChecksThePanesOrder)
{
    auto *picker = new SortPickerView(*state, nullptr);
    backdrop->setBox(picker);
    // Set after the picker was built: the highlight must follow the state, and the event loop
    // needs a turn to deliver the change.
    state->sortPickerSelection = 2;
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->width(), SortPickerView::boxWidth);
    EXPECT_EQ(picker->geometry().center(), window.rect().center());

    const QImage image = picker->grab().toImage();
    const QRect sizeRow = picker->entryRect(2);
    const QRect nameRow = picker->entryRect(0);
    // The sample is taken one line above the row's last line, under the text, where the plain row
    // colour shows. Entry 0 is not selected and keeps the box colour.
    EXPECT_EQ(image.pixel(sizeRow.center().x(), sizeRow.bottom() - 1), ModalPalette::selectionBackground().rgb());
    EXPECT_EQ(image.pixel(nameRow.center().x(), nameRow.bottom() - 1), ModalPalette::boxBackground().rgb());
    // QRect::bottom() is the last line inside the row: a row 20 high at 0 ends at 19, and the next
    // starts at 20.
    EXPECT_EQ(nameRow.bottom() + 1, picker->entryRect(1).top()) << "rows touch: every point of a row takes clicks";
}

// The box keeps its width; the hint wraps instead of losing its end ("Esc: cl…").
TEST_F(Overlays, SortPickerHintWrapsInEveryLanguageAndSize)
{
    const int inner = SortPickerView::boxWidth - 2 * 12;
    for (AppLanguage language : {AppLanguage::english, AppLanguage::german, AppLanguage::japanese}) {
        for (double size : {13.0, 16.0, 18.0}) {
            SCOPED_TRACE(AppLanguages::rawValue(language).toStdString() + " " + std::to_string(int(size)));
            state->setAppLanguage(language);
            state->setUiFontSize(size);
            SortPickerView picker(*state, nullptr);
            picker.resize(SortPickerView::boxWidth, picker.heightForWidth(SortPickerView::boxWidth));
            const QStringList lines = picker.shownHintLines();
            QString shown = lines.join(QString());
            QString hint = state->localized("prompt.sort_hint");
            // Wrapping drops the space at a break: "Esc: close" split there joins to "Esc:close".
            // Comparing without spaces still catches a lost letter.
            EXPECT_EQ(shown.remove(' '), hint.remove(' '));
            const QFontMetrics metrics(DOSTheme::font());
            for (const QString &line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), inner) << line.toStdString();
            // The first line below entry 2, plus 1 and 6: a row ending at 99 puts the hint at 107,
            // and three lines of 20 then need a height of 167.
            const int hintTop = picker.entryRect(2).bottom() + 1 + 1 + 6;
            EXPECT_GE(picker.height(), hintTop + int(lines.size()) * ModalBox::lineHeight(DOSTheme::font()));
        }
    }
    // The size also reaches DOSTheme::font(), which is not part of this state, so the 18 of the
    // last round would carry over to later tests.
    state->setUiFontSize(13);
}
