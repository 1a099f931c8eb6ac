// The program ends its FTP sessions as a client should: each server whose connection it kept is
// told QUIT as the program ends, and a server that never answers does not hold the end up; nor
// does a listing still under way when the user quits.
#include "FtpServerFixture.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

TEST(FtpQuit, AtItsEndTheProgramSaysQuitToEachServerItKeptAConnectionTo)
{
    const struct {
        const char *what;
        bool ignoreQuit;
        int exitCode; // 4: the end left a connection still waiting for its answer
    } rows[] = {
        {"a server that answers", false, 0},
        {"a server that never answers QUIT", true, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TestDir root;
        root.file("a.txt", "a");
        FtpServerOptions options;
        options.ignoreQuit = row.ignoreQuit;
        FtpServer server(root.path(), options);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral(FTP_QUIT_PROBE),
                    {QString::number(server.port()), options.user, options.password});
        // The probe's end is bounded by the program's own wait: its exit code says whether that
        // wait left a connection unanswered, where libcurl on its own would wait minutes.
        ASSERT_TRUE(probe.waitForFinished(HangBound::milliseconds));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), row.exitCode);
        EXPECT_EQ(server.commands({"QUIT"}, 1), QStringList{"QUIT"});
    }
}

// Quitting while the program waits on a server that answers late, for a pane's listing or for a
// command: the work is stopped, not waited out, so the end of the program stays within its bound;
// and the end leaves no kept connection or handle behind (under the sanitizer build the probe's
// leak check runs as it ends).
TEST(FtpQuit, QuittingWhileTheProgramWaitsOnASlowServerEndsWithinTheBoundAndLeavesNothing)
{
    for (const char *action : {"list", "mkdir"}) {
        SCOPED_TRACE(action);
        TestDir root;
        root.file("pub/a.txt", "a");
        TestDir home;
        FtpServerOptions options;
        // Each command waits that long: what is left after the login's first one outlasts the
        // bounded wait of the program's end.
        options.replyDelayMs = 2000;
        FtpServer server(root.path(), options);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral(SLOW_SERVER_QUIT_PROBE), {QString::number(server.port()), options.user,
                                                             options.password, QStringLiteral("/pub"), action});
        ASSERT_TRUE(probe.waitForStarted(HangBound::milliseconds));
        // The work is under way: the server has the login's first command, and the later ones wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.commands({"USER"}).isEmpty(); }, HangBound::milliseconds));
        probe.write("quit\n");
        ASSERT_TRUE(probe.waitForFinished(HangBound::milliseconds));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << "4: the end had to leave the work running";
    }
}
