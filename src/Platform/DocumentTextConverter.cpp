#include "Platform/DocumentTextConverter.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

namespace DocumentTextConverter {

std::optional<Command> commandFor(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("doc"))
        return Command{QStringLiteral("catdoc"), {QStringLiteral("-w"), QStringLiteral("-d"), QStringLiteral("utf-8"),
                                                  QStringLiteral("--"), path}};
    QString format;
    if (extension == QLatin1String("docx") || extension == QLatin1String("odt"))
        format = extension;
    else if (extension == QLatin1String("rtf") || extension == QLatin1String("rtfd"))
        format = QStringLiteral("rtf");
    else
        return std::nullopt;
    // Named input format: pandoc would otherwise guess from the extension, case-sensitively.
    // No wrapping: the viewer wraps lines itself.
    return Command{QStringLiteral("pandoc"), {QStringLiteral("-f"), format, QStringLiteral("-t"), QStringLiteral("plain"),
                                              QStringLiteral("--wrap=none"), QStringLiteral("--"), path}};
}

Result run(const Command &command, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);

    Result result;
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        if (process.error() == QProcess::FailedToStart)
            return result;
        process.kill();
        process.waitForFinished(-1);
        result.status = Result::Status::timedOut;
        return result;
    }
    // Waiting drains standard output into the process object's buffer as it arrives.
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(-1);
        result.status = Result::Status::timedOut;
        return result;
    }
    result.output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.status = Result::Status::crashed;
        return result;
    }
    result.status = Result::Status::finished;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace DocumentTextConverter
