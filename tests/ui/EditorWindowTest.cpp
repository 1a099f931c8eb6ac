// The editor in widgets: its text view keeps a file's own line breaks and characters through
// typing, the pane shows the live or the parked editor, and the real window opens a file with
// E, takes typing and saves it with Ctrl+S in the file's encoding.
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "PaneFixture.h"
#include "RunningQuorin.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneHeader.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/EditorTextView.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"
#include "HangBound.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, HangBound::milliseconds);
}

} // namespace

// Typing reports the whole text in the buffer's own line breaks, with its no-break spaces; the
// caret stays where the typing put it.
TEST(EditorTextView, TypingKeepsLineBreaksAndCharacters)
{
    QStringList reported;
    EditorTextView view([&](const QString &text) { reported << text; }, {});
    view.resize(300, 200);
    view.show();
    struct Row {
        QString text;
        QString afterTyping;
    };
    const Row rows[] = {
        {"one\r\ntwo\r\n", "one\r\ntwo\r\nx\r\n"},
        {"one\rtwo", "one\rtwox\r"},
        // Lines the typing did not touch keep their own breaks.
        {"one\r\ntwo\nthree", "one\r\ntwo\nthreex\r\n"},
        {QString::fromUtf8("no\xC2\xA0" "break\n"), QString::fromUtf8("no\xC2\xA0" "break\nx\n")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        reported.clear();
        view.showText(row.text, 13);
        EXPECT_TRUE(reported.isEmpty()) << "the program's own text is no edit";
        EXPECT_EQ(view.textCursor().position(), 0) << "a new text shows from its start";
        view.moveCursor(QTextCursor::End);
        QTest::keyClick(&view, 'x');
        QTest::keyClick(&view, Qt::Key_Return);
        ASSERT_EQ(reported.size(), 2);
        EXPECT_EQ(reported.last(), row.afterTyping);
        const int caret = view.textCursor().position();
        // The state echoes the edit back: nothing moves.
        view.showText(reported.last(), 13);
        EXPECT_EQ(view.textCursor().position(), caret);
        EXPECT_EQ(reported.size(), 2);
    }
}

// Page keys scroll a page less one line, never past either end, and take the caret along to
// the first (up) or last (down) line in view.
TEST(EditorTextView, PagesKeepALineAndTakeTheCaret)
{
    EditorTextView view([](const QString &) {}, {});
    view.resize(300, 200);
    view.show();
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QString::number(i);
    view.showText(lines.join('\n'), 13);
    processPendingEvents();
    QScrollBar *bar = view.verticalScrollBar();
    const auto caretLine = [&] { return view.textCursor().blockNumber(); };

    QTest::keyClick(&view, Qt::Key_PageDown);
    const int page = bar->value();
    ASSERT_GT(page, 1);
    // The old page's last line is the new top line; the caret is on the last line wholly in view.
    EXPECT_EQ(caretLine(), 2 * page);
    EXPECT_LE(view.cursorRect().bottom(), view.viewport()->height());
    EXPECT_GT(view.cursorRect().bottom() + view.cursorRect().height(), view.viewport()->height());
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(caretLine(), 0) << "the first line in view";
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0) << "nothing above the top";

    for (int i = 0; i < 60; ++i)
        QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->maximum()) << "nothing past the end";
    EXPECT_EQ(caretLine(), 99);
}

TEST(EditorPane, ShowsTheLiveOrTheParkedEditor)
{
    PaneFixture f;
    f.listBothPanes();
    AppState &state = *f.state;
    Editor &editor = state.editor();
    EditorPaneView left(state, PaneSide::left), right(state, PaneSide::right);
    state.setFocusedSide(PaneSide::left);
    editor.openEditor(f.dir("a.txt"));
    editor.updateEditorText("a changed");
    state.setFocusedSide(PaneSide::right);
    editor.openEditor(f.dir("b.txt"));
    processPendingEvents();

    EXPECT_TRUE(right.editorText()->isVisibleTo(&right));
    EXPECT_EQ(right.editorText()->toPlainText(), "bb");
    EXPECT_FALSE(left.editorText()->isVisibleTo(&left));
    ASSERT_TRUE(left.parkedEditorText()->isVisibleTo(&left));
    EXPECT_EQ(left.parkedEditorText()->toPlainText(), "a changed");
    EXPECT_TRUE(left.parkedEditorText()->isReadOnly());
    EXPECT_EQ(left.header()->presentedHeaderPath(), f.dir("a.txt"));

    // A click into the parked text makes it the live editor again, with its changes.
    QTest::mouseClick(left.parkedEditorText()->viewport(), Qt::LeftButton);
    processPendingEvents();
    EXPECT_EQ(state.focusedSide(), PaneSide::left);
    EXPECT_TRUE(left.editorText()->isVisibleTo(&left));
    EXPECT_EQ(left.editorText()->toPlainText(), "a changed");
    EXPECT_TRUE(editor.isDirty.get());
    EXPECT_EQ(right.parkedEditorText()->toPlainText(), "bb");
}

namespace {

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = startQuorin(settings, dir.path());
    }
    void TearDown() override
    {
        endQuorin(app);
    }
    AppState &state() { return app->state(); }
    QWindow *window() { return app->window().windowHandle(); }
    EditorPaneView *editorPane()
    {
        return qobject_cast<EditorPaneView *>(app->window().rootView()->pane(PaneSide::right));
    }
    void cursorOn(const QString &name) { ::cursorOn(state(), name); }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<QuorinApp> app;
};

} // namespace

TEST_F(EditorWindow, EditsAFileAndSavesItInItsEncoding)
{
    // UTF-16 with its byte-order mark and CRLF line breaks.
    const QByteArray original("\xFF\xFE" "a\0b\0c\0\r\0\n\0", 12);
    dir.file("notes.txt", original);
    state().refreshAllFilers(false);
    ASSERT_TRUE(waitFor([&] { return !state().displayedEntries(PaneSide::left).isEmpty(); }));
    cursorOn("notes.txt");

    QTest::keyClick(window(), Qt::Key_E);
    ASSERT_TRUE(waitFor([&] {
        EditorPaneView *pane = editorPane();
        return pane && pane->editorText()->isVisible() && pane->editorText()->hasFocus();
    }));
    EXPECT_EQ(state().editor().textEncodingLabel.get(), "UTF-16 LE");
    EXPECT_EQ(editorPane()->header()->leadingPieces().value(0).text, "EDITOR");

    for (char c : {'H', 'i', ' '})
        QTest::keyClick(window(), c);
    ASSERT_TRUE(waitFor([&] { return state().editor().isDirty.get(); }));
    EXPECT_EQ(state().editor().editorText.get(), "Hi abc\r\n");

    QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !state().editor().isDirty.get(); }));
    EXPECT_EQ(dir.read("notes.txt"), QByteArray("\xFF\xFE" "H\0i\0 \0a\0b\0c\0\r\0\n\0", 18));

    // Esc goes back to the viewer at once: nothing is unsaved.
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return state().rightMode.get() == RightPaneMode::viewer; }));
    EXPECT_FALSE(state().activeDosDialog().has_value());
}
