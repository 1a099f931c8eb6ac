#include "app/QuorinApp.h"
#include "app/RunEnd.h"
#include "Platform/JobRuntime.h"
#include "Platform/MediaBackend.h"
#include "Platform/WriteJournal.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    int code = 0;
    bool jobStillRuns = false;
    // A write past the file size limit (ulimit -f) would end the program, unsaved editor text
    // with it; ignored, the write fails with EFBIG and is reported like any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    MediaBackend::choose();
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quorin"));
        QApplication::setDesktopFileName(QStringLiteral("quorin"));

        {
            QuorinApp quorin;
            quorin.show();
            // What killed runs left in the temporary folder may be gigabytes: it goes on a worker.
            Jobs::start(JobLane::io, [] { TreeRemoval::removeEndedRunsPrivateFolders(QDir::tempPath()); });
            // What the journal holds of ended runs whose items are gone.
            Jobs::start(JobLane::mayHang, [] { WriteJournal::prune(); });
            code = app.exec();
            jobStillRuns = !RunEnd::finishBackgroundWork();
        }
        RunEnd::endWithoutWaitingForPlayers(code, !jobStillRuns);
    }
    if (jobStillRuns) {
        // A job stuck in a system call (a dead network mount), or a connection still waiting for
        // its server's answer to QUIT, would wake among destroyed static objects: end without
        // destroying them.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
