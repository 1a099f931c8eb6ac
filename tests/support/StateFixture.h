// A fresh settings store (in memory or in a temporary file) for tests that build an AppState,
// restored when the fixture ends, and a helper that runs the event loop until a condition holds.
#pragma once

#include "Platform/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>

class ScopedSettings {
public:
    explicit ScopedSettings(const QString &filePath = QString())
        : m_previous(SettingsStore::replaceShared(std::make_shared<SettingsStore>(filePath)))
    {
    }
    ~ScopedSettings() { SettingsStore::replaceShared(m_previous); }
    SettingsStore &store() { return SettingsStore::shared(); }

private:
    std::shared_ptr<SettingsStore> m_previous;
};

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int milliseconds = 3000)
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

// Runs the event loop for a while, whatever happens.
inline void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}
