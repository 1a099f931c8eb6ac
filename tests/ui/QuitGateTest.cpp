/*
 * Checks when the application may quit and what it asks first. The gate keeps one handler for the
 * whole process; built from an AppState, it answers by unsaved editor text, by quitIsConfirmed and
 * by remote copies still waiting for their upload. A refusal in the remote copy tests leaves a
 * dialog on the state, and the answer to it opens the next question, requests the termination or
 * calls the quit off. The other tests ask the gate directly or go through a real window and its
 * Quit action.
 */
#include "PaneFixture.h"
#include "app/AppMenus.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"
#include "DialogAnswer.h"
#include "Features/Editor/Editor.h"
#include "ScopedEnv.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "TestDir.h"

#include <QFile>

#include <QAction>
#include <gtest/gtest.h>

using Reply = AppTerminationGate::Reply;

namespace {

// The dirty flag alone makes the gate refuse; no text or file is needed. Setting std::nullopt for
// the same side takes it back.
void makeDirty(AppState &state)
{
    PaneEditorSnapshot snapshot;
    snapshot.face.isDirty = true;
    // Unsaved text only in the saved editor state of a pane that is not shown.
    state.editor().setEditorSnapshot(snapshot, PaneSide::right);
}

// The handler outlives a test, so it is cleared on entry too. The destructor body runs before the
// base goes, so the handler is removed while the state can still exist.
struct GateFixture : PaneFixture {
    GateFixture() { AppTerminationGate::setHandler({}); }
    ~GateFixture() { AppTerminationGate::setHandler({}); }
};

// A saved copy of a remote file ("/a.txt") whose upload failed, kept in the cache until it
// reaches its server, in a home of the test's own.
class UnsentRemoteCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppTerminationGate::setHandler(AppTerminationGate::handlerFor(*f.state));
        FTPDirectoryLocation site;
        site.profileID = QUuid::createUuid();
        site.host = QStringLiteral("127.0.0.1");
        const QString remotePath = QStringLiteral("/a.txt");
        // Staging, installing and marking use the same profile and path, so that the pending mark
        // belongs to the installed copy.
        const QString staging = FTPFileDiskCache::stagingURL(site.profileID, remotePath);
        QFile file(staging);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        FTPFileDiskCache::install(staging, site.profileID, remotePath);
        FTPFileDiskCache::markPendingUpload(site, remotePath);
    }

    // The order of these members matters: HOME points at the folder before the state is made, and
    // the state is destroyed while both are still in place.
    TestDir home;
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    GateFixture f;
};

} // namespace

TEST(QuitGate, DecidesByConfirmationAndUnsavedEditorText)
{
    GateFixture f;
    EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateNow) << "no window yet";

    AppTerminationGate::setHandler(AppTerminationGate::handlerFor(*f.state));
    EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateNow) << "nothing unsaved";
    makeDirty(*f.state);
    EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateCancel);
    f.state->quitIsConfirmed = true;
    EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateNow) << "the user confirmed";
    // Unconfirmed and still dirty, so the last answer can come only from the state being gone,
    // which the handler has to notice by itself.
    f.state->quitIsConfirmed = false;
    f.state.reset();
    EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateNow) << "the state is gone";
}

TEST(QuitGate, SessionEndIsCancelledWhileEditorTextIsUnsaved)
{
    GateFixture f;
    AppTerminationGate::setHandler(AppTerminationGate::handlerFor(*f.state));
    int cancelled = 0;
    EXPECT_EQ(AppTerminationGate::answerSessionEnd([&] { ++cancelled; }), Reply::terminateNow);
    EXPECT_EQ(cancelled, 0);
    makeDirty(*f.state);
    EXPECT_EQ(AppTerminationGate::answerSessionEnd([&] { ++cancelled; }), Reply::terminateCancel);
    // The callback runs on a refusal only, and before answerSessionEnd returns.
    EXPECT_EQ(cancelled, 1);
}

TEST(QuitGate, ClosingTheWindowAndCtrlQPassTheGate)
{
    GateFixture f;
    // The fixture left the gate without a handler, and an empty gate lets everything pass; the
    // refusals below come from what the window sets up.
    MainWindow window(*f.state);
    window.show();
    QAction *quit = window.menus()->action("menu.quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    makeDirty(*f.state);
    EXPECT_FALSE(window.close()) << "closing is refused";
    EXPECT_TRUE(window.isVisible());
    quit->trigger();
    EXPECT_TRUE(window.isVisible()) << "Ctrl+Q is refused alike";

    // The two refusals before must leave nothing behind that blocks this quit.
    f.state->editor().setEditorSnapshot(std::nullopt, PaneSide::right);
    quit->trigger();
    EXPECT_FALSE(window.isVisible()) << "with nothing unsaved, Quit closes the window";
}

TEST_F(UnsentRemoteCopy, AsksBeforeQuitting)
{
    EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateCancel);
    const auto dialog = f.state->activeDosDialog();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->title, QStringLiteral("UPLOAD"));
    EXPECT_TRUE(dialog->message.contains(QStringLiteral("a.txt")));
}

// Unsaved editor text and an unsent remote copy: the quit asks about the text, then about the
// copy; "Don't Save" at the first question does not skip the second, and Esc at the second keeps
// the application and the text as they were.
TEST_F(UnsentRemoteCopy, DontSaveAtTheSaveQuestionStillAsksAboutIt)
{
    int terminations = 0;
    QObject::connect(f.state.get(), &AppState::applicationTerminationRequested, [&] { ++terminations; });
    const auto title = [&] {
        const auto dialog = f.state->activeDosDialog();
        return dialog ? dialog->title : QString();
    };

    // Cancelling comes first because the other round ends with quitIsConfirmed set, and a
    // confirmed quit passes the gate without any question.
    for (const bool cancelAtTheSecond : {true, false}) {
        SCOPED_TRACE(cancelAtTheSecond);
        makeDirty(*f.state);
        EXPECT_EQ(AppTerminationGate::applicationShouldTerminate(), Reply::terminateCancel);
        ASSERT_EQ(title(), "SAVE");
        answerDosDialog(*f.state, "discard");
        EXPECT_EQ(terminations, 0) << "the unsent copy is asked about first";
        ASSERT_EQ(title(), "UPLOAD");
        EXPECT_TRUE(f.state->activeDosDialog()->message.contains("a.txt"));
        // The index is one field shared by the dialogs, so the second question has to start at its
        // own first action.
        EXPECT_EQ(f.state->dosDialogActionIndex.get(), 0);
        if (cancelAtTheSecond) {
            f.state->dismissDosDialogCancel();
            EXPECT_EQ(title(), "");
            EXPECT_EQ(terminations, 0);
            // "discard" at the first question must not drop the text until the whole quit is
            // agreed.
            EXPECT_TRUE(f.state->editor().editorSessionIsDirty()) << "the text is still unsaved";
            continue;
        }
        answerDosDialog(*f.state, "discard");
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(f.state->quitIsConfirmed);
    }
}
