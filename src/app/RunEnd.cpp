#include "app/RunEnd.h"

#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Ftp/FTPCurl.h"
#include "Services/Preview/MediaModule.h"

#include <cstdio>
#include <cstdlib>

bool RunEnd::finishBackgroundWork()
{
    // Background work reads static tables (mounts, file-system types): it must end before they
    // are destroyed, and its results must not reach a window that is going away.
    const bool jobsEnded = Jobs::shutdown();
    // After the jobs: a request that was running gives its connection back as it ends. A server
    // that does not answer its QUIT at once is not waited for long.
    const bool connectionsClosed = FTPCurl::quitConnections(std::chrono::milliseconds(2000));
    return jobsEnded && connectionsClosed;
}

void RunEnd::endWithoutWaitingForPlayers(int code, bool jobsEnded)
{
    if (!MediaModule::playersStopping())
        return;
    if (jobsEnded)
        PrivateTempFolder::removeAll();
    std::fflush(nullptr);
    std::_Exit(code);
}
