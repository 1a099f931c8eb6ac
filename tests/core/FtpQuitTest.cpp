// The program ends its FTP sessions as a client should: each server whose connection it kept is
// told QUIT as the program ends, and a server that never answers does not hold the end up.
#include "FtpServerFixture.h"
#include "TestDir.h"

#include <QProcess>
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
        // Far below the minutes libcurl would wait for the answer on its own.
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), row.exitCode);
        EXPECT_EQ(server.commands({"QUIT"}, 1), QStringList{"QUIT"});
    }
}
