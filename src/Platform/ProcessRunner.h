// Runs an external program to its end and hands back its exit status and output. Behind an
// interface so that tests can count and script the runs of the disk and volume tools.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

struct ProcessResult {
    // The exit code of a normal exit; -1 when the program crashed or ran past its deadline;
    // 1 when it could not be started.
    int exitStatus = 0;
    QByteArray standardOutput;
    // For a program that could not be started or ran past its deadline, the description of
    // that failure follows whatever the program wrote.
    QByteArray standardError;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Blocks the calling thread until the program has ended or the deadline has passed (the
    // program is then killed). Never throws. The program gets an argument list, never a shell,
    // and an already closed standard input.
    virtual ProcessResult run(const QString &program, const QStringList &arguments,
                              std::chrono::milliseconds deadline) = 0;

    // The runner over QProcess.
    static ProcessRunner &system();
};
