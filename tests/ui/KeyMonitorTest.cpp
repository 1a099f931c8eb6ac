// Real key events through the application filter: consumed keys stop there and fire no menu
// shortcut, every other key reaches the focused widget, and the widgets' keyboard facts (text
// focus, input-method composition, Fn) reach the routing.
#include "Features/FileOperations/FileOperations.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "app/KeyMonitor.h"
#include "HangBound.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Stands in for a file pane: takes the keyboard and records the keys that reach it (modifier
// keys always do).
class KeyRecorder : public QWidget {
public:
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Control)
            keys << event->key();
    }
};

class MonitoredWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("alpha");
        for (const char *name : {"a.txt", "b.txt"})
            dir.file(name, "x");
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->refreshAllFilers(false);

        auto *central = new QWidget;
        auto *column = new QVBoxLayout(central);
        column->addWidget(pane = new KeyRecorder);
        column->addWidget(field = new QLineEdit);
        column->addWidget(text = new QPlainTextEdit);
        window.setCentralWidget(central);
        QMenu *menu = window.menuBar()->addMenu("Menu");
        for (const char *shortcut : {"Ctrl+Right", "F5", "Ctrl+K"}) {
            QAction *action = menu->addAction(shortcut);
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            QObject::connect(action, &QAction::triggered, [this, shortcut] { fired << shortcut; });
        }

        monitor = std::make_unique<KeyMonitor>(*state);
        monitor->start();
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, HangBound::milliseconds));
        pane->setFocus();
    }
    void TearDown() override
    {
        monitor.reset();
        state.reset();
    }

    // A key as the window system delivers it: to the window, shortcuts tried first.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    QString cursorName() const { return state->selectionEntry(PaneSide::left)->name; }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
    QMainWindow window;
    KeyRecorder *pane = nullptr;
    QLineEdit *field = nullptr;
    QPlainTextEdit *text = nullptr;
    QStringList fired;
    std::unique_ptr<KeyMonitor> monitor;
};

} // namespace

TEST_F(MonitoredWindow, ConsumedKeysStopAtTheFilterAndFireNoShortcut)
{
    state->setSelection(0, PaneSide::left, true);
    key(Qt::Key_Down);
    EXPECT_EQ(cursorName(), "alpha");
    key(Qt::Key_F5); // the pane's copy, also a menu shortcut
    EXPECT_TRUE(pane->keys.isEmpty());
    EXPECT_TRUE(fired.isEmpty());

    key(Qt::Key_B); // no command: the widget gets it
    EXPECT_EQ(pane->keys, QList<int>{Qt::Key_B});

    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, QStringList{"Ctrl+K"}) << "Command keys the routing passes on reach the menus";

    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(state->focusedSide(), PaneSide::right);
    EXPECT_EQ(fired, QStringList{"Ctrl+K"}) << "the routing's Command+Right fires no shortcut";
    EXPECT_EQ(pane->keys, QList<int>{Qt::Key_B});
}

TEST_F(MonitoredWindow, TypingReachesTheFilterFieldAndCursorKeysDoNot)
{
    state->beginSearch();
    field->setFocus();
    for (Qt::Key letter : {Qt::Key_T, Qt::Key_X})
        key(letter);
    QTest::keyClick(field, Qt::Key_T); // sent to the widget itself, as some callers do
    EXPECT_EQ(field->text(), "txt");

    state->setSelection(0, PaneSide::left, true);
    field->setCursorPosition(3);
    key(Qt::Key_Left); // the filter's: ends it and moves the focus
    EXPECT_EQ(field->cursorPosition(), 3) << "the field never saw Left";
    EXPECT_FALSE(state->isSearching);
}

TEST_F(MonitoredWindow, AKeyTheFieldLetsGoIsNotRoutedAgainOnItsWayUp)
{
    // The prompt's field confirms on Return and leaves the key to its parents, by which time
    // the prompt is closed: the key must not reach the file pane as well.
    state->fileOperations().isRenamePromptOpen = true;
    QObject::connect(field, &QLineEdit::returnPressed, [this] { state->fileOperations().isRenamePromptOpen = false; });
    state->setSelection(1, PaneSide::left, true); // "alpha"
    field->setFocus();
    key(Qt::Key_Return);
    EXPECT_FALSE(state->fileOperations().isRenamePromptOpen);
    EXPECT_EQ(state->location(PaneSide::left).url, dir.path()) << "alpha was not opened";
}

TEST_F(MonitoredWindow, EscWhileComposingBelongsToTheInputMethod)
{
    state->fileOperations().isRenamePromptOpen = true;
    field->setFocus();

    QInputMethodEvent composing(QStringLiteral("か"), {});
    QApplication::sendEvent(field, &composing);
    EXPECT_TRUE(state->isIMEComposing());
    key(Qt::Key_Escape);
    EXPECT_TRUE(state->fileOperations().isRenamePromptOpen);

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(field, &commit);
    EXPECT_FALSE(state->isIMEComposing());
    EXPECT_EQ(field->text(), "か");
    key(Qt::Key_Escape);
    EXPECT_FALSE(state->fileOperations().isRenamePromptOpen);
}

TEST_F(MonitoredWindow, EditorTextGetsTypingAndF3MakesANewLine)
{
    state->rightMode = RightPaneMode::editor;
    state->setFocusedSide(PaneSide::right);
    text->setFocus();
    key(Qt::Key_A);
    key(Qt::Key_F3);
    key(Qt::Key_B);
    EXPECT_EQ(text->toPlainText(), "a\nb");
    EXPECT_EQ(state->responderShouldSelectAllText(), true);
}

TEST_F(MonitoredWindow, TextFocusIsTakenOnTheNextTurn)
{
    field->setFocus();
    state->resignOverlayTextFocus();
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() != field; }));
    key(Qt::Key_Down); // the window now gets the keys, and they are routed
    EXPECT_EQ(state->selection(PaneSide::left), 1);
}

TEST_F(MonitoredWindow, AltAloneIsFnAndLeavingTheApplicationLetsGoOfModifiers)
{
    // Releases of keys held while switching away go to another window.
    QApplicationStateChangeEvent leaving(Qt::ApplicationInactive);
    QTest::keyPress(window.windowHandle(), Qt::Key_Alt);
    EXPECT_TRUE(state->isFunctionKeyDown);
    QApplication::sendEvent(qApp, &leaving);
    EXPECT_FALSE(state->isFunctionKeyDown);

    QTest::keyPress(window.windowHandle(), Qt::Key_Shift);
    EXPECT_TRUE(state->isShiftKeyDown);
    QApplication::sendEvent(qApp, &leaving);
    EXPECT_FALSE(state->isShiftKeyDown);
}

TEST_F(MonitoredWindow, StoppedMonitorRoutesNothing)
{
    monitor->stop();
    key(Qt::Key_Down);
    EXPECT_EQ(pane->keys, QList<int>{Qt::Key_Down});
    EXPECT_EQ(state->selection(PaneSide::left), 0);
}
