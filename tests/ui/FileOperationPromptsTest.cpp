// The prompts of delete, rename, create, wildcard tagging and attributes as widgets, and the real
// window driven by its keys.
#include "AppStateFixture.h"
#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "ScopedEnv.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/FileOperations/AttributePromptView.h"
#include "Views/FileOperations/NamePromptViews.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"
#include "HangBound.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr ColorTheme allThemes[] = {ColorTheme::retro, ColorTheme::dark, ColorTheme::light};

// Gives the row of the first entry with this name in the left pane, or -1 when it is not listed.
// Waits use the sign: a row of 0 or more means the file has appeared, a negative one that it has
// gone.
int leftRowOf(const AppState &state, const QString &name)
{
    const QList<FileEntry> shown = state.displayedEntries(PaneSide::left);
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].name == name)
            return i;
    return -1;
}

// The boxes are children of the window, and the window is destroyed before the state in the base
// class, so no box outlives the state it refers to.
class Prompts : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        dir.file("a.txt", "a");
        dir.folder("sub");
        // The listing must follow the making of the files, since the cursor is set by row and the
        // row is looked up straight afterwards, without waiting.
        state->refreshAllFilers(false);
        state->setSelection(rowOf("a.txt"), PaneSide::left, true);
    }
    // The theme is process-wide and one test ends on another one, so it is put back for whatever
    // runs next.
    void TearDown() override { DOSTheme::setCurrentTheme(ColorTheme::retro); }
    int rowOf(const QString &name) const { return leftRowOf(*state, name); }
    FileOperations &ops() { return state->fileOperations(); }
    // Shows the box as the window shows it and waits until its field has the keyboard.
    template <typename Box>
    Box *show()
    {
        // The window owns the box. A test that shows several boxes deletes each one before the
        // next or keeps it alive until the window goes.
        auto *box = new Box(*state, &window);
        window.resize(700, 500);
        window.show();
        // A field gets the keyboard only in an active window, so the window is activated before
        // the wait for focus.
        QApplication::setActiveWindow(&window);
        box->show();
        // A box that is no PromptBox has no such field and is returned without waiting. The check
        // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        if (auto *prompt = qobject_cast<PromptBox *>(box)) {
            EXPECT_TRUE(waitUntil([prompt] { return prompt->field()->hasFocus(); }));
        }
        return box;
    }

    QWidget window;
};

// Draws the whole widget for a single pixel; tests that read several pixels grab one image
// instead.
QColor pixel(QWidget *widget, QPoint at)
{
    return QColor(widget->grab().toImage().pixel(at));
}

} // namespace

TEST_F(Prompts, RenameFieldStartsWithTheNameAndReturnRenames)
{
    // The prompt is opened in the state first, because the view takes its starting text from
    // there.
    ops().beginRenamePrompt();
    auto *box = show<RenamePromptView>();
    QLineEdit *field = box->field();
    EXPECT_EQ(field->text(), "a.txt");
    EXPECT_EQ(field->placeholderText(), "new name");
    field->selectAll();
    QTest::keyClicks(field, "renamed.txt");
    // Typing reaches the state with each key, before Return is pressed.
    EXPECT_EQ(ops().renameName.get(), "renamed.txt");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(ops().isRenamePromptOpen);
    EXPECT_TRUE(dir.exists("renamed.txt"));
    EXPECT_FALSE(dir.exists("a.txt"));
}

TEST_F(Prompts, ZipNameFieldWarnsUntilTheNextKeyAndReturnCompresses)
{
    Archives &archives = state->archives();
    // Each reading of this clock is 10 later than the one before, so the time measured does not
    // depend on how fast the test runs.
    state->setTransferClock([now = 0.0]() mutable { return now += 10; });
    archives.requestZipCompress();
    auto *box = show<ZipNamePromptView>();
    QLineEdit *field = box->field();
    EXPECT_EQ(field->text(), "a.txt.zip");
    const int plainHeight = box->heightForWidth(PromptBox::standardWidth);
    field->selectAll();
    // The slash makes the name invalid: Return must leave the prompt open and set a warning.
    QTest::keyClicks(field, "a/b");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(archives.isZipNamePromptOpen);
    EXPECT_EQ(archives.zipNameWarning.get(), state->localized("zip.invalid"));
    // The warning is in the state at once, but the box grows only when the change has reached the
    // view, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return box->heightForWidth(PromptBox::standardWidth) > plainHeight; }));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(archives.zipNameWarning->isEmpty());
    field->selectAll();
    // The name is typed without an extension, and the archive still ends up as packed.zip.
    QTest::keyClicks(field, "packed");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(archives.isZipNamePromptOpen);
    // Return only starts the compression; the archive is looked for once it has finished.
    EXPECT_TRUE(waitUntil([&] { return !archives.isCompressingZip; }));
    EXPECT_TRUE(dir.exists("packed.zip"));
}

