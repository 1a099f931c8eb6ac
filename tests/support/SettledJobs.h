// Waits until every background job has ended and every result it posted has been delivered or
// dropped: the proof that a callback which did not run never will.
#pragma once

#include "Platform/JobRuntime.h"

#include <QObject>
#include <QTest>
#include <chrono>

inline bool settleJobs()
{
    using namespace std::chrono_literals;
    if (!Jobs::waitForIdle(30s))
        return false;
    // Posted after every result the jobs posted, and delivered in order behind them.
    QObject marker;
    bool reached = false;
    Jobs::post(&marker, [&reached] { reached = true; });
    return QTest::qWaitFor([&] { return reached; }, 30000);
}
