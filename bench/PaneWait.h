// Waits, with the event loop running, until a pane's listing is in: benchmarks read the rows of
// a pane after navigating, and a big folder arrives after the window's short wait.
#pragma once

#include "State/AppState.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace PaneWait {

inline bool listed(AppState &state, PaneSide side, int limitMilliseconds = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (state.isReading(side)) {
        if (timer.elapsed() > limitMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace PaneWait
