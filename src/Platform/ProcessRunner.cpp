/*
 * Runs each program through a QProcess of its own, so the single shared runner keeps nothing
 * between calls.
 */
#include "Platform/ProcessRunner.h"

#include <QProcess>

namespace {

class QProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const QString &program, const QStringList &arguments,
                      std::chrono::milliseconds deadline) override
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        // The deadline is granted to the start and again to the run: with 10 s, a call can block
        // for about 10 + 10 s, and 5 s more after a kill.
        if (!process.waitForStarted(int(deadline.count())))
            return {1, {}, process.errorString().toUtf8()};
        process.closeWriteChannel();

        // QProcess drains both pipes while it waits, so a child that fills one of them cannot stall.
        if (!process.waitForFinished(int(deadline.count()))) {
            // Taken before the kill, whose own error would replace the description of the timeout.
            const QString reason = process.errorString();
            process.kill();
            process.waitForFinished(5000);
            QByteArray error = process.readAllStandardError();
            if (!error.trimmed().isEmpty())
                error += '\n';
            return {-1, process.readAllStandardOutput(), error + reason.toUtf8()};
        }
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return {status, process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

} // namespace

ProcessRunner &ProcessRunner::system()
{
    // Made at the first call; later calls get the same object.
    static QProcessRunner runner;
    return runner;
}
