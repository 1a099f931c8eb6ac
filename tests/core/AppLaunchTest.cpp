// The question before an application is launched, its stages, and a launch that never answers;
// and the order in which open-with offers applications.
#include "NavigationFixture.h"
#include "SettledJobs.h"

#include "Features/Navigation/OpenWithSupport.h"

#include <QSemaphore>

namespace {

// Puts a stub in place of the real launcher, so no process is started. The stub records the path,
// blocks on the gate if told to, and returns the answer. Tests set the answer and the hang flag
// before confirming, because the stub reads them on a worker.
class AppLaunch : public NavigationTest {
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        tool = dir.file("tool.sh", "#!/bin/sh\n");
        dir.setMode("tool.sh", 0755);
        nav().setApplicationLaunch([this](const QString &path) -> std::optional<QString> {
            launched.append(path);
            if (hang)
                gate.acquire();
            return answer;
        });
        // The tool was written just now, so the panes are read again before the cursor looks for
        // its row.
        state().refreshAllFilers(false);
        bench->putCursorOn("tool.sh");
    }
    void TearDown() override
    {
        // The gate opens before the jobs are awaited, otherwise a launch left hanging would never
        // settle. The stub uses this fixture's members, so it has to finish before they are
        // destroyed. Permits released with nobody waiting do no harm.
        gate.release(10);
        ASSERT_TRUE(settleJobs());
    }
    // Empty when no launch is pending, which is how the tests recognise that a launch was
    // cancelled, finished or given up.
    std::optional<PendingAppLaunch::Stage> stage() const
    {
        const auto &pending = bench->state->navigation().pendingAppLaunch.get();
        return pending ? std::optional(pending->stage) : std::nullopt;
    }

    QString tool;
    QStringList launched; // written on the launch's worker, read after it settled
    // Empty means the launch succeeded; a text is the failure, shown to the user as it stands.
    std::optional<QString> answer;
    bool hang = false;
    QSemaphore gate;
};

} // namespace

TEST_F(AppLaunch, ReturnOnAnApplicationAsksThenStartsIt)
{
    EXPECT_TRUE(send(press(Qt::Key_Return, Qt::NoModifier, "\r")));
    EXPECT_EQ(dialogTitle(), "LAUNCH");
    EXPECT_EQ(dialogMessage(), "Launch this application?\ntool.sh");
    send(press(Qt::Key_Escape));
    EXPECT_FALSE(stage().has_value()) << "Cancel launches nothing";

    // x on an application asks the same instead of listing applications for it.
    send(letter('x'));
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(dialogTitle(), "LAUNCH");
    send(letter('y'));
    EXPECT_EQ(stage(), PendingAppLaunch::Stage::starting);
    EXPECT_EQ(dialogMessage(), "Starting the application…\ntool.sh");
    EXPECT_TRUE(state().activeDosDialog()->actions.isEmpty());
    // The key counts as handled although it changes nothing, so it does not fall through to the
    // pane behind the dialog.
    EXPECT_TRUE(send(press(Qt::Key_Escape)));
    EXPECT_EQ(stage(), PendingAppLaunch::Stage::starting) << "a starting launch cannot be cancelled";

    ASSERT_TRUE(waitUntil([&] { return !stage(); }));
    ASSERT_TRUE(settleJobs());
    // Exactly one entry: the question cancelled with Escape added none, and the confirmed one
    // started the tool once. The jobs are settled first because the list is written on a worker.
    EXPECT_EQ(launched, QStringList{tool});
    EXPECT_FALSE(state().hasActiveDosDialog());

    // Through a symbolic link the same question names the application the link leads to.
    dir.symlink("shortcut", tool);
    state().refreshAllFilers(false);
    bench->putCursorOn("shortcut");
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(dialogMessage(), "Launch this application?\ntool.sh");
}

TEST_F(AppLaunch, FailedOrSilentLaunchEndsWithAMessage)
{
    answer = QStringLiteral("Failed to execute child process");
    nav().beginAppLaunchConfirm(tool, "Tool");
    nav().confirmAppLaunch();
    ASSERT_TRUE(waitUntil([&] { return !stage(); }));
    EXPECT_EQ(error(), "Failed to execute child process");
    // A message still showing would make the next question be refused, as the busy cases below
    // check.
    state().errorMessage = std::nullopt;

    // A launch that never reports back gives the keys back after the deadline.
    hang = true;
    answer.reset();
    // Set before the confirmation so that this launch runs under it. The stub is still blocked
    // when the deadline passes and is let go only in TearDown.
    nav().setLaunchDeadline(std::chrono::milliseconds(100));
    nav().beginAppLaunchConfirm(tool, "Tool");
    nav().confirmAppLaunch();
    ASSERT_TRUE(waitUntil([&] { return !stage(); }));
    EXPECT_EQ(error(), "The application did not report that it started.");
    // Return closes the message, and no dialog is left although the launch's worker is still
    // blocked.
    EXPECT_TRUE(send(press(Qt::Key_Return, Qt::NoModifier, "\r")));
    EXPECT_FALSE(state().hasActiveDosDialog());
}

