// Whether the application may end now. Every way to quit asks it: closing the window, the Quit
// command and the end of the desktop session. The window installs the handler that decides;
// without one the application ends at once.
#pragma once

#include <functional>

class AppState;

class AppTerminationGate {
public:
    enum class Reply { terminateNow, terminateCancel };
    using Handler = std::function<Reply()>;

    static void setHandler(Handler handler);
    static Reply applicationShouldTerminate();

    // The window's handler. It holds the state weakly: once the state is gone, or the user has
    // confirmed quitting, the answer is to end now; unsaved editor text opens the save-or-discard
    // question and refuses this quit.
    static Handler handlerFor(AppState &state);

    // The desktop session is ending: when the quit is refused, the session's shutdown is cancelled
    // through the given call, so no unsaved editor text is lost at logout.
    static Reply answerSessionEnd(const std::function<void()> &cancelShutdown);

    // Asks to quit: closes the windows, each of which asks the gate.
    static void terminate();
};
