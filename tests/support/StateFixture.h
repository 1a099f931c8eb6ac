// A fresh settings store (in memory or in a temporary file) for tests that build an AppState,
// restored when the fixture ends, and a helper that runs the event loop until a condition holds.
#pragma once

#include "Platform/SettingsStore.h"
#include "Services/Listing/FileAccessMemory.h"
#include "HangBound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>

class ScopedSettings {
public:
    // The access memory starts afresh on the new store, as at a new start, and a write of its
    // records still waiting for another store never lands in this one. Its background write
    // waits for FileAccessMemory::flushPendingWrites(), so that tests count writes exactly.
    explicit ScopedSettings(const QString &filePath = QString())
    {
        FileAccessMemory::resetForTesting();
        FileAccessMemory::setWriteDelayForTesting(std::chrono::hours(1));
        m_previous = SettingsStore::replaceShared(std::make_shared<SettingsStore>(filePath));
    }
    ~ScopedSettings()
    {
        FileAccessMemory::resetForTesting();
        FileAccessMemory::setWriteDelayForTesting(FileAccessMemory::writeDelay);
        SettingsStore::replaceShared(m_previous);
    }
    SettingsStore &store() { return SettingsStore::shared(); }

private:
    std::shared_ptr<SettingsStore> m_previous;
};

// Runs the event loop until the condition holds or the time is up; returns the condition. The
// ceiling only matters when the condition never comes.
inline bool waitUntil(const std::function<bool()> &condition, int milliseconds = HangBound::milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a counted number of turns, whatever the clock says: enough for what
// the test's own actions posted (the state's coalesced change, layout requests, work put off to
// the next turn) to be handled, however busy the machine is.
inline void processPendingEvents(int turns = 8)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
