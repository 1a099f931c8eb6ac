// Waits, with the event loop running, until a pane's listing is in: benchmarks read the rows of
// a pane after navigating, and a big folder arrives after the window's short wait.
#pragma once

#include "State/AppState.h"

#include <QEventLoop>
#include <QTimer>

namespace PaneWait {

inline bool listed(AppState &state, PaneSide side, int limitMilliseconds = 120000)
{
    if (!state.isReading(side))
        return true;
    // Looked at on each change of the state, the loop asleep in between: a loop that polled
    // would take a core from the threads that read the folder.
    QEventLoop loop;
    QObject::connect(&state, &AppState::anyChanged, &loop, [&] {
        if (!state.isReading(side))
            loop.quit();
    });
    QTimer::singleShot(limitMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return !state.isReading(side);
}

} // namespace PaneWait
