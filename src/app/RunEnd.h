// What the program does once its event loop has returned, before the process ends.
#pragma once

namespace RunEnd {
// Cancels the background work and waits a bounded time for it, then tells each FTP server whose
// connection is kept goodbye. False when something still runs that could wake among destroyed
// static objects: the process must then end without destroying them.
bool finishBackgroundWork();

// Once the window and its views are gone: where a movie's player that went with them is still
// stopping (its pipeline waits for each decoder to finish the picture it is on, seconds for a
// large one), nothing of the program's own is left to do, and the process ends at once with
// `code`, after removing the private temporary folder as the exit would (unless `jobsEnded` says
// that work still runs that may use it), without destroying the static objects whose end would
// wait for that player. Returns when no player is stopping.
void endWithoutWaitingForPlayers(int code, bool jobsEnded);
} // namespace RunEnd
