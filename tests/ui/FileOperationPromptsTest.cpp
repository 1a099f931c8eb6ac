// The prompts of rename, create and wildcard tagging as widgets, and the real window driven by
// its keys.
#include "Features/FileOperations/FileOperations.h"
#include "Models/AppState.h"
#include "AppStateFixture.h"
#include "ScopedEnv.h"
#include "Theme/ColorTheme.h"
#include "Views/FileOperations/NamePromptViews.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int leftRowOf(const AppState &state, const QString &name)
{
    const QList<FileEntry> shown = state.displayedEntries(PaneSide::left);
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].name == name)
            return i;
    return -1;
}

class Prompts : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        dir.file("a.txt", "a");
        dir.folder("sub");
        state->refreshAllFilers(false);
        state->setSelection(rowOf("a.txt"), PaneSide::left, true);
    }
    void TearDown() override { DOSTheme::setCurrentTheme(ColorTheme::retro); }
    int rowOf(const QString &name) const { return leftRowOf(*state, name); }
    FileOperations &ops() { return state->fileOperations(); }
    // Shows the box as the window shows it and waits until its field has the keyboard.
    template <typename Box>
    Box *show()
    {
        auto *box = new Box(*state, &window);
        window.resize(700, 500);
        window.show();
        QApplication::setActiveWindow(&window);
        box->show();
        if (auto *prompt = qobject_cast<PromptBox *>(box)) {
            EXPECT_TRUE(waitUntil([prompt] { return prompt->field()->hasFocus(); }));
        }
        return box;
    }

    QWidget window;
};

} // namespace

TEST_F(Prompts, RenameFieldStartsWithTheNameAndReturnRenames)
{
    ops().beginRenamePrompt();
    auto *box = show<RenamePromptView>();
    QLineEdit *field = box->field();
    EXPECT_EQ(field->text(), "a.txt");
    EXPECT_EQ(field->placeholderText(), "new name");
    field->selectAll();
    QTest::keyClicks(field, "renamed.txt");
    EXPECT_EQ(ops().renameName.get(), "renamed.txt");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(ops().isRenamePromptOpen);
    EXPECT_TRUE(dir.exists("renamed.txt"));
    EXPECT_FALSE(dir.exists("a.txt"));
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
        delete box;
    }
    EXPECT_TRUE(dir.exists("new.txt"));
    EXPECT_TRUE(dir.exists("new folder"));

    ops().beginWildcardTagPrompt();
    auto *wild = show<WildcardTagPromptView>();
    EXPECT_EQ(wild->field()->text(), "*.*");
    wild->field()->selectAll();
    QTest::keyClicks(wild->field(), "A.*");
    QTest::keyClick(wild->field(), Qt::Key_Return);
    EXPECT_EQ(state->tags(PaneSide::left), QSet<QString>{dir("a.txt")});
}

namespace {

// The program's own window on a fixture folder, with the Trash in a temporary home.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.file("a.txt", "a");
        dir.file("keep", "k");
        settings.store().set("startupDirectory", dir.path());
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        app = std::make_unique<QuorinApp>();
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
        ASSERT_TRUE(waitUntil([this] { return rowOf("a.txt") >= 0; }));
        state().setSelection(rowOf("keep"), PaneSide::left, true);
    }
    void TearDown() override
    {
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
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Backspace);
    type("a.*");
    key(Qt::Key_Return);
    ASSERT_EQ(state().tags(PaneSide::left), QSet<QString>{dir("a.txt")});
    ASSERT_TRUE(waitUntil([this] { return overlay() == nullptr || !overlay()->isVisible(); }));

    key(Qt::Key_D);
    ASSERT_TRUE(state().activeDosDialog().has_value());
    EXPECT_EQ(state().activeDosDialog()->title, "DELETE FILE(S)");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return !state().isTransferring() && rowOf("a.txt") < 0; }, 10000));
    EXPECT_TRUE(trash.holds("a.txt"));
    EXPECT_TRUE(dir.exists("keep")) << "the cursor file was not taken: the tag was";
    EXPECT_FALSE(state().errorMessage->has_value());
}
