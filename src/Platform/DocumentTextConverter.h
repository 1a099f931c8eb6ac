// Plain text of word-processor documents from the system's converters: pandoc for docx, odt and
// rtf, catdoc for doc. Each runs as a child process with an argument list and a deadline, and is
// killed when the deadline passes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace DocumentTextConverter {

struct Command {
    QString program;
    QStringList arguments;
};

// The converter command for a document, chosen by its lower-cased name extension; nothing for a
// kind no converter reads.
std::optional<Command> commandFor(const QString &path);

struct Result {
    enum class Status { finished, failedToStart, timedOut, crashed };
    Status status = Status::failedToStart;
    int exitCode = -1;
    QByteArray output; // standard output; standard error is discarded
};

// Runs the command to its end or until the timeout, reading its output as it comes so that a
// full pipe never stalls it.
Result run(const Command &command, std::chrono::milliseconds timeout);

} // namespace DocumentTextConverter
