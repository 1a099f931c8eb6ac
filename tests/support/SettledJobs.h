// Waits until every background job has ended and every result it posted has been delivered or
// dropped: the proof that a callback which did not run never will.
#pragma once

#include "Platform/JobRuntime.h"
#include "HangBound.h"

#include <QFuture>
#include <QObject>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

inline bool settleJobs()
{
    using namespace std::chrono_literals;
    if (!Jobs::waitForIdle(HangBound::duration))
        return false;
    // Posted after every result the jobs posted, and delivered in order behind them.
    QObject marker;
    bool reached = false;
    Jobs::post(&marker, [&reached] { reached = true; });
    return QTest::qWaitFor([&] { return reached; }, HangBound::milliseconds);
}

// Waits for a future whose end passes through the main event loop (a preview race), failing
// instead of hanging when it never ends.
template <typename T>
T awaitFuture(const QFuture<T> &future, T onTimeout)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, HangBound::milliseconds)) {
        ADD_FAILURE() << "the background work did not end";
        return onTimeout;
    }
    return future.result();
}
