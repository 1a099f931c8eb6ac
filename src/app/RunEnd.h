// What the program does once its event loop has returned, before the process ends.
#pragma once

namespace RunEnd {
// Cancels the background work and waits a bounded time for it, then tells each FTP server whose
// connection is kept goodbye. False when something still runs that could wake among destroyed
// static objects: the process must then end without destroying them.
bool finishBackgroundWork();
} // namespace RunEnd
