// Quitting while a movie plays: the window goes, and the process ends with it, without waiting for
// the player's pipeline to stop. Stopping waits for each decoder to finish the picture it is on,
// which for a large picture takes seconds; the probe stands for such a decoder by holding the
// player's decoder on its picture until the test lets it go. What the run had in its private
// temporary folder goes all the same, as at any other end.
#include "HangBound.h"
#include "MediaFixture.h"
#include "TestDir.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

TEST(MovieQuit, QuittingWhileAMoviePlaysEndsTheProcessWithoutWaitingForItsDecoder)
{
    TestDir dir;
    ASSERT_TRUE(MediaFixture::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=60", "-an", "-pix_fmt",
                                      "yuv420p", "-c:v", "libx264"},
                                     dir("movie.mp4")));
    TestDir home;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    // No sound server of whoever runs the tests; the movie has no sound track anyway.
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/quorin-test-pulse"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(MOVIE_QUIT_PROBE), {dir.path(), QStringLiteral("movie.mp4")});
    ASSERT_TRUE(probe.waitForStarted(HangBound::milliseconds));
    // The decoder stays held while the probe's input is open: a process that waits for its
    // pipeline never ends before the input is closed below.
    const bool ended = probe.waitForFinished(HangBound::milliseconds);
    probe.closeWriteChannel();
    if (!ended)
        probe.waitForFinished(HangBound::milliseconds);
    const QByteArray said = probe.readAllStandardOutput();
    EXPECT_TRUE(said.contains("playing\n")) << said.constData();
    ASSERT_TRUE(ended) << "the process waited for the player's decoder; it said: " << said.constData();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << "3: the movie did not play, 4: the end left work running";
    EXPECT_TRUE(said.endsWith("ended\n")) << said.constData();
    const qsizetype named = said.indexOf("temporary ");
    ASSERT_GE(named, 0) << said.constData();
    const QByteArray resting = said.mid(named + 10, said.indexOf('\n', named) - named - 10);
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(resting))) << resting.constData();
}