TEST_F(Prompts, CreateAndWildcardFieldsFollowTheirKindAndPattern)
{
    for (CreateItemKind kind : {CreateItemKind::folder, CreateItemKind::file}) {
        ops().beginCreateItemPrompt(kind);
        auto *box = show<CreateItemPromptView>();
        EXPECT_EQ(box->field()->text(), "");
        EXPECT_EQ(box->field()->placeholderText(), kind == CreateItemKind::file ? "file name" : "folder name");
        QTest::keyClicks(box->field(), kind == CreateItemKind::file ? "new.txt" : "new folder");
        QTest::keyClick(box->field(), Qt::Key_Return);
        EXPECT_FALSE(ops().isCreateItemPromptOpen());
        // Without this the old box would live on in the window beside the next one, both following
        // the same state.
        delete box;
    }
    EXPECT_TRUE(dir.exists("new.txt"));
    EXPECT_TRUE(dir.exists("new folder"));

    ops().beginWildcardTagPrompt();
    auto *wild = show<WildcardTagPromptView>();
    EXPECT_EQ(wild->field()->text(), "*.*");
    wild->field()->selectAll();
    // The capital letter shows that the pattern ignores case: "A.*" tags a.txt. Tags are full
    // paths, not names.
    QTest::keyClicks(wild->field(), "A.*");
    QTest::keyClick(wild->field(), Qt::Key_Return);
    EXPECT_EQ(state->tags(PaneSide::left), QSet<QString>{dir("a.txt")});
}

TEST_F(Prompts, AttributeBoxDrawsTheCursorAndTheFocusBandInEveryTheme)
{
    ops().beginAttributePrompt();
    ASSERT_TRUE(ops().isAttributePromptOpen);
    auto *box = show<AttributePromptView>();
    EXPECT_EQ(box->width(), AttributePromptView::boxWidth);
    for (ColorTheme theme : allThemes) {
        SCOPED_TRACE(ColorThemes::rawValue(theme).toStdString());
        DOSTheme::setCurrentTheme(theme);
        // The cursor is moved to the third character so that the first one of the same row shows
        // the band alone.
        ops().attributeFieldCursorIndex = 2;
        QCoreApplication::processEvents();
        const QImage image = box->grab().toImage();
        const auto at = [&](QPoint p) { return QColor(image.pixel(p)).rgb(); };
        // The block under the cursor in the focused row; the band behind the rest of that row;
        // nothing behind the other rows.
        EXPECT_EQ(at(box->characterRect(0, 2).topLeft() + QPoint(1, 1)), ModalPalette::bodyText().rgb());
        QColor band = ModalPalette::selectionBackground();
        const QColor background = ModalPalette::boxBackground();
        // The band is 35 percent selection colour over 65 percent background: a channel of 200
        // over one of 100 gives 70 + 65 = 135. Drawing may round differently, so the comparison
        // allows 2.
        const auto mix = [&](int a, int b) { return qRound(a * 0.35 + b * 0.65); };
        const QColor expectedBand(mix(band.red(), background.red()), mix(band.green(), background.green()),
                                  mix(band.blue(), background.blue()));
        const QColor drawnBand(at(box->characterRect(0, 0).topLeft() + QPoint(1, 1)));
        EXPECT_NEAR(drawnBand.red(), expectedBand.red(), 2);
        EXPECT_NEAR(drawnBand.blue(), expectedBand.blue(), 2);
        EXPECT_EQ(at(box->characterRect(1, 2).topLeft() + QPoint(1, 1)), background.rgb()) << "only the focused row";
    }

    // Down moves band and cursor to the date row, on its first character.
    state->handleKeyEvent(KeyInput::fromQt(Qt::Key_Down, Qt::NoModifier, QString()));
    QCoreApplication::processEvents();
    EXPECT_EQ(pixel(box, box->characterRect(1, 0).topLeft() + QPoint(1, 1)).rgb(), ModalPalette::bodyText().rgb());
    EXPECT_EQ(pixel(box, box->characterRect(0, 0).topLeft() + QPoint(1, 1)).rgb(), ModalPalette::boxBackground().rgb());

    // A long name wraps onto more lines inside the same width.
    const int oneLine = box->heightForWidth(AttributePromptView::boxWidth);
    // The name is 124 characters long. The height is asked for right after, with no events
    // processed, so it has to be worked out from the current text.
    ops().attributeTargetSummary = QString("long-name-").repeated(12) + ".txt";
    EXPECT_GT(box->heightForWidth(AttributePromptView::boxWidth), oneLine);
    EXPECT_EQ(box->width(), AttributePromptView::boxWidth);
}

