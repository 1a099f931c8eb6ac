/*
 * Runs small shell scripts, written into a temporary folder, through the system process runner and
 * checks the status and both outputs for a normal end, a failed start and a passed deadline.
 */
#include "Platform/ProcessRunner.h"
#include "TestDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString script(TestDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.file(name, "#!/bin/sh\n" + text);
    dir.setMode(name, 0755);
    return path;
}

} // namespace

TEST(ProcessRunner, StatusAndBothOutputsInFull)
{
    TestDir dir;
    // More than a pipe holds on both channels at once: a reader of one pipe only would stall.
    const QString tool = script(dir, "chatty", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; echo \"$1|$2\" >&2; exit 3\n");
    const ProcessResult result = ProcessRunner::system().run(tool, {"a b", "--"}, 60s);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardOutput.size(), 1048576);
    EXPECT_TRUE(result.standardError.endsWith("a b|--\n"));
    // The last echo adds 7 bytes: "a b" (3), "|" (1), "--" (2) and the newline (1).
    EXPECT_EQ(result.standardError.size(), 1048576 + 7);
}

TEST(ProcessRunner, NoStartAndThePassedDeadline)
{
    TestDir dir;
    const ProcessResult missing = ProcessRunner::system().run(dir("missing"), {}, 10s);
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_TRUE(missing.standardOutput.isEmpty());
    EXPECT_FALSE(missing.standardError.isEmpty());

    // exec puts sleep in the shell's own process, so no separate child holds the output pipes.
    const QString slow = script(dir, "slow", "echo started >&2\nexec sleep 30\n");
    const ProcessResult late = ProcessRunner::system().run(slow, {}, 500ms);
    EXPECT_EQ(late.exitStatus, -1);
    EXPECT_TRUE(late.standardError.startsWith("started\n")) << late.standardError.toStdString();
    // "started\n" is 8 bytes; anything longer shows text was added after the script's own.
    EXPECT_GT(late.standardError.size(), 8);
}
