#include "app/RunEnd.h"

#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPCurl.h"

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