namespace {

// The program's own window on a fixture folder, with the Trash in a temporary home.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.file("a.txt", "a");
        dir.file("keep", "k");
        // The start folder has to be in the settings before the program is built, as it is read on
        // starting.
        settings.store().set("startupDirectory", dir.path());
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        app = std::make_unique<QuorinApp>();
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window(), HangBound::milliseconds));
        // The listing arrives some time after the window, and without it there is no row to
        // select.
        ASSERT_TRUE(waitUntil([this] { return rowOf("a.txt") >= 0; }));
        // The cursor waits on "keep", so a command that took the cursor file instead of the tagged
        // one would be noticed.
        state().setSelection(rowOf("keep"), PaneSide::left, true);
    }
    void TearDown() override
    {
        // The program ends while its settings, its folder and the temporary Trash still exist;
        // they are destroyed only after this.
        app.reset();
        DOSTheme::setCurrentTheme(ColorTheme::retro);
    }
    AppState &state() { return app->state(); }
    int rowOf(const QString &name) { return leftRowOf(state(), name); }
    // A key as the window system delivers it: the key monitor sees it first.
    void key(Qt::Key k) { QTest::keyClick(app->window().windowHandle(), k); }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(app->window().windowHandle(), *c);
    }
    // Null while nothing is shown. The overlay changes as prompts open and close, so it is asked
    // for anew each time.
    QWidget *overlay() { return app->window().rootView()->overlayHost()->currentOverlay(); }

    ScopedTrashHome trash;
    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

} // namespace

TEST_F(RealWindow, YTagsByPatternAndDSendsTheFileToTheTrash)
{
    key(Qt::Key_Y);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<WildcardTagPromptView *>(overlay()) != nullptr; }));
    auto *prompt = qobject_cast<WildcardTagPromptView *>(overlay());
    ASSERT_TRUE(waitUntil([prompt] { return prompt->field()->hasFocus(); }));
    // Three presses remove the "*.*" the field starts with.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Backspace);
    type("a.*");
    key(Qt::Key_Return);
    ASSERT_EQ(state().tags(PaneSide::left), QSet<QString>{dir("a.txt")});
    // The prompt must be gone before the next key, or D could be typed into its field.
    ASSERT_TRUE(waitUntil([this] { return overlay() == nullptr || !overlay()->isVisible(); }));

    key(Qt::Key_D);
    ASSERT_TRUE(state().activeDosDialog().has_value());
    EXPECT_EQ(state().activeDosDialog()->title, "DELETE FILE(S)");
    key(Qt::Key_Return);
    // The end of the transfer alone is not enough: the pane must also have dropped the file from
    // its listing.
    ASSERT_TRUE(waitUntil([this] { return !state().isTransferring() && rowOf("a.txt") < 0; }));
    EXPECT_TRUE(trash.holds("a.txt"));
    EXPECT_TRUE(dir.exists("keep")) << "the cursor file was not taken: the tag was";
    EXPECT_FALSE(state().errorMessage->has_value());
}

TEST_F(RealWindow, AOpensTheAttributeBoxInEveryTheme)
{
    state().setSelection(rowOf("a.txt"), PaneSide::left, true);
    key(Qt::Key_A);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<AttributePromptView *>(overlay()) != nullptr; }));
    auto *box = qobject_cast<AttributePromptView *>(overlay());
    for (ColorTheme theme : allThemes) {
        SCOPED_TRACE(ColorThemes::rawValue(theme).toStdString());
        // The theme is changed through the state, as in the running program, while the box stays
        // open.
        state().setColorTheme(theme);
        QCoreApplication::processEvents();
        const QImage image = box->grab().toImage();
        // The Old column shows the mode as read; the New column's cursor block sits on its first
        // character.
        EXPECT_EQ(state().fileOperations().attributeOldMode.get(), state().fileOperations().attributeNewMode.get());
        EXPECT_EQ(QColor(image.pixel(box->characterRect(0, 0).topLeft() + QPoint(1, 1))).rgb(), ModalPalette::bodyText().rgb());
        EXPECT_EQ(QColor(image.pixel(3, box->height() / 2)).rgb(), ModalPalette::boxBackground().rgb());
    }
    key(Qt::Key_Escape);
    EXPECT_FALSE(state().fileOperations().isAttributePromptOpen);
}