TEST_F(AppLaunch, AskingIsRefusedWhileAnythingElseIsUpAndNamesBlanksByTheFile)
{
    const std::pair<const char *, std::function<void(AppState &)>> busy[] = {
        {"message", [](AppState &s) { s.reportError("x"); }},
        {"volume picker", [](AppState &s) { s.navigation().isVolumePickerOpen = true; }},
        {"folder question", [](AppState &s) { s.navigation().pendingFolderAction = PendingFolderAction{}; }},
        {"quit", [](AppState &s) { s.pendingQuit = true; }},
        {"sort picker", [](AppState &s) { s.isSortPickerOpen = true; }},
    };
    // Each case gets a bench of its own, so one state cannot be the reason another is refused. The
    // refusal leaves no pending launch behind.
    for (const auto &[label, make] : busy) {
        SCOPED_TRACE(label);
        KeyBench fresh(dir.path());
        make(*fresh.state);
        fresh.state->navigation().beginAppLaunchConfirm(tool, "Tool");
        EXPECT_FALSE(fresh.state->navigation().pendingAppLaunch->has_value());
    }
    // A name of nothing but whitespace counts as blank, so the last component of the path is used
    // instead.
    nav().beginAppLaunchConfirm(tool, " \n ");
    EXPECT_EQ(nav().pendingAppLaunch.get()->name, "tool.sh");
}

TEST(OpenWithOrder, RecentThenDefaultThenTheRestEachOnce)
{
    using App = DesktopApplications::Application;
    // E is listed under two spellings of one path, which must be recognised as the same
    // application.
    const DesktopApplications::Candidates listed{{App{"/a/A.desktop", "A"}, App{"/a/C.desktop", "C"}, App{"/a/D.desktop", "D"},
                                                  App{"/a/B.desktop", "B"}, App{"/a/./E.desktop", "E"}, App{"/a/E.desktop", "E2"}},
                                                 "/a/C.desktop"};
    // B and A lead in the order of the recent list, and X is dropped because it is not listed. The
    // default C follows, then D and E in listing order.
    const QList<OpenWithApp> apps = OpenWithSupport::ordered(listed, {"/a/B.desktop", "/gone/X.desktop", "/a/A.desktop"});
    QStringList shown;
    for (const OpenWithApp &a : apps)
        shown << QStringLiteral("%1%2%3").arg(a.name, a.isRecent ? "+recent" : "", a.isDefault ? "+default" : "");
    EXPECT_EQ(shown, (QStringList{"B+recent", "A+recent", "C+default", "D", "E"})) << "the first of two listings wins";

    // An application that is both recent and default appears once and carries both marks.
    EXPECT_EQ(OpenWithSupport::ordered({{App{"/a/C.desktop", "C"}}, "/a/C.desktop"}, {"/a/C.desktop"}).first(),
              (OpenWithApp{"/a/C.desktop", "C", true, true}));
    EXPECT_TRUE(OpenWithSupport::ordered({{}, "/a/C.desktop"}, {}).isEmpty()) << "a default alone is no candidate";
    EXPECT_EQ(OpenWithSupport::ordered({{App{"/a/A.desktop", "A"}}, "/a/Z.desktop"}, {}).size(), 1)
        << "a default the desktop does not list is not offered";
}

TEST(OpenWithOrder, ChoicesAreKeptPerKindTwelveAtMost)
{
    ScopedSettings settings;
    TestDir dir;
    dir.folder("folder");
    // The extension is lowercased, so x.TXT and y.txt share one list. A name without an extension
    // and a folder have keys of their own, and .bashrc counts as all extension.
    const std::pair<QString, QString> keys[] = {
        {dir("x.TXT"), "txt"}, {dir("y.txt"), "txt"}, {dir("noext"), "."}, {dir("folder"), "/"}, {dir(".bashrc"), "bashrc"}};
    for (const auto &[file, key] : keys)
        EXPECT_EQ(OpenWithSupport::preferenceKey(file), key) << file.toStdString();

    // The applications are real files, since a deleted one is expected to leave the list further
    // down.
    QStringList apps;
    for (int i = 0; i < 13; ++i)
        apps << dir.file(QStringLiteral("apps/%1.desktop").arg(i));
    for (const QString &app : apps)
        OpenWithSupport::rememberChoice(app, dir("a.txt"));
    // The list holds 12 down to 1 by now, 0 having been pushed out by the thirteenth choice.
    // Choosing 5 again moves it to the front, so the length stays twelve.
    OpenWithSupport::rememberChoice(apps[5], dir("b.TXT"));
    const QStringList recent = OpenWithSupport::loadRecentPaths("txt");
    ASSERT_EQ(recent.size(), 12);
    EXPECT_EQ(recent.first(), apps[5]) << "chosen again: once, at the front";
    EXPECT_EQ(recent.count(apps[5]), 1);
    EXPECT_FALSE(recent.contains(apps[0])) << "the oldest fell off";

    QFile::remove(apps[12]);
    OpenWithSupport::rememberChoice(apps[1], dir("c.txt"));
    EXPECT_FALSE(OpenWithSupport::loadRecentPaths("txt").contains(apps[12])) << "a deleted application goes";

    // Numbers where paths belong read as an empty list, and the next choice saved for another kind
    // drops the damaged entry, leaving pdf as the only key.
    SettingsStore::shared().set("openWithRecentByExtension", QJsonObject{{"txt", QJsonArray{1, 2}}});
    EXPECT_TRUE(OpenWithSupport::loadRecentPaths("txt").isEmpty());
    OpenWithSupport::rememberChoice(apps[2], dir("d.pdf"));
    EXPECT_EQ(SettingsStore::shared().object("openWithRecentByExtension")->keys(), QStringList{"pdf"});
}
