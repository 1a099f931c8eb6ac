// Occupies threads of a job lane, for tests of work that must go on while the lane is full.
#pragma once

#include "Platform/JobRuntime.h"
#include "HangBound.h"

#include <QTest>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <utility>

// Occupies `count` threads of a lane until released; the constructor returns once all of them run.
// The latches are shared with the jobs, which may still be leaving them after the test moves on.
class BlockedLane {
public:
    BlockedLane(JobLane lane, int count) : m_latches(std::make_shared<Latches>(count))
    {
        for (int i = 0; i < count; ++i)
            Jobs::start(lane, [latches = m_latches] {
                latches->running.count_down();
                latches->release.wait();
            });
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_latches->running.try_wait(); }, HangBound::milliseconds)) << "the lane never filled";
    }
    ~BlockedLane() { release(); }
    void release()
    {
        if (!std::exchange(m_released, true))
            m_latches->release.count_down();
    }

private:
    struct Latches {
        explicit Latches(int count) : running(count), release(1) {}
        std::latch running;
        std::latch release;
    };
    std::shared_ptr<Latches> m_latches;
    bool m_released = false;
};
